/*
 * Creates the seams with their default entries, so deviceLabel gives none until replaced.
 */
#include "app/infrastructure/gateway/config/gateway_seams.h"

namespace lintra {

const Provider<GatewaySeams> gatewaySeamsProvider{"gatewaySeams", [](Container&) {
    return std::make_unique<GatewaySeams>();
}};

}  // namespace lintra
