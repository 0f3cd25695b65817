#include "app/features/live_text/live_text_item.h"

#include "app/design/ink/ink_material.h"
#include "app/design/ink/ink_program.h"
#include "app/design/qml/control_models.h"
#include "app/domain/clock/mono_clock.h"
#include "app/features/live_text/window_frame_clock.h"
#include "platform/motion/reduced_motion.h"
#include "platform/state/container.h"

#include <QAbstractItemModel>
#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QRawFont>
#include <QSGNode>
#include <QSGSimpleTextureNode>
#include <QSGTexture>
#include <QSysInfo>
#include <QtQuick/qsgtexture_platform.h>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>
#include <utility>

namespace lintra {

namespace {

// The text item is Qt's own text edit, whose class is not public: its document and paddings are
// read by name. Every frame of a text being written asks for them several times, and a lookup by
// name walks the class's properties: their indices are kept per class (per thread, as windows may
// draw on threads of their own).
struct TextItemProperties {
    int document = -1, leftPadding = -1, topPadding = -1;
};
const TextItemProperties& textItemPropertiesOf(const QMetaObject* type) {
    thread_local QHash<const QMetaObject*, TextItemProperties> kept;
    auto it = kept.find(type);
    // A component's class may be let go and another made at its address: what was kept for it
    // holds only while its document still has that index (a class without one is asked again).
    if (it != kept.end() && (it->document < 0 || qstrcmp(type->property(it->document).name(), "textDocument") != 0))
        it = kept.end();
    if (it == kept.end())
        it = kept.insert(type, {type->indexOfProperty("textDocument"), type->indexOfProperty("leftPadding"),
                                type->indexOfProperty("topPadding")});
    return *it;
}

QTextDocument* documentOf(const QQuickItem* item) {
    if (!item) return nullptr;
    const QMetaObject* type = item->metaObject();
    const int index = textItemPropertiesOf(type).document;
    if (index < 0) return nullptr;
    auto* handle = type->property(index).read(item).value<QQuickTextDocument*>();
    return handle ? handle->textDocument() : nullptr;
}

// Whether an item's place in its parent is a move alone (it neither turns nor scales).
bool movesOnly(const QQuickItem* item) {
    if (item->scale() != 1.0 || item->rotation() != 0.0) return false;
    QQmlListProperty<QQuickTransform> transforms = const_cast<QQuickItem*>(item)->transform();
    return !transforms.count || transforms.count(&transforms) == 0;
}

}  // namespace

// Summed along the parents while none between turns or scales: Qt's own mapping goes through the
// window from both sides, and the ink asks for it at every frame of every text being written.
QPointF mapBetweenItems(const QQuickItem* item, const QQuickItem* to, QPointF point) {
    struct Step {
        const QQuickItem* at;
        QPointF offset;
    };
    std::array<Step, 16> up{};
    std::size_t count = 0;
    QPointF offset;
    for (const QQuickItem* i = item; i && count < up.size(); i = i->parentItem()) {
        up[count++] = {i, offset};
        if (!movesOnly(i)) break;
        offset += i->position();
    }
    QPointF toOffset;
    for (const QQuickItem* j = to; j; j = j->parentItem()) {
        for (std::size_t k = 0; k < count; ++k)
            if (up[k].at == j) return point + up[k].offset - toOffset;
        if (!movesOnly(j)) break;
        toOffset += j->position();
    }
    return item->mapToItem(to, point);
}

namespace {

// Where the text of a text item starts, in `to`'s coordinates.
QPointF textOriginOf(const QQuickItem* item, const QQuickItem* to) {
    const QMetaObject* type = item->metaObject();
    const TextItemProperties& p = textItemPropertiesOf(type);
    const double left = p.leftPadding < 0 ? 0 : type->property(p.leftPadding).read(item).toDouble();
    const double top = p.topPadding < 0 ? 0 : type->property(p.topPadding).read(item).toDouble();
    return mapBetweenItems(item, to, QPointF(left, top));
}

}  // namespace

// --- LinePaceScope

LinePaceScope::LinePaceScope(QQuickItem* parent) : QQuickItem(parent) {}

LinePaceScope::~LinePaceScope() {
    emit retiring();
    slack_.reset();
    pace_.reset();
}

void LinePaceScope::setMsPerLine(int ms) {
    ms = std::clamp(ms, 50, 2000);
    if (ms == msPerLine_) return;
    msPerLine_ = ms;
    if (pace_) pace_->msPerLine = ms;
    emit msPerLineChanged();
}

void LinePaceScope::setKeepsLine(bool on) {
    if (on == keepsLine_) return;
    keepsLine_ = on;
    if (slack_) slack_->setKeepsLine(on);
    emit slackChanged();
}

void LinePaceScope::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    if (change == ItemSceneChange && data.window) ensure();
}

void LinePaceScope::ensure() {
    if (pace_ || !window()) return;
    Container* engine = designEngineFor(this);
    WindowFrameClock* clock = WindowFrameClock::of(window(), engine);
    if (engine && clock->engineAlive()) {
        ReducedMotion& motion = engine->read(reducedMotionProvider);
        const bool was = reduced_;
        reduced_ = motion.state();
        reducedWatch_ = motion.listen([this](bool, bool now) {
            if (now == reduced_) return;
            reduced_ = now;
            emit motionChanged();
        });
        connect(clock, &WindowFrameClock::engineDisposing, this, [this] { reducedWatch_.cancel(); });
        if (was != reduced_) emit motionChanged();
    }
    pace_ = std::make_unique<LinePace>(*clock);
    pace_->msPerLine = msPerLine_;
    QPointer<LinePaceScope> self(this);
    slack_ = std::make_unique<BottomSlack>([self](std::function<void()> fn) {
        if (self && self->window())
            QMetaObject::invokeMethod(self, std::move(fn), Qt::QueuedConnection);
    });
    slack_->pace = pace_.get();
    slack_->setKeepsLine(keepsLine_);
    slack_->onChange = [self] {
        if (self) emit self->slackChanged();
    };
    noteRows();
    emit readyChanged();
}

void LinePaceScope::setModel(QAbstractItemModel* model) {
    if (model_ == model) return;
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    if (model) {
        connect(model, &QAbstractItemModel::rowsInserted, this, &LinePaceScope::noteRows);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &LinePaceScope::noteRows);
        connect(model, &QAbstractItemModel::modelReset, this, &LinePaceScope::noteRows);
        connect(model, &QAbstractItemModel::layoutChanged, this, &LinePaceScope::noteRows);
    }
    noteRows();
    emit modelChanged();
}

void LinePaceScope::setNewestFirst(bool on) {
    if (on == newestFirst_) return;
    newestFirst_ = on;
    noteRows();
    emit modelChanged();
}

void LinePaceScope::noteRows() {
    if (!slack_) return;
    if (!model_) {
        slack_->rows(0, [](int) { return BottomSlack::RowKey{}; });
        return;
    }
    const int role = model_->roleNames().key("timestamp", -1);
    QAbstractItemModel* model = model_;
    const int count = model->rowCount();
    const bool reversed = newestFirst_;
    slack_->rows(count, [model, role, count, reversed](int i) -> BottomSlack::RowKey {
        if (role < 0) return std::nullopt;
        const QVariant v = model->data(model->index(reversed ? count - 1 - i : i, 0), role);
        if (!v.isValid()) return std::nullopt;
        return v.toLongLong();
    });
}

// --- LineRow

LineRow::LineRow(QQuickItem* parent) : QQuickItem(parent) {}

LineRow::~LineRow() { box_.reset(); }

void LineRow::setPaceScope(LinePaceScope* scope) {
    if (scope_ == scope) return;
    if (scope_) disconnect(scope_, nullptr, this, nullptr);
    box_.reset();
    scope_ = scope;
    if (scope) {
        connect(scope, &LinePaceScope::readyChanged, this, [this] { polish(); });
        connect(scope, &LinePaceScope::retiring, this, [this] {
            box_.reset();
            scope_ = nullptr;
            announceShown();
        });
    }
    polish();
    emit changed();
}

void LineRow::setRowKey(double key) {
    if (rowKey_ == key) return;
    rowKey_ = key;
    box_.reset();  // a row never changes its key: this is another row
    // A row used again whose cards already hold the new row's heights is laid out now, as a
    // height change would be: waiting for its polish lets the slack settle first and drop the
    // new row's fresh mark, and the row would then show whole instead of opening.
    if (contentHeight_ > 0)
        relayout();
    else
        polish();
    announceShown();
    emit changed();
}

void LineRow::setIsLast(bool last) {
    if (isLast_ == last) return;
    isLast_ = last;
    if (box_) box_->isLast = last;
    emit changed();
}

void LineRow::setMotion(bool motion) {
    if (motion_ == motion) return;
    motion_ = motion;
    if (box_) box_->setMotion(motion);
    emit changed();
}

// The row is laid out as soon as its cards have their heights, within the list's own layout, so
// a fresh row is seen fresh before the slack after the rows settles.
void LineRow::setContentHeight(double h) {
    if (contentHeight_ == h) return;
    contentHeight_ = h;
    if (box_ || h > 0)
        relayout();
    else
        polish();
    announceShown();
    emit changed();
}

void LineRow::announceShown() {
    const double now = shownHeight();
    const bool revealing = this->revealing();
    if (now == announced_ && revealing == announcedRevealing_) return;
    announced_ = now;
    announcedRevealing_ = revealing;
    emit shownChanged();
}

void LineRow::setViewport(QQuickItem* v) {
    if (viewport_ == v) return;
    disconnect(viewportCountLink_);
    viewport_ = v;
    // Any view with a notified count (the list's); another viewport counts no rows.
    const QMetaObject* type = v ? v->metaObject() : nullptr;
    const int index = type ? type->indexOfProperty("count") : -1;
    if (index >= 0 && type->property(index).hasNotifySignal()) {
        static const QMetaMethod slot = staticMetaObject.method(staticMetaObject.indexOfSlot("readViewportCount()"));
        viewportCountLink_ = connect(v, type->property(index).notifySignal(), this, slot);
    }
    readViewportCount();
    emit changed();
}

void LineRow::readViewportCount() {
    const int count = viewport_ ? viewport_->property("count").toInt() : 0;
    if (count == viewportCount_) return;
    viewportCount_ = count;
    emit viewportCountChanged();
}

void LineRow::setContents(QQuickItem* item) {
    if (contents_ == item) return;
    for (const QMetaObject::Connection& link : std::as_const(contentsLinks_)) disconnect(link);
    contentsLinks_.clear();
    contents_ = item;
    if (item) {
        contentsLinks_ = {connect(item, &QQuickItem::childrenRectChanged, this, &LineRow::followContents),
                          connect(item, &QQuickItem::scaleChanged, this, &LineRow::followContents)};
    }
    followContents();
    emit contentsChanged();
}

void LineRow::followContents() {
    if (!contents_) return;
    // Asked for once, the item keeps its children's bounds and says when they change.
    const QRectF children = contents_->childrenRect();
    setContentHeight((children.y() + children.height()) * contents_->scale());
}

void LineRow::ensureBox() {
    if (box_ || !scope_ || !scope_->pace() || rowKey_ < 0) return;
    QPointer<LineRow> self(this);
    box_ = std::make_unique<LineRowBox>(
        *scope_->pace(), *scope_->slack(), std::int64_t(rowKey_), [this] { relayout(); },
        [self](double height) {
            if (!self || !self->viewport_) return true;
            const double y = self->mapToItem(self->viewport_, QPointF(0, 0)).y();
            return y + height > 0;
        });
    box_->isLast = isLast_;
    box_->setMotion(motion_);
}

void LineRow::updatePolish() {
    ensureBox();
    // Cards not laid out yet are not an empty row: wait for their heights.
    if (box_ && !box_->shown() && contentHeight_ <= 0) return;
    relayout();
}

void LineRow::relayout() {
    if (inLayout_) return;
    ensureBox();
    if (!box_) return;
    inLayout_ = true;
    box_->layout(contentHeight_);
    inLayout_ = false;
    if (scope_) scope_->noteLayout();
    announceShown();
}

// --- LineSlack

LineSlack::LineSlack(QQuickItem* parent) : QQuickItem(parent) {}

namespace {

// A slack host lays itself out again on every change of the slack or of a row or cell of its
// list. False when `scope` is the one already held.
bool followPaceScope(QQuickItem* host, QPointer<LinePaceScope>& held, LinePaceScope* scope) {
    if (held == scope) return false;
    if (held) QObject::disconnect(held, nullptr, host, nullptr);
    held = scope;
    if (scope) {
        QObject::connect(scope, &LinePaceScope::slackChanged, host, [host] { host->polish(); });
        QObject::connect(scope, &LinePaceScope::laidOut, host, [host] { host->polish(); });
        QObject::connect(scope, &LinePaceScope::readyChanged, host, [host] { host->polish(); });
    }
    host->polish();
    return true;
}

}  // namespace

void LineSlack::setPaceScope(LinePaceScope* scope) {
    if (followPaceScope(this, scope_, scope)) emit changed();
}

void LineSlack::setViewport(QQuickItem* v) {
    if (viewport_ == v) return;
    viewport_ = v;
    polish();
    emit changed();
}

void LineSlack::updatePolish() {
    BottomSlack* slack = scope_ ? scope_->slack() : nullptr;
    if (!slack) return;
    // Measured only while in or near the visible part of the list.
    bool measure = true;
    if (viewport_) {
        const double y = mapToItem(viewport_, QPointF(0, 0)).y();
        const double cache = viewport_->property("cacheBuffer").toDouble();
        measure = y < viewport_->height() + cache && y + height() > -cache;
    }
    const double extent = slack->settle(measure);
    if (extent != implicitHeight()) setImplicitHeight(extent);
}

// --- ColumnSlack

ColumnSlack::ColumnSlack(QQuickItem* parent) : QQuickItem(parent) {}

void ColumnSlack::setPaceScope(LinePaceScope* scope) {
    if (followPaceScope(this, scope_, scope)) emit changed();
}

void ColumnSlack::setMaximumHeight(double h) {
    if (maximumHeight_ == h) return;
    maximumHeight_ = h;
    polish();
    emit changed();
}

void ColumnSlack::setContentHeight(double h) {
    if (contentHeight_ == h) return;
    contentHeight_ = h;
    polish();
    emit changed();
}

double ColumnSlack::childFor(double extent) const {
    return std::min(contentHeight_, std::max(0.0, maximumHeight_ - extent));
}

void ColumnSlack::updatePolish() {
    BottomSlack* slack = scope_ ? scope_->slack() : nullptr;
    const double a = slack ? slack->extent() : 0.0;
    double child = childFor(a);
    // The list is laid out first with the blank space it had; when settling moved it, again.
    const double c = slack ? slack->settle(true) : 0.0;
    if (c != a) child = childFor(c);
    const double height = std::min(maximumHeight_, child + c);
    const bool moved = child != childHeight_ || c != extent_;
    childHeight_ = child;
    extent_ = c;
    if (height != implicitHeight()) setImplicitHeight(height);
    if (moved) emit laidOut();
}

// --- LiveText

LiveText::LiveText(QQuickItem* parent) : QQuickItem(parent), box_([this] { relayoutBox(); }) {}

LiveText::~LiveText() {
    // The box lets go of the pace before a pace of our own goes.
    box_.place(nullptr, nullptr, std::nullopt);
    state_.reset();
}

#define LINTRA_LIVE_SET(T, name, Name, after)  \
    void LiveText::set##Name(const T& v) {      \
        if (name##_ == v) return;               \
        name##_ = v;                            \
        after();                                \
        emit inputsChanged();                   \
    }
LINTRA_LIVE_SET(QString, text, Text, inputsTouched)
LINTRA_LIVE_SET(bool, animateAppend, AnimateAppend, inputsTouched)
LINTRA_LIVE_SET(bool, animateEdits, AnimateEdits, inputsTouched)
LINTRA_LIVE_SET(QString, ink, Ink, inputsTouched)
LINTRA_LIVE_SET(QColor, inkColour, InkColour, inputsTouched)
LINTRA_LIVE_SET(double, fontSize, FontSize, inputsTouched)
LINTRA_LIVE_SET(bool, effects, Effects, inputsTouched)
LINTRA_LIVE_SET(QString, words, Words, inputsTouched)
LINTRA_LIVE_SET(double, arrivedAtMs, ArrivedAtMs, inputsTouched)
LINTRA_LIVE_SET(QString, fontFamily, FontFamily, boxTouched)
LINTRA_LIVE_SET(double, lineHeight, LineHeight, boxTouched)
LINTRA_LIVE_SET(double, lineHeightFactor, LineHeightFactor, boxTouched)
LINTRA_LIVE_SET(double, letterSpacing, LetterSpacing, boxTouched)
LINTRA_LIVE_SET(double, kanaSqueeze, KanaSqueeze, boxTouched)
LINTRA_LIVE_SET(double, contentHeight, ContentHeight, relayoutBox)
LINTRA_LIVE_SET(QColor, textColour, TextColour, inputsTouched)
#undef LINTRA_LIVE_SET

void LiveText::setLive(const bool& v) {
    if (live_ == v) return;
    live_ = v;
    inputsTouched();
    emit inputsChanged();
}

void LiveText::setMotion(const bool& v) {
    if (motion_ == v) return;
    motion_ = v;
    box_.setMotion(moving());
    inputsTouched();
    emit inputsChanged();
}

void LiveText::setRowKey(const double& v) {
    if (rowKey_ == v) return;
    rowKey_ = v;
    placeBox();
    emit inputsChanged();
}

void LiveText::setPaceScope(LinePaceScope* scope) {
    if (paceScope_ == scope) return;
    if (paceScope_) disconnect(paceScope_, nullptr, this, nullptr);
    paceScope_ = scope;
    if (scope) {
        connect(scope, &LinePaceScope::readyChanged, this, [this] { placeBox(); });
        connect(scope, &LinePaceScope::retiring, this, [this] {
            paceScope_ = nullptr;
            placeBox();
        });
    }
    placeBox();
    emit inputsChanged();
}

void LiveText::setRowItem(QQuickItem* row) {
    if (rowItem_ == row) return;
    rowItem_ = row;
    emit inputsChanged();
}

void LiveText::setTextItem(QQuickItem* item) {
    if (textItem_ == item) return;
    textItem_ = item;
    emit inputsChanged();
    emit inkChanged();
}

void LiveText::inputsTouched() { polish(); }

void LiveText::boxTouched() {
    box_.metricsKey = MetricsKey{fontSize_, fontFamily_, lineHeightFactor_, letterSpacing_, kanaSqueeze_};
    box_.lineHeight = lineHeight_;
    relayoutBox();
}

LiveTextInputs LiveText::inputs() const {
    LiveTextInputs in;
    in.text = text_;
    in.live = live_;
    in.animateAppend = animateAppend_;
    in.ink = liveInk();
    in.animateEdits = animateEdits_;
    if (arrivedAtMs_ >= 0) in.arrivedAtMs = std::int64_t(arrivedAtMs_);
    if (in.ink && !words_.isEmpty()) in.words = InkWords{words_ == QLatin1String("japanese")};
    return in;
}

std::optional<LiveInk> LiveText::liveInk() const {
    if (ink_.isEmpty()) return std::nullopt;
    const auto named = transcriptInkNamed(ink_);
    if (!named) return std::nullopt;
    return LiveInk{*named, inkColour_, fontSize_, effects_};
}

void LiveText::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    if (change == ItemSceneChange && data.window) attachWindow();
}

void LiveText::attachWindow() {
    if (clock_ || !window()) return;
    engine_ = designEngineFor(this);
    clock_ = WindowFrameClock::of(window(), engine_);
    if (!clock_->engineAlive()) engine_ = nullptr;
    connect(clock_, &WindowFrameClock::engineDisposing, this, [this] { dropEngine(); });
    if (engine_) {
        // Reduced motion shows the text settled at once and lets heights jump.
        ReducedMotion& motion = engine_->read(reducedMotionProvider);
        reduced_ = motion.state();
        reducedWatch_ = motion.listen([this](bool, bool now) {
            if (now == reduced_) return;
            reduced_ = now;
            box_.setMotion(moving());
            inputsTouched();
        });
        box_.setMotion(moving());
    }
    freshState();
    placeBox();
    polish();
}

void LiveText::freshState() {
    Container* engine = engine_;
    TranscriptInkProgram* program = engine ? &engine->read(transcriptInkProgramProvider) : nullptr;
    state_ = std::make_unique<LiveTextState>(
        *clock_, [engine] { return engine ? monoClock(*engine).nowMs() : 0; }, program);
    state_->onChanged = [this] {
        syncWriting();
        emit inkChanged();
    };
}

// The engine's holders go before the window's items: give the shaders back while they exist,
// then write on without the engine.
void LiveText::dropEngine() {
    if (!engine_) return;
    reducedWatch_.cancel();
    box_.place(nullptr, nullptr, std::nullopt);
    state_.reset();
    ownPace_.reset();
    engine_ = nullptr;
    begun_ = false;
    syncWriting();
}

void LiveText::restart() {
    box_.restart();
    if (state_) {
        // A fresh state: begun with the next inputs, as at the first polish of a new item.
        freshState();
        begun_ = false;
        polish();
    }
    syncWriting();
    emit inkChanged();
}

void LiveText::placeBox() {
    LinePace* pace = nullptr;
    BottomSlack* slack = nullptr;
    if (paceScope_ && paceScope_->pace()) {
        pace = paceScope_->pace();
        slack = paceScope_->slack();
    } else if (clock_ && clock_->engineAlive()) {
        if (!ownPace_) ownPace_ = std::make_unique<LinePace>(*clock_);
        pace = ownPace_.get();
    }
    if (ownPace_ && pace != ownPace_.get()) {
        box_.place(pace, slack, std::nullopt);  // let go of the own pace first
        ownPace_.reset();
    }
    if (pace && paceScope_) pace->msPerLine = paceScope_->msPerLine();
    const GrowBox::RowKey key = paceScope_ && rowKey_ >= 0 ? GrowBox::RowKey(std::int64_t(rowKey_)) : std::nullopt;
    box_.place(pace, slack, key);
}

void LiveText::relayoutBox() {
    if (inLayout_) return;
    inLayout_ = true;
    const double before = box_.shown().value_or(-1);
    const double shown = box_.layout(contentHeight_, width());
    if (rowItem_) box_.painted(rowScaleOf(this, rowItem_));
    inLayout_ = false;
    if (paceScope_) paceScope_->noteLayout();
    setImplicitHeight(shown);
    if (shown != before) emit shownChanged();
}

void LiveText::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width()) relayoutBox();
}

void LiveText::updatePolish() {
    if (!state_) return;
    if (!begun_) {
        state_->begin(inputs(), moving());
        begun_ = true;
    } else {
        state_->update(inputs(), moving());
    }
    box_.setLive(live_);
    syncWriting();
    emit inkChanged();
}

// The painter finds the bands' offsets in the text item's document; a document whose text is not
// the live text (white space folded by its markup) is left to draw itself, settled.
bool LiveText::documentMatches() const {
    QTextDocument* doc = documentOf(textItem_);
    if (!doc) return false;
    // Asked on every frame of writing: compared again only when the document or the text changed.
    if (matchDoc_ == doc && matchRevision_ == doc->revision() && matchText_ == text_) return matches_;
    QString raw = doc->toRawText();
    if (raw.endsWith(QChar::ParagraphSeparator)) raw.chop(1);
    QString expected = text_;
    expected.replace(QLatin1Char('\n'), QChar::LineSeparator);
    matchDoc_ = doc;
    matchRevision_ = doc->revision();
    matchText_ = text_;
    matches_ = raw == expected;
    return matches_;
}

void LiveText::syncWriting() {
    const bool now = state_ && !state_->bands().empty() && documentMatches();
    if (now == writing_) return;
    writing_ = now;
    emit writingChanged();
}

const std::vector<LiveRun>& LiveText::runs() {
    if (!state_) {
        frame_.runsOf = 0;
        frame_.runs = {LiveRun{1.0, std::nullopt, text_, 0, int(text_.size())}};
        return frame_.runs;
    }
    if (frame_.runsOf != state_->revision()) {
        frame_.runs = state_->runs();
        frame_.runsOf = state_->revision();
        // Taking a shader may change the strokes the decoration draws.
        frame_.decorOf = 0;
    }
    return frame_.runs;
}

const std::vector<InkDecorEntry>& LiveText::decor() const {
    const std::uint64_t of = state_ ? state_->revision() : 0;
    if (of == 0 || frame_.decorOf != of || frame_.decorMoving != moving()) {
        frame_.decor = state_ ? state_->decor(moving()) : std::vector<InkDecorEntry>{};
        frame_.decorOf = of;
        frame_.decorMoving = moving();
        ++frame_.decorStamp;
    }
    return frame_.decor;
}

const QPainterPath& LiveText::unwritten(const DocumentLayoutKey& layout, QPointF origin,
                                        const std::function<QList<InkTextBox>(int, int)>& boxes, int durationMs,
                                        double fontSize) {
    const std::vector<InkDecorEntry>& entries = decor();
    const Frame::UnwrittenKey key{frame_.decorStamp, layout, origin, durationMs, fontSize};
    if (!(frame_.unwrittenOf && *frame_.unwrittenOf == key)) {
        frame_.unwritten = LiveInkPainter::unwrittenOf(entries, boxes, durationMs, fontSize);
        frame_.unwrittenOf = key;
    }
    return frame_.unwritten;
}

InkFlareProgram* LiveText::flareProgram() const {
    return engine_ && clock_ && clock_->engineAlive() ? &engine_->read(inkFlareProgramProvider) : nullptr;
}

// --- LiveInkPainter

namespace {

// Each glyph run of [start, end) of a laid-out document drawn at `origin`, with the colour its
// text has in the document (`colour` where it has none), line by line.
// With `within`, lines whose glyphs (with `reach` of room around) cannot touch it are skipped.
template <typename Fn>
void forEachGlyphRun(QTextDocument* laid, QPointF origin, int start, int end, const QColor& colour, Fn&& fn,
                     const QRectF* within = nullptr, double reach = 0) {
    for (QTextBlock block = laid->findBlock(start); block.isValid() && block.position() < end; block = block.next()) {
        const QTextLayout* tl = block.layout();
        if (!tl) continue;
        const QPointF at = origin + tl->position();
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int fs = std::max(start, fragment.position());
            const int fe = std::min(end, fragment.position() + fragment.length());
            if (fs >= fe) continue;
            const QBrush brush = fragment.charFormat().foreground();
            const QColor base = brush.style() == Qt::NoBrush ? colour : brush.color();
            for (int i = 0; i < tl->lineCount(); ++i) {
                const QTextLine line = tl->lineAt(i);
                const int ls = block.position() + line.textStart();
                const int s = std::max(fs, ls), e = std::min(fe, ls + line.textLength());
                if (s >= e) continue;
                if (within && !within->intersects(line.naturalTextRect().translated(at).adjusted(-reach, -reach, reach, reach)))
                    continue;
                for (const QGlyphRun& glyphs : line.glyphRuns(s - block.position(), e - s)) fn(at, glyphs, base);
            }
        }
    }
}

// A glyph's outline, kept by font and glyph: reading it from the font runs the glyph's hinting
// program every time, and the outline phase of every new stroke asked for each of its glyphs.
// Per thread, as windows may draw on threads of their own. The font is kept by what names it, not
// as a raw font: a raw font holds its face, and a render thread that let go of a face the
// interface thread still uses (on leaving, or when the cache starts again) would free it there.
const QPainterPath& glyphOutline(const QRawFont& font, quint32 glyph) {
    using FontKey = std::tuple<QString, QString, double, int, int, int>;
    thread_local std::map<FontKey, QHash<quint32, QPainterPath>> kept;
    // Bounded: a text in many fonts starts again rather than grow without end.
    if (kept.size() > 16) kept.clear();
    QHash<quint32, QPainterPath>& ofFont = kept[FontKey{font.familyName(), font.styleName(), font.pixelSize(), font.weight(),
                                                       int(font.style()), int(font.hintingPreference())}];
    if (ofFont.size() > 4096) ofFont.clear();
    auto it = ofFont.find(glyph);
    if (it == ofFont.end()) it = ofFont.insert(glyph, font.pathForGlyph(glyph));
    return *it;
}

QPainterPath glyphPath(const QGlyphRun& glyphs) {
    const QRawFont font = glyphs.rawFont();
    const QList<quint32> ids = glyphs.glyphIndexes();
    const QList<QPointF> positions = glyphs.positions();
    QPainterPath path;
    for (qsizetype g = 0; g < ids.size() && g < positions.size(); ++g)
        path.addPath(glyphOutline(font, ids[g]).translated(positions[g]));
    return path;
}

std::atomic<int> partsInPlace{0};

}  // namespace

// The closed figures of `path` whose bounds come within a pixel of `area`; the others, lying
// wholly outside it, cover none of its pixels (each figure's edges cancel out beside it), so the
// part of the picture in `area` comes out the same, without the rasteriser going over them.
QPainterPath LiveInkPainter::subpathsNear(const QPainterPath& path, const QRectF& area) {
    const QRectF near = area.adjusted(-1, -1, 1, 1);
    QPainterPath out;
    out.setFillRule(path.fillRule());
    const int n = path.elementCount();
    for (int start = 0; start < n;) {
        int end = start + 1;
        while (end < n && path.elementAt(end).type != QPainterPath::MoveToElement) ++end;
        double left = std::numeric_limits<double>::infinity(), right = -left, top = left, bottom = -left;
        for (int i = start; i < end; ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            // Only figures of straight edges are copied one by one; a curved path is kept whole.
            if (e.isCurveTo() || e.type == QPainterPath::CurveToDataElement) return path;
            left = std::min(left, e.x), right = std::max(right, e.x), top = std::min(top, e.y), bottom = std::max(bottom, e.y);
        }
        if (right >= near.left() && left <= near.right() && bottom >= near.top() && top <= near.bottom()) {
            out.moveTo(path.elementAt(start));
            for (int i = start + 1; i < end; ++i) out.lineTo(path.elementAt(i));
        }
        start = end;
    }
    return out;
}

namespace {

// Writes `part` of a premultiplied picture into `texture` at `at`, on the render thread while the
// window's OpenGL context is current, as the texture's own upload would have written those
// pixels. False where it cannot (another graphics API, OpenGL ES, a texture in an atlas or not
// made on the graphics side yet).
bool writeTexturePart(QSGTexture* texture, const QImage& image, const QRect& part, QPoint at) {
    if (!texture || texture->isAtlasTexture() || image.format() != QImage::Format_ARGB32_Premultiplied ||
        !image.rect().contains(part) || !QRect(QPoint(), texture->textureSize()).contains(QRect(at, part.size())))
        return false;
    if (part.isEmpty()) return true;
    QOpenGLContext* gl = QOpenGLContext::currentContext();
    // Desktop OpenGL reads a little-endian ARGB32 row as BGRA bytes, whatever format the texture holds.
    if (!gl || gl->isOpenGLES() || QSysInfo::ByteOrder != QSysInfo::LittleEndian) return false;
    auto* native = texture->nativeInterface<QNativeInterface::QSGOpenGLTexture>();
    const GLuint id = native ? native->nativeTexture() : 0;
    if (!id) return false;
    QOpenGLFunctions* f = gl->functions();
    // The scene graph's own state is put back as it was.
    GLint bound = 0, rowLength = 0, alignment = 4, skipRows = 0, skipPixels = 0;
    f->glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    f->glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    f->glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    f->glGetIntegerv(GL_UNPACK_SKIP_ROWS, &skipRows);
    f->glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &skipPixels);
    f->glBindTexture(GL_TEXTURE_2D, id);
    f->glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(image.bytesPerLine() / 4));
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    f->glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    f->glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    f->glTexSubImage2D(GL_TEXTURE_2D, 0, at.x(), at.y(), part.width(), part.height(), GL_BGRA, GL_UNSIGNED_BYTE,
                       image.constScanLine(part.y()) + 4 * part.x());
    f->glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    f->glPixelStorei(GL_UNPACK_SKIP_ROWS, skipRows);
    f->glPixelStorei(GL_UNPACK_SKIP_PIXELS, skipPixels);
    f->glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    ++partsInPlace;
    return true;
}

// A texture made of a whole picture once, that then takes only the parts of it painted again:
// they are written in place when the frame uploads its textures, as a new texture of the whole
// picture would have been uploaded then. A new texture of the whole picture at every frame cost
// an upload of all of it.
class PartlyWrittenTexture final : public QSGTexture {
public:
    PartlyWrittenTexture(QQuickWindow* window, const QImage& whole)
        : plain_(window->createTextureFromImage(whole, QQuickWindow::TextureHasAlphaChannel)) {}
    // Whether parts can be written in place from now on: the graphics side holds the texture, on
    // desktop OpenGL, no part failed to go in, and the last ones went in (a texture the frames do
    // not draw, under a hidden branch, would hold a copy of the picture for every paint). Asked
    // on the render thread.
    bool takesParts() const {
        QOpenGLContext* gl = QOpenGLContext::currentContext();
        return !broken_ && parts_.empty() && plain_ && plain_->rhiTexture() && !plain_->isAtlasTexture() && gl &&
               !gl->isOpenGLES() && QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    }
    // `part` of `image` goes to `at` at the next upload (the image is shared until then).
    void write(const QImage& image, const QRect& part, QPoint at) { parts_.push_back({image, part, at}); }

    qint64 comparisonKey() const override { return plain_ ? plain_->comparisonKey() : 0; }
    QRhiTexture* rhiTexture() const override { return plain_ ? plain_->rhiTexture() : nullptr; }
    QSize textureSize() const override { return plain_ ? plain_->textureSize() : QSize(); }
    bool hasAlphaChannel() const override { return true; }
    bool hasMipmaps() const override { return false; }
    void commitTextureOperations(QRhi* rhi, QRhiResourceUpdateBatch* updates) override {
        if (!plain_) return;
        plain_->commitTextureOperations(rhi, updates);
        // A part that does not go in leaves the texture behind its picture: the next frame makes a
        // new one of the whole picture.
        for (const Part& p : parts_) broken_ = broken_ || !writeTexturePart(plain_.get(), p.image, p.part, p.at);
        parts_.clear();
    }

private:
    struct Part {
        QImage image;
        QRect part;
        QPoint at;
    };
    std::unique_ptr<QSGTexture> plain_;
    std::vector<Part> parts_;
    bool broken_ = false;
};

// The ink painter's picture where the scene graph draws with OpenGL: kept by the node, apart
// from its texture. Qt's painted item hands its texture the picture itself, so that every paint
// copied the whole picture before drawing the part asked for, and the texture took it all again.
struct InkPictureNode : QSGSimpleTextureNode {
    QImage picture;
    std::unique_ptr<PartlyWrittenTexture> texture;
};

}  // namespace

int LiveInkPainter::partsWrittenInPlace() { return partsInPlace.load(); }

LiveInkPainter::LiveInkPainter(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void LiveInkPainter::itemChange(ItemChange change, const ItemChangeData& value) {
    paintOnlyWhileShown(*this, change, value);
    // What Qt's painted item asks for itself then, counted for a picture of our own.
    if (change == ItemVisibleHasChanged && value.boolValue) repaint(contentsBoundingRect().toAlignedRect());
    if (change == ItemDevicePixelRatioHasChanged) repaint(QRect());
    QQuickPaintedItem::itemChange(change, value);
}

void LiveInkPainter::repaint(const QRect& rect) {
    const QRectF whole = contentsBoundingRect();
    if (rect.isNull() && !pending_.isNull())
        pending_ = whole.toAlignedRect();
    else
        pending_ |= (whole & QRectF(rect)).toAlignedRect();
    update(rect);
}

QSGNode* LiveInkPainter::updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) {
    auto* node = dynamic_cast<InkPictureNode*>(old);
    const QSGRendererInterface* ri = window() ? window()->rendererInterface() : nullptr;
    if ((old && !node) || (!old && (!ri || ri->graphicsApi() != QSGRendererInterface::OpenGL)))
        return QQuickPaintedItem::updatePaintNode(old, data);
    if (width() <= 0 || height() <= 0) {
        delete node;
        return nullptr;
    }
    // As Qt's painted item paints: the item's rounded size, its picture that times the window's
    // pixel ratio, the part asked for cleared and clipped to (none when the whole item was).
    const QSize size(qRound(width()), qRound(height()));
    const QSize textureSize = size * window()->effectiveDevicePixelRatio();
    const bool made = !node;
    if (!node) node = new InkPictureNode;
    const bool fresh = made || node->picture.size() != textureSize;
    // A picture made anew holds nothing: all of it is painted, whatever part was asked for.
    const QRect dirty = pending_.isNull() || made ? QRect(QPoint(), size) : pending_;
    const bool clipped = !pending_.isNull();
    pending_ = QRect();
    if (fresh) {
        node->picture = QImage(textureSize, QImage::Format_ARGB32_Premultiplied);
        node->picture.fill(Qt::transparent);
    }
    const double sx = textureSize.width() / double(size.width()), sy = textureSize.height() / double(size.height());
    {
        QPainter painter(&node->picture);
        if (antialiasing())
            painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        painter.scale(sx, sy);
        if (clipped) painter.setClipRect(dirty);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(dirty, fillColor());
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        paint(&painter);
    }
    const QRect part =
        QRectF(dirty.x() * sx, dirty.y() * sy, dirty.width() * sx, dirty.height() * sy).toAlignedRect() & node->picture.rect();
    if (!fresh && node->texture && node->texture->takesParts()) {
        node->texture->write(node->picture, part, part.topLeft());
    } else {
        // Shared with the texture only until it is uploaded: the next paint copies nothing.
        auto texture = std::make_unique<PartlyWrittenTexture>(window(), node->picture);
        node->setTexture(texture.get());
        node->texture = std::move(texture);
    }
    node->setRect(QRectF(QPointF(), QSizeF(size)));
    node->setFiltering(smooth() ? QSGTexture::Linear : QSGTexture::Nearest);
    node->markDirty(QSGNode::DirtyMaterial);
    return node;
}

void LiveInkPainter::setLiveText(LiveText* live) {
    if (live_ == live) return;
    if (live_) disconnect(live_, nullptr, this, nullptr);
    live_ = live;
    if (live) {
        connect(live, &LiveText::inkChanged, this, &LiveInkPainter::inkMoved);
        // The box grows over lines not painted yet.
        connect(live, &QQuickItem::heightChanged, this, [this] { paintShown(QRectF()); });
    }
    asked_.reset();
    emit liveTextChanged();
    paintAnew();
}

// While the box is shorter than its text, its bottom edge hides the rest (the frame clips there):
// only the part above the edge is painted, and more as the box grows. A text being written at the
// hidden end of its cell then paints nothing.
double LiveInkPainter::shownBottom() const {
    if (!live_ || live_->height() >= live_->contentHeight()) return height();
    // Room for rounding at the edge.
    return std::min(height(), mapFromItem(live_, QPointF(0, live_->height())).y() + 2);
}

void LiveInkPainter::paintShown(const QRectF& area) {
    // A hidden layer holds no picture; it is painted whole when shown.
    if (!flags().testFlag(ItemHasContents)) return;
    const double bottom = shownBottom();
    const QRectF whole = contentsBoundingRect();
    // What lies under the edge is not kept from here on; what the edge uncovered is painted.
    painted_ = std::min(painted_, bottom);
    QRectF asked = area & QRectF(whole.left(), whole.top(), whole.width(), bottom - whole.top());
    if (bottom > painted_) asked |= QRectF(whole.left(), painted_, whole.width(), bottom - painted_);
    painted_ = bottom;
    if (!asked.isEmpty()) repaint(asked.toAlignedRect());
}

void LiveInkPainter::paintAnew() {
    painted_ = 0;
    paintShown(contentsBoundingRect());
}

namespace {

// The text item a live text's ink is drawn over: its document, and where its text starts in the
// painter's own coordinates.
struct InkedText {
    QTextDocument* doc = nullptr;
    QPointF origin;
};

std::optional<InkedText> inkedTextOf(const LiveText& live, const QQuickItem& painter) {
    QQuickItem* item = live.textItem();
    QTextDocument* doc = documentOf(item);
    if (!doc) return std::nullopt;
    return InkedText{doc, textOriginOf(item, &painter)};
}

}  // namespace

std::optional<LiveInkPainter::Picture> LiveInkPainter::pictureNow(const Picture* before) {
    if (!live_ || !live_->writing()) return std::nullopt;
    const std::optional<InkedText> text = inkedTextOf(*live_, *this);
    if (!text) return std::nullopt;
    QTextDocument* laid = laid_.of(text->doc);
    Picture p;
    p.doc = text->doc;
    p.revision = text->doc->revision();
    p.textWidth = text->doc->textWidth();
    p.font = text->doc->defaultFont();
    p.origin = text->origin;
    p.size = size();
    p.colour = live_->textColour();
    p.ink = live_->liveInk();
    p.durationMs = live_->durationMs();
    std::vector<std::pair<int, int>> moving;
    for (const LiveRun& run : live_->runs())
        if (run.alpha < 1.0 || run.foreground) moving.emplace_back(run.start, run.end);
    const QPointF origin = p.origin;
    p.moving = movingArea(moving, live_->decor(), [&](int start, int end) { return boxes_.of(laid, origin, start, end); },
                          QFontMetricsF(p.font).height());
    // The lines change only with the text's layout.
    if (before && before->doc == p.doc && before->revision == p.revision && before->origin == p.origin &&
        before->textWidth == p.textWidth && before->font == p.font)
        p.lines = before->lines;
    else
        p.lines = linesOf(laid, origin);
    return p;
}

// Each frame of a stroke repaints only what moves, and a new text the lines it changed: a long
// text being written drew all of its glyphs again at every frame while one word faded in, and
// again at every word that arrived.
void LiveInkPainter::inkMoved() {
    std::optional<Picture> now = pictureNow(asked_ ? &*asked_ : nullptr);
    const std::optional<Picture> before = std::exchange(asked_, now);
    const std::optional<QRectF> area = now && before ? repaintArea(*before, *now, QFontMetricsF(now->font).height()) : std::nullopt;
    if (area)
        paintShown(*area);
    else
        paintAnew();
}

// A resized item is painted on a new, blank picture: a part repainted alone would leave the rest
// of it blank.
void LiveInkPainter::geometryChange(const QRectF& next, const QRectF& before) {
    QQuickPaintedItem::geometryChange(next, before);
    if (next.size() != before.size()) paintAnew();
}

std::vector<LiveInkPainter::Line> LiveInkPainter::linesOf(QTextDocument* doc, QPointF origin) {
    std::vector<Line> out;
    if (!doc) return out;
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        // Where the block lies (which lays it out first), as its boxes find it.
        const QPointF at = origin + layout->blockBoundingRect(block).topLeft();
        const QTextLayout* tl = block.layout();
        if (!tl) continue;
        const QString text = block.text();
        for (int i = 0; i < tl->lineCount(); ++i) {
            const QTextLine line = tl->lineAt(i);
            const int ls = line.textStart(), le = ls + line.textLength();
            Line l{line.naturalTextRect().translated(at), text.mid(ls, le - ls), {}};
            for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                const int fs = fragment.position() - block.position();
                if (fs + fragment.length() <= ls || fs >= le) continue;
                l.formats.push_back({std::max(fs, ls) - ls, fragment.charFormat()});
            }
            out.push_back(std::move(l));
        }
    }
    return out;
}

QRectF LiveInkPainter::movingArea(const std::vector<std::pair<int, int>>& moving, const std::vector<InkDecorEntry>& entries,
                                  const BoxesOf& boxes, double fontSize) {
    QRectF area;
    auto cover = [&](int start, int end, double margin) {
        for (const Box& b : boxes(start, end)) area |= b.rect.adjusted(-margin, -margin, margin, margin);
    };
    // Glyphs overhang their boxes a little (italics, outlines); the pen's decoration and the
    // unwritten edge reach further.
    for (auto [start, end] : moving) cover(start, end, fontSize / 2);
    for (const InkDecorEntry& e : entries)
        for (auto [start, end] : e.spans) cover(start, end, 1.5 * fontSize);
    return area;
}

std::optional<QRectF> LiveInkPainter::repaintArea(const Picture& before, const Picture& now, double fontSize) {
    if (before.doc != now.doc || before.textWidth != now.textWidth || before.font != now.font || before.origin != now.origin ||
        before.size != now.size || before.colour != now.colour || before.ink != now.ink || before.durationMs != now.durationMs)
        return std::nullopt;
    QRectF area = before.moving | now.moving;
    if (before.revision == now.revision) return area;
    // A line drawn the same in both keeps its pixels; any other is painted where it was and
    // where it is now.
    const double m = fontSize / 2;
    for (std::size_t i = 0; i < std::max(before.lines.size(), now.lines.size()); ++i) {
        const Line* was = i < before.lines.size() ? &before.lines[i] : nullptr;
        const Line* is = i < now.lines.size() ? &now.lines[i] : nullptr;
        if (was && is && *was == *is) continue;
        if (was) area |= was->rect.adjusted(-m, -m, m, m);
        if (is) area |= is->rect.adjusted(-m, -m, m, m);
    }
    return area;
}

QList<LiveInkPainter::Box> LiveInkPainter::boxesOf(QTextDocument* doc, QPointF origin, int start, int end) {
    QList<Box> out;
    if (!doc || doc->characterCount() - 1 < end || start >= end) return out;
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    for (QTextBlock block = doc->findBlock(start); block.isValid() && block.position() < end; block = block.next()) {
        const QTextLayout* tl = block.layout();
        if (!tl) continue;
        const QPointF at = origin + layout->blockBoundingRect(block).topLeft();
        const bool rtl = block.textDirection() == Qt::RightToLeft;
        for (int i = 0; i < tl->lineCount(); ++i) {
            const QTextLine line = tl->lineAt(i);
            const int ls = block.position() + line.textStart();
            const int le = ls + line.textLength();
            const int s = std::max(start, ls), e = std::min(end, le);
            if (s >= e) continue;
            const double x1 = line.cursorToX(s - block.position());
            const double x2 = line.cursorToX(e - block.position());
            const QRectF r(at.x() + std::min(x1, x2), at.y() + line.y(), std::abs(x2 - x1), line.height());
            if (!out.isEmpty()) {
                Box& prev = out.back();
                if (prev.rtl == rtl && std::abs(prev.rect.top() - r.top()) < 1 && std::abs(prev.rect.bottom() - r.bottom()) < 1 &&
                    r.left() <= prev.rect.right() + 1 && r.right() >= prev.rect.left() - 1) {
                    prev.rect = prev.rect.united(r);
                    continue;
                }
            }
            out.push_back({r, rtl});
        }
    }
    return out;
}

void LiveInkPainter::paint(QPainter* painter) {
    if (!live_ || !live_->writing()) return;
    const std::optional<InkedText> text = inkedTextOf(*live_, *this);
    if (!text) return;
    // The document keeps its lines shaped: the boxes of its ranges are found without shaping again.
    QTextDocument* doc = laid_.of(text->doc);
    const QPointF origin = text->origin;
    // Runs first: a stroke takes its shader here, and the flare decoration counts it.
    const std::vector<LiveRun>& runs = live_->runs();
    const std::vector<InkDecorEntry>& entries = live_->decor();
    const std::optional<LiveInk> ink = live_->liveInk();
    const TranscriptInkSpec* spec = ink ? &transcriptInkSpec(ink->ink) : nullptr;
    const double fontSize = ink ? ink->fontSize : 0;
    const int durationMs = live_->durationMs();
    const QColor colour = live_->textColour();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);

    const BoxesOf boxes = [&](int start, int end) { return boxes_.of(doc, origin, start, end); };
    auto boxesOfEntry = [&](const InkDecorEntry& e, QList<QRectF>& rects, QList<bool>& rtl) {
        for (auto [s, end] : e.spans)
            for (const Box& b : boxes(s, end)) {
                rects.push_back(b.rect);
                rtl.push_back(b.rtl);
            }
    };

    // The text is laid out and shaped once per document change; a frame only draws the glyphs of
    // each run in its own fade (or its outline phase), every glyph once. Where the scene graph
    // runs the ink programs, the runs that hold a shader are the shading's to draw.
    const bool shadedElsewhere = LiveInkShading::runsPrograms(window());
    // The part of each fresh word the pen has not reached stays hidden.
    QPainterPath unwritten;
    if (spec && spec->clipsUnwritten && fontSize > 0)
        unwritten = live_->unwritten(DocumentLayoutKey::of(doc), origin, boxes, durationMs, fontSize);
    painter->save();
    // The picture is blank under the runs (each part is cleared before it is painted again, by Qt's
    // painted item as by our own texture), so erasing the unwritten part after them hides the same
    // pixels as a clip, but for a few rounded at its edges, without a path cut out of a rectangle
    // and made a clip at every frame (a quarter of the software ink's painting).
    const bool eraseUnwritten = !unwritten.isEmpty();
    QTextDocument* laid = doc;
    // Only the part asked for is painted again: lines outside it are not drawn.
    const std::optional<QRectF> asked = painter->hasClipping() ? std::optional(painter->clipBoundingRect()) : std::nullopt;
    const double reach = QFontMetricsF(laid->defaultFont()).height();
    for (const LiveRun& run : runs) {
        if (run.alpha <= 0 || run.start >= run.end) continue;
        if (shadedElsewhere && run.foreground) continue;
        forEachGlyphRun(laid, origin, run.start, run.end, colour, [&](QPointF at, const QGlyphRun& glyphs, QColor base) {
            QColor fill = base;
            if (run.foreground && run.foreground->outlineWidth) {
                // The outline phase of the ink: the glyphs' outlines first, their fill coming in.
                QColor pen = base;
                pen.setAlphaF(base.alphaF() * run.alpha);
                painter->strokePath(glyphPath(glyphs).translated(at), QPen(pen, *run.foreground->outlineWidth));
                fill.setAlphaF(base.alphaF() * run.alpha * run.foreground->floats[1]);
            } else {
                fill.setAlphaF(base.alphaF() * run.alpha);
            }
            painter->setPen(fill);
            painter->drawGlyphRun(at, glyphs);
        }, asked ? &*asked : nullptr, reach);
    }
    if (eraseUnwritten) {
        painter->setCompositionMode(QPainter::CompositionMode_DestinationOut);
        painter->fillPath(asked ? subpathsNear(unwritten, *asked) : unwritten, Qt::black);
    }
    painter->restore();

    // The pen's decoration over the strokes in flight.
    if (!spec || !spec->decor || entries.empty() || fontSize <= 0) return;
    const QRectF clip = boundingRect().adjusted(-fontSize / 4, -fontSize / 4, fontSize / 4, fontSize / 4);
    painter->save();
    painter->setClipRect(clip, Qt::IntersectClip);
    const InkDecor decor = *spec->decor;
    if (decor == InkDecor::flare || decor == InkDecor::trace) {
        QList<InkItem> items;
        for (const InkDecorEntry& e : entries)
            for (auto [s, end] : e.spans)
                for (const Box& b : boxes(s, end)) items.push_back({b.rect, e.t});
        if (decor == InkDecor::flare) {
            InkFlareProgram* flare = live_->flareProgram();
            if (flare && !shadedElsewhere && flare->current())
                paintInkFlares(*painter, [flare](int) { return flare->current(); }, items, clip, ink->colour, fontSize);
        } else {
            painter->setPen(ink->colour);
            paintInkTraces(*painter, items, fontSize, double(live_->elapsedUs()) / 1e6);
        }
    } else {
        const std::vector<InkDecorEntry> used = penEntries(entries, decor);
        for (const InkDecorEntry& e : used) {
            QList<QRectF> rects;
            QList<bool> rtl;
            boxesOfEntry(e, rects, rtl);
            if (rects.isEmpty()) continue;
            paintInkDecor(*painter, decor, rects, durationMs, ink->colour, rtl, fontSize, e.t, quint32(e.seed));
        }
    }
    painter->restore();
}

DocumentLayoutKey DocumentLayoutKey::of(const QTextDocument* doc) {
    return {doc, doc->revision(), doc->textWidth(), doc->defaultFont()};
}

const QList<InkTextBox>& LaidOutBoxes::of(QTextDocument* doc, QPointF origin, int start, int end) {
    const DocumentLayoutKey layout = DocumentLayoutKey::of(doc);
    if (!(layout_ == layout) || origin_ != origin) {
        layout_ = layout;
        origin_ = origin;
        boxes_.clear();
    }
    auto it = boxes_.find({start, end});
    if (it == boxes_.end()) it = boxes_.emplace(std::pair{start, end}, LiveInkPainter::boxesOf(doc, origin, start, end)).first;
    return it->second;
}

QTextDocument* LaidOutText::of(QTextDocument* doc) {
    const DocumentLayoutKey key = DocumentLayoutKey::of(doc);
    if (key_ == key) return doc;
    doc->documentLayout()->documentSize();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        if (QTextLayout* tl = block.layout()) tl->setCacheEnabled(true);
    key_ = key;
    return doc;
}

QPainterPath LiveInkPainter::unwrittenOf(const std::vector<InkDecorEntry>& entries, const BoxesOf& boxes,
                                         int durationMs, double fontSize) {
    QPainterPath path;
    if (fontSize <= 0) return path;
    for (const InkDecorEntry& e : entries) {
        if (e.t >= 0.6) continue;
        QList<QRectF> rects;
        QList<bool> rtl;
        for (auto [s, end] : e.spans)
            for (const Box& b : boxes(s, end)) {
                rects.push_back(b.rect);
                rtl.push_back(b.rtl);
            }
        if (rects.isEmpty()) continue;
        inkUnwritten(path, rects, durationMs, rtl, quint32(e.seed), fontSize, e.t);
    }
    return path;
}

std::vector<InkDecorEntry> LiveInkPainter::penEntries(const std::vector<InkDecorEntry>& entries, InkDecor decor) {
    if (decor != InkDecor::nib || entries.empty()) return entries;
    auto newest = std::min_element(entries.begin(), entries.end(),
                                   [](const InkDecorEntry& a, const InkDecorEntry& b) { return a.t < b.t; });
    return {*newest};
}

// --- LiveInkShading

namespace {

// What a stroke's coverage was rasterised from; the same key (and no unwritten edge crossing
// it) reuses the texture.
// A new text keeps a stroke's coverage while the stroke's letters, their font and their boxes
// stay the same (a word appended after it).
struct CoverageKey {
    QList<std::pair<int, int>> spans;
    QString text;
    QList<QRectF> boxes;
    QFont font;
    QPointF origin;
    bool outline = false;
    double dpr = 1;
    bool operator==(const CoverageKey&) const = default;
};

struct ShadingRoot : QSGNode {
    struct Stroke {
        CoverageKey key;
        // Whether `rect` is where the glyphs of `key` lie (empty: none shows).
        bool placed = false;
        bool clipped = false;
        // The stroke's whole coverage and where it lies, kept for its key: a frame whose
        // unwritten edge crosses it cuts that edge out of a copy instead of drawing the glyphs
        // (and their outlines) again.
        QImage whole;
        QRectF rect;
        // What it shows now: the whole coverage, or the copy with its unwritten part cut out.
        QImage shown;
    };
    std::map<std::uint64_t, Stroke> strokes;  // by shader instance: one per stroke
    // All strokes that show, in one draw over one texture: a node and a texture each cost a draw,
    // a texture and its bindings per stroke, a cell's dozen or so words in flight at every frame.
    InkStrokesNode* strokesNode = nullptr;
    // The strokes the texture holds, in order, and their coverages' sizes.
    std::vector<std::uint64_t> packed;
    std::vector<QSize> packedSizes;
    std::vector<InkFlareNode*> flares;
};

}  // namespace

LiveInkShading::LiveInkShading(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents); }

void LiveInkShading::setLiveText(LiveText* live) {
    if (live_ == live) return;
    if (conn_) disconnect(conn_);
    live_ = live;
    // A scene graph that runs no programs gets no strokes from here: an update there only asked
    // for a frame, and asked from the live text's polish, a second frame that drew nothing.
    if (live) conn_ = connect(live, &LiveText::inkChanged, this, [this] {
        if (runsPrograms(window())) update();
    });
    emit liveTextChanged();
    if (runsPrograms(window())) update();
}

LiveInkShading::Packing LiveInkShading::packCoverage(const std::vector<QSize>& sizes) {
    Packing out;
    int x = kPackGap, y = kPackGap, row = 0, width = 0;
    for (const QSize& size : sizes) {
        if (x > kPackGap && x + size.width() + kPackGap > kPackRowWidth) {
            x = kPackGap;
            y += row + kPackGap;
            row = 0;
        }
        out.at.push_back({x, y});
        x += size.width() + kPackGap;
        width = std::max(width, x);
        row = std::max(row, size.height());
    }
    out.size = QSize(std::max(width, 1), std::max(y + row + kPackGap, 1));
    return out;
}

bool LiveInkShading::runsPrograms(const QQuickWindow* window) {
    if (!window || QQuickWindow::sceneGraphBackend() == QLatin1String("software")) return false;
    const QSGRendererInterface* ri = window->rendererInterface();
    return ri && ri->graphicsApi() != QSGRendererInterface::Software;
}

QSGNode* LiveInkShading::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* root = static_cast<ShadingRoot*>(old);
    strokesDrawn_ = flaresDrawn_ = 0;
    QQuickItem* textItem = live_ ? live_->textItem() : nullptr;
    QTextDocument* doc = documentOf(textItem);
    const std::optional<LiveInk> ink = live_ ? live_->liveInk() : std::nullopt;
    if (!doc || !ink || !live_->writing() || !runsPrograms(window())) {
        delete root;
        return nullptr;
    }
    if (!root) root = new ShadingRoot;
    const QPointF origin = textOriginOf(textItem, this);
    const std::vector<LiveRun>& runs = live_->runs();
    const std::vector<InkDecorEntry>& entries = live_->decor();
    const TranscriptInkSpec& spec = transcriptInkSpec(ink->ink);
    const double fontSize = ink->fontSize;
    const int durationMs = live_->durationMs();
    const double dpr = window()->effectiveDevicePixelRatio();
    QTextDocument* laid = laid_.of(doc);
    const LiveInkPainter::BoxesOf boxes = [&](int s, int e) { return boxes_.of(laid, origin, s, e); };
    QPainterPath unwritten;
    if (spec.clipsUnwritten && fontSize > 0)
        unwritten = live_->unwritten(DocumentLayoutKey::of(laid), origin, boxes, durationMs, fontSize);

    // The runs of one stroke share its shader instance and its floats.
    struct Group {
        QList<std::pair<int, int>> spans;
        InkPaint paint;
    };
    std::map<std::uint64_t, Group> groups;
    for (const LiveRun& run : runs) {
        if (!run.foreground || run.foreground->shader.id == 0 || run.start >= run.end) continue;
        Group& g = groups[run.foreground->shader.id];
        g.spans.push_back({run.start, run.end});
        g.paint = *run.foreground;
    }
    for (auto it = root->strokes.begin(); it != root->strokes.end();) {
        if (groups.count(it->first)) {
            ++it;
            continue;
        }
        it = root->strokes.erase(it);
    }
    // Strokes wholly under the box's bottom edge do not show (the frame clips there).
    const double shownBottom = live_->height() < live_->contentHeight()
                                   ? mapFromItem(live_, QPointF(0, live_->height())).y()
                                   : std::numeric_limits<double>::infinity();
    std::vector<std::uint64_t> shownIds;
    // Whether each shown stroke's coverage changed in this frame.
    std::vector<bool> changed;
    std::vector<InkStrokeQuad> quads;
    bool repack = false;
    std::optional<std::array<float, 7>> inkFloats;
    for (const auto& [id, g] : groups) {
        const double outline = g.paint.outlineWidth.value_or(0);
        CoverageKey key{g.spans, {}, {}, laid->defaultFont(), origin, outline > 0, dpr};
        for (auto [s, e] : g.spans) {
            key.text += live_->text().mid(s, e - s);
            for (const LiveInkPainter::Box& b : boxes(s, e)) key.boxes.push_back(b.rect);
        }
        ShadingRoot::Stroke& stroke = root->strokes[id];
        // Where a stroke's glyphs lie is kept for its key, drawn or not: a stroke on a line the box
        // has not opened yet, or one of blanks alone, found its glyph runs again at every frame
        // (three of every four strokes of eight columns writing at once).
        const bool placed = stroke.placed && stroke.key == key;
        const bool known = placed && !stroke.whole.isNull();
        // The glyph runs of a stroke whose coverage is drawn again, found once for its bounds and
        // its drawing (each search shapes its lines' pieces again).
        std::vector<std::pair<QPointF, QGlyphRun>> glyphRuns;
        auto findGlyphRuns = [&] {
            QRectF bounds;
            for (auto [s, e] : g.spans)
                forEachGlyphRun(laid, origin, s, e, Qt::white, [&](QPointF at, const QGlyphRun& glyphs, QColor) {
                    bounds = bounds.united(glyphs.boundingRect().translated(at));
                    glyphRuns.emplace_back(at, glyphs);
                });
            return bounds;
        };
        if (!placed) {
            // Where its glyphs are, with room for the outline; none when no glyph shows.
            const QRectF bounds = findGlyphRuns();
            stroke.key = key;
            stroke.placed = true;
            stroke.whole = QImage();
            stroke.rect = QRectF();
            if (!bounds.isEmpty()) {
                const double m = outline + 1;
                const QRect device = QRectF(bounds.topLeft() * dpr, bounds.size() * dpr)
                                         .adjusted(-m * dpr, -m * dpr, m * dpr, m * dpr)
                                         .toAlignedRect();
                stroke.rect = QRectF(QPointF(device.topLeft()) / dpr, QSizeF(device.size()) / dpr);
            }
        }
        const QRectF rect = stroke.rect;
        if (rect.isEmpty() || rect.top() > shownBottom) continue;
        if (!known) {
            if (glyphRuns.empty()) findGlyphRuns();
            // Fill in red, outline in green: the channels the ink program reads.
            QImage whole(QSize(qRound(rect.width() * dpr), qRound(rect.height() * dpr)), QImage::Format_ARGB32_Premultiplied);
            whole.fill(Qt::transparent);
            QPainter p(&whole);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(dpr, dpr);
            p.translate(-rect.topLeft());
            for (const auto& [at, glyphs] : glyphRuns) {
                p.setPen(QColor(255, 0, 0));
                p.drawGlyphRun(at, glyphs);
                if (outline > 0) {
                    p.setCompositionMode(QPainter::CompositionMode_Plus);
                    p.strokePath(glyphPath(glyphs).translated(at), QPen(QColor(0, 255, 0), outline));
                    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
                }
            }
            p.end();
            stroke.whole = std::move(whole);
        }
        const bool clipped = !unwritten.isEmpty() && unwritten.intersects(rect);
        const bool remade = !known || clipped || stroke.clipped || stroke.shown.isNull();
        if (remade) {
            repack = true;
            if (clipped) {
                // The whole coverage with the unwritten part erased: cutting it out of a clip
                // (a path subtracted from the rectangle) cost a path operation per stroke and
                // frame over every unwritten edge of the cell. The copy goes over the last one's
                // pixels where it has them alone.
                if (stroke.shown.size() == stroke.whole.size() && stroke.shown.isDetached() &&
                    stroke.shown.constBits() != stroke.whole.constBits())
                    std::memcpy(stroke.shown.bits(), stroke.whole.constBits(), std::size_t(stroke.whole.sizeInBytes()));
                else
                    stroke.shown = stroke.whole.copy();
                QPainter p(&stroke.shown);
                p.setRenderHint(QPainter::Antialiasing);
                p.scale(dpr, dpr);
                p.translate(-rect.topLeft());
                p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
                p.fillPath(LiveInkPainter::subpathsNear(unwritten, rect), Qt::black);
                p.end();
            } else {
                stroke.shown = stroke.whole;
            }
        }
        stroke.clipped = clipped;
        shownIds.push_back(id);
        changed.push_back(remade);
        quads.push_back({rect, {}, g.paint.floats[0], g.paint.floats[1]});
        if (!inkFloats) inkFloats = g.paint.floats;
        ++strokesDrawn_;
    }
    if (quads.empty()) {
        delete root->strokesNode;
        root->strokesNode = nullptr;
        root->packed.clear();
        root->packedSizes.clear();
    } else {
        if (!root->strokesNode) {
            root->strokesNode = new InkStrokesNode;
            root->prependChildNode(root->strokesNode);
        }
        // The texture is made again only when a stroke's coverage changed, or another set shows.
        repack = repack || shownIds != root->packed || !root->strokesNode->material().texture;
        std::vector<const QImage*> images;
        std::vector<QSize> sizes;
        for (std::uint64_t id : shownIds) {
            images.push_back(&root->strokes[id].shown);
            sizes.push_back(images.back()->size());
        }
        const Packing packing = packCoverage(sizes);
        // The same strokes at the same sizes keep their places: only the coverages that changed
        // are written into the texture, where it can be written in place.
        auto* texture = dynamic_cast<PartlyWrittenTexture*>(root->strokesNode->material().texture);
        if (repack && shownIds == root->packed && sizes == root->packedSizes && texture && texture->takesParts()) {
            for (std::size_t i = 0; i < images.size(); ++i)
                if (changed[i]) texture->write(*images[i], images[i]->rect(), packing.at[i]);
            repack = false;
        }
        if (repack) {
            QImage coverage(packing.size, QImage::Format_ARGB32_Premultiplied);
            coverage.fill(Qt::transparent);
            QPainter p(&coverage);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            for (std::size_t i = 0; i < images.size(); ++i) p.drawImage(packing.at[i], *images[i]);
            p.end();
            root->strokesNode->setCoverage(new PartlyWrittenTexture(window(), coverage));
            root->packed = shownIds;
            root->packedSizes = sizes;
        }
        const QSizeF size(packing.size);
        for (std::size_t i = 0; i < quads.size(); ++i)
            quads[i].source = QRectF(packing.at[i].x() / size.width(), packing.at[i].y() / size.height(),
                                     images[i]->width() / size.width(), images[i]->height() / size.height());
        root->strokesNode->setQuads(quads);
        root->strokesNode->setInk(*inkFloats);
    }

    // The flare glows over each written line, brightest while its newest stroke is fresh.
    std::vector<InkFlareLine> lines;
    InkFlareProgram* flare = live_->flareProgram();
    if (spec.decor == InkDecor::flare && !entries.empty() && fontSize > 0 && flare && flare->current()) {
        QList<InkItem> items;
        for (const InkDecorEntry& e : entries)
            for (auto [s, end] : e.spans)
                for (const LiveInkPainter::Box& b : boxes(s, end)) items.push_back({b.rect, e.t});
        const QRectF clip = boundingRect().adjusted(-fontSize / 4, -fontSize / 4, fontSize / 4, fontSize / 4);
        lines = inkFlareLines(items, clip, ink->colour, fontSize);
    }
    while (root->flares.size() > lines.size()) {
        root->removeChildNode(root->flares.back());
        delete root->flares.back();
        root->flares.pop_back();
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == root->flares.size()) {
            root->flares.push_back(new InkFlareNode);
            root->appendChildNode(root->flares.back());
        }
        root->flares[i]->set(lines[i].rect, ink->colour, 1.0 - lines[i].t);
        ++flaresDrawn_;
    }
    return root;
}

double rowScaleOf(const QQuickItem* cell, const QQuickItem* row) {
    if (!cell || !row) return 1.0;
    const QPointF o = cell->mapToItem(row, QPointF(0, 0));
    const QPointF x = cell->mapToItem(row, QPointF(1, 0)) - o;
    const QPointF y = cell->mapToItem(row, QPointF(0, 1)) - o;
    return std::max(std::hypot(x.x(), x.y()), std::hypot(y.x(), y.y()));
}

}  // namespace lintra
