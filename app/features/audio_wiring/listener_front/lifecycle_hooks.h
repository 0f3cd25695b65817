#pragma once
// The main window's listener and the app's lifecycle: what the controller reads of it (the thaw
// window left after a return, being in the background), whether the microphone may be activated
// now, and what a quit asks of the listener.

#include "app/features/audio/session_controller/audio_session_gateways.h"
#include "platform/state/container.h"

namespace lintra {

// Sets what the controller reads of the lifecycle, looked up at each ask.
void wireLifecycleReads(Container& c, AudioSessionDependencies& deps);

// In the background, or while speech plays where the host says speech bars the microphone.
bool activationBarredNow(Container& c);

// The quit finishes the listener's open takes and lets the audio of the landed ones go; a
// listener never built has no take to finish.
void wireListenerIntoLifecycle(Container& c);

}  // namespace lintra
