// One sign-in as the application runs it, in a process of its own so a test can kill it at any
// moment: the provisioning record, the sign-in flow and the gateway client on a keychain kept in
// files, against the fake gateway's process.
//
//   sign_in_child <folder> <gateway url> scan <QR text>   one attempt with the card; prints "scanned"
//   sign_in_child <folder> <gateway url> check            reads the record and signs in; prints
//                                                         "signed-in <record pass> <token pass>"
//
// Exit status 0 when the step ended as described, 1 otherwise (with the reason on stderr).

#include "app/features/sign_in_flow/sign_in_flow.h"
#include "app/features/provisioning/status/provisioning_status.h"
#include "app/features/settings/state/setting_audio_port.h"
#include "app/infrastructure/gateway/auth/auth_manager.h"
#include "app/infrastructure/gateway/auth/jwt_payload.h"
#include "app/infrastructure/gateway/config/vexa_backend_config.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "app/infrastructure/storage/app_storage_paths.h"
#include "platform/keychain/keychain.h"
#include "tests/support/fake_gateway/event_pump.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cstdio>

namespace {

using namespace lintra;

// Items as files, each replaced whole by a rename, as a keychain keeps an item: a kill leaves
// either the old or the new value. Test data only: fixture keys for the fake gateway.
class FileKeychain final : public Keychain {
public:
    explicit FileKeychain(QString folder) : folder_(std::move(folder)) { QDir().mkpath(folder_); }

    QCoro::Task<std::optional<QString>> read(QString key, KeychainOptions options) override {
        QFile f(path(key, options));
        if (!f.open(QIODevice::ReadOnly)) co_return std::nullopt;
        co_return QString::fromUtf8(f.readAll());
    }
    QCoro::Task<> write(QString key, QString value, KeychainOptions options) override {
        QSaveFile f(path(key, options));
        if (!f.open(QIODevice::WriteOnly) || f.write(value.toUtf8()) < 0 || !f.commit())
            throw std::runtime_error("keychain file not written");
        co_return;
    }
    QCoro::Task<> remove(QString key, KeychainOptions options) override {
        QFile::remove(path(key, options));
        co_return;
    }

private:
    QString path(const QString& key, const KeychainOptions& o) const {
        return folder_ + QLatin1Char('/') + o.serviceName() + QLatin1Char('.') + QString::fromLatin1(key.toUtf8().toHex());
    }
    QString folder_;
};

class NoAudioPort final : public SettingAudioPort {
public:
    std::optional<InputDevice> getAudioDevice() const override { return std::nullopt; }
    QCoro::Task<bool> ensureMicrophonePermission() override { co_return true; }
    QCoro::Task<> checkAudioDevice() override { co_return; }
    QCoro::Task<> activateDefaultAudioDevice() override { co_return; }
    void refreshAudioDevices() override {}
    QCoro::Task<AudioDeviceChange> changeAudioDevice(QString, bool) override { co_return AudioDeviceChange{std::nullopt, true}; }
    QCoro::Task<> reconcileInputSources() override { co_return; }
    QCoro::Task<std::optional<InputDevice>> pickAndAddAppAudioSource() override { co_return std::nullopt; }
    bool isListening() const override { return false; }
    void setEngineChannelGain(const QString&, int, double) override {}
    void cancelAudioTimers() override {}
};

int fail(const char* why) {
    std::fprintf(stderr, "%s\n", why);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) return fail("usage: sign_in_child <folder> <gateway url> scan <QR text> | check");
    const QString folder = args[1];
    const QString gateway = args[2];
    const QString mode = args[3];

    lintra::test::FakeScheduler sched;
    Container c{sched};
    lintra::test::runTask(appLog(c).init(QStringLiteral("sign-in-child"), LogLevel::info, {}, folder + "/logs"), &sched);
    c.overrideWith(appStoragePathsProvider, [folder](Container&) {
        return std::make_unique<AppStoragePaths>(StorageRoots{folder + "/support", folder + "/documents"});
    });
    auto keychain = std::make_shared<FileKeychain>(folder + "/keychain");
    c.overrideWith(gatewaySecretStoreProvider, [keychain](Container&) { return std::make_unique<KeychainSecretStore>(keychain); });
    c.overrideWith(provisioningStatusProvider, [folder](Container& e) {
        return std::make_unique<Provisioning>(e, e.share(gatewaySecretStoreProvider),
                                              FileDeviceIdentity(folder + "/support/device_identity.json"));
    });
    c.overrideWith(settingAudioPortProvider, [](Container&) { return std::make_unique<NoAudioPort>(); });
    c.read(gatewayEnvironmentProvider).setState(gateway);

    lintra::test::runTask(provisioning(c).initialize(), &sched, 20000);
    c.read(vexaBackendConfigProvider).reload();

    if (mode == QLatin1String("scan") && args.size() >= 5) {
        SignInFlow flow(c, SignInSurface{});
        lintra::test::runTask(flow.envProcess(args[4]), &sched, 30000);
        std::printf("scanned %s\n", qPrintable(flow.state().statusText.value_or(QStringLiteral("-"))));
        std::fflush(stdout);
        return 0;
    }
    if (mode != QLatin1String("check")) return fail("unknown mode");
    if (provisioning(c).status() != ProvisioningStatus::ready) return fail("the record is not ready");
    const VexaBackendConfig config = c.read(vexaBackendConfigProvider).config();
    if (!config.hasQrRedeemMaterial()) return fail("the record holds no pass");
    QString jwt;
    try {
        jwt = lintra::test::runTask(c.read(authManagerProvider).manager()->currentAccessJwt(), &sched, 30000);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sign-in failed: %s\n", e.what());
        return 1;
    }
    const auto payload = jwtPayload(jwt).value_or(nlohmann::ordered_json::object());
    const std::string tokenPass = payload.value("pass_id", std::string("-"));
    std::printf("signed-in %s %s\n", qPrintable(*config.passId), tokenPass.c_str());
    std::fflush(stdout);
    return 0;
}
