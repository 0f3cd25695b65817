#pragma once
// The conversation of the live room as Qt Quick shows it: a list model of aligned rows fed by the
// session holder's publications, one cell object per slot whose properties the card binds to.
// A publication changes only the cells whose state changed and appends new rows at the end, so a
// streamed delta repaints one card; the model is reset only when the shown columns change.

#include "app/design/text/icon_family_gate.h"
#include "app/features/audio/notices/utterance_discarded_notifier.h"
#include "app/features/conversation/card_look.h"
#include "app/features/conversation/cell_menu_rules.h"
#include "app/features/conversation/cell_text_spans.h"
#include "app/features/conversation/conversation_rows.h"
#include "app/features/conversation/focus_animation.h"
#include "app/features/session/ui/column_layout.h"
#include "app/domain/session/cell_map.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QAbstractListModel>
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QQuickItem>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QVariantMap>
#include <QSet>
#include <QtQml/qqml.h>

#include <memory>
#include <optional>
#include <vector>

namespace lintra {

class Session;
class ConversationModel;
class WindowFrameClock;

// What a card draws of its cell's look: the colours and marks its QML binds to, one value each.
struct CellFace {
    bool spinning = false;
    bool framed = false;
    QString mark = QStringLiteral("none");
    bool correctionNote = false;
    QString correctionLabel;
    // What a row whose take began after its speech says of the start not heard; empty otherwise.
    QString startLostLabel;
    bool leftBar = false;
    QColor leftBarColour = Qt::transparent;
    QColor fill = Qt::transparent;
    bool frosted = false;
    QColor frostTint = Qt::transparent;
    bool gradient = false;
    QColor gradientTop = Qt::transparent, gradientBottom = Qt::transparent;
    QColor ink = Qt::white;         // marks and icons
    QColor textColour = Qt::white;  // the ink at the look's text opacity
    double radius = 0;
    double fontSize = 14;
    double lineHeight = 0;          // the text style's line height factor
    double thinkingFontSize = 9;
    bool rtl = false;
    QColor colour = Qt::gray;       // the cell colour the list chose
    bool menuOffered = false;
    bool operator==(const CellFace&) const = default;
};

// What its live text is asked to do (see liveTextChoiceFor) and with which ink.
struct CellLiveText {
    bool live = false;
    bool animateAppend = false;
    bool animateEdits = false;
    QString ink;    // the transcript ink's name, empty when not inked
    QString words;  // "", "word" or "japanese"
    double arrivedAtMs = -1;
    bool effects = true;
    double lineHeight = 0;
    double lineHeightFactor = 0;
    bool operator==(const CellLiveText&) const = default;
};

// One slot of one row: the cell of a message in a shown column, or an empty slot. Each value a
// card draws is a typed property of its own, so the card's bindings read them without building
// script objects or strings while a cell streams.
class ConversationCell : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the conversation model makes its cells")
    Q_PROPERTY(QString msgId READ msgId CONSTANT FINAL)
    Q_PROPERTY(int column READ column CONSTANT FINAL)
    Q_PROPERTY(int colN READ colN NOTIFY lookChanged FINAL)
    Q_PROPERTY(qint64 timestamp READ timestamp CONSTANT FINAL)
    Q_PROPERTY(bool hidden READ hidden NOTIFY lookChanged FINAL)
    Q_PROPERTY(QString text READ text NOTIFY textChanged FINAL)
    Q_PROPERTY(QFont font READ font NOTIFY lookChanged FINAL)
    Q_PROPERTY(bool spinning READ spinning NOTIFY lookChanged FINAL)
    Q_PROPERTY(bool framed READ framed NOTIFY lookChanged FINAL)
    Q_PROPERTY(QString mark READ mark NOTIFY lookChanged FINAL)
    Q_PROPERTY(bool correctionNote READ correctionNote NOTIFY lookChanged FINAL)
    Q_PROPERTY(QString correctionLabel READ correctionLabel NOTIFY lookChanged FINAL)
    Q_PROPERTY(QString startLostLabel READ startLostLabel NOTIFY lookChanged FINAL)
    Q_PROPERTY(bool leftBar READ leftBar NOTIFY lookChanged FINAL)
    Q_PROPERTY(QColor leftBarColour READ leftBarColour NOTIFY lookChanged FINAL)
    Q_PROPERTY(QColor fill READ fill NOTIFY lookChanged FINAL)
    Q_PROPERTY(bool frosted READ frosted NOTIFY lookChanged FINAL)
    Q_PROPERTY(QColor frostTint READ frostTint NOTIFY lookChanged FINAL)
    Q_PROPERTY(bool gradient READ gradient NOTIFY lookChanged FINAL)
    Q_PROPERTY(QColor gradientTop READ gradientTop NOTIFY lookChanged FINAL)
    Q_PROPERTY(QColor gradientBottom READ gradientBottom NOTIFY lookChanged FINAL)
    Q_PROPERTY(QColor ink READ ink NOTIFY lookChanged FINAL)
    Q_PROPERTY(QColor textColour READ textColour NOTIFY lookChanged FINAL)
    Q_PROPERTY(double radius READ radius NOTIFY lookChanged FINAL)
    Q_PROPERTY(double fontSize READ fontSize NOTIFY lookChanged FINAL)
    Q_PROPERTY(double thinkingFontSize READ thinkingFontSize NOTIFY lookChanged FINAL)
    Q_PROPERTY(bool rtl READ rtl NOTIFY lookChanged FINAL)
    Q_PROPERTY(QColor colour READ colour NOTIFY lookChanged FINAL)
    Q_PROPERTY(bool menuOffered READ menuOffered NOTIFY lookChanged FINAL)
    Q_PROPERTY(QString replay READ replay NOTIFY replayChanged FINAL)
    // The assistant's progress above an answer still empty, and its cancel pill.
    Q_PROPERTY(QString thinkingText READ thinkingText NOTIFY thinkingChanged FINAL)
    Q_PROPERTY(bool thinkingSearching READ thinkingSearching NOTIFY thinkingChanged FINAL)
    Q_PROPERTY(bool cancelShown READ cancelShown NOTIFY thinkingChanged FINAL)
    // What its live text is asked to do, and with which ink (`inkName`, empty when not inked).
    Q_PROPERTY(bool live READ live NOTIFY liveTextChanged FINAL)
    Q_PROPERTY(bool animateAppend READ animateAppend NOTIFY liveTextChanged FINAL)
    Q_PROPERTY(bool animateEdits READ animateEdits NOTIFY liveTextChanged FINAL)
    Q_PROPERTY(QString inkName READ inkName NOTIFY liveTextChanged FINAL)
    Q_PROPERTY(QString words READ words NOTIFY liveTextChanged FINAL)
    Q_PROPERTY(double arrivedAtMs READ arrivedAtMs NOTIFY liveTextChanged FINAL)
    Q_PROPERTY(bool effects READ effects NOTIFY liveTextChanged FINAL)
    Q_PROPERTY(double lineHeight READ lineHeight NOTIFY liveTextChanged FINAL)
    Q_PROPERTY(double lineHeightFactor READ lineHeightFactor NOTIFY liveTextChanged FINAL)
public:
    ConversationCell(QString msgId, int column, QObject* parent) : QObject(parent), msgId_(std::move(msgId)), column_(column) {}
    const QString& msgId() const { return msgId_; }
    int column() const { return column_; }
    int colN() const { return colN_; }
    bool hidden() const { return hidden_; }
    const QString& text() const { return text_; }
    // What its card's text item is given (see cardBodyOf).
    const CardBody& body() const { return body_; }
    const CellFace& face() const { return face_; }
    // The look and the live text, one value each.
    bool spinning() const { return face_.spinning; }
    bool framed() const { return face_.framed; }
    const QString& mark() const { return face_.mark; }
    bool correctionNote() const { return face_.correctionNote; }
    const QString& correctionLabel() const { return face_.correctionLabel; }
    const QString& startLostLabel() const { return face_.startLostLabel; }
    bool leftBar() const { return face_.leftBar; }
    const QColor& leftBarColour() const { return face_.leftBarColour; }
    const QColor& fill() const { return face_.fill; }
    bool frosted() const { return face_.frosted; }
    const QColor& frostTint() const { return face_.frostTint; }
    bool gradient() const { return face_.gradient; }
    const QColor& gradientTop() const { return face_.gradientTop; }
    const QColor& gradientBottom() const { return face_.gradientBottom; }
    const QColor& ink() const { return face_.ink; }
    const QColor& textColour() const { return face_.textColour; }
    double radius() const { return face_.radius; }
    double fontSize() const { return face_.fontSize; }
    double thinkingFontSize() const { return face_.thinkingFontSize; }
    bool rtl() const { return face_.rtl; }
    const QColor& colour() const { return face_.colour; }
    bool menuOffered() const { return face_.menuOffered; }
    bool live() const { return liveText_.live; }
    bool animateAppend() const { return liveText_.animateAppend; }
    bool animateEdits() const { return liveText_.animateEdits; }
    const QString& inkName() const { return liveText_.ink; }
    const QString& words() const { return liveText_.words; }
    double arrivedAtMs() const { return liveText_.arrivedAtMs; }
    bool effects() const { return liveText_.effects; }
    double lineHeight() const { return liveText_.lineHeight; }
    double lineHeightFactor() const { return liveText_.lineHeightFactor; }
    const QFont& font() const { return font_; }
    const QString& replay() const { return replay_; }
    const QString& thinkingText() const { return thinkingText_; }
    bool thinkingSearching() const { return thinkingSearching_; }
    bool cancelShown() const { return cancelShown_; }
    const CellLiveText& liveText() const { return liveText_; }
    const CardLook& cardLook() const { return cardLook_; }
    const cell::CellState& state() const { return state_; }
    const QString& language() const { return language_; }
    std::int64_t timestamp() const { return timestamp_; }

signals:
    void lookChanged();
    void textChanged();
    void replayChanged();
    void thinkingChanged();
    void liveTextChanged();

private:
    friend class ConversationModel;
    QString msgId_;
    int column_ = 0;
    int colN_ = -1;
    std::int64_t timestamp_ = 0;
    bool hidden_ = true;
    cell::CellState state_ = cell::idle();
    bool stateKnown_ = false;
    CardLook cardLook_;
    QString text_, language_;
    CardBody body_;
    CellFace face_;
    QFont font_;
    double fontLineHeight_ = -1;  // unknown until the font is set
    QString replay_ = QStringLiteral("none");
    QString thinkingText_;
    bool thinkingSearching_ = false;
    bool cancelShown_ = false;
    CellLiveText liveText_;
};

// One aligned row as its delegate reads it: what a screen reader hears of the row, its cells'
// texts, and its cells, one per slot. A typed object rather than roles, so a streamed delta hands
// the row no script string, and a row that appears builds no script array of its cells (nor a
// script object for each of the cells that never show).
class ConversationRow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the conversation model makes its rows")
    Q_PROPERTY(QString text READ text NOTIFY textChanged FINAL)
public:
    using QObject::QObject;
    const QString& text() const { return text_; }
    const std::vector<ConversationCell*>& cells() const { return cells_; }

signals:
    void textChanged();
    // A slot took another message's cell.
    void cellsChanged();

private:
    friend class ConversationModel;
    QString text_;
    std::vector<ConversationCell*> cells_;
};

class ConversationModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool audience READ audience NOTIFY configChanged)
    Q_PROPERTY(int columnCount READ columnCount NOTIFY geometryChanged)
    Q_PROPERTY(QVariantList columnXs READ columnXs NOTIFY geometryChanged)
    Q_PROPERTY(QVariantList columnWidths READ columnWidths NOTIFY geometryChanged)
    Q_PROPERTY(QVariantList cellScales READ cellScales NOTIFY geometryChanged)
    // The column slots of the shell ({colN, slotX, slotWidth}); without them the view lays its
    // columns out itself over `viewWidth`.
    Q_PROPERTY(QVariantList slotGeometry READ slotGeometry WRITE setSlotGeometry NOTIFY geometryChanged)
    Q_PROPERTY(double viewWidth READ viewWidth WRITE setViewWidth NOTIFY geometryChanged)
    Q_PROPERTY(int cardsBuilt READ cardsBuilt NOTIFY cardsBuiltChanged)
    Q_PROPERTY(QString iconFamily READ iconFamily NOTIFY iconFamilyChanged)
    Q_PROPERTY(QColor foreground READ foreground NOTIFY configChanged)
    Q_PROPERTY(QColor danger READ danger NOTIFY configChanged)
    Q_PROPERTY(QColor menuSurface READ menuSurface NOTIFY configChanged)
    Q_PROPERTY(QColor menuText READ menuText NOTIFY configChanged)
    Q_PROPERTY(QColor menuMuted READ menuMuted NOTIFY configChanged)
    Q_PROPERTY(QString searchingText READ searchingText NOTIFY configChanged)
    // What a screen reader calls the aligned list ("list") and the cell menu ("cellMenu"), and
    // each shown column's tail, in the interface language.
    Q_PROPERTY(QVariantMap names READ names NOTIFY namesChanged)
    Q_PROPERTY(QStringList columnNames READ columnNames NOTIFY namesChanged)
    // The setting lineScrollMs: one line of new text per this many milliseconds.
    Q_PROPERTY(int lineScrollMs READ lineScrollMs NOTIFY configChanged)
    Q_PROPERTY(bool transcriptionAnimation READ transcriptionAnimation NOTIFY configChanged)
    // The view item that shows this model (the end-to-end harness grabs its window).
    Q_PROPERTY(QQuickItem* viewItem READ viewItem WRITE setViewItem NOTIFY configChanged)
    // Focus mode: in the main window its display mode, in the audience window its immersive
    // setting. The view's first build takes it at once; later changes run over the shared
    // animation duration.
    Q_PROPERTY(bool focusMode READ focusMode WRITE setFocusMode NOTIFY focusChanged)
    // The paged layouts, and the box the view is given there (the pager's viewport).
    Q_PROPERTY(bool paged READ paged WRITE setPaged NOTIFY geometryChanged)
    Q_PROPERTY(double viewportWidth READ viewportWidth WRITE setViewportWidth NOTIFY geometryChanged)
    Q_PROPERTY(double viewportHeight READ viewportHeight WRITE setViewportHeight NOTIFY geometryChanged)
    Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY geometryChanged)
    // The run's curved progress (0 normal, 1 focus), and what it does: the cards' scale, the
    // padding the paged list gains at its top and bottom, the dividers between side-by-side
    // columns (their x, drawn at the progress as opacity).
    Q_PROPERTY(double focusProgress READ focusProgress NOTIFY focusChanged)
    Q_PROPERTY(bool focusRunning READ focusRunning NOTIFY focusChanged)
    Q_PROPERTY(double cardScale READ cardScale NOTIFY geometryChanged FINAL)
    Q_PROPERTY(double focusPadding READ focusPadding NOTIFY focusChanged)
    Q_PROPERTY(QVariantList focusDividers READ focusDividers NOTIFY focusChanged)
public:
    enum Role { TimestampRole = Qt::UserRole + 1, CellsRole, RowTextRole, RowRole };

    explicit ConversationModel(QObject* parent = nullptr);
    // Tests and the bench may build one on an engine directly.
    explicit ConversationModel(Container& engine, QObject* parent = nullptr);
    ~ConversationModel() override;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void classBegin() override {}
    void componentComplete() override;

    bool audience() const { return audience_; }
    int columnCount() const { return int(shownIds_.size()); }
    QVariantList columnXs() const;
    QVariantList columnWidths() const;
    QVariantList cellScales() const;
    const QVariantList& slotGeometry() const { return slotGeometry_; }
    void setSlotGeometry(const QVariantList& geometry);
    double viewWidth() const { return viewWidth_; }
    void setViewWidth(double w);
    int cardsBuilt() const { return cardsBuilt_; }
    QString iconFamily() const { return iconGate_.family(); }
    QColor foreground() const;
    QColor danger() const;
    QColor menuSurface() const;
    QColor menuText() const;
    QColor menuMuted() const;
    QString searchingText() const;
    int lineScrollMs() const;
    bool transcriptionAnimation() const;
    QQuickItem* viewItem() const { return viewItem_; }
    void setViewItem(QQuickItem* item);
    bool focusMode() const { return focus_.on(); }
    void setFocusMode(bool on);
    bool paged() const { return paged_; }
    void setPaged(bool on);
    double viewportWidth() const { return viewportWidth_; }
    void setViewportWidth(double w);
    double viewportHeight() const { return viewportHeight_; }
    void setViewportHeight(double h);
    double windowWidth() const { return windowWidth_; }
    void setWindowWidth(double w);
    double focusProgress() const { return focus_.curved(); }
    bool focusRunning() const { return focus_.running(); }
    double cardScale() const;
    double focusPadding() const { return focusGeometry().focusPadding; }
    QVariantList focusDividers() const;
    FocusGeometry focusGeometry() const;

    // Each card reports its start on a cell, built or reused for another (the tests count cards
    // rebuilt), and each build of its text (the display trace).
    Q_INVOKABLE void noteCardBuilt();
    Q_INVOKABLE void cardPainted(lintra::ConversationCell* cell);
    // The cell menu: its rows ({action, label, icon, enabled, danger, dividerBefore}) for a cell,
    // opened by `via` (the logged word); empty when the menu may not open now (a second hold).
    Q_INVOKABLE QVariantList openMenu(lintra::ConversationCell* cell, const QString& via);
    // A chosen row's action ("speak", "stop", "copy", "deleteRow"); `selection` is the selected
    // text to copy, empty for the whole text.
    Q_INVOKABLE void runMenuAction(lintra::ConversationCell* cell, const QString& action, const QString& selection = {});
    // The replay button of the corner.
    Q_INVOKABLE void replayPressed(lintra::ConversationCell* cell);
    // The assistant's cancel pill.
    Q_INVOKABLE void cancelAnswer();
    // Pointers on cells: the kind of the last one that went down ("mouse", "touch", "stylus"),
    // and touch pointers for the hold latch.
    Q_INVOKABLE void pointerDown(const QString& kind, int pointerId);
    Q_INVOKABLE void pointerUp(const QString& kind, int pointerId);
    Q_INVOKABLE QString selectionMenuVia() const;
    Q_INVOKABLE QString text(const QString& key) const;
    QVariantMap names() const;
    QStringList columnNames() const;

    Q_INVOKABLE QString icon(const QString& name) const;

    // For tests: the cell object of a message.
    ConversationCell* cellOf(const QString& msgId) const;
    const QList<AlignedRow>& rows() const { return alignedRows_; }
    int resets() const { return resets_; }

signals:
    void configChanged();
    void geometryChanged();
    void namesChanged();
    void cardsBuiltChanged();
    void focusChanged();
    // The focus run came to rest at either end.
    void focusSettled();
    void iconFamilyChanged();

private:
    // A family that comes late is measured at the marks' sizes too (see measureColumnFonts).
    IconFamilyGate iconGate_{[this] {
        emit iconFamilyChanged();
        measureColumnFonts();
    }};
    struct RowData {
        AlignedRow row;
        ConversationRow* entry = nullptr;  // holds the row's cells, one per slot
        std::vector<ConversationCell*>& cells() const { return entry->cells_; }
    };

    void attach(Container& engine);
    void startProbe();
    void onPublished();
    // The ids whose cell changed since the room these cells last showed; that room is now `room`.
    QSet<QString> changedCells(const Session& room);
    // The row showing a cell, or -1.
    int rowOf(const ConversationCell& cell) const;
    void rebuild(const Session& room, bool reset);
    void mergeRows(const Session& room, QList<AlignedRow> next);
    RowData makeRow(const AlignedRow& row);
    void refreshCell(ConversationCell& cell, const Session& room, bool force);
    void refreshAllCells(bool force);
    void refreshReplay(ConversationCell& cell);
    void refreshThinking(ConversationCell& cell);
    void refreshLiveText(ConversationCell& cell);
    void refreshLiveTextOf(const QString& msgId);
    QString rowTextOf(const RowData& r) const;
    void setRowText(RowData& r, QString text);
    static void dropRow(RowData& r);
    void updateRowText(int row);
    QColor cellColour(const ConversationCell& cell) const;
    double lineHeightOf(const QFont& font);
    void measureColumnFonts();
    QList<int> shownColumnIds() const;
    void hookFrames();
    void onFocusStep();
    std::vector<FocusedSlot> ownSlots() const;

    Container* c_ = nullptr;
    bool audience_ = false;
    // The column log lines of new discard notices of the shown columns.
    void logDiscardNotices(const DiscardNotices& prev, const DiscardNotices& next);
    QList<int> shownIds_;
    std::vector<RowData> rows_;
    QList<AlignedRow> alignedRows_;
    QHash<QString, ConversationCell*> cellById_;
    // The cells of the room last shown: a publication refreshes only what differs from them.
    CellMap shownCells_;
    bool shownCellsKnown_ = false;
    QHash<std::int64_t, int> userColumnIndex_;
    QHash<QString, int> startLostById_;
    std::int64_t structuralRevision_ = -1;
    QString sessionId_;
    bool haveRoom_ = false;
    QVariantList slotGeometry_;
    QPointer<QQuickItem> viewItem_;
    bool probing_ = false;
    double viewWidth_ = 0;
    bool paged_ = false;
    double viewportWidth_ = -1;  // unset: the view's own width
    double viewportHeight_ = 0;
    double windowWidth_ = -1;    // unset: the view's own width
    FocusAnimation focus_;
    QPointer<WindowFrameClock> clock_;
    QList<QMetaObject::Connection> clockLinks_;
    bool engineAlive_ = true;
    bool built_ = false;
    int cardsBuilt_ = 0;
    std::vector<std::pair<QFont, double>> lineHeights_;
    int resets_ = 0;
    QString lastPointerKind_ = QStringLiteral("mouse");
    CellHoldLatch holdLatch_;
    CellMenuOpenLog openLog_;
    std::vector<Subscription> subs_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lintra
