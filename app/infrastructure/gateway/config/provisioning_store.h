#pragma once

#include "platform/state/container.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace lintra {

// The stored provisioning record as the gateway client reads it: one value per top-level key.
// Provisioning owns the record and replaces the default of this provider with its own store.
class ProvisioningStore {
public:
    virtual ~ProvisioningStore() = default;
    // The value under a top-level key of the loaded record; none when absent.
    virtual std::optional<QVariant> get(const QString& key) const = 0;
};

// A record held in memory: the default (empty) until provisioning loads one, and for tests.
class MapProvisioningStore final : public ProvisioningStore {
public:
    explicit MapProvisioningStore(QVariantMap record = {}) : record_(std::move(record)) {}
    std::optional<QVariant> get(const QString& key) const override;
    void set(const QString& key, QVariant value) { record_.insert(key, std::move(value)); }
    void remove(const QString& key) { record_.remove(key); }
    void replace(QVariantMap record) { record_ = std::move(record); }

private:
    QVariantMap record_;
};

extern const Provider<ProvisioningStore> provisioningProvider;

}  // namespace lintra
