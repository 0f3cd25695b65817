#pragma once

#include "platform/state/container.h"

namespace lintra {

// The main window's room history from the start, and the lifecycle's history flush going to the
// live room (the session holder itself is made on first use).
void wireSessionHistory(Container& c);

}  // namespace lintra
