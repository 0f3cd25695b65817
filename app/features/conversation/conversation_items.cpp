/*
 * Implements the items and helpers that a conversation's cards are drawn with: a cached picture of
 * a resting card, early list layout, text binding, flags, the rainbow rim and the motion clock.
 * Most setters share one pattern: return on an equal value, move the signal links to the new
 * object, bring the result up to date, then emit. Work that many changes may ask for in one turn
 * is queued once behind a flag. Items that draw through the scene graph hand over or delete their
 * node in updatePaintNode().
 */
#include "app/features/conversation/conversation_items.h"

#include "app/domain/language/language.h"
#include "app/features/conversation/cell_indicators.h"
#include "app/features/conversation/conversation_model.h"
#include "app/features/conversation/language_flag.h"
#include "app/features/live_text/window_frame_clock.h"

#include <QAbstractItemModel>

#include <QConicalGradient>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>

#include <numbers>

namespace lintra {

namespace {

const QString kEmojiFamily = QStringLiteral("Noto Color Emoji");

// One emoji glyph drawn to cover `box` (cropping its margins), centred.
void drawEmojiCovering(QPainter& p, const QString& emoji, const QRectF& box) {
    QFont font(kEmojiFamily);
    font.setPixelSize(64);
    const QFontMetricsF fm(font);
    QRectF ink = fm.tightBoundingRect(emoji);
    // The line box stands in when the metrics report no ink, since the division below needs a
    // size.
    if (ink.isEmpty()) ink = QRectF(0, -fm.ascent(), fm.horizontalAdvance(emoji), fm.height());
    // The larger ratio covers the box: for a box of 28 by 20 and ink of 70 by 40 it is 0.5, so the
    // glyph is 35 by 20 and hangs over by 3.5 on each side. The caller's clip cuts that off.
    const double scale = std::max(box.width() / ink.width(), box.height() / ink.height());
    p.save();
    // The painter applies these in reverse to the glyph: its ink centre goes to the origin, is
    // scaled there, and then moves to the box's centre.
    p.translate(box.center());
    p.scale(scale, scale);
    p.translate(-ink.center());
    p.setFont(font);
    p.drawText(QPointF(0, 0), emoji);
    p.restore();
}

}  // namespace

namespace {

// Draws nothing over its rectangle; not opaque, so what lies beneath is drawn as before.
class EmptyBoxNode final : public QSGRenderNode {
public:
    void render(const RenderState*) override {}
    StateFlags changedStates() const override { return {}; }
    // Promises that render() stays inside rect(), which lets the software renderer keep its
    // partial updates.
    RenderingFlags flags() const override { return BoundedRectRendering; }
    QRectF rect() const override { return rect_; }
    QRectF rect_;
};

}  // namespace

ViewportRepaint::ViewportRepaint(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

void ViewportRepaint::geometryChange(const QRectF& next, const QRectF& before) {
    QQuickItem::geometryChange(next, before);
    if (next.size() != before.size()) update();
}

QSGNode* ViewportRepaint::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    const QSGRendererInterface* ri = window() ? window()->rendererInterface() : nullptr;
    // With other graphics APIs or an empty size there is no node. The old one must be deleted
    // here, because returning null hands its ownership back to nobody.
    if (!ri || ri->graphicsApi() != QSGRendererInterface::Software || width() <= 0 || height() <= 0) {
        delete old;
        return nullptr;
    }
    auto* node = old ? static_cast<EmptyBoxNode*>(old) : new EmptyBoxNode;
    node->rect_ = QRectF(0, 0, width(), height());
    // Marking the node dirty makes the software renderer repaint its whole rectangle, together
    // with what lies beneath it.
    node->markDirty(QSGNode::DirtyMaterial);
    return node;
}

namespace {
// Shared by all CardPicture items; counts the pictures that were accepted and shown, not the grabs
// that were started.
int picturesDrawn = 0;
}  // namespace

CardPicture::CardPicture(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

CardPicture::~CardPicture() = default;

int CardPicture::drawnCount() { return picturesDrawn; }

void CardPicture::setSource(QQuickItem* source) {
    if (source_ == source) return;
    if (source_) disconnect(source_, nullptr, this, nullptr);
    source_ = source;
    if (source_) {
        connect(source_, &QQuickItem::widthChanged, this, &CardPicture::drop);
        connect(source_, &QQuickItem::heightChanged, this, &CardPicture::drop);
    }
    drop();
    emit sourceChanged();
}

void CardPicture::setCell(QObject* cell) {
    if (cell_ == cell) return;
    for (const auto& l : links_) disconnect(l);
    links_.clear();
    cell_ = cell;
    // Whatever the card draws follows its cell: its text, look, marks, thoughts and replay.
    if (auto* c = qobject_cast<ConversationCell*>(cell)) {
        links_ << connect(c, &ConversationCell::textChanged, this, &CardPicture::drop)
               << connect(c, &ConversationCell::lookChanged, this, &CardPicture::drop)
               << connect(c, &ConversationCell::liveTextChanged, this, &CardPicture::drop)
               << connect(c, &ConversationCell::thinkingChanged, this, &CardPicture::drop)
               << connect(c, &ConversationCell::replayChanged, this, &CardPicture::drop);
    }
    drop();
    emit cellChanged();
}

void CardPicture::setStill(bool still) {
    if (still_ == still) return;
    still_ = still;
    // Dropping serves both directions: leaving stillness removes the picture, entering it asks for
    // a new one.
    drop();
    emit stillChanged();
}

void CardPicture::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    // Another window (another renderer, another pixel ratio), or unseen: the picture goes.
    if (change == ItemSceneChange || change == ItemVisibleHasChanged || change == ItemDevicePixelRatioHasChanged) drop();
}

bool CardPicture::cellStill(const ConversationCell& cell) {
    // A card with a note of its own (its correction, its start not heard) keeps its face: the note
    // is read on its own by screen readers, and the face leaves the scene beneath a picture.
    return !cell.hidden() && !cell.live() && cell.mark() == QLatin1String("none") && !cell.framed() && !cell.thinkingSearching() &&
           !cell.cancelShown() && (cell.replay() == QLatin1String("none") || cell.replay() == QLatin1String("speak")) &&
           !cell.correctionNote() && cell.startLostLabel().isEmpty();
}

// Asked again at each stage (when dropping, when grabbing and when the grab is ready), because the
// state can change between those turns.
bool CardPicture::wanted() const {
    const QQuickWindow* w = window();
    const auto* cell = qobject_cast<const ConversationCell*>(cell_.data());
    return still_ && source_ && cell && cellStill(*cell) && isVisible() && w && w->rendererInterface() &&
           w->rendererInterface()->graphicsApi() == QSGRendererInterface::Software && !sceneSize().isEmpty();
}

// The card's size on screen, in device pixels: scaled as its slots are (focus mode).
QSize CardPicture::sceneSize() const {
    if (!source_ || !window()) return {};
    // Mapping to the scene takes in the scale of every ancestor: a 300 by 100 card scaled by 0.8
    // at a pixel ratio of 1.5 gives 360 by 120.
    const QRectF onScene = source_->mapRectToScene(QRectF(0, 0, source_->width(), source_->height()));
    return (onScene.size() * window()->effectiveDevicePixelRatio()).toSize();
}

void CardPicture::setShown(bool shown) {
    if (shown_ == shown) return;
    shown_ = shown;
    update();
    emit shownChanged();
}

void CardPicture::drop() {
    // A new number makes a grab that is still under way stale, so its late answer is ignored.
    ++generation_;
    pending_.reset();
    image_ = QImage();
    imageFresh_ = false;
    // Must come before asking again, since grab() does nothing while a picture is shown.
    setShown(false);
    if (wanted()) askSoon();
}

void CardPicture::askSoon() {
    if (asked_) return;
    asked_ = true;
    // Queued: the turn's changes are all in first, so one picture follows them.
    QMetaObject::invokeMethod(this, [this] {
        // Cleared first, so that a drop() during the grab can ask again.
        asked_ = false;
        grab();
    }, Qt::QueuedConnection);
}

void CardPicture::grab() {
    if (!wanted() || shown_ || pending_) return;
    const QSize size = sceneSize();
    QSharedPointer<QQuickItemGrabResult> result = source_->grabToImage(size);
    // A null result means the grab could not start; the next drop() asks again if a picture is
    // still wanted.
    if (!result) return;
    pending_ = result;
    const int generation = generation_;
    connect(result.data(), &QQuickItemGrabResult::ready, this, [this, generation, size] {
        // A pending grab alone proves nothing, as it may be a newer one. If a grab starts at
        // generation 4 and a drop() makes it 5, the first answer finds the second grab pending but
        // is refused by its number.
        if (!pending_ || generation != generation_) return;
        QImage image = pending_->image();
        pending_.reset();
        // The card may have begun to move since the grab started, and an image of another size
        // would not match pictureSize_.
        if (!wanted() || image.isNull() || image.size() != size) return;
        ++picturesDrawn;
        image_ = std::move(image);
        imageFresh_ = true;
        pictureSize_ = size;
        setShown(true);
    });
}

QSGNode* CardPicture::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGImageNode*>(old);
    // The image is released after upload, so with neither a node nor a fresh image there is
    // nothing to build from.
    if (!shown_ || (!node && !imageFresh_)) {
        delete old;
        return nullptr;
    }
    if (imageFresh_) {
        delete node;
        node = window()->createImageNode();
        // The node deletes its texture along with itself, so deleting the old node above frees the
        // old picture as well.
        node->setOwnsTexture(true);
        node->setTexture(window()->createTextureFromImage(image_));
        // The texture holds its own copy.
        image_ = QImage();
        imageFresh_ = false;
    }
    node->setRect(boundingRect());
    // Drawn at its own size it is copied pixel for pixel.
    node->setFiltering(pictureSize_ == sceneSize() ? QSGTexture::Nearest : QSGTexture::Linear);
    return node;
}

void ListLayoutAhead::setList(QQuickItem* list) {
    if (list_ == list) return;
    if (list_) disconnect(list_, nullptr, this, nullptr);
    list_ = list;
    if (list_) {
        connect(list_, &QQuickItem::windowChanged, this, &ListLayoutAhead::watchWindow);
        // The list is known here only as a QQuickItem, so its signal is connected by name at run
        // time, and watchModel() must remain a slot.
        connect(list_, SIGNAL(modelChanged()), this, SLOT(watchModel()));
    }
    watchModel();
    watchWindow();
    emit listChanged();
}

void ListLayoutAhead::watchModel() {
    for (const auto& l : modelLinks_) disconnect(l);
    modelLinks_.clear();
    // A model that is not a QAbstractItemModel reads as null; layout is then asked for once below
    // and on the window's ticks.
    auto* model = list_ ? list_->property("model").value<QAbstractItemModel*>() : nullptr;
    if (model) {
        const auto asks = [this] { ask(); };
        modelLinks_ << connect(model, &QAbstractItemModel::rowsInserted, this, asks)
                    << connect(model, &QAbstractItemModel::rowsRemoved, this, asks)
                    << connect(model, &QAbstractItemModel::rowsMoved, this, asks)
                    << connect(model, &QAbstractItemModel::dataChanged, this, asks)
                    << connect(model, &QAbstractItemModel::modelReset, this, asks)
                    << connect(model, &QAbstractItemModel::layoutChanged, this, asks);
    }
    ask();
}

void ListLayoutAhead::watchWindow() {
    if (clock_) disconnect(clock_, nullptr, this, nullptr);
    // A list without a window leaves no clock; windowChanged calls this again when it gets one.
    clock_ = nullptr;
    QQuickWindow* window = list_ ? list_->window() : nullptr;
    if (!window) return;
    WindowFrameClock* clock = WindowFrameClock::of(window);
    clock_ = clock;
    connect(clock, &WindowFrameClock::ticked, this, &ListLayoutAhead::ask);
}

void ListLayoutAhead::ask() {
    // However many rows change in a turn, one layout is queued.
    if (asked_ || !list_) return;
    asked_ = true;
    // Queued: it runs once the turn's changes are all in, and before the window's update request,
    // which is delivered on a timer.
    QMetaObject::invokeMethod(this, [this] { layOut(); }, Qt::QueuedConnection);
}

void ListLayoutAhead::layOut() {
    // Cleared before laying out, so that changes the layout itself causes can queue another pass.
    asked_ = false;
    if (!list_ || !list_->window()) return;
    // The footer is laid out after the rows (it holds what they leave), and the list again after it.
    QMetaObject::invokeMethod(list_, "forceLayout");
    if (auto* footer = list_->property("footerItem").value<QQuickItem*>()) {
        // Runs the footer's pending polish now, so the second forceLayout sees its final size.
        footer->ensurePolished();
        QMetaObject::invokeMethod(list_, "forceLayout");
    }
}

void CellBodyText::setCell(ConversationCell* cell) {
    if (cell_ == cell) return;
    // Without this, a card that is given another cell would still react to the old one's text.
    disconnect(link_);
    cell_ = cell;
    if (cell) link_ = connect(cell, &ConversationCell::textChanged, this, &CellBodyText::textChanged);
    apply();
    emit cellChanged();
}

void CellBodyText::setTextItem(QQuickItem* item) {
    if (item_ == item) return;
    item_ = item;
    apply();
    emit textItemChanged();
}

void CellBodyText::setConversation(ConversationModel* conversation) {
    if (conversation_ == conversation) return;
    conversation_ = conversation;
    emit conversationChanged();
}

void CellBodyText::textChanged() {
    apply();
    // Reported only when the bound cell's own text changes; setting a cell or a text item calls
    // apply() directly and reports nothing. Hidden cells are left out.
    if (cell_ && conversation_ && !cell_->hidden()) conversation_->cardPainted(cell_);
}

void CellBodyText::apply() {
    // With no cell the item is given an empty plain body, so that it does not keep the previous
    // cell's text.
    static const CardBody kNone;
    show(cell_ ? cell_->body() : kNone);
}

void CellBodyText::show(const CardBody& body) {
    if (!item_) return;
    const int format = body.plain ? Qt::PlainText : Qt::RichText;
    // The format goes first, or the new text would be read under the old one: markup shown as
    // characters, or plain text parsed as markup. It is written only when it differs.
    if (item_->property("textFormat").toInt() != format) item_->setProperty("textFormat", format);
    item_->setProperty("text", body.text);
}

void TextEnd::setTextItem(QQuickItem* item) {
    if (item_ == item) return;
    for (const QMetaObject::Connection& link : std::as_const(links_)) disconnect(link);
    links_.clear();
    item_ = item;
    if (item) {
        // Found by its text signature, so renaming find() or making it a plain method breaks the
        // links without a compile error.
        static const QMetaMethod slot = staticMetaObject.method(staticMetaObject.indexOfSlot("find()"));
        const QMetaObject* type = item->metaObject();
        // Both signals can move the end: new text, or the same text wrapped at another width. An
        // item type that lacks one of them is linked to the other alone.
        for (const char* signal : {"textChanged()", "contentSizeChanged()"})
            if (const int index = type->indexOfSignal(signal); index >= 0) links_.push_back(connect(item, type->method(index), this, slot));
    }
    find();
    emit textItemChanged();
}

void TextEnd::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    find();
    emit activeChanged();
}

void TextEnd::find() {
    // Stays an empty rectangle while inactive, without an item, or when the call below fails.
    QRectF end;
    if (active_ && item_) {
        // The position equal to the length lies after the last character, where the text ends.
        const int length = item_->property("length").toInt();
        QMetaObject::invokeMethod(item_, "positionToRectangle", Q_RETURN_ARG(QRectF, end), Q_ARG(int, length));
    }
    if (end == end_) return;
    end_ = end;
    emit endChanged();
}

LanguageFlagItem::LanguageFlagItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setImplicitWidth(kFlagWidth);
    setImplicitHeight(kFlagHeight);
    setAntialiasing(true);
}

void LanguageFlagItem::setCode(const QString& code) {
    if (code == code_) return;
    code_ = code;
    emit codeChanged();
    // A painted item keeps its last painting until update() is called.
    update();
}

QString LanguageFlagItem::kind() const {
    switch (flagDrawingFor(code_).kind) {
    case FlagKind::country: return QStringLiteral("country");
    case FlagKind::split: return QStringLiteral("split");
    case FlagKind::globe: return QStringLiteral("globe");
    }
    return {};
}

QString LanguageFlagItem::accessibleName() const { return Language::getLanguageLabel(code_); }

void LanguageFlagItem::paint(QPainter* p) {
    const FlagDrawing d = flagDrawingFor(code_);
    // The flag keeps its fixed size and sits in the middle, however large the item is laid out.
    const QRectF box((width() - kFlagWidth) / 2, (height() - kFlagHeight) / 2, kFlagWidth, kFlagHeight);
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    if (d.kind == FlagKind::globe) {
        QFont font(kEmojiFamily);
        font.setPixelSize(int(kGlobeFontSize));
        p->setFont(font);
        p->drawText(box, Qt::AlignCenter, globeEmoji());
        return;
    }
    QPainterPath rounded;
    rounded.addRoundedRect(box, kFlagRadius, kFlagRadius);
    p->setClipPath(rounded);
    if (d.kind == FlagKind::country) {
        drawEmojiCovering(*p, flagEmoji(d.first), box);
        return;
    }
    // The second flag fills the whole box first; the first is then painted over the triangle above
    // the diagonal from bottom left to top right.
    drawEmojiCovering(*p, flagEmoji(d.second), box);
    QPainterPath upperLeft;
    upperLeft.moveTo(box.topLeft());
    upperLeft.lineTo(box.topRight());
    upperLeft.lineTo(box.bottomLeft());
    upperLeft.closeSubpath();
    // Intersecting keeps the rounded corners; the default operation would replace that clip with
    // the bare triangle.
    p->setClipPath(upperLeft, Qt::IntersectClip);
    drawEmojiCovering(*p, flagEmoji(d.first), box);
}

RainbowRimItem::RainbowRimItem(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void RainbowRimItem::itemChange(ItemChange change, const ItemChangeData& value) {
    paintOnlyWhileShown(*this, change, value);
    QQuickPaintedItem::itemChange(change, value);
}

void RainbowRimItem::geometryChange(const QRectF& next, const QRectF& before) {
    QQuickPaintedItem::geometryChange(next, before);
    if (next.size() != before.size()) update();
}

void RainbowRimItem::setPhase(double p) {
    if (p == phase_) return;
    phase_ = p;
    emit changed();
    update();
}

void RainbowRimItem::setBorderRadius(double r) {
    if (r == radius_) return;
    radius_ = r;
    emit changed();
    update();
}

void RainbowRimItem::paint(QPainter* p) {
    // A stroke is centred on its path, so the path is moved in by half of 2.5, that is 1.25, to
    // keep the rim inside the item.
    const double half = VexaFrameTiming::rimStrokeWidth / 2;
    const QRectF r = QRectF(0, 0, width(), height()).adjusted(half, half, -half, -half);
    if (r.width() <= 0 || r.height() <= 0) return;
    // QConicalGradient runs counter-clockwise from its angle, in degrees.
    QConicalGradient g(r.center(), -phase_ * 180.0 / std::numbers::pi);
    // The first hue is repeated at the end so that the ring closes without a seam.
    const int hues[] = {0, 60, 120, 180, 240, 300, 0};
    for (int i = 0; i < 7; ++i) g.setColorAt(i / 6.0, QColor::fromHsvF(hues[i] / 360.0f, 0.72f, 1.0f));
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(QBrush(g), VexaFrameTiming::rimStrokeWidth));
    p->setBrush(Qt::NoBrush);
    // Reduced by the same inset, so that the rim's outer edge has the asked radius: 12 gives a
    // path radius of 10.75.
    const double radius = std::max(radius_ - half, 0.0);
    p->drawRoundedRect(r, radius, radius);
}

void CellMotionClock::setColour(const QColor& c) {
    if (c == colour_) return;
    colour_ = c;
    // Worked out once per colour, as fill() needs it on every reading.
    floor_ = vexaFrameFloor(c);
    emit changed();
}

void CellMotionClock::setElapsedMs(double ms) {
    if (ms == elapsed_) return;
    elapsed_ = ms;
    emit changed();
}

// Fractions of a millisecond are cut off. At 1000 ms the pulse is at its peak, 1.2 times the
// floor's value, unless clamped; toRgb() then leaves the hue-saturation-value form.
QColor CellMotionClock::fill() const { return vexaFrameFill(floor_, std::int64_t(elapsed_)).toRgb(); }

double CellMotionClock::rimPhase() const { return vexaRimPhase(std::int64_t(elapsed_)); }
double CellMotionClock::sparkleScale() const { return sparkleAt(std::int64_t(elapsed_)).scale; }
double CellMotionClock::sparkleOpacity() const { return sparkleAt(std::int64_t(elapsed_)).opacity; }

}  // namespace lintra
