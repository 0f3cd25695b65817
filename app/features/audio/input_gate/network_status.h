#pragma once
// The network status as the shell's indicators report it. The shell drives this holder; until it
// does, the network counts as online.

#include "platform/state/container.h"
#include "platform/state/state_holder.h"

namespace lintra {

enum class NetStatus { online, offline, probing, captivePortal, serverDown };

class NetworkStatusHolder : public StateHolder<NetStatus> {
public:
    NetworkStatusHolder() : StateHolder<NetStatus>(NetStatus::online) {}
};

extern const Provider<NetworkStatusHolder> networkStatusProvider;

}  // namespace lintra
