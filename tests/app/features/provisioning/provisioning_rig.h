/*
 * Builds a container whose secret store and provisioning holder are replaced before anything reads
 * them, and runs tasks on its scheduler. A test usually seeds the record with storeEnv, runs
 * initialize, then looks at the state or picks log records by logger name.
 */
#pragma once

// An engine with the provisioning holder on an in-memory keychain, a temporary data folder and a
// log whose records the test reads.

#include "app/features/provisioning/status/provisioning_status.h"
#include "app/infrastructure/gateway/auth/auth_manager.h"
#include "app/infrastructure/logging/app_log.h"
#include "platform/keychain/memory_keychain.h"
#include "platform/state/container.h"
#include "tests/support/fake_gateway/event_pump.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lintra::test {

struct ProvisioningRig {
    ProvisioningRig() {
        ensureQtApp();
        c.overrideWith(gatewaySecretStoreProvider, [this](Container&) {
            // Shares the keychain with the test, so failures set on it and items written to it
            // reach the code being tested.
            return std::make_unique<KeychainSecretStore>(keychain);
        });
        c.overrideWith(provisioningStatusProvider, [this](Container& e) {
            return std::make_unique<Provisioning>(e, e.share(gatewaySecretStoreProvider),
                                                  FileDeviceIdentity(dir.filePath("device_identity.json")));
        });
        runTask(appLog(c).init(QStringLiteral("provisioning-test"), LogLevel::trace, {}, logDir.path()), &sched);
        // Subscribed once the log is set up, so the records begin after init.
        logListener = appLog(c).subscribe([this](const LogRecord& r) { records.push_back(r); });
    }

    Provisioning& prov() { return provisioning(c); }

    void storeEnv(const QString& text) {
        runTask(keychain->write(QStringLiteral("env"), text, KeychainOptions{}), &sched);
    }
    std::optional<QString> storedEnv() {
        // The same item storeEnv writes with default options; nothing stored gives nullopt, which
        // differs from an empty text.
        auto it = keychain->items().find({QStringLiteral("lintra"), QStringLiteral("env")});
        if (it == keychain->items().end()) return std::nullopt;
        return it->second;
    }

    template <typename T>
    auto run(QCoro::Task<T> t) {
        return runTask(std::move(t), &sched);
    }

    std::vector<LogRecord> from(const QString& logger) const {
        std::vector<LogRecord> out;
        for (const auto& r : records)
            if (r.loggerName == logger) out.push_back(r);
        return out;
    }

    // Comes before the container, which runs on it and must be destroyed first.
    FakeScheduler sched;
    Container c{sched};
    QTemporaryDir dir;
    QTemporaryDir logDir;
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::vector<LogRecord> records;
    int logListener = 0;
};

}  // namespace lintra::test
