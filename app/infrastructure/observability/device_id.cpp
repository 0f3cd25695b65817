#include "app/infrastructure/observability/device_id.h"

#include <QUuid>

namespace lintra {

const Provider<DeviceId> deviceIdProvider{"deviceId", [](Container& c) {
    Scheduler* scheduler = &c.scheduler();
    return std::make_unique<DeviceId>([scheduler]() -> std::shared_ptr<SecretStore> {
        return std::make_shared<KeychainSecretStore>(makeKeychain(keychainBackendFromEnvironment(), *scheduler));
    });
}};

QCoro::Task<QString> DeviceId::getOrCreate() {
    // Every co_return hands out a copy: co_return moves from an lvalue, which would empty the cache.
    if (cached_) co_return QString(*cached_);
    const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces);
    try {
        std::shared_ptr<SecretStore> store = storeFactory_();
        std::optional<QString> stored = co_await store->read(QString::fromLatin1(kKey));
        if (cached_) co_return QString(*cached_);  // another caller finished first
        if (stored && !stored->isEmpty()) {
            cached_ = *stored;
            co_return QString(*cached_);
        }
        // Cached before the write, so a second caller meanwhile gets this same id.
        cached_ = fresh;
        co_await store->write(QString::fromLatin1(kKey), fresh);
    } catch (...) {
        // Best effort: this process uses an id that is not stored.
    }
    if (!cached_) cached_ = fresh;
    co_return QString(*cached_);
}

}  // namespace lintra
