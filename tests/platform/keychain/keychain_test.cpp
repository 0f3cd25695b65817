/*
 * Exercises the in-memory and system keychains, the environment variable that chooses between
 * them, and the functions that sort errors into causes. Keychain operations are coroutines, so a
 * test passes each task to capture, which turns its ending into an Outcome. Where the answer comes
 * within the call, now wraps that and returns the text directly; where a scheduler turn or the Qt
 * event loop is needed, the test keeps the Outcome and reads it once done is set. Tests that
 * perform system keychain operations supply their own bus address, which keeps the desktop's
 * keyring out of them.
 */
#include "platform/keychain/keychain.h"
#include "platform/keychain/memory_keychain.h"
#include "platform/keychain/system_keychain.h"
#include "platform/toolkit/channels.h"
#include "tests/platform/keychain/event_loop.h"
#include "tests/platform/keychain/private_bus.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <string>

using lintra::KeychainBackend;
using lintra::KeychainOptions;
using lintra::MemoryKeychain;
using lintra::PlatformException;
using lintra::test::FakeScheduler;
namespace kd = lintra::keychain_detail;

namespace {

using lintra::test::pumpUntil;
using lintra::test::qtApp;

// The ending of one keychain task, flattened to text so that a single comparison covers value,
// absence and error. capture holds it by reference, so it must outlive the task.
struct Outcome {
    bool done = false;
    std::string result;  // "value <v>", "none", "ok" or "error <code>: <message>"
    // Stays none unless a PlatformException was caught; other exceptions leave their mark in
    // result only.
    lintra::KeychainTrouble trouble = lintra::KeychainTrouble::none;
};

// Awaits the task and records how it ended instead of letting an exception escape. Callers drop
// the returned task: a QCoro coroutine starts running at the call and carries on after its Task
// object is gone, so out is filled either before the call returns or on a later turn.
QCoro::Task<> capture(QCoro::Task<std::optional<QString>> task, Outcome& out) {
    try {
        auto v = co_await std::move(task);
        // Tests whether a value is present, not what it holds: a stored empty text gives "value "
        // and stays distinct from "none".
        out.result = v ? "value " + v->toStdString() : "none";
    } catch (const PlatformException& e) {
        out.result = "error " + e.code() + ": " + e.message();
        // std::current_exception() refers to this error only while the handler runs, so the cause
        // is worked out here and kept for the test.
        out.trouble = lintra::keychainTroubleOf(std::current_exception());
    } catch (const std::exception& e) {
        out.result = std::string("other ") + e.what();
    }
    // Set last, so a test that sees done also sees the final result and trouble.
    out.done = true;
}

// The overload for write and remove, which yield no value: finishing without an exception is
// recorded as "ok".
QCoro::Task<> capture(QCoro::Task<> task, Outcome& out) {
    try {
        co_await std::move(task);
        out.result = "ok";
    } catch (const PlatformException& e) {
        out.result = "error " + e.code() + ": " + e.message();
        out.trouble = lintra::keychainTroubleOf(std::current_exception());
    } catch (const std::exception& e) {
        out.result = std::string("other ") + e.what();
    }
    out.done = true;
}

// For tasks that finish without suspending. out is a local that the coroutine refers to, so it
// must not be written after this function returns. A task that is still waiting fails the
// expectation and gives an empty text.
template <typename T>
std::string now(QCoro::Task<T> task) {
    Outcome out;
    capture(std::move(task), out);
    EXPECT_TRUE(out.done);
    return out.result;
}

// Cuts the message off, so tests do not depend on its wording: "error KeyringLocked: some text"
// becomes "error KeyringLocked". Without a colon, find gives npos and the whole text is returned.
std::string code(const std::string& result) { return result.substr(0, result.find(':')); }

// Sets or unsets an environment variable for the length of a scope, then puts the earlier state
// back, also when a failed ASSERT leaves the test early. The name is kept as a pointer, so it must
// outlive the object; the tests pass literals.
class ScopedEnv {
public:
    // The members are initialised before the body runs, so the old value is saved before it is
    // overwritten. An empty optional unsets the variable, whereas an empty QByteArray sets it to
    // an empty value.
    ScopedEnv(const char* name, std::optional<QByteArray> value) : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
        if (value) qputenv(name, *value);
        else qunsetenv(name);
    }
    ~ScopedEnv() {
        if (had_) qputenv(name_, old_);
        else qunsetenv(name_);
    }

private:
    const char* name_;
    QByteArray old_;
    // qgetenv returns an empty array both for an unset variable and for an empty one; this flag
    // tells them apart when restoring.
    bool had_;
};


}  // namespace

TEST(MemoryKeychain, StoresPerServiceAndKey) {
    MemoryKeychain k;
    KeychainOptions other;
    other.service = "other";
    EXPECT_EQ(now(k.read("device_id", {})), "none");
    EXPECT_EQ(now(k.write("device_id", "abc", {})), "ok");
    EXPECT_EQ(now(k.write("device_id", "xyz", other)), "ok");
    EXPECT_EQ(now(k.read("device_id", {})), "value abc");
    EXPECT_EQ(now(k.read("device_id", other)), "value xyz");
    EXPECT_EQ(now(k.write("device_id", "abd", {})), "ok");
    EXPECT_EQ(now(k.read("device_id", {})), "value abd");
    EXPECT_EQ(now(k.remove("device_id", {})), "ok");
    EXPECT_EQ(now(k.remove("device_id", {})), "ok");  // already gone is fine
    EXPECT_EQ(now(k.read("device_id", {})), "none");
    // The item written under the other service survives the removal of the same key under the
    // default one.
    EXPECT_EQ(k.items().count({"other", "device_id"}), 1u);
    EXPECT_EQ(k.items().count({lintra::kDefaultKeychainService, "device_id"}), 0u);
}

TEST(MemoryKeychain, WithASchedulerAnswersOnALaterTurn) {
    FakeScheduler s;
    MemoryKeychain k(&s);
    Outcome write, read;
    // Both operations are issued before the scheduler runs. The read then finds "{}", the text
    // just written, which shows that the two are carried out in the order they were asked for.
    capture(k.write("env", "{}", {}), write);
    capture(k.read("env", {}), read);
    EXPECT_FALSE(write.done);
    EXPECT_FALSE(read.done);
    s.runPending();
    EXPECT_EQ(write.result, "ok");
    EXPECT_EQ(read.result, "value {}");
}

TEST(MemoryKeychain, InjectedFailuresReachTheCallerAndLoseNothing) {
    MemoryKeychain k;
    ASSERT_EQ(now(k.write("vexa_auth.refresh_jwt", "t1", {})), "ok");

    k.setFailure(MemoryKeychain::Failure::Locked);
    EXPECT_EQ(code(now(k.read("vexa_auth.refresh_jwt", {}))), "error KeyringLocked");
    EXPECT_EQ(code(now(k.write("vexa_auth.refresh_jwt", "t2", {}))), "error KeyringLocked");
    EXPECT_EQ(code(now(k.remove("vexa_auth.refresh_jwt", {}))), "error KeyringLocked");
    k.setFailure(MemoryKeychain::Failure::Generic);
    EXPECT_EQ(code(now(k.read("vexa_auth.refresh_jwt", {}))), "error KeychainError");
    k.setFailure(MemoryKeychain::Failure::None);
    EXPECT_EQ(now(k.read("vexa_auth.refresh_jwt", {})), "value t1");  // failed write and remove changed nothing

    // The count covers operations of either kind: the read and the write below use up the two
    // failures, and the third call succeeds. It still finds t1, so the refused t3 was not stored.
    k.failNext(MemoryKeychain::Failure::Locked, 2);
    EXPECT_EQ(code(now(k.read("vexa_auth.refresh_jwt", {}))), "error KeyringLocked");
    EXPECT_EQ(code(now(k.write("vexa_auth.refresh_jwt", "t3", {}))), "error KeyringLocked");
    EXPECT_EQ(now(k.read("vexa_auth.refresh_jwt", {})), "value t1");
}

TEST(Keychain, SynchronisedItemsAreRefusedByEveryBackend) {
    KeychainOptions synced;
    synced.synchronizable = true;
    MemoryKeychain memory;
    FakeScheduler s;
    // The bus address leads nowhere and the scheduler is never advanced, yet now expects an
    // immediate answer. KeychainError rather than KeyringLocked shows that the option itself is
    // refused, not that the service is missing.
    auto system = lintra::makeSystemKeychain(s, {1000, "unix:path=/nonexistent/lintra-test-bus"});
    EXPECT_EQ(code(now(memory.write("k", "v", synced))), "error KeychainError");
    EXPECT_EQ(code(now(system->write("k", "v", synced))), "error KeychainError");
    EXPECT_TRUE(memory.items().empty());
}

TEST(Keychain, BackendFollowsTheEnvironmentOnly) {
    struct Case {
        std::optional<QByteArray> value;
        std::optional<KeychainBackend> expected;  // none: refused
    };
    // Unset and empty both mean System. " Memory " shows that surrounding spaces and letter case
    // are ignored. An unknown name throws instead of falling back to a default, so a misspelt
    // setting is noticed.
    const Case cases[] = {
        {std::nullopt, KeychainBackend::System}, {QByteArray(""), KeychainBackend::System},
        {QByteArray("system"), KeychainBackend::System}, {QByteArray("memory"), KeychainBackend::Memory},
        {QByteArray(" Memory "), KeychainBackend::Memory}, {QByteArray("file"), std::nullopt},
        {QByteArray("plain"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value->toStdString() : "(unset)");
        ScopedEnv env("LINTRA_SECRET_STORE", c.value);
        if (c.expected) {
            EXPECT_EQ(lintra::keychainBackendFromEnvironment(), *c.expected);
        } else {
            EXPECT_THROW(lintra::keychainBackendFromEnvironment(), std::invalid_argument);
        }
    }
    FakeScheduler s;
    EXPECT_NE(dynamic_cast<MemoryKeychain*>(lintra::makeKeychain(KeychainBackend::Memory, s).get()), nullptr);
    // Checks only the type that was built; no operation is run on this keychain.
    EXPECT_EQ(dynamic_cast<MemoryKeychain*>(lintra::makeKeychain(KeychainBackend::System, s).get()), nullptr);
}

TEST(SystemKeychain, ClassifiesQtKeychainResults) {
    struct Case {
        QKeychain::Error error;
        const char* text;
        kd::Outcome expected;
    };
    // Most codes here decide the outcome alone, but OtherError is sorted by its text: no reachable
    // bus, no provider of the service or a locked collection count as Locked, while "Unknown
    // error" is Failed.
    const Case cases[] = {
        {QKeychain::NoError, "", kd::Outcome::Ok},
        {QKeychain::EntryNotFound, "Entry not found", kd::Outcome::NotFound},
        {QKeychain::AccessDenied, "Access to keychain denied", kd::Outcome::Locked},
        {QKeychain::AccessDeniedByUser, "", kd::Outcome::Locked},
        {QKeychain::NoBackendAvailable, "No keychain service available", kd::Outcome::Locked},
        {QKeychain::OtherError, "Cannot autolaunch D-Bus without X11 $DISPLAY", kd::Outcome::Locked},
        {QKeychain::OtherError, "Could not connect: No such file or directory", kd::Outcome::Locked},
        {QKeychain::OtherError, "The name org.freedesktop.secrets was not provided by any .service files",
         kd::Outcome::Locked},
        {QKeychain::OtherError, "Cannot create an item in a locked collection", kd::Outcome::Locked},
        {QKeychain::OtherError, "Unknown error", kd::Outcome::Failed},
        {QKeychain::CouldNotDeleteEntry, "Could not delete", kd::Outcome::Failed},
        {QKeychain::NotImplemented, "", kd::Outcome::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kd::classify(c.error, QString::fromLatin1(c.text)), c.expected);
    }
}

// What a failure says stands in the way, so that the user is told the cause.
TEST(Keychain, FailuresNameWhatStandsInTheWay) {
    using lintra::KeychainTrouble;
    const std::string noService = lintra::kKeychainNoServiceDetail;
    const std::string noCollection = lintra::kKeychainNoCollectionDetail;
    // The code alone does not settle the cause. The same locked code gives locked without a detail
    // and noService with the service detail. A null pointer, a foreign code and an ordinary
    // exception all give none.
    const struct {
        const char* name;
        std::exception_ptr error;
        KeychainTrouble expected;
    } cases[] = {
        {"no error", nullptr, KeychainTrouble::none},
        {"locked", std::make_exception_ptr(PlatformException(lintra::kKeyringLockedCode, "locked")), KeychainTrouble::locked},
        {"no service", std::make_exception_ptr(PlatformException(lintra::kKeyringLockedCode, "none", noService)),
         KeychainTrouble::noService},
        {"no collection",
         std::make_exception_ptr(PlatformException(lintra::kKeychainErrorCode, "no such", noCollection)),
         KeychainTrouble::noCollection},
        {"other", std::make_exception_ptr(PlatformException(lintra::kKeychainErrorCode, "broken")), KeychainTrouble::other},
        {"another platform's error", std::make_exception_ptr(PlatformException("CameraError", "x")), KeychainTrouble::none},
        {"not a platform error", std::make_exception_ptr(std::runtime_error("x")), KeychainTrouble::none},
    };
    for (const auto& c : cases) EXPECT_EQ(lintra::keychainTroubleOf(c.error), c.expected) << c.name;

    // The Secret Service's own words for a default alias that names no collection, and the keyring
    // daemon's for an alias that resolves to a collection it does not have.
    const struct {
        const char* text;
        bool missing;
    } texts[] = {
        {"No such secret collection at path: /org/freedesktop/secrets/aliases/default", true},
        {"Object does not exist at path \u201C/org/freedesktop/secrets/collection/login\u201D", true},
        {"Object does not exist at path \"/org/freedesktop/secrets/aliases/default\"", true},
        {"Object does not exist at path /org/freedesktop/secrets/collection/login", true},
        {"Object does not exist at path \u201C/org/freedesktop/secrets/collection/login/7\u201D", false},  // an item
        {"Object does not exist at path \u201C/org/freedesktop/secrets/session/s3\u201D", false},
        {"Cannot create an item in a locked collection", false},
        {"No such secret item at path: /x", false},
    };
    for (const auto& c : texts) EXPECT_EQ(kd::namesMissingCollection(QString::fromUtf8(c.text)), c.missing) << c.text;
}

// Without a keychain service every operation fails as locked, promptly, and nothing is written
// in clear text in its place.
TEST(SystemKeychain, AbsentServiceFailsAsLockedWithoutHangingOrFallingBack) {
    qtApp();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Home, configuration and data folders all point into the temporary directory, so a secret
    // written to a file under them would turn up in the search below. These guards are declared
    // after home and so restore the variables before the directory is deleted.
    ScopedEnv h("HOME", home.path().toUtf8());
    ScopedEnv cfg("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    ScopedEnv data("XDG_DATA_HOME", (home.path() + "/data").toUtf8());

    auto scheduler = lintra::makeQtScheduler();
    auto keychain = lintra::makeSystemKeychain(*scheduler, {5000, "unix:path=/nonexistent/lintra-test-bus"});
    Outcome write, read, remove;
    // All three operations are started before the event loop is pumped, so they are pending
    // together and one wait covers them.
    capture(keychain->write("vexa_auth.refresh_jwt", "secret-token", {}), write);
    capture(keychain->read("vexa_auth.refresh_jwt", {}), read);
    capture(keychain->remove("vexa_auth.refresh_jwt", {}), remove);
    ASSERT_TRUE(pumpUntil([&] { return write.done && read.done && remove.done; }));
    for (const auto* o : {&write, &read, &remove}) {
        EXPECT_EQ(code(o->result), "error KeyringLocked") << o->result;
        EXPECT_EQ(o->trouble, lintra::KeychainTrouble::noService) << o->result;
    }

    // Hidden files are included because a fallback store could well be a dotfile.
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    EXPECT_FALSE(files.hasNext()) << files.next().toStdString();
}

// A bus that runs but has no keychain daemon on it, nor one it could start: the common desktop
// without a keyring.
TEST(SystemKeychain, BusWithoutKeychainDaemonFailsAsLocked) {
    qtApp();
    // Declared before the scheduler and keychain, so it is destroyed after them and the bus
    // outlives its client.
    lintra::test::PrivateBus bus;
    QString why;
    const QString address = bus.start(why);
    if (address.isEmpty()) GTEST_SKIP() << why.toStdString();

    auto scheduler = lintra::makeQtScheduler();
    auto keychain = lintra::makeSystemKeychain(*scheduler, {5000, address});
    Outcome read;
    capture(keychain->read("device_id", {}), read);
    EXPECT_TRUE(pumpUntil([&] { return read.done; }));
    EXPECT_EQ(code(read.result), "error KeyringLocked") << read.result;
    // The same cause as with an unreachable bus: to the user, both mean that there is no keychain
    // service.
    EXPECT_EQ(read.trouble, lintra::KeychainTrouble::noService);
}
