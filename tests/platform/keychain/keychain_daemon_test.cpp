// The system keychain against a real keyring daemon, on a bus and in folders of the test's own.
#include "app/features/provisioning/pass_health/pass_health.h"
#include "app/i18n/app_locale.h"
#include "app/i18n/strings_en.h"
#include "platform/keychain/keychain.h"
#include "platform/toolkit/channels.h"
#include "tests/platform/keychain/event_loop.h"
#include "tests/platform/keychain/private_bus.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

using lintra::KeychainTrouble;
using lintra::PlatformException;

namespace {

using lintra::test::pumpUntil;
using lintra::test::qtApp;

constexpr const char* kSecrets = "org.freedesktop.secrets";
constexpr const char* kSecretsPath = "/org/freedesktop/secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
constexpr const char* kKey = "vexa_auth.refresh_jwt";

// The process's session bus is a private one: the Secret Service library keeps the first session
// bus it meets for the whole process, so it is set before any keychain call and kept to the end.
struct SessionBus {
    lintra::test::PrivateBus bus;
    QString address;
    QString error;
};

SessionBus& sessionBus() {
    static SessionBus* held = [] {
        auto* s = new SessionBus;
        s->address = s->bus.start(s->error);
        // The daemons leave their launcher behind: they come to this process, which reaps them.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        if (!s->address.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", s->address.toUtf8());
        // No desktop is named, so the keychain takes the Secret Service as a desktop without one would.
        qunsetenv("XDG_CURRENT_DESKTOP");
        qunsetenv("DESKTOP_SESSION");
        qunsetenv("KDE_FULL_SESSION");
        return s;
    }();
    return *held;
}

// A connection of the test's own to the bus, to look at and steer the keyring as any client can.
QDBusConnection inspector() {
    static const QString name = QStringLiteral("keychain-daemon-test-inspector");
    return QDBusConnection::connectToBus(sessionBus().address, name);
}

QDBusMessage callBus(const QString& method, const QVariantList& args) {
    auto m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                            QStringLiteral("/org/freedesktop/DBus"),
                                            QStringLiteral("org.freedesktop.DBus"), method);
    m.setArguments(args);
    return inspector().call(m, QDBus::Block, 5000);
}

bool keyringOnBus() {
    const auto reply = callBus(QStringLiteral("NameHasOwner"), {QString::fromLatin1(kSecrets)});
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

QDBusMessage callKeyring(const QString& path, const QString& interface, const QString& method,
                         const QVariantList& args) {
    auto m = QDBusMessage::createMethodCall(QString::fromLatin1(kSecrets), path, interface, method);
    m.setArguments(args);
    return inspector().call(m, QDBus::Block, 5000);
}

// The collection the keyring's `default` alias names; "/" where it names none.
QString defaultCollection() {
    const auto reply = callKeyring(QString::fromLatin1(kSecretsPath), QString::fromLatin1(kServiceInterface),
                                   QStringLiteral("ReadAlias"), {QStringLiteral("default")});
    return reply.arguments().value(0).value<QDBusObjectPath>().path();
}

int itemCount(const QString& collection) {
    const auto reply = callKeyring(collection, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                   {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Items")});
    const QVariant items = reply.arguments().value(0).value<QDBusVariant>().variant();
    QList<QDBusObjectPath> paths;
    items.value<QDBusArgument>() >> paths;
    return static_cast<int>(paths.size());
}

// One keyring daemon with a home of its own, started as the README starts it:
// `gnome-keyring-daemon --unlock --components=secrets`, fed the keyring's password on stdin.
class KeyringDaemon {
public:
    KeyringDaemon() = default;
    KeyringDaemon(const KeyringDaemon&) = delete;
    KeyringDaemon& operator=(const KeyringDaemon&) = delete;
    ~KeyringDaemon() { kill(); }

    // Empty when the daemon answers on the bus; else why not. No password: stdin is at its end at once.
    QString start(std::optional<QByteArray> password) {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (program.isEmpty()) {
            return QStringLiteral("gnome-keyring-daemon is not installed: scripts/setup.sh --test installs the "
                                  "gnome-keyring package");
        }
        if (!home_.isValid()) return QStringLiteral("no temporary folder for the keyring's home");
        const QString run = home_.filePath(QStringLiteral("run"));
        QDir().mkpath(run);
        QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Only what the daemon needs, so it joins no keyring of the machine's or the user's.
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("HOME"), home_.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home_.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus().address);
        QProcess launcher;
        launcher.setProcessEnvironment(env);
        launcher.start(program, {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!launcher.waitForStarted(5000)) return QStringLiteral("gnome-keyring-daemon did not start");
        if (password) launcher.write(*password);
        launcher.closeWriteChannel();
        if (!launcher.waitForFinished(10'000)) {
            launcher.kill();
            launcher.waitForFinished(5000);
            return QStringLiteral("gnome-keyring-daemon --unlock did not return");
        }
        if (!pumpUntil(keyringOnBus, 10'000)) {
            return QStringLiteral("the keyring did not come on the bus: ") +
                   QString::fromLocal8Bit(launcher.readAllStandardError());
        }
        const auto reply = callBus(QStringLiteral("GetConnectionUnixProcessID"), {QString::fromLatin1(kSecrets)});
        pid_ = reply.arguments().value(0).toUInt();
        if (pid_ <= 0) return QStringLiteral("the keyring's process is unknown");
        return {};
    }

    // Ends the daemon at once, as a crash would, and waits until it has left the bus.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(static_cast<pid_t>(pid_), SIGKILL);
        ::waitpid(static_cast<pid_t>(pid_), nullptr, 0);
        pid_ = 0;
        pumpUntil([] { return !keyringOnBus(); }, 10'000);
    }

private:
    QTemporaryDir home_;
    qint64 pid_ = 0;
};

// One keychain call's answer.
struct Answer {
    bool done = false;
    std::optional<QString> value;
    std::exception_ptr error;
    std::string message;
};

template <typename T>
QCoro::Task<> collect(QCoro::Task<T> task, Answer& out) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            out.value = co_await std::move(task);
        }
    } catch (const PlatformException& e) {
        out.error = std::current_exception();
        out.message = e.code() + ": " + e.message();
    } catch (const std::exception& e) {
        out.error = std::current_exception();
        out.message = e.what();
    }
    out.done = true;
}

template <typename T>
Answer answer(QCoro::Task<T> task) {
    Answer out;
    collect(std::move(task), out);
    EXPECT_TRUE(pumpUntil([&] { return out.done; }, 15'000)) << "the keychain did not answer";
    return out;
}

// The text a user is shown for a failed read or save: the cause's own text where it has one.
std::string shownText(const Answer& a, bool saving) {
    static const std::unique_ptr<lintra::Translations> en = lintra::AppLocale::en.buildSync();
    const auto key = lintra::keychainCauseTextKey(a.error, saving);
    if (!key) return "(no cause's text) " + a.message;
    const auto text = (*en)[*key];
    return std::holds_alternative<QString>(text) ? std::get<QString>(text).toStdString() : "(not a text)";
}

class KeyringDaemonTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtApp();
        ASSERT_FALSE(sessionBus().address.isEmpty()) << sessionBus().error.toStdString();
        ASSERT_FALSE(keyringOnBus()) << "a keyring from an earlier test is still on the bus";
        scheduler_ = lintra::makeQtScheduler();
        // The process's session bus, as the application finds its keyring.
        keychain_ = lintra::makeSystemKeychain(*scheduler_, {10'000, {}});
    }

    void startKeyring(KeyringDaemon& daemon, std::optional<QByteArray> password) {
        const QString why = daemon.start(std::move(password));
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    }

    // A password of this run's own, fed as a user would type it.
    static QByteArray password() {
        static const QByteArray p = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        return p;
    }

    Answer read() { return answer(keychain_->read(kKey, {})); }
    Answer write(const QString& value) { return answer(keychain_->write(kKey, value, {})); }
    Answer remove() { return answer(keychain_->remove(kKey, {})); }

    std::unique_ptr<lintra::Scheduler> scheduler_;
    std::shared_ptr<lintra::Keychain> keychain_;
};

}  // namespace

// The README's keyring, given a password: items are written to, read from and removed from the
// collection its `default` alias names.
TEST_F(KeyringDaemonTest, KeepsReadsAndRemovesThroughTheDefaultAlias) {
    KeyringDaemon daemon;
    ASSERT_NO_FATAL_FAILURE(startKeyring(daemon, password()));
    const QString collection = defaultCollection();
    ASSERT_NE(collection, QStringLiteral("/")) << "the keyring made no default collection";

    const Answer missing = read();
    EXPECT_FALSE(missing.error) << missing.message;
    EXPECT_FALSE(missing.value);

    for (const QString& value : {QStringLiteral("first-token"), QStringLiteral("second tøken ✓")}) {
        const Answer w = write(value);
        ASSERT_FALSE(w.error) << w.message;
        const Answer r = read();
        ASSERT_FALSE(r.error) << r.message;
        EXPECT_EQ(r.value, value);
        EXPECT_EQ(itemCount(collection), 1) << "an overwrite keeps one item";
    }

    for (int i = 0; i < 2; ++i) {  // removing what is gone succeeds too
        const Answer gone = remove();
        EXPECT_FALSE(gone.error) << gone.message;
    }
    EXPECT_EQ(itemCount(collection), 0);
    const Answer after = read();
    EXPECT_FALSE(after.error) << after.message;
    EXPECT_FALSE(after.value);
}

// Fed no password (stdin at its end, as `</dev/null`), the daemon makes no collection at all: a
// save says so in the keyring's own terms instead of blaming the device's storage.
TEST_F(KeyringDaemonTest, WithoutAPasswordThereIsNoCollectionAndASaveSaysSo) {
    KeyringDaemon daemon;
    ASSERT_NO_FATAL_FAILURE(startKeyring(daemon, std::nullopt));
    ASSERT_EQ(defaultCollection(), QStringLiteral("/"));

    const Answer w = write(QStringLiteral("token"));
    ASSERT_TRUE(w.error);
    EXPECT_EQ(lintra::keychainTroubleOf(w.error), KeychainTrouble::noCollection) << w.message;
    EXPECT_EQ(shownText(w, true),
              "This desktop's keyring has no default collection to keep the sign-in in. Create one, for example a "
              "Login keyring, then try again.");
    // Nothing is kept, so nothing is found, and that is no failure.
    const Answer r = read();
    EXPECT_FALSE(r.error) << r.message;
    EXPECT_FALSE(r.value);
}

// A keyring that goes away mid-run is named as missing, and once it is back the very next call
// works in the same process, with what was kept before.
TEST_F(KeyringDaemonTest, AKeyringKilledAndStartedAgainIsMissingThenWorksAgain) {
    KeyringDaemon daemon;
    ASSERT_NO_FATAL_FAILURE(startKeyring(daemon, password()));
    ASSERT_FALSE(write(QStringLiteral("kept")).error);
    daemon.kill();

    const struct {
        const char* name;
        std::function<Answer()> call;
        bool saving;
    } calls[] = {
        {"read", [&] { return read(); }, false},
        {"write", [&] { return write(QStringLiteral("lost")); }, true},
        {"remove", [&] { return remove(); }, true},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        const Answer a = c.call();
        ASSERT_TRUE(a.error);
        EXPECT_EQ(lintra::keychainTroubleOf(a.error), KeychainTrouble::noService) << a.message;
        EXPECT_EQ(shownText(a, c.saving),
                  "No keyring is running on this desktop, so Lintra cannot keep its sign-in. Start the desktop's "
                  "keyring, then try again.");
    }

    // The same home and password: the daemon opens the keyring it wrote before.
    ASSERT_NO_FATAL_FAILURE(startKeyring(daemon, password()));
    const Answer r = read();
    ASSERT_FALSE(r.error) << r.message;
    EXPECT_EQ(r.value, QStringLiteral("kept"));
}

// A keyring that restarts between two calls fails neither: the session the keychain held with the
// old daemon is not used with the new one.
TEST_F(KeyringDaemonTest, ARestartBetweenCallsFailsNoCall) {
    KeyringDaemon daemon;
    ASSERT_NO_FATAL_FAILURE(startKeyring(daemon, password()));
    ASSERT_FALSE(write(QStringLiteral("kept")).error);
    daemon.kill();
    ASSERT_NO_FATAL_FAILURE(startKeyring(daemon, password()));

    const Answer r = read();
    ASSERT_FALSE(r.error) << r.message;
    EXPECT_EQ(r.value, QStringLiteral("kept"));
    const Answer w = write(QStringLiteral("newer"));
    EXPECT_FALSE(w.error) << w.message;
}

// A collection locked over the bus is named as locked, for a read and for a save alike.
TEST_F(KeyringDaemonTest, ALockedCollectionIsNamedAsLocked) {
    KeyringDaemon daemon;
    ASSERT_NO_FATAL_FAILURE(startKeyring(daemon, password()));
    ASSERT_FALSE(write(QStringLiteral("kept")).error);
    const QString collection = defaultCollection();
    const QList<QDBusObjectPath> toLock{QDBusObjectPath(collection)};
    const auto locked = callKeyring(QString::fromLatin1(kSecretsPath), QString::fromLatin1(kServiceInterface),
                                    QStringLiteral("Lock"), {QVariant::fromValue(toLock)});
    ASSERT_EQ(locked.type(), QDBusMessage::ReplyMessage) << locked.errorMessage().toStdString();

    const Answer r = read();
    EXPECT_TRUE(r.error) << "a locked keyring was read: " << (r.value ? r.value->toStdString() : "(nothing)");
    EXPECT_EQ(lintra::keychainTroubleOf(r.error), KeychainTrouble::locked) << r.message;
    EXPECT_EQ(shownText(r, false), "Couldn't read this device's secure storage. Unlock the device and try again.");
    const Answer w = write(QStringLiteral("newer"));
    EXPECT_TRUE(w.error) << "a locked keyring was written";
    EXPECT_EQ(lintra::keychainTroubleOf(w.error), KeychainTrouble::locked) << w.message;
    EXPECT_EQ(shownText(w, true),
              "The keyring is locked, so the sign-in could not be kept. Unlock it, then try again.");
    const Answer gone = remove();
    EXPECT_TRUE(gone.error) << "an item in a locked keyring was reported removed";
    EXPECT_EQ(lintra::keychainTroubleOf(gone.error), KeychainTrouble::locked) << gone.message;
}
