/*
 * Covers what survives between runs: the sign-in kept by an auth store and the device identifier
 * kept in both a file and the keychain. Everything runs on a MemoryKeychain that the tests can
 * inspect, count operations on or make fail, and on files in a temporary folder. Each coroutine is
 * driven to its end before the next statement. An auth store answers from memory once loaded,
 * whereas the key vault reconciles its two places, the file first, then the keychain, then a newly
 * generated identifier.
 */
#include "app/infrastructure/gateway/auth/auth_store.h"
#include "app/infrastructure/gateway/auth/device_identity.h"
#include "platform/keychain/memory_keychain.h"
#include "platform/toolkit/channels.h"
#include "tests/support/fake_gateway/event_pump.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace lintra;
using namespace lintra::test;

namespace {

// The keychain's items are keyed by a service and key pair; this builds the one that
// KeychainSecretStore writes under, so a test can look beneath the store.
const std::pair<QString, QString> item(const char* key) { return {QStringLiteral("lintra"), QString::fromLatin1(key)}; }

// Tests hold both the raw keychain and the secret store on top of it. The keychain must stay
// declared first, because the store's initializer uses it.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { ensureQtApp(); }
    template <typename T>
    auto run(QCoro::Task<T> t) {
        // Runs the task to completion and rethrows what it threw, which lets EXPECT_THROW work on
        // coroutines.
        return runTask(std::move(t));
    }
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::shared_ptr<SecretStore> secrets = std::make_shared<KeychainSecretStore>(keychain);
};

TEST_F(StoreTest, KeychainStoreKeepsTheSignInUnderItsKeys) {
    run(secrets->write("vexa_auth.device_id", "dev-1"));
    run(secrets->write("vexa_auth.refresh_jwt", "rt-1"));
    run(secrets->write("vexa_auth.pass_id", "pass-1"));
    KeychainAuthStore store(secrets);
    // Reading an accessor does not trigger a load, so the stored values stay invisible until
    // load() has run.
    EXPECT_FALSE(store.deviceId());
    run(store.load());
    EXPECT_EQ(store.deviceId(), QStringLiteral("dev-1"));
    EXPECT_EQ(store.refreshJwt(), QStringLiteral("rt-1"));
    EXPECT_EQ(store.passId(), QStringLiteral("pass-1"));

    // Saving without a pass id removes the stored one.
    run(store.save("dev-2", "rt-2", std::nullopt));
    EXPECT_EQ(keychain->items().at(item("vexa_auth.refresh_jwt")), "rt-2");
    EXPECT_EQ(keychain->items().count(item("vexa_auth.pass_id")), 0u);
    EXPECT_FALSE(store.passId());

    // After clear, loading again reads nothing from the keychain.
    run(store.clear());
    EXPECT_TRUE(keychain->items().empty());
    run(secrets->write("vexa_auth.refresh_jwt", "rt-elsewhere"));
    // Taken after the outside write, so that the write itself is not counted. An unchanged count
    // shows that load() did not even look, which keeps a sign-in that was cleared from coming
    // back.
    const int operations = keychain->operationCount();
    run(store.load());
    EXPECT_EQ(keychain->operationCount(), operations);
    EXPECT_FALSE(store.refreshJwt());
}

TEST_F(StoreTest, KeychainFailuresReachTheCaller) {
    KeychainAuthStore store(secrets);
    // The fault hits a single operation. The failed load must leave the store marked as not
    // loaded, or the second load would be skipped and the sign-in would seem to be gone.
    keychain->failNext(MemoryKeychain::Failure::Locked);
    EXPECT_THROW(run(store.load()), PlatformException);
    EXPECT_FALSE(store.loaded());
    run(store.load());
    EXPECT_TRUE(store.loaded());
}

TEST_F(StoreTest, InMemoryStoreForgetsWithTheProcess) {
    InMemoryAuthStore store;
    // No load() is needed first: this store has nothing to read from, and save() alone makes the
    // values available.
    run(store.save("d", "r", QStringLiteral("p")));
    EXPECT_EQ(store.passId(), QStringLiteral("p"));
    run(store.clear());
    EXPECT_FALSE(store.deviceId());
    EXPECT_TRUE(keychain->items().empty());
}

// 64 hexadecimal digits stand for 32 bytes. A set drops duplicates, so 200 entries mean that 200
// draws were all different.
TEST(DeviceIdentifierTest, IsSixtyFourLowerCaseHexDigitsAndNeverRepeats) {
    static const QRegularExpression shape(QStringLiteral("^[0-9a-f]{64}$"));
    std::set<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = generateDevicePubkeyHex();
        EXPECT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

class IdentityTest : public StoreTest {
protected:
    // The support folder does not exist in a fresh temporary directory, so code that writes here
    // has to create it.
    QString path() const { return dir.filePath("support/device_identity.json"); }
    void writeFile(const QByteArray& content) {
        QDir().mkpath(dir.filePath("support"));
        QFile f(path());
        // A fatal assertion ends only this helper, not the test that called it, though the test is
        // still marked as failed.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QByteArray fileContent() const {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Returns a new vault each time over the same keychain and file, so nothing is remembered in
    // memory between two calls. A test about remembering has to keep one vault.
    KeychainDeviceKeyVault vault() {
        return KeychainDeviceKeyVault(secrets, std::make_shared<NoopDeviceKeyBackup>(), FileDeviceIdentity(path()));
    }
    QTemporaryDir dir;
};

TEST_F(IdentityTest, UnreadableOrEmptyFilesCountAsAbsentAndAreReplaced) {
    const QString id(64, QLatin1Char('a'));
    struct Case {
        const char* name;
        std::optional<QByteArray> content;
    };
    const std::vector<Case> cases = {
        {"no file", std::nullopt},
        {"blank", QByteArray(" \n\t")},
        {"not JSON", QByteArray("device_pubkey=abc")},
        {"a JSON list", QByteArray(R"(["abc"])")},
        {"no text under the key", QByteArray(R"({"device_pubkey": 42})")},
        {"an empty identifier", QByteArray(R"({"device_pubkey": ""})")},
    };
    // Each case starts without a file; otherwise the valid one written by the case before would be
    // found. The first case also has no folder yet, so it shows that the write creates it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path());
        if (c.content) writeFile(*c.content);
        FileDeviceIdentity file(path());
        EXPECT_EQ(run(file.read()), std::nullopt);
        run(file.writeIfAbsent(id));
        EXPECT_EQ(run(file.read()), id);
        // Compares the exact bytes, so a change in spacing or an extra field fails here.
        EXPECT_EQ(fileContent(), QByteArray(R"({"device_pubkey":")") + id.toLatin1() + "\"}");
    }
    // Written for its owner only, whatever the umask.
    QFile::remove(path());
    // A umask of 022 would let a file created with 0666 come out as 0644, so 0600 can only result
    // from the code asking for it. The umask belongs to the whole process and is put back straight
    // after the write.
    const mode_t saved = ::umask(022);
    run(FileDeviceIdentity(path()).writeIfAbsent(id));
    ::umask(saved);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A present identifier is never overwritten.
    FileDeviceIdentity file(path());
    run(file.writeIfAbsent(QString(64, QLatin1Char('b'))));
    EXPECT_EQ(run(file.read()), id);
    // The temporary name carries the process id; none may be left behind once the write is done.
    EXPECT_FALSE(QFile::exists(path() + ".tmp." + QString::number(QCoreApplication::applicationPid())));
}

TEST_F(IdentityTest, WritingWhereNoFolderCanBeMadeLeavesTheFileAbsent) {
    // Puts a regular file where the next path needs a folder, so creating that folder must fail.
    // The write gives up without throwing, and reading then reports no identifier.
    writeFile("x");
    FileDeviceIdentity blocked(path() + "/below/a/file/device_identity.json");
    run(blocked.writeIfAbsent(QString(64, QLatin1Char('c'))));
    EXPECT_EQ(run(blocked.read()), std::nullopt);
    FileDeviceIdentity unresolvable([]() -> QCoro::Task<QString> {
        throw StorageError("no support folder", {});
        // Never reached, but needed: co_return makes the lambda a coroutine, so the exception is
        // stored in the task and appears when it is awaited rather than when the lambda is called.
        co_return QString();
    });
    EXPECT_EQ(run(unresolvable.read()), std::nullopt);
    run(unresolvable.writeIfAbsent("x"));
}

// The three parts go down the order of precedence, and each also checks that the place that was
// behind is brought into line with the winner.
TEST_F(IdentityTest, TheFileWinsOverTheKeychainWhichWinsOverANewIdentifier) {
    const QString a(64, QLatin1Char('a'));
    const QString b(64, QLatin1Char('b'));
    const QString key = "vexa_auth.device_pubkey";

    // File and a different keychain value: the file's, and the keychain follows.
    writeFile(R"({"device_pubkey":")" + a.toLatin1() + "\"}");
    run(secrets->write(key, b));
    EXPECT_EQ(run(vault().obtainPubkeyHex()), a);
    EXPECT_EQ(keychain->items().at(item("vexa_auth.device_pubkey")), a);

    // Keychain only: the file is made from it.
    QFile::remove(path());
    run(secrets->write(key, b));
    EXPECT_EQ(run(vault().obtainPubkeyHex()), b);
    EXPECT_EQ(run(FileDeviceIdentity(path()).read()), b);

    // Neither: a new one, in both places, the same on every later call.
    QFile::remove(path());
    run(secrets->remove(key));
    // One vault is kept for all the later calls, which must give the same identifier even after
    // the file is deleted.
    auto v = vault();
    const QString fresh = run(v.obtainPubkeyHex());
    EXPECT_NE(fresh, a);
    EXPECT_NE(fresh, b);
    EXPECT_EQ(run(FileDeviceIdentity(path()).read()), fresh);
    EXPECT_EQ(keychain->items().at(item("vexa_auth.device_pubkey")), fresh);
    QFile::remove(path());
    EXPECT_EQ(run(v.obtainPubkeyHex()), fresh);
    EXPECT_EQ(run(v.obtainPubkeyHex()), fresh);
}

// With no file present the keychain has to be asked. Its failure is passed on instead of being
// read as an empty keychain, which would give the device a new identity.
TEST_F(IdentityTest, AKeychainFailureFailsTheIdentifier) {
    keychain->failNext(MemoryKeychain::Failure::Generic);
    EXPECT_THROW(run(vault().obtainPubkeyHex()), PlatformException);
}

TEST_F(IdentityTest, TwoVaultsAgreeOnTheFirstIdentifierWritten) {
    auto first = vault();
    // The second vault has an empty keychain of its own, so the file is the only thing the two
    // share and the agreement can only come through it.
    auto other = std::make_shared<MemoryKeychain>();
    KeychainDeviceKeyVault second(std::make_shared<KeychainSecretStore>(other), std::make_shared<NoopDeviceKeyBackup>(),
                                  FileDeviceIdentity(path()));
    const QString a = run(first.obtainPubkeyHex());
    EXPECT_EQ(run(second.obtainPubkeyHex()), a);
}

}  // namespace
