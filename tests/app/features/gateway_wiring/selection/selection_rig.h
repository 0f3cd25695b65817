#pragma once
// An engine signed in to the fake gateway, whose HTTP routes and session socket share one address,
// with the real settings holder, in virtual time.

#include "app/features/settings/state/setting_provider.h"
#include "app/infrastructure/gateway/auth/auth_manager.h"
#include "app/infrastructure/gateway/config/provisioning_store.h"
#include "app/features/gateway_wiring/selection/ai_caller_provider.h"
#include "app/features/gateway_wiring/socket_holder/ws_connection_holder.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "platform/keychain/memory_keychain.h"
#include "tests/support/settings_state_support.h"
#include "tests/support/fake_gateway/event_pump.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/session_socket/fake_session_socket.h"

#include <iostream>
#include <optional>

namespace lintra::test {

class SelectionRig : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        ASSERT_TRUE(gateway.start());
        ASSERT_TRUE(socket.start());
        socket.forwardHttpTo(gateway.baseUrl());
        gateway.setClock([this] { return e.sched.wallUs() / 1000; });
        gateway.addPass(FakePass{QStringLiteral("pass-1"), QStringLiteral("secret-1"), QStringLiteral("Desk")});
        c.overrideWith(provisioningProvider, [](Container&) {
            auto s = std::make_unique<MapProvisioningStore>();
            s->set("vexa_backend", QVariantMap{{"pass_id", "pass-1"}, {"redeem_secret", "secret-1"}});
            return s;
        });
        c.overrideWith(gatewaySecretStoreProvider, [this](Container&) { return std::make_unique<KeychainSecretStore>(keychain); });
        e.startWith(withLiveColumns(2));
        c.read(gatewayEnvironmentProvider).select({QStringLiteral("test"), socket.baseUrl()});
    }
    void TearDown() override {
        if (HasFailure() && engine_) {
            for (const auto& r : e.records) std::cerr << r.loggerName.toStdString() << ": " << r.message.toStdString() << "\n";
        }
    }

    SettingProvider& settings() { return e.holder(); }
    void setRouting(const QString& routing) {
        Settings s = settings().state();
        s.aiRouting = routing;
        settings().applyExternalSettings(s);
    }
    void setSession(const QString& id) { c.read(activeSessionIdProvider).set(id); }
    // Lets the loopback sockets answer while virtual time moves in small steps.
    void advance(std::int64_t ms, std::int64_t stepMs = 100) {
        for (std::int64_t t = 0; t < ms; t += stepMs) {
            e.sched.advance(std::min(stepMs, ms - t));
            pumpUntil([] { return false; }, &e.sched, 5);
        }
    }
    bool pump(const std::function<bool()>& done) { return pumpUntil(done, &e.sched, 5000); }
    bool logged(const QString& text) const {
        for (const auto& r : e.records) if (r.message.contains(text)) return true;
        return false;
    }

    struct QtFirst {
        QtFirst() { ensureQtApp(); }
    } qtFirst_;  // the settings engine below waits on the event loop as it is made
    // Held so a test can end the engine before the fixture does (disposeEngine); `e` and `c`
    // are gone then.
    std::optional<SettingsEngine> engine_{std::in_place, AppRuntimeRole::primary, true};
    SettingsEngine& e = *engine_;
    Container& c = e.c;
    void disposeEngine() { engine_.reset(); }
    FakeGateway gateway;
    FakeSessionSocket socket;
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
};

}  // namespace lintra::test
