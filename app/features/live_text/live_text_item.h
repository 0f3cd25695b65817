#pragma once
// The Qt Quick side of live text: the pace scope a list hands its rows and cells, the live text
// item (a growing box around the card's text) and the ink painter that draws the text while it
// is being written. Every rule is in the C++ core; these items only feed it and draw it.

#include "app/features/live_text/bottom_slack.h"
#include "app/features/live_text/line_pace.h"
#include "app/features/live_text/live_text_state.h"
#include "app/features/live_text/paced_boxes.h"
#include "app/features/live_text/shown_painted_item.h"
#include "app/features/live_text/window_frame_clock.h"
#include "platform/state/state_holder.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QFont>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QPainterPath>
#include <QPointer>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QtQml/qqml.h>

#include <functional>
#include <map>
#include <memory>


namespace lintra {

class Container;
class WindowFrameClock;
class InkFlareProgram;

// The pace and the bottom slack of one list, on its window's frame clock.
class LinePaceScope : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int msPerLine READ msPerLine WRITE setMsPerLine NOTIFY msPerLineChanged)
    Q_PROPERTY(bool keepsLine READ keepsLine WRITE setKeepsLine NOTIFY slackChanged)
    Q_PROPERTY(double slackExtent READ slackExtent NOTIFY slackChanged)
    Q_PROPERTY(bool pacing READ pacing NOTIFY pacingChanged)
    // Off while the desktop asks for reduced motion: rows and cells then show their full height.
    Q_PROPERTY(bool motion READ motion NOTIFY motionChanged FINAL)
    // The model lists its newest row first (a column tail); the slack counts from the oldest.
    Q_PROPERTY(bool newestFirst READ newestFirst WRITE setNewestFirst NOTIFY modelChanged)
    // The list's rows (their "timestamp" role is the row key): the slack is told of every change.
    Q_PROPERTY(QAbstractItemModel* model READ model WRITE setModel NOTIFY modelChanged)
public:
    explicit LinePaceScope(QQuickItem* parent = nullptr);
    QAbstractItemModel* model() const { return model_; }
    void setModel(QAbstractItemModel* model);
    // A row or cell of the list laid out: the slack's host lays out after them.
    void noteLayout() { emit laidOut(); }
    ~LinePaceScope() override;

    int msPerLine() const { return msPerLine_; }
    void setMsPerLine(int ms);
    bool keepsLine() const { return keepsLine_; }
    void setKeepsLine(bool on);
    double slackExtent() const { return slack_ ? slack_->extent() : 0.0; }
    bool pacing() const { return pace_ && pace_->ticking(); }
    bool motion() const { return !reduced_; }
    bool newestFirst() const { return newestFirst_; }
    void setNewestFirst(bool on);

    // None until the scope is in a window.
    LinePace* pace() const { return pace_.get(); }
    BottomSlack* slack() const { return slack_.get(); }

signals:
    void msPerLineChanged();
    void slackChanged();
    void pacingChanged();
    void motionChanged();
    // The pace and the slack exist now, or are about to go (cells let go of them).
    void readyChanged();
    void retiring();
    void modelChanged();
    void laidOut();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    void ensure();
    void noteRows();

    QPointer<QAbstractItemModel> model_;
    int msPerLine_ = 730;
    bool keepsLine_ = false;
    bool newestFirst_ = false;
    bool reduced_ = false;
    Subscription reducedWatch_;
    std::unique_ptr<LinePace> pace_;
    std::unique_ptr<BottomSlack> slack_;
};

// One message row of a list: a new row that arrives alone at the bottom opens from zero height a
// line at a time, and the last row grows into the blank space under it.
class LineRow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lintra::LinePaceScope* paceScope READ paceScope WRITE setPaceScope NOTIFY changed)
    Q_PROPERTY(double rowKey READ rowKey WRITE setRowKey NOTIFY changed)
    Q_PROPERTY(bool isLast READ isLast WRITE setIsLast NOTIFY changed)
    Q_PROPERTY(bool motion READ motion WRITE setMotion NOTIFY changed)
    Q_PROPERTY(double contentHeight READ contentHeight WRITE setContentHeight NOTIFY changed)
    // The list the row scrolls in; rows out of its view do not hand height to the slack.
    Q_PROPERTY(QQuickItem* viewport READ viewport WRITE setViewport NOTIFY changed)
    // The viewport's count of rows, followed here as it changes: read in script through the list's
    // attached view, each reading built two script objects, at every row of the list each time a
    // row came.
    Q_PROPERTY(int viewportCount READ viewportCount NOTIFY viewportCountChanged FINAL)
    // The item holding the row's cards: the content height follows the bottom of its children,
    // scaled as it is drawn (read in script, each change of the cards built two rectangles there).
    Q_PROPERTY(QQuickItem* contents READ contents WRITE setContents NOTIFY contentsChanged FINAL)
    Q_PROPERTY(double shownHeight READ shownHeight NOTIFY shownChanged)
    Q_PROPERTY(bool revealing READ revealing NOTIFY shownChanged)
public:
    explicit LineRow(QQuickItem* parent = nullptr);
    ~LineRow() override;
    LinePaceScope* paceScope() const { return scope_; }
    void setPaceScope(LinePaceScope* scope);
    double rowKey() const { return rowKey_; }
    void setRowKey(double key);
    bool isLast() const { return isLast_; }
    void setIsLast(bool last);
    bool motion() const { return motion_; }
    void setMotion(bool motion);
    double contentHeight() const { return contentHeight_; }
    void setContentHeight(double h);
    QQuickItem* viewport() const { return viewport_; }
    void setViewport(QQuickItem* v);
    int viewportCount() const { return viewportCount_; }
    QQuickItem* contents() const { return contents_; }
    void setContents(QQuickItem* item);
    double shownHeight() const { return box_ && box_->shown() ? *box_->shown() : contentHeight_; }
    bool revealing() const { return box_ && box_->revealing(); }

signals:
    void changed();
    void shownChanged();
    void viewportCountChanged();
    void contentsChanged();

protected:
    void updatePolish() override;

private slots:
    // Reached through the viewport's own notify signal, whichever view it is.
    void readViewportCount();

private:
    void ensureBox();
    void relayout();
    void announceShown();
    void followContents();

    double announced_ = -1;
    bool announcedRevealing_ = false;
    QPointer<LinePaceScope> scope_;
    QPointer<QQuickItem> viewport_, contents_;
    QMetaObject::Connection viewportCountLink_;
    QList<QMetaObject::Connection> contentsLinks_;
    int viewportCount_ = 0;
    double rowKey_ = -1;
    bool isLast_ = false;
    bool motion_ = true;
    double contentHeight_ = 0;
    std::unique_ptr<LineRowBox> box_;
    bool inLayout_ = false;
};

// The blank space after a list's rows: its height is the slack's, settled after the rows and
// cells laid out.
class LineSlack : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lintra::LinePaceScope* paceScope READ paceScope WRITE setPaceScope NOTIFY changed)
    Q_PROPERTY(QQuickItem* viewport READ viewport WRITE setViewport NOTIFY changed)
public:
    explicit LineSlack(QQuickItem* parent = nullptr);
    LinePaceScope* paceScope() const { return scope_; }
    void setPaceScope(LinePaceScope* scope);
    QQuickItem* viewport() const { return viewport_; }
    void setViewport(QQuickItem* v);

signals:
    void changed();

protected:
    void updatePolish() override;

private:
    QPointer<LinePaceScope> scope_;
    QPointer<QQuickItem> viewport_;
};

// The blank space under a short list that does not scroll (a column tail): the list gets the
// height left once the slack's is taken, and the host is as tall as both. It settles after the
// list's rows and cells laid out, as the slack after a scrolling list does.
class ColumnSlack : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lintra::LinePaceScope* paceScope READ paceScope WRITE setPaceScope NOTIFY changed)
    // The most the host may take, and the natural height of the list it hosts.
    Q_PROPERTY(double maximumHeight READ maximumHeight WRITE setMaximumHeight NOTIFY changed)
    Q_PROPERTY(double contentHeight READ contentHeight WRITE setContentHeight NOTIFY changed)
    // The list's height, and the blank height under it, from the last layout.
    Q_PROPERTY(double childHeight READ childHeight NOTIFY laidOut)
    Q_PROPERTY(double extent READ extent NOTIFY laidOut)
public:
    explicit ColumnSlack(QQuickItem* parent = nullptr);
    LinePaceScope* paceScope() const { return scope_; }
    void setPaceScope(LinePaceScope* scope);
    double maximumHeight() const { return maximumHeight_; }
    void setMaximumHeight(double h);
    double contentHeight() const { return contentHeight_; }
    void setContentHeight(double h);
    double childHeight() const { return childHeight_; }
    double extent() const { return extent_; }

signals:
    void changed();
    void laidOut();

protected:
    void updatePolish() override;

private:
    double childFor(double extent) const;

    QPointer<LinePaceScope> scope_;
    double maximumHeight_ = 1e9;
    double contentHeight_ = 0;
    double childHeight_ = 0;
    double extent_ = 0;
};

// What a document's layout depends on: the same document at the same revision, width and font
// lays out the same.
struct DocumentLayoutKey {
    const QTextDocument* doc = nullptr;
    int revision = -1;
    double width = 0;
    QFont font;
    static DocumentLayoutKey of(const QTextDocument* doc);
    bool operator==(const DocumentLayoutKey&) const = default;
};

// A box of a range of a laid-out text, on one line.
struct InkTextBox {
    QRectF rect;
    bool rtl = false;
};

class LiveText : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY inputsChanged)
    Q_PROPERTY(bool live READ live WRITE setLive NOTIFY inputsChanged)
    Q_PROPERTY(bool animateAppend READ animateAppend WRITE setAnimateAppend NOTIFY inputsChanged)
    Q_PROPERTY(bool animateEdits READ animateEdits WRITE setAnimateEdits NOTIFY inputsChanged)
    // The transcript ink's name, "" when the cell is not inked.
    Q_PROPERTY(QString ink READ ink WRITE setInk NOTIFY inputsChanged)
    Q_PROPERTY(QColor inkColour READ inkColour WRITE setInkColour NOTIFY inputsChanged)
    Q_PROPERTY(double fontSize READ fontSize WRITE setFontSize NOTIFY inputsChanged)
    Q_PROPERTY(bool effects READ effects WRITE setEffects NOTIFY inputsChanged)
    // "" (every grapheme cluster is a unit), "word" or "japanese".
    Q_PROPERTY(QString words READ words WRITE setWords NOTIFY inputsChanged)
    // Monotonic ms of the cell's text's arrival, below 0 for none.
    Q_PROPERTY(double arrivedAtMs READ arrivedAtMs WRITE setArrivedAtMs NOTIFY inputsChanged)
    Q_PROPERTY(bool motion READ motion WRITE setMotion NOTIFY inputsChanged)
    Q_PROPERTY(QString fontFamily READ fontFamily WRITE setFontFamily NOTIFY inputsChanged)
    Q_PROPERTY(double lineHeight READ lineHeight WRITE setLineHeight NOTIFY inputsChanged)
    Q_PROPERTY(double lineHeightFactor READ lineHeightFactor WRITE setLineHeightFactor NOTIFY inputsChanged)
    Q_PROPERTY(double letterSpacing READ letterSpacing WRITE setLetterSpacing NOTIFY inputsChanged)
    Q_PROPERTY(double kanaSqueeze READ kanaSqueeze WRITE setKanaSqueeze NOTIFY inputsChanged)
    Q_PROPERTY(lintra::LinePaceScope* paceScope READ paceScope WRITE setPaceScope NOTIFY inputsChanged)
    Q_PROPERTY(double rowKey READ rowKey WRITE setRowKey NOTIFY inputsChanged)
    Q_PROPERTY(QQuickItem* rowItem READ rowItem WRITE setRowItem NOTIFY inputsChanged)
    // The natural height of the text it shows (its text item's), and that text item.
    Q_PROPERTY(double contentHeight READ contentHeight WRITE setContentHeight NOTIFY inputsChanged)
    Q_PROPERTY(QQuickItem* textItem READ textItem WRITE setTextItem NOTIFY inputsChanged)
    Q_PROPERTY(QColor textColour READ textColour WRITE setTextColour NOTIFY inputsChanged)
    // Strokes are in flight: the ink painter draws the text instead of the text item.
    Q_PROPERTY(bool writing READ writing NOTIFY writingChanged)
    Q_PROPERTY(double shownHeight READ shownHeight NOTIFY shownChanged)
public:
    explicit LiveText(QQuickItem* parent = nullptr);
    ~LiveText() override;

#define LINTRA_LIVE_PROP(T, name, Name) \
    T name() const { return name##_; }   \
    void set##Name(const T& v);
    LINTRA_LIVE_PROP(QString, text, Text)
    LINTRA_LIVE_PROP(bool, live, Live)
    LINTRA_LIVE_PROP(bool, animateAppend, AnimateAppend)
    LINTRA_LIVE_PROP(bool, animateEdits, AnimateEdits)
    LINTRA_LIVE_PROP(QString, ink, Ink)
    LINTRA_LIVE_PROP(QColor, inkColour, InkColour)
    LINTRA_LIVE_PROP(double, fontSize, FontSize)
    LINTRA_LIVE_PROP(bool, effects, Effects)
    LINTRA_LIVE_PROP(QString, words, Words)
    LINTRA_LIVE_PROP(double, arrivedAtMs, ArrivedAtMs)
    LINTRA_LIVE_PROP(bool, motion, Motion)
    LINTRA_LIVE_PROP(QString, fontFamily, FontFamily)
    LINTRA_LIVE_PROP(double, lineHeight, LineHeight)
    LINTRA_LIVE_PROP(double, lineHeightFactor, LineHeightFactor)
    LINTRA_LIVE_PROP(double, letterSpacing, LetterSpacing)
    LINTRA_LIVE_PROP(double, kanaSqueeze, KanaSqueeze)
    LINTRA_LIVE_PROP(double, rowKey, RowKey)
    LINTRA_LIVE_PROP(double, contentHeight, ContentHeight)
    LINTRA_LIVE_PROP(QColor, textColour, TextColour)
#undef LINTRA_LIVE_PROP
    LinePaceScope* paceScope() const { return paceScope_; }
    void setPaceScope(LinePaceScope* scope);
    QQuickItem* rowItem() const { return rowItem_; }
    void setRowItem(QQuickItem* row);
    QQuickItem* textItem() const { return textItem_; }
    void setTextItem(QQuickItem* item);

    // The item shows another text from now on (a reused card took another cell): it starts as a
    // new item would, with no stroke, reveal or pace entry left from the text it showed.
    Q_INVOKABLE void restart();

    bool writing() const { return writing_; }
    // The text animates: asked for, and the desktop does not ask for reduced motion.
    bool moving() const { return motion_ && !reduced_; }
    double shownHeight() const { return box_.shown().value_or(contentHeight_); }

    // What the painter draws: the runs (computed first: a stroke takes its shader here) and the
    // strokes in flight. Worked out once per change of the writing: both ink layers ask for them
    // at every frame, and the painter once more when the frame is asked for.
    const std::vector<LiveRun>& runs();
    const std::vector<InkDecorEntry>& decor() const;
    // What the pen has not written yet of decor()'s strokes, for a document laid out as `layout`
    // at `origin` (see LiveInkPainter::unwrittenOf); both ink layers cut the same edges.
    const QPainterPath& unwritten(const DocumentLayoutKey& layout, QPointF origin,
                                  const std::function<QList<InkTextBox>(int, int)>& boxes, int durationMs, double fontSize);
    std::optional<LiveInk> liveInk() const;
    std::int64_t elapsedUs() const { return state_ ? state_->elapsedUs() : 0; }
    int durationMs() const { return state_ ? int(state_->durationUs() / 1000) : LiveTextState::kPlainDurationMs; }
    const LiveTextState* state() const { return state_.get(); }
    InkFlareProgram* flareProgram() const;
    WindowFrameClock* frameClock() const { return clock_; }

signals:
    void inputsChanged();
    void writingChanged();
    void shownChanged();
    // Something the painter draws changed (a frame of writing, new text).
    void inkChanged();

protected:
    void updatePolish() override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    LiveTextInputs inputs() const;
    void inputsTouched();
    void boxTouched();
    void attachWindow();
    // A new writing state on this item's clock and engine, as a new item starts with.
    void freshState();
    void dropEngine();
    void placeBox();
    void relayoutBox();
    void syncWriting();
    bool documentMatches() const;

    QString text_, ink_, words_, fontFamily_;
    bool live_ = false, animateAppend_ = false, animateEdits_ = false, effects_ = true, motion_ = true;
    QColor inkColour_ = Qt::white, textColour_ = Qt::white;
    double fontSize_ = 16, arrivedAtMs_ = -1, lineHeight_ = 0, lineHeightFactor_ = 0, letterSpacing_ = 0;
    double kanaSqueeze_ = 0, rowKey_ = -1, contentHeight_ = 0;
    QPointer<LinePaceScope> paceScope_;
    QPointer<QQuickItem> rowItem_, textItem_;

    Container* engine_ = nullptr;
    QPointer<WindowFrameClock> clock_;
    std::unique_ptr<LiveTextState> state_;
    std::unique_ptr<LinePace> ownPace_;
    GrowBox box_;
    bool begun_ = false;
    mutable const QTextDocument* matchDoc_ = nullptr;
    mutable int matchRevision_ = -1;
    mutable QString matchText_;
    mutable bool matches_ = false;
    bool reduced_ = false;
    Subscription reducedWatch_;
    bool writing_ = false;
    bool inLayout_ = false;
    // The frame's shared values and what they were worked out from.
    struct Frame {
        std::uint64_t runsOf = 0;  // the state's revision; 0: none
        std::vector<LiveRun> runs;
        std::uint64_t decorOf = 0;
        bool decorMoving = false;
        std::vector<InkDecorEntry> decor;
        std::uint64_t decorStamp = 0;  // counts decor's workings out
        struct UnwrittenKey {
            std::uint64_t decorStamp = 0;
            DocumentLayoutKey layout;
            QPointF origin;
            int durationMs = 0;
            double fontSize = 0;
            bool operator==(const UnwrittenKey&) const = default;
        };
        std::optional<UnwrittenKey> unwrittenOf;
        QPainterPath unwritten;
    };
    mutable Frame frame_;
};

// A text item's document that keeps its shaped glyphs: its lines' caches are switched on once
// per change of the document, so the boxes of its ranges are found without shaping again. (A copy
// laid out beside it cost a second layout of the whole text at every word.)
class LaidOutText {
public:
    QTextDocument* of(QTextDocument* doc);

private:
    DocumentLayoutKey key_;
};

// The boxes of a laid-out document's ranges, kept while the document, its layout and where it is
// drawn stay the same: a frame asks for the boxes of the same strokes several times (their keys,
// their unwritten edges, their decoration), and the frames until the next text ask again.
class LaidOutBoxes {
public:
    const QList<InkTextBox>& of(QTextDocument* doc, QPointF origin, int start, int end);

private:
    DocumentLayoutKey layout_;
    QPointF origin_;
    std::map<std::pair<int, int>, QList<InkTextBox>> boxes_;
};

// The ink layer over a live text's text item while strokes are in flight: draws the runs with
// their fade and ink, hides what the pen has not written yet, and paints the pen's decoration.
class LiveInkPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lintra::LiveText* liveText READ liveText WRITE setLiveText NOTIFY liveTextChanged)
public:
    explicit LiveInkPainter(QQuickItem* parent = nullptr);
    LiveText* liveText() const { return live_; }
    void setLiveText(LiveText* live);
    void paint(QPainter* painter) override;

    // The character boxes of [start, end) of a text document drawn at `origin`, merged along
    // each line; none when the document's text is shorter than `end`.
    using Box = InkTextBox;
    static QList<Box> boxesOf(QTextDocument* doc, QPointF origin, int start, int end);
    using BoxesOf = std::function<QList<Box>(int start, int end)>;
    // What the pen has not written yet of the strokes in flight: only strokes below 0.6 of their
    // progress hide anything; empty when none does.
    static QPainterPath unwrittenOf(const std::vector<InkDecorEntry>& entries, const BoxesOf& boxes, int durationMs,
                                    double fontSize);
    // The strokes a decoration draws: all, but for the nib only the newest (the smallest t; the
    // earlier entry on a tie), one pen.
    static std::vector<InkDecorEntry> penEntries(const std::vector<InkDecorEntry>& entries, InkDecor decor);
    // The closed figures of a path of straight edges that come near `area` (all of a curved one):
    // filled, they cover the pixels in `area` as the whole path does.
    static QPainterPath subpathsNear(const QPainterPath& path, const QRectF& area);

    // One laid-out line of the text: where it is drawn and what it shows (its text and the
    // formats of its pieces). Two lines that compare equal draw the same pixels.
    struct Line {
        QRectF rect;
        QString text;
        QList<std::pair<int, QTextCharFormat>> formats;
        bool operator==(const Line&) const = default;
    };
    static std::vector<Line> linesOf(QTextDocument* doc, QPointF origin);

    // What a frame of the ink paints from: the text's layout and look, the part of the item its
    // ranges still fading in or inked and its strokes in flight cover (the rest is settled and
    // looks the same from frame to frame), and its lines.
    struct Picture {
        const QTextDocument* doc = nullptr;
        int revision = -1;
        double textWidth = 0;
        QFont font;
        QPointF origin;
        QSizeF size;
        QColor colour;
        std::optional<LiveInk> ink;
        int durationMs = 0;
        QRectF moving;
        std::vector<Line> lines;
    };
    // The part of the item the ranges in `moving` and the strokes in `entries` paint, with room
    // for the glyphs' overhang and the pen's decoration.
    static QRectF movingArea(const std::vector<std::pair<int, int>>& moving, const std::vector<InkDecorEntry>& entries,
                             const BoxesOf& boxes, double fontSize);
    // The part of the item a change from `before` to `now` repaints: what moves in either, and
    // the lines a new text changed (with room for their glyphs' overhang); empty when nothing
    // moves; none when the whole item must be painted again (another width, look or size).
    static std::optional<QRectF> repaintArea(const Picture& before, const Picture& now, double fontSize);

    // How many repainted parts of a picture (the painter's, or the shading's strokes) went into
    // the texture already on the graphics side, in place of a new texture of the whole picture.
    static int partsWrittenInPlace();

signals:
    void liveTextChanged();

protected:
    void geometryChange(const QRectF& next, const QRectF& before) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    // Where the scene graph draws with OpenGL the picture is kept apart from its texture and only
    // the repainted part is written into it; elsewhere Qt's painted item draws it.
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

private:
    // Asks for `rect` to be painted again (the whole item for a null one), counted as Qt's
    // painted item counts it, for a picture of our own.
    void repaint(const QRect& rect);
    void inkMoved();
    std::optional<Picture> pictureNow(const Picture* before);
    double shownBottom() const;
    // Paints `area` again where it shows, and what the box uncovered since the last time.
    void paintShown(const QRectF& area);
    // Paints all that shows, on a picture that holds nothing yet.
    void paintAnew();

    QPointer<LiveText> live_;
    LaidOutText laid_;
    LaidOutBoxes boxes_;
    std::optional<Picture> asked_;
    // The picture holds what shows down to here.
    double painted_ = 0;
    // The part asked for since the last paint; null: the whole item.
    QRect pending_;
};

// The written part of the strokes that hold an ink shader, on the scene graph: each stroke's
// glyphs, their unwritten part cut away, become a coverage texture that the ink's program
// colours, and the flare decoration glows over its lines with the flare program. The painter
// draws all else; the software renderer runs no programs, and there the painter draws it all.
class LiveInkShading : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lintra::LiveText* liveText READ liveText WRITE setLiveText NOTIFY liveTextChanged)
public:
    explicit LiveInkShading(QQuickItem* parent = nullptr);
    LiveText* liveText() const { return live_; }
    void setLiveText(LiveText* live);
    // Whether a window's scene graph runs the ink programs (it is not the software renderer).
    static bool runsPrograms(const QQuickWindow* window);
    // Where the coverage of each stroke lies in the one texture of its cell: in rows left to
    // right no wider than kPackRowWidth (but for a stroke wider alone), kPackGap apart and from
    // the edges, so that filtering at a stroke's edge reads nothing of its neighbour.
    static constexpr int kPackGap = 2, kPackRowWidth = 1024;
    struct Packing {
        QSize size;
        std::vector<QPoint> at;
    };
    static Packing packCoverage(const std::vector<QSize>& sizes);
    // What the last update drew: strokes through the ink program, and flares.
    int strokesDrawn() const { return strokesDrawn_; }
    int flaresDrawn() const { return flaresDrawn_; }

signals:
    void liveTextChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

private:
    QPointer<LiveText> live_;
    QMetaObject::Connection conn_;
    LaidOutText laid_;
    LaidOutBoxes boxes_;
    int strokesDrawn_ = 0;
    int flaresDrawn_ = 0;
};

// The largest axis scale between a cell and the row it sits in; 1 without a row.
double rowScaleOf(const QQuickItem* cell, const QQuickItem* row);

// `point` of `item` in the coordinates of `to`, as QQuickItem::mapToItem gives it.
QPointF mapBetweenItems(const QQuickItem* item, const QQuickItem* to, QPointF point);

}  // namespace lintra
