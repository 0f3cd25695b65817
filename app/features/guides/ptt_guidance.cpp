/*
 * Holds the push-to-talk lesson's stage for the current room and computes the hint's pulse. A
 * change of the active session id returns any stage to visible.
 */
#include "app/features/guides/ptt_guidance.h"

#include "app/features/gateway_wiring/socket_holder/ws_connection_holder.h"

namespace lintra {

PttGuidanceController::PttGuidanceController(Container& c) : StateHolder<PttGuidance>(PttGuidance::visible) {
    room_ = c.read(activeSessionIdProvider).listen([this](const auto&, const auto&) { setState(PttGuidance::visible); });
}

void PttGuidanceController::buttonPressed() {
    // Only the first stage moves on, so a press after learned does not bring the hint back.
    if (state() == PttGuidance::visible) setState(PttGuidance::hint);
}

PttGuidance PttGuidanceController::areaHeld() {
    setState(PttGuidance::learned);
    return state();
}

const Provider<PttGuidanceController> pttGuidanceProvider{
    "pttGuidance", [](Container& c) { return std::make_unique<PttGuidanceController>(c); }};

}  // namespace lintra

#include <cmath>
#include <numbers>

namespace lintra {

double pttAreaHintPulse(double t, bool animationsOff) {
    if (animationsOff) return 0.5;
    if (t <= 0 || t >= 1) return 0;
    // At t = 1/6 the cosine is -1 and the pulse 1; at 1/3 it is back at 0.
    return (1 - std::cos(6 * std::numbers::pi * t)) / 2;
}

}  // namespace lintra
