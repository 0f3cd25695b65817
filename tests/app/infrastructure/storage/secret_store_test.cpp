/*
 * Exercises a secret store backed by an in-memory keychain, and the check that tells a locked
 * store from other failures. Two helpers run a coroutine to its end on the spot and hand back its
 * error or its value, so the tests read as plain calls. The test and the store share one keychain
 * object, which lets a test look at the stored items and switch failures on while the store is in
 * use.
 */
#include "app/infrastructure/storage/secret_store.h"
#include "platform/keychain/memory_keychain.h"
#include "platform/toolkit/channels.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

using lintra::CodecValue;
using lintra::KeychainSecretStore;
using lintra::MemoryKeychain;
using lintra::PlatformException;
using lintra::isSecureStoreLocked;

namespace {

template <typename T>
std::exception_ptr failureOf(QCoro::Task<T> task) {
    std::exception_ptr error;
    bool done = false;
    // The lambda captures nothing: the task is moved into a parameter, so it lives in the
    // coroutine's own frame. The two references point at locals of this function, so the work has
    // to finish before the return, which the check on done confirms.
    [](QCoro::Task<T> t, std::exception_ptr& e, bool& d) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            e = std::current_exception();
        }
        d = true;
    }(std::move(task), error, done);
    EXPECT_TRUE(done);
    return error;
}

std::optional<QString> readNow(KeychainSecretStore& store, const QString& key) {
    std::optional<QString> out;
    [](KeychainSecretStore& s, QString k, std::optional<QString>& o) -> QCoro::Task<> {
        o = co_await s.read(k);
    }(store, key, out);
    return out;
}

}  // namespace

TEST(KeychainSecretStore, KeepsValuesUnderTheDefaultServiceAndPassesFailuresOn) {
    auto keychain = std::make_shared<MemoryKeychain>();
    KeychainSecretStore store(keychain);

    EXPECT_EQ(failureOf(store.write("vexa_auth.pass_id", "P-1")), nullptr);
    EXPECT_EQ(readNow(store, "vexa_auth.pass_id"), QString("P-1"));
    // Items are found by service and key together, so this pins the service used when the store is
    // given none.
    EXPECT_EQ(keychain->items().count({lintra::kDefaultKeychainService, "vexa_auth.pass_id"}), 1u);
    EXPECT_EQ(readNow(store, "device_id"), std::nullopt);
    EXPECT_EQ(failureOf(store.remove("vexa_auth.pass_id")), nullptr);
    EXPECT_EQ(readNow(store, "vexa_auth.pass_id"), std::nullopt);

    const auto options = KeychainSecretStore::options();
    EXPECT_TRUE(options.onlyWhileUnlocked);
    EXPECT_TRUE(options.thisDeviceOnly);
    EXPECT_FALSE(options.synchronizable);

    keychain->setFailure(MemoryKeychain::Failure::Locked);
    const auto locked = failureOf(store.read("env"));
    EXPECT_TRUE(isSecureStoreLocked(locked));
    keychain->setFailure(MemoryKeychain::Failure::Generic);
    const auto broken = failureOf(store.write("env", "{}"));
    ASSERT_NE(broken, nullptr);
    EXPECT_FALSE(isSecureStoreLocked(broken));
    // The one stored item was removed earlier, so an empty keychain shows that the failed write
    // left nothing behind.
    EXPECT_TRUE(keychain->items().empty());
}

TEST(IsSecureStoreLocked, RecognisesOnlyTheLockedForms) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool locked;
    };
    auto platform = [](std::string code, std::string message = {}, CodecValue details = {}) {
        return std::make_exception_ptr(PlatformException(std::move(code), std::move(message), std::move(details)));
    };
    // The same number counts as locked in the code, in integer details of either width or at the
    // end of the message, but not as text in the details.
    const Case cases[] = {
        {"code KeyringLocked", platform("KeyringLocked"), true},
        {"details -25308", platform("Unexpected", "security error", -25308), true},
        {"64-bit details -25308", platform("Unexpected", "", std::int64_t{-25308}), true},
        {"code -25308", platform("-25308"), true},
        {"message ends in -25308", platform("Unexpected", "OSStatus error -25308"), true},
        {"code -25300", platform("-25300"), false},
        {"details -25300", platform("Unexpected", "", -25300), false},
        {"details as text", platform("Unexpected", "", "-25308"), false},
        {"other platform error", platform("KeychainError", "broken"), false},
        {"not a platform error", std::make_exception_ptr(std::runtime_error("KeyringLocked -25308")), false},
        {"not a std exception", std::make_exception_ptr(42), false},
        {"no error", std::exception_ptr(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isSecureStoreLocked(c.error), c.locked);
    }
}
