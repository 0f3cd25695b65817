#include "app/features/gestures/column_two_finger_layer.h"

#include "app/features/gestures/pinch_focus.h"
#include "app/features/session/ui/column_orientation.h"
#include "app/features/settings/state/setting_provider.h"

#include <algorithm>
#include <cmath>

namespace lintra {

namespace {
double lengthOf(QPointF v) { return std::hypot(v.x(), v.y()); }
}  // namespace

ColumnTwoFingerLayer::ColumnTwoFingerLayer(int colN, Parts parts) : colN_(colN), parts_(std::move(parts)) {}

ColumnTwoFingerLayer::~ColumnTwoFingerLayer() {
    parts_.turns.clear(colN_);
    parts_.machine.releaseIfOwnedBy(colN_);
}

std::vector<std::pair<int, QPointF>>::iterator ColumnTwoFingerLayer::find(int id) {
    return std::find_if(pointers_.begin(), pointers_.end(), [id](const auto& p) { return p.first == id; });
}

void ColumnTwoFingerLayer::down(int id, QPointF position) {
    if (auto it = find(id); it != pointers_.end()) it->second = position;
    else pointers_.emplace_back(id, position);
    if (blocked_) return;
    const auto count = pointers_.size();
    if (count > 2) {
        if (pairTracked()) parts_.machine.send(ExtraFinger{colN_});
        blocked_ = true;
        resetLocal();
        return;
    }
    if (count != 2) return;
    if (parts_.machine.state().phase == ColumnGesturePhase::sliding &&
        (!parts_.railScrolling || !(*parts_.railScrolling) || !(*parts_.railScrolling)())) {
        parts_.machine.send(SlideEnded{});  // a slide whose end was never reported
    }
    const ColumnGestureState s = parts_.machine.send(PairDown{colN_});
    if (!s.tracks(colN_)) {
        blocked_ = true;
        return;
    }
    trackpad_ = false;
    const QPointF span = point(1) - point(0);
    startAngle_ = std::atan2(span.y(), span.x());
    initialDistance_ = lengthOf(span);
    initialCentre_ = (point(0) + point(1)) / 2;
    initialSpan_ = span;
    totalAngle_ = 0;
    parts_.turns.set(colN_, 0);
}

void ColumnTwoFingerLayer::move(int id, QPointF position) {
    auto it = find(id);
    if (it == pointers_.end()) return;
    it->second = position;
    if (blocked_ || !pairTracked() || pointers_.size() != 2) return;
    const QPointF span = point(1) - point(0);
    const double angle = std::atan2(span.y(), span.x());
    double delta = angle - *startAngle_;
    constexpr double twoPi = 2 * std::numbers::pi;
    delta -= twoPi * std::floor((delta + std::numbers::pi) / twoPi);
    startAngle_ = angle;
    const double rotation = totalAngle_ + delta;
    const double scale = lengthOf(span) / std::max(initialDistance_, 1.0);
    const QPointF centre = (point(0) + point(1)) / 2;
    track(centre, centre - initialCentre_, scale, rotation, lengthOf(span - initialSpan_));
}

void ColumnTwoFingerLayer::track(QPointF centre, QPointF translation, double scale, double rotation, double spanChange) {
    totalAngle_ = rotation;
    ColumnGestureState s = parts_.machine.state();
    if (!s.tracks(colN_)) {
        resetLocal();
        return;
    }
    if (s.phase == ColumnGesturePhase::pairPending) {
        if (std::abs(rotation) >= kTurnSlop) {
            s = parts_.machine.send(TurnSlopPassed{colN_});
        } else if (std::abs(std::log(scale)) >= kTextPinchSlop) {
            baseScale_ = parts_.settings.state().uiSizeScaler;
            s = parts_.machine.send(PinchSlopPassed{colN_});
        } else if (parts_.railScrolling && lengthOf(translation) >= kPairTranslationSlop &&
                   lengthOf(translation) > spanChange) {
            parts_.machine.send(PairTranslated{colN_});
            resetLocal();
            return;
        } else {
            return;
        }
    }
    if (s.owner != colN_) return;
    if (s.phase == ColumnGesturePhase::turning) {
        parts_.turns.set(colN_, totalAngle_);
    } else if (s.phase == ColumnGesturePhase::pinching) {
        if (parts_.pinch) parts_.pinch->focusAt(centre);
        parts_.settings.setUiSizeScaler(std::clamp(baseScale_ * scale, kMinUiSizeScaler, kMaxUiSizeScaler));
    }
}

void ColumnTwoFingerLayer::up(int id, bool cancelled) {
    auto it = find(id);
    if (it == pointers_.end()) return;
    pointers_.erase(it);
    if (!blocked_ && pairTracked()) {
        if (cancelled) cancel();
        else commit();
        blocked_ = true;
    }
    if (pointers_.empty()) {
        blocked_ = false;
        parts_.machine.send(AllUp{colN_});
    }
}

void ColumnTwoFingerLayer::commit() {
    const ColumnGestureState s = parts_.machine.state();
    if (s.tracks(colN_)) {
        if (s.phase == ColumnGesturePhase::turning && std::cos(totalAngle_) < 0) {
            parts_.settings.setColumnRotate(colN_, !parts_.settings.state().getColumnSetting(colN_).rotate);
        }
        parts_.machine.send(PairBroken{colN_});
    }
    resetLocal();
}

void ColumnTwoFingerLayer::cancel() {
    if (parts_.machine.state().tracks(colN_)) parts_.machine.send(PairBroken{colN_});
    resetLocal();
}

void ColumnTwoFingerLayer::resetLocal() {
    parts_.turns.clear(colN_);
    totalAngle_ = 0;
    startAngle_.reset();
}

void ColumnTwoFingerLayer::trackpadStart() {
    if (pairTracked()) return;
    resetLocal();
    trackpad_ = true;
    parts_.machine.send(PairDown{colN_});
}

void ColumnTwoFingerLayer::trackpadUpdate(QPointF position, QPointF pan, double scale, double rotation) {
    if (pairTracked() || !trackpad_) return;
    track(position + pan, pan, scale, rotation, 0);
}

void ColumnTwoFingerLayer::trackpadEnd() {
    if (pairTracked() || !trackpad_) return;
    trackpad_ = false;
    commit();
    parts_.machine.send(AllUp{colN_});
}

const Provider<PinchFocusHook> pinchFocusProvider{"pinchFocus", [](Container&) {
    return std::make_unique<PinchFocusHook>();
}};

const Provider<GestureNeighbours> gestureNeighboursProvider{"gestureNeighbours", [](Container&) {
    return std::make_unique<GestureNeighbours>();
}};

Subscription releasePinchWhenItEnds(ColumnGestureNotifier& machine, PinchFocusHook& hook) {
    return machine.listen([&hook](const ColumnGestureState& before, const ColumnGestureState& after) {
        if (before.phase == ColumnGesturePhase::pinching && after.phase != ColumnGesturePhase::pinching) hook.release();
    });
}

}  // namespace lintra
