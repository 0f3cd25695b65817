#pragma once

#include "app/infrastructure/storage/secret_store.h"
#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lintra {

// The install id: a version-4 UUID kept in the secure store under "device_id" and cached for the
// engine's life. It is the reporting user of error reports.
class DeviceId {
public:
    static constexpr const char* kKey = "device_id";

    // The store is made on first use; making it may fail like any use of it.
    using StoreFactory = std::function<std::shared_ptr<SecretStore>()>;
    explicit DeviceId(StoreFactory store) : storeFactory_(std::move(store)) {}

    // Never fails: an unreadable or unwritable store gives a fresh id that is not stored, and the
    // next start tries the store again.
    QCoro::Task<QString> getOrCreate();
    const std::optional<QString>& cached() const { return cached_; }

private:
    StoreFactory storeFactory_;
    std::optional<QString> cached_;
};

extern const Provider<DeviceId> deviceIdProvider;
inline DeviceId& deviceId(Container& c) { return c.read(deviceIdProvider); }

}  // namespace lintra
