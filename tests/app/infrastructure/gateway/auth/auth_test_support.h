/*
 * Sets up what a sign-in test needs: a running fake gateway that knows one pass, in-memory secret
 * storage, a scheduler and a settable device describer. The rig's constructor starts the gateway
 * and registers the pass, and make() then builds managers whose credentials and log lines collect
 * in the rig's vectors. Tasks are driven through the rig's scheduler, by run() when a result is
 * wanted and by failureOf() when an exception is.
 */
#pragma once

// A sign-in manager wired to a fake gateway in virtual time, for the tests of sign-in and of its
// users.

#include "app/domain/clock/mono_clock.h"
#include "app/infrastructure/gateway/auth/auth_manager.h"
#include "app/infrastructure/logging/app_log.h"
#include "platform/keychain/memory_keychain.h"
#include "platform/state/container.h"
#include "tests/support/fake_gateway/event_pump.h"
#include "tests/support/fake_gateway/fake_gateway.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lintra::test {

// Always the same device: its description as the describer gives it.
class FixedDescriber final : public DeviceDescriber {
public:
    DeviceDescription value{QStringLiteral("Front desk"), QStringLiteral("Lenovo ThinkPad X1")};
    // Read when describe() starts, so a test must set it before the call that is meant to stall.
    bool hang = false;
    QCoro::Task<DeviceDescription> describe() override {
        if (hang) {
            // Never finishes: the caller's limit must end the wait.
            struct Never {
                bool await_ready() const noexcept { return false; }
                // Drops the coroutine handle, so nothing can resume the task once it suspends
                // here.
                void await_suspend(std::coroutine_handle<>) const noexcept {}
                void await_resume() const noexcept {}
            };
            Never never;
            co_await never;
        }
        DeviceDescription copy = value;  // co_return would move from the member
        co_return copy;
    }
};

struct SignInRig {
    SignInRig() {
        ensureQtApp();
        EXPECT_TRUE(gateway.start());
        // Microseconds become milliseconds: 1,500,000 is reported as 1500. Sharing the scheduler's
        // clock keeps gateway times in step with the client's.
        gateway.setClock([this] { return sched.wallUs() / 1000; });
        FakePass pass{QStringLiteral("pass-1"), QStringLiteral("secret-1"), QStringLiteral("Front desk pass")};
        // The list mixes two strings with the number 7, so code reading this claim meets an
        // element of another type.
        pass.claims = {{"persona_ids", {"p1", "p2", 7}}, {"m_mode_knowledge", true}, {"speech_log", "allowed"}};
        gateway.addPass(pass);
        runTask(appLog(c).init(QStringLiteral("gateway-test"), LogLevel::trace, {}, logDir.path()), &sched);
        logListener = appLog(c).subscribe([this](const LogRecord& r) { records.push_back(r); });
    }

    VexaBackendConfig config() const {
        VexaBackendConfig cfg;
        cfg.baseUrl = gateway.baseUrl() + QStringLiteral("/");
        // The id and secret must equal those of the pass added in the constructor; a test of
        // refused sign-in can alter the returned copy and hand it to make().
        cfg.passId = QStringLiteral("pass-1");
        cfg.redeemSecret = QStringLiteral("secret-1");
        return cfg;
    }

    std::shared_ptr<AuthManager> make(VexaBackendConfig cfg, std::shared_ptr<AuthStore> s = nullptr) {
        AuthManager::Parts parts;
        parts.config = std::move(cfg);
        // Managers made without their own store share the rig's, so a second one can start from
        // what the first saved.
        parts.store = s ? s : store;
        parts.vault = std::make_shared<KeychainDeviceKeyVault>(secrets, std::make_shared<NoopDeviceKeyBackup>(),
                                                               FileDeviceIdentity(dir.filePath("device_identity.json")));
        parts.describer = describer;
        // Captures the rig by pointer, so the rig must outlive any manager that may still publish.
        parts.onCredentials = [this](const Credentials& cr) { published.push_back(cr); };
        parts.health = health;
        return std::make_shared<AuthManager>(c, std::move(parts));
    }
    std::shared_ptr<AuthManager> make() { return make(config()); }

    template <typename T>
    auto run(QCoro::Task<T> t) {
        return runTask(std::move(t), &sched);
    }

    // The log records of one logger at one level.
    std::vector<QString> messages(const QString& logger, LogLevel level) const {
        std::vector<QString> out;
        for (const auto& r : records) {
            // The level must match exactly; asking for warnings does not bring in errors.
            if (r.loggerName == logger && r.level == level) out.push_back(r.message);
        }
        return out;
    }

    FakeScheduler sched;
    // Built from sched, so it must stay declared after it; members are destroyed in reverse order,
    // which ends the container first.
    Container c{sched};
    FakeGateway gateway;
    QTemporaryDir dir;
    QTemporaryDir logDir;
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::shared_ptr<SecretStore> secrets = std::make_shared<KeychainSecretStore>(keychain);
    std::shared_ptr<AuthStore> store = std::make_shared<KeychainAuthStore>(secrets);
    std::shared_ptr<FixedDescriber> describer = std::make_shared<FixedDescriber>();
    std::vector<Credentials> published;
    std::shared_ptr<SignInHealthSeam> health = std::make_shared<SignInHealthSeam>();
    std::vector<LogRecord> records;
    int logListener = 0;
};

// Catches the failure of a task of type E; fails the test when it succeeds or fails otherwise.
template <typename E, typename T>
std::optional<E> failureOf(QCoro::Task<T> task, FakeScheduler& sched) {
    auto started = startTask(std::move(task));
    pumpUntil([&] { return started.finished(); }, &sched);
    try {
        // Rethrows the task's exception. E is caught before std::exception, so an E derived from
        // it is returned rather than reported. Other outcomes give a non-fatal failure and an
        // empty optional, so callers must check before dereferencing.
        started.get();
        ADD_FAILURE() << "the task succeeded";
    } catch (const E& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected failure: " << e.what();
    }
    return std::nullopt;
}

}  // namespace lintra::test
