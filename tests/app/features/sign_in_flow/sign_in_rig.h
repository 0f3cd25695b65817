/*
 * Builds the world a sign-in test runs in and lets it look at both ends of the flow. The
 * constructor replaces the secret store, provisioning and failure-reporter providers in the
 * container, so a flow made by flow() works against objects the test holds. The gateway, the
 * reporter and run() share one scheduler, so advancing it moves time for all of them. Outcomes are
 * then read back from the stored record, the logged warnings, the recorded reports and the scanner
 * counter.
 */
#pragma once

// An engine with the settings holder, the provisioning holder on an in-memory keychain, the fake
// gateway as the selected gateway and a recorder of failure reports, in virtual time.

#include "app/features/provisioning/pass_health/pass_health.h"
#include "app/features/sign_in_flow/sign_in_failure.h"
#include "app/features/sign_in_flow/sign_in_flow.h"
#include "app/features/provisioning/status/provisioning_status.h"
#include "app/infrastructure/gateway/auth/auth_manager.h"
#include "app/infrastructure/gateway/config/vexa_backend_config.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "platform/keychain/memory_keychain.h"
#include "tests/support/settings_state_support.h"
#include "tests/support/fake_gateway/event_pump.h"
#include "tests/support/fake_gateway/fake_gateway.h"

namespace lintra::test {

// Must stay the first base of SignInEngine: bases are constructed in declaration order, so the Qt
// application exists before SettingsEngine or any member is built.
struct QtFirst {
    QtFirst() { ensureQtApp(); }
};

struct SignInEngine : QtFirst, SettingsEngine {
    SignInEngine() {
        // EXPECT, because gtest's ASSERT macros return from the function and do not compile in a
        // constructor.
        EXPECT_TRUE(gateway.start());
        gateway.setClock([this] { return sched.wallUs() / 1000; });
        gateway.addPass(FakePass{QStringLiteral("pass-1"), QStringLiteral("secret-1"), QStringLiteral("Front desk pass")});
        gateway.addPass(FakePass{QStringLiteral("pass-2"), QStringLiteral("secret-2"), QString()});
        c.overrideWith(gatewaySecretStoreProvider, [this](Container&) {
            return std::make_unique<KeychainSecretStore>(keychain);
        });
        c.overrideWith(provisioningStatusProvider, [this](Container& e) {
            return std::make_unique<Provisioning>(e, e.share(gatewaySecretStoreProvider),
                                                  FileDeviceIdentity(support.filePath("device_identity.json")));
        });
        c.overrideWith(signInFailureReporterProvider, [this](Container&) {
            return std::make_unique<SignInFailureReporter>([] { return true; },
                                                           [this](ReportEvent e) { reports.push_back(std::move(e)); },
                                                           [this] { return sched.elapsedUs() / 1000; });
        });
        c.read(gatewayEnvironmentProvider).setState(gateway.baseUrl());
    }

    // Each call gives a new flow on the same container, so a second one meets the sign-in the
    // first left behind. confirmReset is read when the flow asks, so a test may change the answer
    // after building the flow.
    std::unique_ptr<SignInFlow> flow(bool deviceManage = false) {
        SignInSurface surface;
        surface.stopScanner = [this] { ++scannerStops; };
        surface.confirmDeviceReset = [this]() -> QCoro::Task<bool> { co_return confirmReset; };
        return std::make_unique<SignInFlow>(c, surface, deviceManage);
    }

    // Drives one task to its end. A test that must act in the middle of a task uses startTask and
    // pumpUntil instead.
    template <typename T>
    auto run(QCoro::Task<T> t) {
        return runTask(std::move(t), &sched);
    }

    // Reads the keychain's item map directly instead of going through the secret store, so it
    // shows what was really written. No entry gives nullopt; text that is not JSON makes parse
    // throw.
    std::optional<nlohmann::ordered_json> storedEnv() {
        auto it = keychain->items().find({QStringLiteral("lintra"), QStringLiteral("env")});
        if (it == keychain->items().end()) return std::nullopt;
        return nlohmann::ordered_json::parse(it->second.toStdString());
    }

    std::vector<QString> warnings(const QString& logger) const {
        std::vector<QString> out;
        for (const auto& r : records)
            if (r.loggerName == logger && r.level == LogLevel::warn) out.push_back(r.message);
        return out;
    }

    FakeGateway gateway;
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::vector<ReportEvent> reports;
    int scannerStops = 0;
    bool confirmReset = true;
};

// A missing tag yields a marker text, so a comparison fails readably; a tag that holds something
// other than a QString makes std::get throw.
inline QString tagOf(const ReportEvent& e, const QString& key) {
    for (const auto& [k, v] : e.tags)
        if (k == key) return std::get<QString>(v);
    return QStringLiteral("(absent)");
}

}  // namespace lintra::test
