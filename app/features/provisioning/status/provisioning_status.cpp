#include "app/features/provisioning/status/provisioning_status.h"

namespace lintra {

const Provider<ProvisioningStatusHolder> provisioningStatusProvider{
    "provisioningStatus", [](Container&) { return std::make_unique<ProvisioningStatusHolder>(); }};

const Provider<WelcomeAckState> welcomeAckProvider{"welcomeAck",
                                                   [](Container&) { return std::make_unique<WelcomeAckState>(); }};

}  // namespace lintra
