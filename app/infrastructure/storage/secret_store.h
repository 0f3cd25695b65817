#pragma once

#include "platform/keychain/keychain.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace lintra {

// Small text values by text key, kept in the keychain: this device only, readable while
// unlocked. Failures are passed on; isSecureStoreLocked tells a locked keychain from a real one.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};

class KeychainSecretStore final : public SecretStore {
public:
    explicit KeychainSecretStore(std::shared_ptr<Keychain> keychain) : keychain_(std::move(keychain)) {}

    // The keychain's default service; only while unlocked, only on this device, not synchronised.
    static KeychainOptions options() { return KeychainOptions{}; }

    QCoro::Task<std::optional<QString>> read(QString key) override {
        return keychain_->read(std::move(key), options());
    }
    QCoro::Task<> write(QString key, QString value) override {
        return keychain_->write(std::move(key), std::move(value), options());
    }
    QCoro::Task<> remove(QString key) override { return keychain_->remove(std::move(key), options()); }

private:
    std::shared_ptr<Keychain> keychain_;
};

// True for a platform error that says the keychain is locked (retry after unlock): code
// "KeyringLocked" or "-25308", integer details -25308, or a message containing "-25308".
bool isSecureStoreLocked(const std::exception& error);
bool isSecureStoreLocked(std::exception_ptr error);

}  // namespace lintra
