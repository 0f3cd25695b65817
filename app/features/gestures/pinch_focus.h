#pragma once
// What a pinch needs of the conversation's scroller so the text under the fingers stays there:
// the focal point on every pinch step (before the scale changes) and the end of the pinch. The
// scroll runtime of the conversation view registers itself here; without one a pinch only scales.

#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QPointF>

#include <functional>

namespace lintra {

class PinchFocusTarget {
public:
    virtual ~PinchFocusTarget() = default;
    // The fingers' focal point in global coordinates.
    virtual void focusAt(QPointF globalFocal) = 0;
    virtual void release() = 0;
};

class ColumnGestureNotifier;

// The window's one hook; the target stays owned by whoever set it and must unset itself first.
class PinchFocusHook {
public:
    void setTarget(PinchFocusTarget* target) { target_ = target; }
    void unsetTarget(PinchFocusTarget* target) {
        if (target_ == target) target_ = nullptr;
    }
    PinchFocusTarget* target() const { return target_; }
    void focusAt(QPointF globalFocal) {
        if (target_) target_->focusAt(globalFocal);
    }
    void release() {
        if (target_) target_->release();
    }

private:
    PinchFocusTarget* target_ = nullptr;
};
extern const Provider<PinchFocusHook> pinchFocusProvider;

// What the gestures ask of neighbours they do not link: holding speech output while three
// fingers are down (the main window's wiring points it at the speech controller).
struct GestureNeighbours {
    std::function<void(bool)> holdSpeech;
};
extern const Provider<GestureNeighbours> gestureNeighboursProvider;

// Ends the anchor whenever the gesture machine leaves the pinching phase.
Subscription releasePinchWhenItEnds(ColumnGestureNotifier& machine, PinchFocusHook& hook);

}  // namespace lintra
