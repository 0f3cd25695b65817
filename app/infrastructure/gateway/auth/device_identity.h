#pragma once

#include "app/infrastructure/storage/app_storage_paths.h"
#include "app/infrastructure/storage/secret_store.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lintra {

// 64 lower-case hexadecimal digits of 32 bytes from the system's secure random source. An
// identifier only; nothing is signed with it.
QString generateDevicePubkeyHex();

// "device_identity.json" beside the application's data: {"device_pubkey": "<identifier>"}, so the
// identifier survives the loss of the keychain. Every failure of the file is silent.
class FileDeviceIdentity {
public:
    static constexpr const char* kFileName = "device_identity.json";

    explicit FileDeviceIdentity(QString path);
    // The path is found when first needed; a failure to find it counts as a missing file.
    explicit FileDeviceIdentity(std::function<QCoro::Task<QString>()> resolvePath) : resolve_(std::move(resolvePath)) {}

    QCoro::Task<std::optional<QString>> read();
    // Written through a temporary file and a rename, and only when read() finds nothing.
    QCoro::Task<> writeIfAbsent(QString identifier);

private:
    QCoro::Task<std::optional<QString>> path();
    std::function<QCoro::Task<QString>()> resolve_;
};

FileDeviceIdentity defaultDeviceIdentityFile(std::shared_ptr<const AppStoragePaths> paths);

// Where else an identifier may be kept; nothing on this platform.
class DeviceKeyBackup {
public:
    virtual ~DeviceKeyBackup() = default;
    virtual QCoro::Task<std::optional<QString>> restore() = 0;
    virtual QCoro::Task<> remember(QString identifier) = 0;
};

class NoopDeviceKeyBackup final : public DeviceKeyBackup {
public:
    QCoro::Task<std::optional<QString>> restore() override { co_return std::nullopt; }
    QCoro::Task<> remember(QString) override { co_return; }
};

// The device's stable identifier: the file wins over the keychain, the keychain over the backup,
// and a new one is made only when none of them has one.
class KeychainDeviceKeyVault {
public:
    static constexpr const char* kPubkeyKey = "vexa_auth.device_pubkey";

    KeychainDeviceKeyVault(std::shared_ptr<SecretStore> secrets, std::shared_ptr<DeviceKeyBackup> backup,
                           FileDeviceIdentity file)
        : secrets_(std::move(secrets)), backup_(std::move(backup)), file_(std::move(file)) {}

    QCoro::Task<QString> obtainPubkeyHex();

private:
    std::shared_ptr<SecretStore> secrets_;
    std::shared_ptr<DeviceKeyBackup> backup_;
    FileDeviceIdentity file_;
    std::optional<QString> cached_;
};

}  // namespace lintra
