/*
 * Watches the pointers of the whole window through an event filter and feeds those that belong to
 * one column to its gesture recognisers, without taking them from the items beneath. Touches go to
 * the two-finger, three-finger and push-to-talk recognisers, the mouse to push-to-talk alone, and
 * touchpad gestures to the two-finger one. A press counts only if it would land on the
 * conversation; from then on the pointer is followed until its release. The recognisers exist once
 * the item is complete, has an engine and a column that is not negative, and they are ended by
 * cancelAll before being dropped. A separate watch reports the sliding of the rail.
 */
#include "app/features/gestures/column_gesture_area.h"

#include "app/design/qml/design_bridge.h"
#include "app/domain/settings/mic_activation_mode.h"
#include "app/features/gestures/pinch_focus.h"
#include "app/features/session/ui/column_orientation.h"
#include "app/features/settings/state/setting_provider.h"

#include <QMouseEvent>
#include <QPointer>
#include <QNativeGestureEvent>
#include <QQuickWindow>
#include <QTouchEvent>
#include <QtQml/qqmlengine.h>

#include <algorithm>
#include <numbers>

namespace lintra {

namespace {
constexpr int kMousePointer = -1;  // touch point ids are never negative
}

ColumnGestureArea::ColumnGestureArea(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, false);
}

ColumnGestureArea::~ColumnGestureArea() {
    // The filter goes first so that no event arrives during teardown. The recognisers then go
    // explicitly, while the members that their actions use still exist.
    if (window_) window_->removeEventFilter(this);
    three_.reset();
    ptt_.reset();
    twoFinger_.reset();
}

void ColumnGestureArea::setColN(int colN) {
    if (colN == colN_) return;
    colN_ = colN;
    emit colNChanged();
    // The recognisers are built for a fixed column, so a new number means new ones and ends the
    // gestures in progress. Before completion the call returns at once.
    rebuild();
}

void ColumnGestureArea::setPaged(bool on) {
    if (on == paged_) return;
    paged_ = on;
    emit pagedChanged();
    // Handed to the existing recogniser instead of rebuilding, so a gesture in progress is not cut
    // off.
    if (twoFinger_) twoFinger_->setRailScrolling(railScrolling());
}

// No function means that there is no rail to heed; a function returning false means a rail at
// rest. The weak pointer makes it answer false once the holder is gone.
std::optional<std::function<bool()>> ColumnGestureArea::railScrolling() {
    if (!paged_) return std::nullopt;
    if (!c_) return std::nullopt;
    return std::function<bool()>([motion = QPointer<RailMotion>(&c_->read(railMotionProvider))] { return motion && motion->state(); });
}

void ColumnGestureArea::componentComplete() {
    QQuickItem::componentComplete();
    complete_ = true;
    c_ = designEngineOf(qmlEngine(this));
    if (!c_) qWarning("ColumnGestureArea made outside an engine: it sees no gestures");
    // The engine's holders go before the window's items: let go of them while they still exist.
    if (c_)
        c_->onDispose([self = QPointer<ColumnGestureArea>(this)] {
            if (!self) return;
            // Pointers still down are ended while the recognisers exist. Clearing c_ last makes a
            // later rebuild or mode check return early.
            self->cancelAll();
            self->three_.reset();
            self->ptt_.reset();
            self->twoFinger_.reset();
            self->modeWatch_.cancel();
            self->pinchWatch_.cancel();
            self->c_ = nullptr;
        });
    rebuild();
    watchWindow(window());
}

void ColumnGestureArea::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    if (change == ItemSceneChange) watchWindow(data.window);
}

void ColumnGestureArea::watchWindow(QQuickWindow* window) {
    if (window_ == window) return;
    if (window_) window_->removeEventFilter(this);
    // Releases in the old window no longer reach this filter, so its pointers are ended now;
    // otherwise they would count as down for good.
    cancelAll();
    window_ = window;
    if (window_) window_->installEventFilter(this);
}

bool ColumnGestureArea::pttModeOn() const {
    if (!c_) return false;
    const QString mode = c_->read(settingProvider).state().micActivationMode;
    return MicActivationMode::isPtt(mode) || MicActivationMode::isVad(mode);
}

void ColumnGestureArea::rebuild() {
    if (!complete_ || !c_) return;
    // Must come before the resets, since it tells the old recognisers that their pointers are
    // gone.
    cancelAll();
    three_.reset();
    ptt_.reset();
    twoFinger_.reset();
    modeWatch_.cancel();
    pinchWatch_.cancel();
    if (colN_ < 0) return;
    Container& c = *c_;
    ColumnGestureNotifier& machine = c.read(columnGestureProvider);
    // Read so that the holder is there: the holding action below only peeks at it and does nothing
    // without it.
    c.read(gestureNeighboursProvider);
    PinchFocusHook& pinch = c.read(pinchFocusProvider);
    twoFinger_ = std::make_unique<ColumnTwoFingerLayer>(
        colN_, ColumnTwoFingerLayer::Parts{machine, c.read(columnTurnProvider), c.read(settingProvider), &pinch, railScrolling()});
    pinchWatch_ = releasePinchWhenItEnds(machine, pinch);
    if (pttModeOn()) ptt_ = std::make_unique<ColumnPttLayer>(c, colN_);
    // The push-to-talk zones exist only in the push-to-talk and voice-activated modes; leaving
    // them lets go of a press the zone holds.
    modeWatch_ = c.read(settingProvider).listen([this](const Settings& before, const Settings& after) {
        if (before.micActivationMode == after.micActivationMode) return;
        if (!pttModeOn()) ptt_.reset();
        else if (!ptt_) ptt_ = std::make_unique<ColumnPttLayer>(*c_, colN_);
    });
    ThreeFingerHorizontalSwipe::Actions actions;
    actions.swipe = [this] {
        // A swipe is placed where the first of the fingers went down, not where they ended, so the
        // row meant is the one the gesture started on.
        const QPointF at = threeFirstAt_.value_or(QPointF());
        emit threeFingerSwiped(at);
        askView("deleteRowAt", mapToScene(at));
    };
    actions.hold = [this](int pointer, QPointF position) {
        // The hold reports a global position, while the signal carries item coordinates and the
        // view is asked in scene coordinates, hence the two mappings.
        const QPointF at = mapFromGlobal(position);
        emit threeFingerHeld(pointer, at);
        askView("openMenuAt", mapToScene(at), QStringLiteral("hold"));
    };
    actions.holding = [&c](bool on) {
        if (GestureNeighbours* n = c.peek(gestureNeighboursProvider); n && n->holdSpeech) n->holdSpeech(on);
    };
    three_ = std::make_unique<ThreeFingerHorizontalSwipe>(c.scheduler(), std::move(actions));
}

QQuickItem* ColumnGestureArea::conversationView() {
    // The found view is reused while it stays in the watched window. A failed search is not
    // remembered, so a view created later is found by the next call.
    if (conversationView_ && conversationView_->window() == window_) return conversationView_;
    conversationView_ = nullptr;
    if (!window_) return nullptr;
    const std::function<QQuickItem*(QQuickItem*)> find = [&find](QQuickItem* item) -> QQuickItem* {
        // The view is recognised by this exact signature and not by its type. Renaming the method
        // or changing its parameter types in the view makes the search miss it.
        if (item->metaObject()->indexOfMethod("openMenuAt(double,double,QString)") >= 0) return item;
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = find(child)) return found;
        }
        return nullptr;
    };
    conversationView_ = find(window_->contentItem());
    return conversationView_;
}

void ColumnGestureArea::askView(const char* method, QPointF scenePosition, const QString& via) {
    QQuickItem* view = conversationView();
    if (!view) return;
    const QPointF at = view->mapFromScene(scenePosition);
    bool done = false;
    // The number of arguments must match the method's: an empty via calls the form with x and y,
    // as for deleteRowAt, and any other passes it as the third argument, as for openMenuAt.
    const bool called = via.isEmpty()
        ? QMetaObject::invokeMethod(view, method, Q_RETURN_ARG(bool, done), Q_ARG(double, at.x()), Q_ARG(double, at.y()))
        : QMetaObject::invokeMethod(view, method, Q_RETURN_ARG(bool, done), Q_ARG(double, at.x()), Q_ARG(double, at.y()),
                                    Q_ARG(QString, via));
    if (!called) qWarning("the conversation view has no %s", method);
}

bool ColumnGestureArea::coversScenePoint(QPointF scenePosition) const {
    if (!isVisible() || !isEnabled() || width() <= 0 || height() <= 0) return false;
    const QPointF p = mapFromScene(scenePosition);
    // The right and bottom edges are excluded. In a column 100 wide, x = 0 is inside and x = 100
    // is not, so two columns side by side do not both claim their shared edge.
    return p.x() >= 0 && p.y() >= 0 && p.x() < width() && p.y() < height();
}

void ColumnGestureArea::setChrome(QQuickItem* item) {
    if (chrome_ == item) return;
    chrome_ = item;
    emit chromeChanged();
}

namespace {

bool shownAt(const QQuickItem* item, QPointF scenePosition) {
    return item->isVisible() && item->opacity() > 0 && item->contains(item->mapFromScene(scenePosition));
}

// Whether the item takes a press itself: a mouse area, a control, a flickable, or an item with
// a handler that takes presses (hover and point handlers only watch).
bool takesPress(const QQuickItem* item) {
    if (item->acceptedMouseButtons() & Qt::LeftButton) return true;
    if (item->acceptTouchEvents()) return true;
    for (const QObject* child : item->children()) {
        if (child->inherits("QQuickTapHandler") || child->inherits("QQuickDragHandler") || child->inherits("QQuickPinchHandler"))
            return true;
    }
    return false;
}

// The topmost item under the scene point that takes a press, in the order Qt Quick delivers
// presses (last painted first), leaving out `skip`. Popups and modal dimmers, which hang off the
// window's overlay, count wherever they are shown.
const QQuickItem* topTaker(const QQuickItem* item, QPointF scenePosition, const QQuickItem* skip) {
    if (item == skip || !item->isVisible() || !item->isEnabled() || item->opacity() <= 0) return nullptr;
    const bool inside = item->contains(item->mapFromScene(scenePosition));
    // A clipping item shows nothing outside itself, so its whole subtree is passed over. Without
    // clipping the search goes on even when the point is outside, because children may reach
    // beyond their parent.
    if (item->clip() && !inside) return nullptr;
    const bool overlay = item->inherits("QQuickOverlay");
    QList<QQuickItem*> children = item->childItems();
    // The sort is stable because siblings with equal z are painted in child order. For A with z 0,
    // B with z 1 and C with z 0 it gives A, C, B, and the backward walk tries B, then C, then A.
    std::stable_sort(children.begin(), children.end(), [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        if (overlay && *it != skip && shownAt(*it, scenePosition)) return *it;
        if (const QQuickItem* hit = topTaker(*it, scenePosition, skip)) return hit;
    }
    // The overlay itself lies over the whole window whether or not a popup is open.
    return inside && !overlay && takesPress(item) ? item : nullptr;
}

}  // namespace

// Tests the column's area, then the chrome shown over it, then what lies on top. A press on a
// button inside the view counts; one on a popup above it does not. If nothing takes the press it
// counts, even when there is no view.
bool ColumnGestureArea::reachesConversation(QPointF scenePosition) {
    if (!coversScenePoint(scenePosition) || !window_) return false;
    if (chrome_ && shownAt(chrome_, scenePosition)) return false;
    const QQuickItem* top = topTaker(window_->contentItem(), scenePosition, this);
    if (!top) return true;
    QQuickItem* view = conversationView();
    return view && (top == view || view->isAncestorOf(top));
}

bool ColumnGestureArea::eventFilter(QObject* watched, QEvent* event) {
    // The two-finger recogniser stands for the built state: rebuild makes the three-finger one
    // along with it, while the push-to-talk one may be absent and is tested at each use.
    if (watched != window_ || !twoFinger_) return false;
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: onTouch(static_cast<QTouchEvent*>(event)); break;
    case QEvent::TouchCancel: cancelAll(); break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: onMouse(event->type(), static_cast<QMouseEvent*>(event)); break;
    case QEvent::NativeGesture: onNativeGesture(static_cast<QNativeGestureEvent*>(event)); break;
    default: break;
    }
    return false;  // every pointer goes on to the items beneath
}

void ColumnGestureArea::onTouch(QTouchEvent* event) {
    // Touch ids name one finger only while it is down; a released id may come back.
    const QPointer<ColumnGestureArea> self(this);
    for (const QEventPoint& p : event->points()) {
        // Handling one point can run foreign code through signals and the view, which may delete
        // this item or drop the recognisers, so both are checked again before the next point.
        if (!self || !twoFinger_) return;
        const int id = p.id();
        const QPointF at = p.globalPosition();
        switch (p.state()) {
        case QEventPoint::Pressed:
            // Only ids accepted here are followed. A finger that lands on a button elsewhere and
            // slides onto the conversation stays ignored until it is lifted and pressed again.
            if (touches_.contains(id) || !reachesConversation(p.scenePosition())) break;
            touches_.insert(id);
            // A size of 1 means that no other followed finger is down, so this one starts a new
            // gesture and sets its place.
            if (touches_.size() == 1) threeFirstAt_ = mapFromScene(p.scenePosition());
            twoFinger_->down(id, at);
            if (ptt_) ptt_->pointerDown(id, at);
            three_->down(id, at);
            break;
        case QEventPoint::Updated:  // a stationary point has not moved, whatever position it carries
            if (!touches_.contains(id)) break;
            twoFinger_->move(id, at);
            if (ptt_) ptt_->pointerMoved(id, at);
            three_->move(id, at);
            break;
        case QEventPoint::Released:
            // Taken out before the recognisers hear of it, so a cancelAll set off by them does not
            // lift the same finger twice.
            if (!touches_.remove(id)) break;
            twoFinger_->up(id);
            if (ptt_) ptt_->pointerUp(id, at);
            three_->up(id);
            break;
        default: break;
        }
    }
}

void ColumnGestureArea::onMouse(QEvent::Type type, QMouseEvent* event) {
    // A mouse event made from a touch was seen as that touch already.
    if (event->source() != Qt::MouseEventNotSynthesized) return;
    // Other pointing devices, such as a pen, are left out even when their events are not
    // synthesized.
    if (event->pointingDevice() && event->pointingDevice()->type() != QInputDevice::DeviceType::Mouse &&
        event->pointingDevice()->type() != QInputDevice::DeviceType::TouchPad) {
        return;
    }
    const QPointF at = event->globalPosition();
    if (type == QEvent::MouseButtonPress) {
        if (event->button() != Qt::LeftButton || mouseDown_ || !reachesConversation(event->scenePosition())) return;
        mouseDown_ = true;
        if (ptt_) ptt_->pointerDown(kMousePointer, at);
    } else if (type == QEvent::MouseMove) {
        // No area test here or at the release: a press that began on the conversation is followed
        // wherever the pointer goes, and so is properly ended outside the column.
        if (mouseDown_ && ptt_) ptt_->pointerMoved(kMousePointer, at);
    } else if (event->button() == Qt::LeftButton && mouseDown_) {
        mouseDown_ = false;
        if (ptt_) ptt_->pointerUp(kMousePointer, at);
    }
}

void ColumnGestureArea::onNativeGesture(QNativeGestureEvent* event) {
    const QPointF at = event->globalPosition();
    switch (event->gestureType()) {
    case Qt::BeginNativeGesture:
        // Only the area is tested, not the items on top as for a press. A second begin does not
        // restart a gesture that is already running.
        if (trackpad_ || !coversScenePoint(event->scenePosition())) return;
        trackpad_ = Trackpad{at, {}, 1, 0};
        twoFinger_->trackpadStart();
        return;
    case Qt::EndNativeGesture:
        // An end without a running gesture belongs to one that was not taken up here, so the
        // recogniser is not told.
        if (!trackpad_) return;
        trackpad_.reset();
        twoFinger_->trackpadEnd();
        return;
    case Qt::ZoomNativeGesture:
    case Qt::RotateNativeGesture:
    case Qt::PanNativeGesture: break;
    default: return;
    }
    // A touchpad that sends no begin (some send only the updates) starts with its first update.
    if (!trackpad_) {
        if (!coversScenePoint(event->scenePosition())) return;
        trackpad_ = Trackpad{at, {}, 1, 0};
        twoFinger_->trackpadStart();
    }
    Trackpad& t = *trackpad_;
    // Events carry only the change since the last one, while the recogniser gets totals since the
    // start. Two zooms of 0.1 give 1.1 times 1.1, that is 1.21; rotation comes in degrees and is
    // summed in radians, so 90 adds half of pi. The position stays that of the start.
    if (event->gestureType() == Qt::ZoomNativeGesture) t.scale *= 1.0 + event->value();
    else if (event->gestureType() == Qt::RotateNativeGesture) t.rotation += event->value() * std::numbers::pi / 180.0;
    else t.pan += event->delta();
    twoFinger_->trackpadUpdate(t.position, t.pan, t.scale, t.rotation);
}

void ColumnGestureArea::cancelAll() {
    // The set is emptied before the recognisers are told, so a nested call finds no touches left
    // and none is lifted twice.
    const QSet<int> touches = std::exchange(touches_, {});
    for (int id : touches) {
        // The extra true marks this as a cancel, which an ordinary release leaves out. The
        // three-finger recogniser has no such flag and sees a plain lift.
        if (twoFinger_) twoFinger_->up(id, true);
        if (ptt_) ptt_->pointerUp(id, {}, true);
        if (three_) three_->up(id);
    }
    if (mouseDown_) {
        mouseDown_ = false;
        if (ptt_) ptt_->pointerUp(kMousePointer, {}, true);
    }
    if (trackpad_) {
        trackpad_.reset();
        if (twoFinger_) twoFinger_->trackpadEnd();
    }
}

RailSlideWatch::RailSlideWatch(QObject* parent) : QObject(parent) {}
RailSlideWatch::~RailSlideWatch() {
    // A watch deleted in the middle of a slide would otherwise leave the rail marked as moving for
    // all who read that state.
    if (motion_) motion_->setState(false);
}

void RailSlideWatch::componentComplete() {
    Container* c = designEngineOf(qmlEngine(this));
    if (!c) return;
    motion_ = &c->read(railMotionProvider);
    // The property may have been set before completion, when there was no holder to tell, so its
    // current value is passed on now.
    motion_->setState(moving_);
    reporter_ = std::make_unique<RailSlideReporter>([machine = QPointer<ColumnGestureNotifier>(&c->read(columnGestureProvider))](
                                                        bool sliding) {
        if (machine) machine->railSlide(sliding);
    });
}

void RailSlideWatch::setOffset(double offset) {
    if (offset == offset_) return;
    // Taken before the field is overwritten: going from 120 to 150 gives 30. It is reported only
    // during a slide, so an offset set while the rail rests moves without a report.
    const double delta = offset - offset_;
    offset_ = offset;
    emit offsetChanged();
    if (reporter_ && moving_) reporter_->scrollUpdated(0, true, delta);
}

void RailSlideWatch::setMoving(bool on) {
    if (on == moving_) return;
    moving_ = on;
    emit movingChanged();
    // The shared state changes before the report, so whoever reacts to the start or end of a slide
    // already reads the new value. As equal values return above, starts and ends alternate.
    if (motion_) motion_->setState(on);
    if (!reporter_) return;
    if (on) reporter_->scrollStarted(0, true);
    else reporter_->scrollEnded(0, true);
}

}  // namespace lintra
