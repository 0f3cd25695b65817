#pragma once
// Speech output's part of what the microphone controls show; they stand below it, so it tells
// them: whether it holds the microphones, and whether a voice keeps every column's input closed.

#include "app/features/speech/speech_state.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

namespace lintra {

// Tells them the speech state now, then every change, until the subscription ends.
Subscription feedMicControls(Container& c, StateHolder<SpeechState>& speech);

}  // namespace lintra
