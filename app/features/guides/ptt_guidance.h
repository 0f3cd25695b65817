#pragma once
// Teaches, inside a room, that the whole column is the push-to-talk area: a press of the button
// makes the columns show the area hint, a hold on a column counts as learned and lets the idle
// button give way. Every new room starts the lesson again; nothing is stored.

#include "platform/state/container.h"
#include "platform/state/state_holder.h"

namespace lintra {

enum class PttGuidance { visible, hint, learned };

class PttGuidanceController : public StateHolder<PttGuidance> {
public:
    explicit PttGuidanceController(Container& c);
    // The button was pressed: the columns begin to show the hint, once.
    void buttonPressed();
    // A column was held: learned, from any stage.
    PttGuidance areaHeld();

private:
    Subscription room_;
};
extern const Provider<PttGuidanceController> pttGuidanceProvider;

}  // namespace lintra

namespace lintra {

// The area hint's pulse over one run of nine animation durations: three swells with t in 0..1,
// at rest (0) after the run, held at 0.5 when the system turns animations off.
double pttAreaHintPulse(double t, bool animationsOff);
inline double pttAreaHintFillOpacity(double b) { return 0.025 + 0.04 * b; }
inline double pttAreaHintBorderOpacity(double b) { return 0.35 + 0.4 * b; }
inline int pttAreaHintRunMs(int animationDurationMs) { return 9 * animationDurationMs; }

}  // namespace lintra
