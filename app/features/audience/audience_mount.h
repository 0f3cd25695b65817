#pragma once

#include "app/infrastructure/runtime/app_runtime_role.h"
#include "platform/state/container.h"

namespace lintra {

// A window's end of the audience link: in the main window the display controller (which also
// subscribes to the bridge's events, so a window left open last time is opened again), in the
// audience window its parameter intake, which reports ready.
void mountAudience(Container& c, AppRuntimeRole role);

}  // namespace lintra
