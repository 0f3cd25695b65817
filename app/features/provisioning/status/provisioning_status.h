#pragma once
// What the settings and audio layers need to know of provisioning: whether the stored
// provisioning record has been read and found complete, and whether the welcome screen has been
// acknowledged in this run.

#include "platform/state/container.h"
#include "platform/state/state_holder.h"

namespace lintra {

enum class ProvisioningStatus { initial, loading, notReady, ready };

class ProvisioningStatusHolder : public StateHolder<ProvisioningStatus> {
public:
    ProvisioningStatusHolder() : StateHolder<ProvisioningStatus>(ProvisioningStatus::initial) {}
    void set(ProvisioningStatus s) { setState(s); }
};
extern const Provider<ProvisioningStatusHolder> provisioningStatusProvider;

// False at every start; the onboarding's call to action sets it. Never persisted.
class WelcomeAckState : public StateHolder<bool> {
public:
    WelcomeAckState() : StateHolder<bool>(false) {}
    void acknowledge() { setState(true); }
};
extern const Provider<WelcomeAckState> welcomeAckProvider;

}  // namespace lintra
