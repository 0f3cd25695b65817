#pragma once

#include "native/host/handler/dispatch_queue.h"
#include "native/host/handler/host_console.h"
#include "platform/toolkit/channels.h"

#include <memory>

namespace lintra {

// Sends consoleLine(text) to App's side of `messenger` on kNativeLogChannel, where it becomes a
// DEBUG record of the window's log; from any thread, in order. Lines written before App takes
// them are kept (a bounded number) and sent once App says on that channel that it does. One per
// messenger: it answers the host's side of the channel.
HostConsole appLogConsole(ChannelEndpoint messenger, std::shared_ptr<MainQueue> mainQueue);

}  // namespace lintra
