/*
 * Looks up values in the in-memory record and supplies an empty one by default.
 */
#include "app/infrastructure/gateway/config/provisioning_store.h"

namespace lintra {

std::optional<QVariant> MapProvisioningStore::get(const QString& key) const {
    auto it = record_.constFind(key);
    // Only a missing key gives none; a key stored with a null value returns that null QVariant.
    if (it == record_.constEnd()) return std::nullopt;
    return *it;
}

const Provider<ProvisioningStore> provisioningProvider{"provisioning", [](Container&) {
    return std::make_unique<MapProvisioningStore>();
}};

}  // namespace lintra
