#pragma once

#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QEasingCurve>

namespace lintra {

// How lively a design theme moves, in this order; the position in the order picks the timing.
enum class MotionProfile { calm, standard, bouncy };

// f(t) = (s + 1)(t - 1)^3 + s(t - 1)^2 + 1: overshoots its end by an amount that grows with s.
double overshootCurve(double strength, double t);

// The curve of a column sliding into its new place.
struct SlideCurve {
    enum class Kind { easeOutCubic, overshoot };
    Kind kind = Kind::overshoot;
    double strength = 1.9;  // of an overshoot curve; 0 for ease-out cubic

    double valueAt(double t) const;
    // The same curve for Qt Quick animations (an overshoot curve is the "out back" curve).
    QEasingCurve toEasingCurve() const;
    bool operator==(const SlideCurve&) const = default;
};

// The shared animation timing: the interface's animation duration and the column slide curve.
struct MotionTiming {
    int animationDurationMs = 500;
    SlideCurve columnReorderSlideCurve{};
    bool operator==(const MotionTiming&) const = default;
};

// calm 620 ms ease-out cubic, standard 500 ms overshoot 1.9, bouncy (and any later profile)
// 440 ms overshoot 2.8.
MotionTiming motionTimingFor(MotionProfile profile);

// One engine's timing: 500 ms with overshoot 1.9 until the boot or the shell applies a profile.
// Read it at each use; it changes when the design theme does.
class MotionTimingHolder : public StateHolder<MotionTiming> {
public:
    MotionTimingHolder() : StateHolder<MotionTiming>(MotionTiming{}) {}
    void apply(MotionProfile profile) { setState(motionTimingFor(profile)); }
};

extern const Provider<MotionTimingHolder> motionTimingProvider;

inline int animationDuration(Container& engine) { return engine.read(motionTimingProvider).state().animationDurationMs; }
inline SlideCurve columnReorderSlideCurve(Container& engine) {
    return engine.read(motionTimingProvider).state().columnReorderSlideCurve;
}

}  // namespace lintra
