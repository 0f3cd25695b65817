#pragma once

#include "platform/state/container.h"

namespace lintra {

// The main window's room history from the start, and the lifecycle's history flush going to the
// live room (the session holder itself is made on first use).
void wireSessionHistory(Container& c);

// The main window's microphone lease and kept takes: before the listener front or speech output
// is made.
void wireAudioNeighbours(Container& c);
// The holders that speech output and the microphone projections follow (the assistant's floor,
// push-to-talk, the engagement's hold, the columns in active speech); once the settings are loaded.
void linkAudioNeighbours(Container& c);

// The assistant's location hooks go to the device location reader and the consent flow of the
// main window; the reader is made now, so that it follows consent and lifecycle from the start.
void wireAssistantLocation(Container& c);

// The shell's menu actions go to the live session and the location consent flow, and the shell
// shows whether the live room is a teach session.
void wireShellPort(Container& c);

}  // namespace lintra
