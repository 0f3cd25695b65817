#pragma once
// The main window's start-up step for the media engine: its errors reach the window's engine
// error reporter, and the engine's exported functions are bound once on the UI thread.

#include "app/infrastructure/observability/vexa_error.h"
#include "media_engine/errors/vexa_errors.h"
#include "platform/state/container.h"

namespace lintra {

VexaError toAppVexaError(const media::VexaError& error);

// Installs the media engine's error sink for this window (removed again with its scope) and binds
// the exported engine functions; a missing engine is logged and the start goes on.
// (The main window's native lines are taken here too.)
void wireMediaEngineAtBoot(Container& c);

// The window's host lines (and with `mediaConsole` the media engine's own, one per process) become
// DEBUG records of its log until its scope ends.
void takeNativeLinesAtBoot(Container& c, bool mediaConsole);

}  // namespace lintra
