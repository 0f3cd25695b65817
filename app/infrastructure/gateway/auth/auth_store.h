#pragma once

#include "app/infrastructure/storage/secret_store.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace lintra {

// The device's sign-in across launches: the device id the gateway gave it, the refresh token and
// the pass the token belongs to.
class AuthStore {
public:
    virtual ~AuthStore() = default;
    virtual QCoro::Task<> load() = 0;
    virtual std::optional<QString> deviceId() const = 0;
    virtual std::optional<QString> refreshJwt() const = 0;
    virtual std::optional<QString> passId() const = 0;
    // Without a pass id the stored one is removed.
    virtual QCoro::Task<> save(QString deviceId, QString refreshJwt, std::optional<QString> passId) = 0;
    virtual QCoro::Task<> clear() = 0;
};

// Kept in the keychain; read once, then served from memory. Failures of the keychain pass on.
class KeychainAuthStore final : public AuthStore {
public:
    static constexpr const char* kDeviceIdKey = "vexa_auth.device_id";
    static constexpr const char* kRefreshJwtKey = "vexa_auth.refresh_jwt";
    static constexpr const char* kPassIdKey = "vexa_auth.pass_id";

    explicit KeychainAuthStore(std::shared_ptr<SecretStore> secrets) : secrets_(std::move(secrets)) {}

    QCoro::Task<> load() override;
    std::optional<QString> deviceId() const override { return deviceId_; }
    std::optional<QString> refreshJwt() const override { return refreshJwt_; }
    std::optional<QString> passId() const override { return passId_; }
    QCoro::Task<> save(QString deviceId, QString refreshJwt, std::optional<QString> passId) override;
    // The loaded flag stays: a later load() does not read the keychain again.
    QCoro::Task<> clear() override;
    bool loaded() const { return loaded_; }

private:
    std::shared_ptr<SecretStore> secrets_;
    bool loaded_ = false;
    std::optional<QString> deviceId_;
    std::optional<QString> refreshJwt_;
    std::optional<QString> passId_;
};

// For every gateway but the build's own: nothing outlives the process.
class InMemoryAuthStore final : public AuthStore {
public:
    QCoro::Task<> load() override { co_return; }
    std::optional<QString> deviceId() const override { return deviceId_; }
    std::optional<QString> refreshJwt() const override { return refreshJwt_; }
    std::optional<QString> passId() const override { return passId_; }
    QCoro::Task<> save(QString deviceId, QString refreshJwt, std::optional<QString> passId) override;
    QCoro::Task<> clear() override;

private:
    std::optional<QString> deviceId_;
    std::optional<QString> refreshJwt_;
    std::optional<QString> passId_;
};

// The sign-in of a pass card that is not the device's yet: it starts as a copy of the stored
// sign-in and takes every change in memory, so a refused card, a crash or a kill leaves the
// stored sign-in as it was. commit() writes what it holds over the stored sign-in; from then on
// every change goes straight through.
class StagedAuthStore final : public AuthStore {
public:
    explicit StagedAuthStore(std::shared_ptr<AuthStore> stored) : stored_(std::move(stored)) {}

    QCoro::Task<> load() override;
    std::optional<QString> deviceId() const override { return deviceId_; }
    std::optional<QString> refreshJwt() const override { return refreshJwt_; }
    std::optional<QString> passId() const override { return passId_; }
    QCoro::Task<> save(QString deviceId, QString refreshJwt, std::optional<QString> passId) override;
    QCoro::Task<> clear() override;
    // Failures of the stored sign-in pass on; the staged values stay and commit() may be tried again.
    QCoro::Task<> commit();
    bool committed() const { return committed_; }

private:
    std::shared_ptr<AuthStore> stored_;
    bool loaded_ = false;
    bool changed_ = false;
    bool committed_ = false;
    std::optional<QString> deviceId_;
    std::optional<QString> refreshJwt_;
    std::optional<QString> passId_;
};

}  // namespace lintra
