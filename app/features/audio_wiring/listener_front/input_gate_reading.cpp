/*
 * Reads both holders afresh at each call, so a caller that needs one consistent value keeps the
 * result.
 */
#include "app/features/audio_wiring/listener_front/input_gate_reading.h"

#include "app/features/audio/engagement/mic_engagement.h"

namespace lintra {

AudioInputGateSnapshot inputGateNow(Container& c) { return c.read(audioInputGateProvider).state(); }

bool muteAllHeldNow(Container& c) { return c.read(muteAllHoldProvider).state(); }

}  // namespace lintra
