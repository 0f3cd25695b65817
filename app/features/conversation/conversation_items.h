#pragma once
// Small painted items of the conversation: a language's flag and the assistant frame's rim.

#include "app/features/conversation/cell_text_spans.h"
#include "app/features/live_text/shown_painted_item.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QSharedPointer>
#include <QQuickItemGrabResult>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QtQml/qqml.h>

namespace lintra {

class ConversationCell;
class ConversationModel;

// The 30 × 22 flag of a language code: country flag, diagonally split flag, or the globe. The
// flags are the colour emoji font's regional-indicator glyphs, scaled to cover the rounded box.
class LanguageFlagItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(LanguageFlagPainter)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(QString kind READ kind NOTIFY codeChanged)
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY codeChanged)
public:
    explicit LanguageFlagItem(QQuickItem* parent = nullptr);
    const QString& code() const { return code_; }
    void setCode(const QString& code);
    QString kind() const;
    QString accessibleName() const;
    void paint(QPainter* painter) override;

signals:
    void codeChanged();

private:
    QString code_;
};

// The rainbow rim of an assistant answer: a rounded rectangle stroked inside its bounds with a
// sweep of seven hues, turned by `phase` radians.
class RainbowRimItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(RainbowRim)
    Q_PROPERTY(double phase READ phase WRITE setPhase NOTIFY changed)
    Q_PROPERTY(double borderRadius READ borderRadius WRITE setBorderRadius NOTIFY changed)
public:
    explicit RainbowRimItem(QQuickItem* parent = nullptr);
    double phase() const { return phase_; }
    void setPhase(double p);
    double borderRadius() const { return radius_; }
    void setBorderRadius(double r);
    void paint(QPainter* painter) override;

signals:
    void changed();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    // A painted item keeps its picture through a resize: a rim still at its phase (its answer not
    // moving) was left drawn at its old size.
    void geometryChange(const QRectF& next, const QRectF& before) override;

private:
    double phase_ = 0;
    double radius_ = 12;
};

// A still box over a moving list's viewport, drawing nothing, that the software renderer repaints
// as one rectangle whenever the list moves. Every card of a moving list is repainted anyway; as
// the topmost piece of the list its rectangle is met first, so the renderer's dirty region is one
// rectangle from the start instead of the union of every card's old and new places, which it
// grows card by card at a cost that rose with the cards on screen. Other renderers get no node.
class ViewportRepaint : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit ViewportRepaint(QQuickItem* parent = nullptr);

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& next, const QRectF& before) override;
};

// Lays a list out before its window's frame rather than in it. A list lays itself out in the
// frame's polish, and the software render loop takes the items that layout moved (rows placed or
// built, the footer, the content height) for a change after the frame began: it asks for one more
// frame, which repaints nothing. Laid out in the turn of the event loop after its rows changed (or
// after the window's frame clock stepped them), before the frame comes, the list leaves the frame
// nothing to move but what it draws.
class ListLayoutAhead : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* list READ list WRITE setList NOTIFY listChanged)
public:
    using QObject::QObject;
    QQuickItem* list() const { return list_; }
    void setList(QQuickItem* list);
    // Something of the list changed (a row's height): it is laid out on the next turn.
    Q_INVOKABLE void ask();

signals:
    void listChanged();

private slots:
    void watchModel();

private:
    void watchWindow();
    void layOut();
    QPointer<QQuickItem> list_;
    QPointer<QObject> clock_;
    QList<QMetaObject::Connection> modelLinks_;
    bool asked_ = false;
};

// A settled card shown as a picture of itself. Under the software renderer each frame that moves a
// card draws its glyphs again, and a streaming room moves every card on screen a step at a time:
// its frames cost several times those of the same cards drawn from pictures. The card (`source`)
// is drawn once into an image while it is `still`, and shown from it; its items stay in place
// beneath, unseen (`shown` asks its holder for opacity 0), so pointers, the keyboard and screen
// readers meet them as before. Any change of its cell, its size or its scale drops the picture at
// once, so the live card draws the change, and a new picture is drawn once it is still again.
// Not a layer: a layer is blitted whole in every frame its window draws. Other renderers draw
// glyphs from textures already and keep drawing the card itself.
class CardPicture : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* source READ source WRITE setSource NOTIFY sourceChanged FINAL)
    Q_PROPERTY(QObject* cell READ cell WRITE setCell NOTIFY cellChanged FINAL)
    Q_PROPERTY(bool still READ still WRITE setStill NOTIFY stillChanged FINAL)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged FINAL)
public:
    explicit CardPicture(QQuickItem* parent = nullptr);
    ~CardPicture() override;
    QQuickItem* source() const { return source_; }
    void setSource(QQuickItem* source);
    QObject* cell() const { return cell_; }
    void setCell(QObject* cell);
    bool still() const { return still_; }
    void setStill(bool still);
    bool shown() const { return shown_; }
    // Pictures drawn since the start, for the tests and the benches.
    static int drawnCount();
    // Whether a cell's card stands still as far as its cell goes: not written in, no mark, no
    // frame or thought moving, no replay preparing or playing (the button of a cell that was
    // spoken stands still until pressed), no note of its own. The card's own states (hover,
    // selection, the keyboard, its box opening) make up the rest of `still`.
    static bool cellStill(const ConversationCell& cell);

signals:
    void sourceChanged();
    void cellChanged();
    void stillChanged();
    void shownChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    // The card changed: the live card shows, and a new picture is asked for if it is still.
    void drop();
    void askSoon();
    void grab();
    bool wanted() const;
    QSize sceneSize() const;
    void setShown(bool shown);

    QPointer<QQuickItem> source_;
    QPointer<QObject> cell_;
    QList<QMetaObject::Connection> links_;
    bool still_ = false;
    bool shown_ = false;
    bool asked_ = false;
    // Counts the changes: a picture drawn before the latest is not shown.
    int generation_ = 0;
    QSize pictureSize_;
    QImage image_;
    bool imageFresh_ = false;
    QSharedPointer<QQuickItemGrabResult> pending_;
};

// Gives a card's text item its cell's text: the format first, then the text, so the item never
// reads one in the other's format (bound apart, a rich text taken as plain, or plain as markup,
// could stay on screen). A cell's text goes in as plain text where it can (see cardBodyOf).
class CellBodyText : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("app/features/conversation/conversation_model.h")
    QML_ELEMENT
    Q_PROPERTY(lintra::ConversationCell* cell READ cell WRITE setCell NOTIFY cellChanged)
    Q_PROPERTY(QQuickItem* textItem READ textItem WRITE setTextItem NOTIFY textItemChanged)
    // Told that a shown cell's new text is painted. A script handler for it, pointed at each cell a
    // card took, built its context then and a call at each word.
    Q_PROPERTY(lintra::ConversationModel* conversation READ conversation WRITE setConversation NOTIFY conversationChanged FINAL)
public:
    using QObject::QObject;
    ConversationCell* cell() const { return cell_; }
    void setCell(ConversationCell* cell);
    QQuickItem* textItem() const { return item_; }
    void setTextItem(QQuickItem* item);
    ConversationModel* conversation() const { return conversation_; }
    void setConversation(ConversationModel* conversation);
    // What the text item shows now, the cell's or another.
    void show(const CardBody& body);

signals:
    void cellChanged();
    void textItemChanged();
    void conversationChanged();

private:
    void apply();
    void textChanged();
    QPointer<ConversationCell> cell_;
    QPointer<QQuickItem> item_;
    QPointer<ConversationModel> conversation_;
    QMetaObject::Connection link_;
};

// Where the last line of a card's text ends, for the marks placed after it, while `active`
// (zero otherwise). Found again when the text or its laid-out width changes. Found in script, each
// word of every card with a mark built a handful of script objects (the call, the rectangle it
// gave, its copies in the marks' places), most of the garbage a writing room makes.
class TextEnd : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* textItem READ textItem WRITE setTextItem NOTIFY textItemChanged FINAL)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged FINAL)
    Q_PROPERTY(double x READ x NOTIFY endChanged FINAL)
    Q_PROPERTY(double y READ y NOTIFY endChanged FINAL)
    Q_PROPERTY(double height READ height NOTIFY endChanged FINAL)
public:
    using QObject::QObject;
    QQuickItem* textItem() const { return item_; }
    void setTextItem(QQuickItem* item);
    bool active() const { return active_; }
    void setActive(bool active);
    double x() const { return end_.x(); }
    double y() const { return end_.y(); }
    double height() const { return end_.height(); }

signals:
    void textItemChanged();
    void activeChanged();
    void endChanged();

private slots:
    void find();

private:
    QPointer<QQuickItem> item_;
    QList<QMetaObject::Connection> links_;
    bool active_ = false;
    QRectF end_;
};

// The assistant frame's fill and rim and the polishing sparkle as functions of elapsed time, for
// QML to bind to.
class CellMotionClock : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor colour READ colour WRITE setColour NOTIFY changed)
    Q_PROPERTY(double elapsedMs READ elapsedMs WRITE setElapsedMs NOTIFY changed)
    Q_PROPERTY(QColor fill READ fill NOTIFY changed)
    Q_PROPERTY(double rimPhase READ rimPhase NOTIFY changed)
    Q_PROPERTY(double sparkleScale READ sparkleScale NOTIFY changed)
    Q_PROPERTY(double sparkleOpacity READ sparkleOpacity NOTIFY changed)
public:
    using QObject::QObject;
    QColor colour() const { return colour_; }
    void setColour(const QColor& c);
    double elapsedMs() const { return elapsed_; }
    void setElapsedMs(double ms);
    QColor fill() const;
    double rimPhase() const;
    double sparkleScale() const;
    double sparkleOpacity() const;

signals:
    void changed();

private:
    QColor colour_{Qt::black};
    QColor floor_{Qt::black};
    double elapsed_ = 0;
};

}  // namespace lintra
