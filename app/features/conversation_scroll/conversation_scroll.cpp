/*
 * Ties a QML list to the scroll rules of `ColumnScroller`. List signals and the window's pointer
 * events go in as measurements and user actions; the rules answer by calling this object back to
 * set, jump or animate `contentY`. Nothing moves until `start` has built the scroller and
 * `connectList` has hooked up a list, and the two may come in either order. Work that needs a
 * laid-out list is queued and run after a frame by `onFrameEnd`. With a link to the audience
 * window, anchors, deltas and jumps to the bottom are exchanged as well, and a pinch keeps its
 * focal point in place.
 */
#include "app/features/conversation_scroll/conversation_scroll.h"

#include "app/design/qml/design_bridge.h"
#include "app/design/theme/theme_selection.h"
#include "app/design/camera/camera_backdrop_access.h"
#include "platform/state/container.h"

#include <QAbstractItemModel>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QTouchEvent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace lintra {

// A row delegate as the pinch anchor sees it: its top in the list's content while it is laid out.
struct ConversationScroll::RowRef final : scroll::PinchRow {
    explicit RowRef(QQuickItem* i) : item(i) {}
    std::optional<double> contentTop() const override {
        // A deleted, hidden or zero-height delegate has no usable top, so it reports none instead
        // of a stale position.
        if (!item || !item->isVisible() || item->height() <= 0) return std::nullopt;
        return item->y();
    }
    double height() const override { return item ? item->height() : 0; }
    // The list may delete a delegate at any time. The guarded pointer then turns null, which
    // `syncPinchRows` uses to find dead entries.
    QPointer<QQuickItem> item;
};

// Runs at the end of the window's layout pass: whatever it moves is laid out again in the same
// pass, before the frame is painted.
class ConversationScroll::LayoutTail final : public QQuickItem {
public:
    explicit LayoutTail(std::function<void()> fn) : fn_(std::move(fn)) {}
    void updatePolish() override { fn_(); }

private:
    std::function<void()> fn_;
};

ConversationScroll::ConversationScroll(QObject* parent) : QObject(parent) {}

// Without a container there is no theme, link or pinch target: the hooks that use `link_` do
// nothing while it is null.
ConversationScroll::ConversationScroll(Scheduler& scheduler, QObject* parent) : QObject(parent) { start(scheduler); }

ConversationScroll::ConversationScroll(Container& engine, QObject* parent) : QObject(parent) { attachEngine(engine); }

// Signals are cut first so that no handler runs during teardown. The pinch anchor was handed raw
// pointers to the rows, so they are detached before the map frees them, and the scroller goes
// last.
ConversationScroll::~ConversationScroll() {
    for (auto& l : links_) disconnect(l);
    if (window_) window_->removeEventFilter(this);
    if (engineLife_ && *engineLife_) detachEngine();
    for (auto& [item, row] : pinchRows_)
        if (scroller_) scroller_->pinchAnchor().detach(row.get());
    pinchRows_.clear();
    scroller_.reset();
}

void ConversationScroll::componentComplete() {
    // A scheduler is already set when one of the other constructors did the start; a second start
    // would replace the scroller.
    if (scheduler_) return;
    Container* engine = designEngineOf(qmlEngine(this));
    if (!engine) {
        qCritical("ConversationScroll used in a QML engine without an attached container");
        return;
    }
    attachEngine(*engine);
}

// The current theme is applied by hand before listening for later ones. `start` must come before
// `linkSync`, which returns at once while there is no scroller.
void ConversationScroll::attachEngine(Container& engine) {
    c_ = &engine;
    auto applyTheme = [this](const ColourTheme& t) {
        // The button wears the theme's second colour and is labelled in its seventh.
        fill_ = t.colours[1];
        label_ = t.colours[6];
        emit themeChanged();
    };
    ColourThemeHolder& theme = engine.read(colourThemeProvider);
    applyTheme(theme.state());
    subs_.push_back(theme.listen([applyTheme](auto&, const ColourTheme& next) { applyTheme(next); }));
    link_ = engine.read(scroll::scrollLinkHookProvider).link;
    // The window's items outlive the container at shutdown: let go of its holders first.
    QPointer<ConversationScroll> self(this);
    engineLife_ = engineLife(engine, [self] {
        if (self) self->detachEngine();
    });
    start(engine.scheduler());
    linkSync();
    // The main window, or a window without a link, takes the pinch; an audience window does not
    // register as its target.
    if (!link_ || !link_->audienceWindow()) {
        pinchHook_ = &engine.read(pinchFocusProvider);
        pinchHook_->setTarget(this);
    }
}

// The scroller is disposed but not reset, so `scroller_` stays non-null afterwards. That is why
// the public entry points also test `engineLife_` before they use it.
void ConversationScroll::detachEngine() {
    // From here on the list no longer drives anything: its engine's timers are gone.
    for (auto& l : links_) disconnect(l);
    links_.clear();
    if (window_) {
        disconnect(window_, &QQuickWindow::frameSwapped, this, nullptr);
        window_->removeEventFilter(this);
    }
    // Queued functions were meant for a live engine; dropping them keeps a late frame from running
    // them.
    afterFrame_.clear();
    if (pinchHook_) pinchHook_->unsetTarget(this);
    pinchHook_ = nullptr;
    linkSubs_.clear();
    subs_.clear();
    link_ = nullptr;
    if (scroller_) scroller_->dispose();
}

// Builds the scroller with this object as both its list access and its host. The hooks read
// `link_` and `animationMs_` when called, so later changes to either take effect without a
// rebuild.
void ConversationScroll::start(Scheduler& scheduler) {
    scheduler_ = &scheduler;
    scroll::ScrollerHooks hooks;
    hooks.autoScrollChanged = [this](const scroll::AutoScrollState&) {
        refreshReveal();
        // Recorded before the signal goes out, so that the next `checkFollowing` does not report
        // the same change twice.
        followingShown_ = following();
        emit stateChanged();
    };
    hooks.animationDurationMs = [this] { return animationMs_; };
    hooks.syncActive = [this] { return link_ && link_->syncActive(); };
    hooks.publishOwnAnchor = [this](double guide, bool autoBottom) {
        if (!link_) return;
        // There is no anchor when no card is in view; then nothing is published.
        auto anchor = ownAnchor(guide);
        if (!anchor) return;
        anchor->autoBottom = autoBottom;
        link_->publishOwnAnchor(*anchor);
    };
    hooks.sendToBottom = [this] {
        if (link_) link_->sendToBottom();
    };
    hooks.sendDelta = [this](double d) {
        if (link_) link_->sendDelta(d);
    };
    scroller_ = std::make_unique<scroll::ColumnScroller>(scheduler, *this, *this, std::move(hooks));
    // The flag may have been set while there was no scroller to receive it, so it is handed over
    // here.
    scroller_->setFocusTransitionRunning(focusTransition_);
    reveal_ = std::make_unique<scroll::IdleReveal>(scheduler, [this](bool) { emit revealedChanged(); });
    refreshReveal();
    // Picks up a list that was set before the start, when `connectList` had to return without
    // connecting.
    connectList();
}

void ConversationScroll::setList(QQuickItem* list) {
    if (list_ == list) return;
    // Once the engine is gone a new list is refused, since connecting it would feed a disposed
    // scroller.
    if (engineLife_ && !*engineLife_) return;
    list_ = list;
    connectList();
    emit listChanged();
}

void ConversationScroll::setAnimationDuration(int ms) {
    if (animationMs_ == ms) return;
    animationMs_ = ms;
    emit listChanged();
}

bool ConversationScroll::following() const { return scroller_ && scroller_->runtime().isFollowingBottom(); }
bool ConversationScroll::buttonWanted() const { return scroller_ && scroller_->autoScroll().buttonVisible; }
bool ConversationScroll::buttonRevealed() const { return reveal_ && reveal_->revealed(); }

void ConversationScroll::refreshReveal() {
    if (reveal_ && scroller_) reveal_->update(scroller_->autoScroll().buttonVisible, activity_);
}

void ConversationScroll::noteActivity() {
    if (engineLife_ && !*engineLife_) return;
    // The counter grows with each activity, so `reveal_` can tell fresh activity from a refresh
    // caused by the auto-scroll state alone, which passes the same number again.
    ++activity_;
    refreshReveal();
}

void ConversationScroll::focusSettled() {
    if (!scroller_ || (engineLife_ && !*engineLife_)) return;
    scroller_->scheduleBottomAlignment(false);
}

void ConversationScroll::setFocusTransition(bool running) {
    if (running == focusTransition_) return;
    focusTransition_ = running;
    if (scroller_) scroller_->setFocusTransitionRunning(running);
    emit focusTransitionChanged();
}

void ConversationScroll::jumpToLatest() {
    // A press counts only while the button is revealed, not merely wanted by the scroll rules.
    if (!scroller_ || !buttonRevealed() || (engineLife_ && !*engineLife_)) return;
    scroller_->handleScrollButtonPressed();
}

// Safe to call again for a new list or after the start: old connections are dropped first, so no
// handler is connected twice. The signals are named as strings because the list is known here only
// as a `QQuickItem`, and its scrolling properties are found at run time.
void ConversationScroll::connectList() {
    for (auto& l : links_) disconnect(l);
    links_.clear();
    if (!list_ || !scroller_) return;
    // The starting measurements are taken before any signal is connected, so the first change is
    // compared with real values.
    last_ = metrics();
    scroller_->runtime().acceptMetrics(last_);
    // Content and viewport sizes change while the list lays out its rows, before the frame is
    // painted: the correction lands in the same frame as the grown rows.
    for (const char* sig : {SIGNAL(contentHeightChanged()), SIGNAL(heightChanged()), SIGNAL(originYChanged())})
        links_.push_back(connect(list_, sig, this, SLOT(onDimensions())));
    links_.push_back(connect(list_, SIGNAL(contentYChanged()), this, SLOT(onContentY())));
    links_.push_back(connect(list_, SIGNAL(draggingVerticallyChanged()), this, SLOT(onDragging())));
    links_.push_back(connect(list_, SIGNAL(movementEnded()), this, SLOT(onMovementEnded())));
    // The list can enter or change its window later; the event filter and the frame signal must
    // follow it.
    links_.push_back(connect(list_, &QQuickItem::windowChanged, this, [this](QQuickWindow* w) { watchWindow(w); }));
    watchWindow(list_->window());
}

void ConversationScroll::watchWindow(QQuickWindow* w) {
    // Returning early for the same window keeps `frameSwapped` from being connected twice, which
    // would run `onFrameEnd` twice a frame.
    if (window_ == w) return;
    if (window_) {
        disconnect(window_, &QQuickWindow::frameSwapped, this, nullptr);
        window_->removeEventFilter(this);
    }
    window_ = w;
    // The wheel and the elastic pull listen to the pointer over the list without taking it.
    if (window_) window_->installEventFilter(this);
    // After the frame: queued work of the scroll rules runs on the UI thread.
    if (window_)
        connect(window_, &QQuickWindow::frameSwapped, this, [this] { onFrameEnd(); }, Qt::QueuedConnection);
}

bool ConversationScroll::hasPosition() const { return list_ && list_->height() > 0; }

// Gives the range of `contentY` and its present value. With origin 0, top margin 10, bottom margin
// 20, content 1000 and height 400, the range is -10 to 620. With content of only 100 the far end
// would be -280, so it is raised to -10 and the range is empty, never reversed.
scroll::ScrollMetrics ConversationScroll::metrics() const {
    if (!list_) return {};
    const double originY = list_->property("originY").toDouble();
    const double top = list_->property("topMargin").toDouble();
    const double bottom = list_->property("bottomMargin").toDouble();
    const double content = list_->property("contentHeight").toDouble();
    const double h = list_->height();
    const double minE = originY - top;
    return {minE, std::max(minE, originY + content + bottom - h), list_->property("contentY").toDouble(), h};
}

// A silent move: `own_` makes `onContentY` and `onDimensions` ignore the signals that the write
// sends while it runs. As they are skipped, `last_` has to be refreshed here.
void ConversationScroll::setContentY(double y) {
    own_ = true;
    list_->setProperty("contentY", y);
    own_ = false;
    last_ = metrics();
}

void ConversationScroll::jumpTo(double offset) {
    if (!list_) return;
    list_->setProperty("contentY", offset);  // notifies like any move: the rules know it is theirs
    last_ = metrics();
}

// The step is added to the present position, not to `last_`, so a move that is already under way
// is kept.
void ConversationScroll::correctBy(double step) {
    if (list_) setContentY(list_->property("contentY").toDouble() + step);
}

// Moves the list over time; `done` receives true when the end is reached and false when a newer
// call replaces the animation or there is no list.
void ConversationScroll::animateTo(double offset, int durationMs, std::function<void(bool)> done) {
    if (animation_) {
        // Stopping before the end does not emit `finished`, so the waiting callback is told of the
        // interruption by hand below.
        animation_->stop();
        auto prev = std::move(animationDone_);
        animationDone_ = nullptr;
        if (prev) prev(false);
    }
    if (!list_) {
        if (done) done(false);
        return;
    }
    if (!animation_) {
        animation_ = new QVariantAnimation(this);
        animation_->setEasingCurve(QEasingCurve::OutCubic);
        connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            // Written without `own_`, so `onContentY` keeps `last_` and the follow state current
            // at each step.
            if (list_) list_->setProperty("contentY", v.toDouble());
        });
        connect(animation_, &QVariantAnimation::finished, this, [this] {
            // Taken out before it is called: the callback may start another animation, whose own
            // callback must not be cleared afterwards.
            auto d = std::move(animationDone_);
            animationDone_ = nullptr;
            if (d) d(true);
        });
    }
    animationDone_ = std::move(done);
    animation_->setStartValue(list_->property("contentY").toDouble());
    animation_->setEndValue(offset);
    // Qt refuses a negative duration and would keep the earlier one, so the shortest run is one
    // millisecond.
    animation_->setDuration(std::max(1, durationMs));
    animation_->start();
}

// Only queues the function. It waits for the next frame end, so a caller that cannot count on one
// must also call `requestFrame`.
void ConversationScroll::postFrame(std::function<void()> fn) { afterFrame_.push_back(std::move(fn)); }

void ConversationScroll::requestFrame() {
    if (window_)
        window_->update();
    else
        QMetaObject::invokeMethod(this, [this] { onFrameEnd(); }, Qt::QueuedConnection);
}

void ConversationScroll::onFrameEnd() {
    // The queue is emptied before it is run. A function that queues another one therefore neither
    // disturbs this loop nor runs its successor before the next frame end.
    auto run = std::move(afterFrame_);
    afterFrame_.clear();
    for (auto& fn : run) fn();
    checkFollowing();
}

// The follow state changes inside the scroll rules, not only with the auto-scroll state.
void ConversationScroll::checkFollowing() {
    const bool now = following();
    if (now == followingShown_) return;
    followingShown_ = now;
    emit stateChanged();
}

// Compares the measurements from before the change in `last_` with the new ones and lets the rules
// name a corrected position. `last_` must therefore hold the state before the change on entry, and
// is renewed on the way out.
void ConversationScroll::onDimensions() {
    if (!scroller_ || !list_ || own_) return;
    if (!hadPosition_ && hasPosition()) {
        // The list got its size: a following list starts at its bottom, before the first frame.
        hadPosition_ = true;
        last_ = metrics();
        scroller_->runtime().acceptMetrics(last_);
        if (scroller_->runtime().isFollowingBottom()) scroller_->scheduleBottomAlignment(false);
        return;
    }
    const scroll::ScrollMetrics now = metrics();
    if (auto set = scroller_->correctForNewDimensions(last_, now)) {
        // Uses the silent move, so the correction does not come back through `onContentY` as a
        // scroll.
        setContentY(*set);
    }
    last_ = metrics();
    scroller_->metricsChanged(last_);
}

void ConversationScroll::onContentY() {
    if (!scroller_ || own_) return;
    last_ = metrics();
    const bool dragging = list_->property("draggingVertically").toBool();
    const bool moving = list_->property("moving").toBool();
    // Only a drag or the list's own motion, such as a flick, is passed on as a scroll. A jump or
    // an animation step sets `contentY` with both flags false and just updates `last_`.
    if (dragging || moving) scroller_->scrollUpdate(dragging);
    checkFollowing();
}

void ConversationScroll::onDragging() {
    if (!scroller_) return;
    if (list_->property("draggingVertically").toBool()) scroller_->userScrollDirection(true);
    checkFollowing();
}

// The end of the movement, not the lifting of the finger, clears the user's direction, so a flick
// still counts as the user's scroll until it comes to rest.
void ConversationScroll::onMovementEnded() {
    if (scroller_) scroller_->userScrollDirection(false);
    checkFollowing();
}

// ---- the audience link ----

void ConversationScroll::linkSync() {
    linkSubs_.clear();
    if (!link_ || !scroller_) return;
    syncWasActive_ = link_->syncActive();
    // What was there before the view existed is never applied.
    if (auto a = link_->anchor()) lastAnchorSignature_ = a->signature;
    if (auto d = link_->delta()) lastDeltaAt_ = d->createdAt;
    lastPulse_ = link_->toBottomPulse();
    link_->listenSyncActive(linkSubs_, [this] { onSyncActiveChanged(); });
    linkSubs_.push_back(link_->listenAnchor([this] { onAnchorReceived(); }));
    if (link_->audienceWindow()) {
        linkSubs_.push_back(link_->listenDelta([this] { onDeltaReceived(); }));
        linkSubs_.push_back(link_->listenToBottom([this] { onToBottomReceived(); }));
    }
}

void ConversationScroll::onSyncActiveChanged() {
    const bool active = link_ && link_->syncActive();
    const bool was = std::exchange(syncWasActive_, active);
    // Only the change from on to off needs work here; the requested frame lets anything queued by
    // the switch run even if nothing else repaints.
    if (was && !active && scroller_) {
        scroller_->scrollSyncSwitchedOff(link_->audienceWindow());
        emit elasticChanged();
        requestFrame();
    }
}

// Puts work off until the frame has been laid out. The epoch is read now, when the message
// arrives, not when the work runs.
void ConversationScroll::afterFrameUnderEpoch(std::function<void()> fn) {
    if (!scroller_) return;
    scroller_->runtime().schedulePostFrame(scroller_->runtime().state().epoch, std::move(fn));
    requestFrame();
}

void ConversationScroll::onAnchorReceived() {
    if (!link_) return;
    const auto anchor = link_->anchor();
    if (!anchor) return;
    const QString& other = link_->audienceWindow() ? scroll::kSourceMain : scroll::kSourceAudience;
    // Skips anchors this window published itself and an anchor already seen.
    if (anchor->source != other || anchor->signature == lastAnchorSignature_) return;
    // Noted before the sync check, so an anchor that arrives while sync is off is not applied
    // later when it is switched on. Deltas and bottom pulses below follow the same order.
    lastAnchorSignature_ = anchor->signature;
    if (!link_->syncActive()) return;
    // The anchor is copied into the closure, as the link may hold a newer one by then. Its
    // placement is worked out only when the scroller asks, from the rows as they are laid out at
    // that time.
    afterFrameUnderEpoch([this, a = *anchor] {
        if (!scroller_) return;
        scroller_->applyIncomingScrollAnchor(a.autoBottom, [this, a] { return placementOf(a); });
    });
}

void ConversationScroll::onDeltaReceived() {
    const auto d = link_ ? link_->delta() : std::nullopt;
    // The creation time serves as the delta's identity: the same time again means the same step,
    // which must not be added twice.
    if (!d || d->source != scroll::kSourceMain || d->createdAt == lastDeltaAt_) return;
    lastDeltaAt_ = d->createdAt;
    if (!link_->syncActive()) return;
    afterFrameUnderEpoch([this, step = d->delta] {
        if (scroller_) scroller_->applyIncomingScrollDelta(step);
    });
}

void ConversationScroll::onToBottomReceived() {
    if (!link_) return;
    const std::int64_t pulse = link_->toBottomPulse();
    if (pulse == lastPulse_) return;
    lastPulse_ = pulse;
    if (!link_->syncActive()) return;
    afterFrameUnderEpoch([this] {
        if (scroller_) scroller_->requestBottomFollow(true);
    });
}

QQuickItem* ConversationScroll::contentItem() const {
    return list_ ? list_->property("contentItem").value<QQuickItem*>() : nullptr;
}

// The visible row delegates from top to bottom. The content item also holds other children, so a
// row is known by its `entry` property; the children's order need not match the model's, hence the
// sort by `index`.
std::vector<QQuickItem*> ConversationScroll::rowItems() const {
    std::vector<std::pair<int, QQuickItem*>> found;
    if (QQuickItem* content = contentItem())
        for (QQuickItem* child : content->childItems()) {
            if (!child->isVisible() || !child->property("entry").isValid()) continue;
            found.emplace_back(child->property("index").toInt(), child);
        }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<QQuickItem*> out;
    out.reserve(found.size());
    for (auto& [i, item] : found) out.push_back(item);
    return out;
}

namespace {

// The cards of a row delegate, in column order, each with the cell it shows.
template <typename Fn>
void forEachCard(QQuickItem* row, Fn&& fn) {
    // Cards sit exactly two levels below the row. Those without a cell, or whose cell has no
    // message id, are passed over.
    for (QQuickItem* group : row->childItems())
        for (QQuickItem* card : group->childItems()) {
            QObject* cell = card->property("cell").value<QObject*>();
            if (cell && !cell->property("msgId").toString().isEmpty()) fn(card, cell);
        }
}

scroll::LinkAnchor anchorOfCell(const QObject* cell) {
    scroll::LinkAnchor a;
    a.columnId = cell->property("colN").toInt();
    a.messageId = cell->property("msgId").toString();
    // A missing sequence number becomes -1, which `placementOf` never matches on.
    a.seq = cell->property("seq").isValid() ? cell->property("seq").toLongLong() : -1;
    a.timestamp = cell->property("timestamp").toLongLong();
    return a;
}

}  // namespace

// Describes what this window shows at a guide line, given as a fraction of the height: 0.25 of an
// 800 pixel list is the line at 200. The answer names a message and a point within it, not a pixel
// offset, so a window with another size or row heights can place it.
std::optional<scroll::LinkAnchor> ConversationScroll::ownAnchor(double guideFraction) const {
    if (!list_ || !hasPosition()) return std::nullopt;
    const double w = list_->width();
    const double h = list_->height();
    std::vector<scroll::GuideBox> boxes;
    // Runs parallel to `boxes`: the index of the hit is used to look up its cell, so both must be
    // filled together.
    std::vector<const QObject*> cells;
    for (QQuickItem* row : rowItems())
        forEachCard(row, [&](QQuickItem* card, QObject* cell) {
            const QRectF r = card->mapRectToItem(list_, QRectF(0, 0, card->width(), card->height()));
            // Cards of columns scrolled out of sight sideways cannot be the anchor, nor can those
            // wholly above or below the view.
            if (r.left() >= w || r.right() <= 0) return;
            if (r.top() < h && r.bottom() > 0) {
                boxes.push_back({r.top(), r.height()});
                cells.push_back(cell);
            }
        });
    const auto hit = scroll::nearestBoxToGuide(boxes, 0, h, h * guideFraction);
    if (!hit) return std::nullopt;
    scroll::LinkAnchor a = anchorOfCell(cells[hit->index]);
    a.intraMessageRatio = hit->ratio;
    a.viewportAnchor = guideFraction;
    a.source = link_ && link_->audienceWindow() ? scroll::kSourceAudience : scroll::kSourceMain;
    return a;
}

// Finds where `contentY` must be for the anchor to sit at its guide line. The result is exact if
// the card is laid out, an estimate from the row number if it is not, and empty if there is no
// suitable model or matching message.
scroll::AnchorPlacement ConversationScroll::placementOf(const scroll::LinkAnchor& anchor) const {
    scroll::AnchorPlacement out;
    auto* model = list_ ? qobject_cast<QAbstractItemModel*>(list_->property("model").value<QObject*>()) : nullptr;
    if (!model) return out;
    const int cellsRole = model->roleNames().key("cells", -1);
    if (cellsRole < 0) return out;
    const int rows = model->rowCount();
    // The cell of the anchor's column and message; failing that, its message, sequence number
    // or timestamp in any column, so a translation in another column still anchors the row.
    int rowIndex = -1;
    QObject* found = nullptr;
    // The strict pass covers all rows before the loose one begins, so a loose match in an early
    // row cannot win over the right cell further down.
    for (int pass = 0; pass < 2 && !found; ++pass)
        for (int i = 0; i < rows && !found; ++i)
            for (const QVariant& v : model->data(model->index(i, 0), cellsRole).toList()) {
                QObject* cell = v.value<QObject*>();
                if (!cell) continue;
                const scroll::LinkAnchor c = anchorOfCell(cell);
                if (c.messageId.isEmpty()) continue;
                const bool match = pass == 0 ? c.columnId == anchor.columnId && c.messageId == anchor.messageId
                                             : c.messageId == anchor.messageId ||
                                                   (anchor.seq >= 0 && c.seq == anchor.seq) ||
                                                   c.timestamp == anchor.timestamp;
                if (match) {
                    found = cell;
                    rowIndex = i;
                    break;
                }
            }
    if (!found) return out;
    const scroll::ScrollMetrics m = metrics();
    for (QQuickItem* row : rowItems()) {
        forEachCard(row, [&](QQuickItem* card, QObject* cell) {
            // Compared by address: the card must show the very cell object the model returned.
            if (cell != found || out.exact) return;
            const QRectF r = card->mapRectToItem(list_, QRectF(0, 0, card->width(), card->height()));
            // The card's top is measured in the view, so the present position is added. With top
            // 300, height 200, ratio 0.5, a view of 800, guide 0.25 and position 1000, the target
            // is 300 + 100 - 200 + 1000 = 1200.
            const double target = r.top() + r.height() * anchor.intraMessageRatio -
                                  list_->height() * anchor.viewportAnchor + m.pixels;
            out.exact = std::clamp(target, m.minExtent, std::max(m.minExtent, m.maxExtent));
        });
        if (out.exact) return out;
    }
    // Assumes rows of equal height: row 25 of 101 with a far end of 4000 gives 1000. A single row
    // gets no estimate, which also avoids dividing by zero.
    if (rows > 1) out.estimate = m.maxExtent * rowIndex / double(rows - 1);
    return out;
}

// ---- the elastic pull (main window) ----

// Where a pointer event of the window lands, for the events that count as the user's activity over
// the view: a press (mouse or finger), a trackpad gesture's start and a wheel step.
static std::optional<QPointF> activityPoint(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::Wheel: {
        auto* pe = static_cast<QPointerEvent*>(event);
        if (pe->points().isEmpty()) return std::nullopt;
        return pe->points().first().scenePosition();
    }
    case QEvent::NativeGesture: {
        auto* ge = static_cast<QNativeGestureEvent*>(event);
        // A gesture sends many events; only its start counts as activity.
        if (ge->gestureType() != Qt::BeginNativeGesture) return std::nullopt;
        return ge->scenePosition();
    }
    default: return std::nullopt;
    }
}

// Watches in three steps: activity over the view, then the wheel, then the elastic pull. Every
// path returns false, so the items below still receive each event.
bool ConversationScroll::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || !list_ || !scroller_) return false;
    // Seen before any item takes the event: a press on a card or a button counts as much as one on
    // the bare list.
    if (const std::optional<QPointF> at = activityPoint(event)) {
        // The whole view, whatever band the list is cut to.
        QQuickItem* over = list_.data();
        for (QQuickItem* p = list_->parentItem(); p; p = p->parentItem())
            if (p->objectName() == QLatin1String("conversation-view")) {
                over = p;
                break;
            }
        // Without a view of that name above it, the list's direct parent stands in for the whole
        // view.
        if (over == list_.data() && list_->parentItem()) over = list_->parentItem();
        if (over->contains(over->mapFromScene(*at))) noteActivity();
    }
    if (event->type() == QEvent::Wheel) {
        // A wheel or trackpad scroll is the user's: it may detach the list like a drag does.
        const QPointF p = list_->mapFromScene(static_cast<QWheelEvent*>(event)->scenePosition());
        if (!list_->contains(p) || !list_->property("interactive").toBool()) return false;
        scroller_->userScrollDirection(true);
        QPointer<ConversationScroll> self(this);
        // The filter runs before the list has seen the wheel event. The queued call reads the
        // position after the list has handled it.
        QMetaObject::invokeMethod(this, [self] {
            if (!self || !self->scroller_ || !self->list_) return;
            self->scroller_->scrollUpdate(false);
            // If the list is still moving, `onMovementEnded` clears the direction later.
            if (!self->list_->property("moving").toBool()) self->scroller_->userScrollDirection(false);
        }, Qt::QueuedConnection);
        return false;
    }
    // The pull exists only while sync is active, and not in the audience window.
    if (!scroller_->syncActive() || (link_ && link_->audienceWindow())) return false;
    std::optional<QPointF> at;
    enum { none, down, move, up } kind = none;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        at = me->scenePosition();
        // A mouse move with no button held is mere hovering and does not pull.
        kind = event->type() == QEvent::MouseButtonPress ? down
               : event->type() == QEvent::MouseButtonRelease ? up
               : (me->buttons() != Qt::NoButton ? move : none);
        break;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* te = static_cast<QTouchEvent*>(event);
        // An end or cancel is let through whatever its number of points, so it can still finish a
        // pull.
        if (te->points().size() != 1 && event->type() != QEvent::TouchEnd && event->type() != QEvent::TouchCancel) {
            kind = up;  // two fingers belong to the pinch, not to the pull
            break;
        }
        if (!te->points().isEmpty()) at = te->points().first().scenePosition();
        kind = event->type() == QEvent::TouchBegin ? down : event->type() == QEvent::TouchUpdate ? move : up;
        break;
    }
    default: return false;
    }
    if (kind == down) {
        const QPointF p = list_->mapFromScene(*at);
        // A pull has to start on the list; once begun, moves are followed even outside it.
        if (!list_->contains(p)) return false;
        // Holds the last pointer height in the scene; while it is empty no pull is under way, and
        // moves and releases are ignored.
        pointerY_ = at->y();
        scroller_->elasticPointerDown();
        emit elasticChanged();
    } else if (kind == move && pointerY_ && at) {
        // The step since the last event, not since the press: from 300 to 312 gives 12, positive
        // downwards.
        const double dy = at->y() - *pointerY_;
        pointerY_ = at->y();
        scroller_->elasticPointerMove(dy);
        emit elasticChanged();
    } else if (kind == up && pointerY_) {
        pointerY_.reset();
        scroller_->resetElasticPointerState();
        emit elasticChanged();
    }
    return false;
}

// ---- the pinch ----

void ConversationScroll::syncPinchRows() {
    if (!scroller_) return;
    scroll::PinchScrollAnchor& anchor = scroller_->pinchAnchor();
    for (auto it = pinchRows_.begin(); it != pinchRows_.end();) {
        if (!it->second->item) {
            // Detached before the erase, which destroys the object the anchor was given.
            anchor.detach(it->second.get());
            it = pinchRows_.erase(it);
        } else {
            ++it;
        }
    }
    for (QQuickItem* row : rowItems()) {
        auto& ref = pinchRows_[row];
        if (!ref) {
            ref = std::make_unique<RowRef>(row);
            anchor.attach(ref.get());
        }
    }
}

void ConversationScroll::focusAt(QPointF globalFocal) {
    if (!scroller_ || !list_) return;
    // The anchor can choose only among attached rows, so they are brought up to date first.
    syncPinchRows();
    const double focalY = list_->mapFromGlobal(globalFocal).y();
    scroll::PinchScrollAnchor& anchor = scroller_->pinchAnchor();
    // The focal point is measured from the top of the view, not of the content, as it must stay
    // put while the content changes.
    anchor.focusAt(focalY, list_->height(), list_->property("contentY").toDouble());
    // The list lays its rows out again one by one as the scale changes: the anchored row's own
    // moves keep the point under the fingers while it does, inside that layout.
    for (auto& c : pinchLinks_) disconnect(c);
    pinchLinks_.clear();
    for (auto& [item, ref] : pinchRows_) {
        // Only the anchored row matters; following the others would just ask for the same
        // correction again.
        if (ref.get() != anchor.anchoredRow() || !item) continue;
        for (const char* sig : {SIGNAL(yChanged()), SIGNAL(heightChanged())})
            pinchLinks_.push_back(connect(item, sig, this, SLOT(onPinchRowMoved())));
    }
}

// Several row signals can arrive in one layout pass. They only ask for a polish, so the correction
// is made by `holdPinchPoint` once the rows have moved, not at each signal.
void ConversationScroll::onPinchRowMoved() {
    if (!list_) return;
    if (!layoutTail_) {
        layoutTail_ = new LayoutTail([this] { holdPinchPoint(); });
        layoutTail_->setParent(this);
        // As a child item of the list it belongs to the same window, whose layout pass calls it.
        layoutTail_->setParentItem(list_);
    }
    layoutTail_->polish();
}

void ConversationScroll::holdPinchPoint() {
    if (!scroller_ || !list_) return;
    const scroll::PinchScrollAnchor& anchor = scroller_->pinchAnchor();
    if (!anchor.active()) return;
    const auto target = anchor.targetPixels();
    if (!target) return;
    const scroll::ScrollMetrics m = metrics();
    // The upper bound is kept from falling below the lower one, as `std::clamp` requires.
    const double v = std::clamp(*target, m.minExtent, std::max(m.minExtent, m.maxExtent));
    // Differences up to a hundredth of a pixel are left alone, so a list that has settled is not
    // moved again.
    if (std::abs(v - m.pixels) > 0.01) setContentY(v);
}

// Ends the pinch and stops following the anchored row. The scroll is settled only when no other
// interaction is under way, so a running drag is not cut short.
void ConversationScroll::release() {
    if (!scroller_) return;
    scroll::PinchScrollAnchor& anchor = scroller_->pinchAnchor();
    if (anchor.active()) anchor.release();
    for (auto& c : pinchLinks_) disconnect(c);
    pinchLinks_.clear();
    if (scroller_->runtime().state().interaction == scroll::ColumnInteractionState::idle) scroller_->settleUserScroll();
}

}  // namespace lintra
