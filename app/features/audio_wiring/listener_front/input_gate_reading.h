#pragma once
// The input gate and the mute-all hold as the audio session controller reads them, at the moment
// it asks.

#include "app/features/audio/input_gate/audio_input_gate.h"
#include "platform/state/container.h"

namespace lintra {

AudioInputGateSnapshot inputGateNow(Container& c);
bool muteAllHeldNow(Container& c);

}  // namespace lintra
