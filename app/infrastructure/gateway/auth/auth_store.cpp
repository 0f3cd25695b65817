/*
 * Three stores keep a sign-in behind one interface: one over a secret store, one in memory, and
 * one that stages changes in front of another store. The first writes to the secret store before
 * it touches its own copies, so a failed write never shows in the getters. The staged store takes
 * its starting values from load(), gathers later changes in memory and hands over only the end
 * result in commit(); from then on it also writes through before changing its copies.
 */
#include "app/infrastructure/gateway/auth/auth_store.h"

namespace lintra {

QCoro::Task<> KeychainAuthStore::load() {
    if (loaded_) co_return;
    // The local pointer keeps the secret store alive in the coroutine frame while a call on it is
    // suspended.
    auto secrets = secrets_;
    std::optional<QString> deviceId = co_await secrets->read(QString::fromLatin1(kDeviceIdKey));
    std::optional<QString> refreshJwt = co_await secrets->read(QString::fromLatin1(kRefreshJwtKey));
    std::optional<QString> passId = co_await secrets->read(QString::fromLatin1(kPassIdKey));
    if (loaded_) co_return;  // a save finished meanwhile and is newer
    // The members change only after all three reads, so a read that throws leaves them untouched
    // and the next load() reads again.
    deviceId_ = std::move(deviceId);
    refreshJwt_ = std::move(refreshJwt);
    passId_ = std::move(passId);
    loaded_ = true;
}

QCoro::Task<> KeychainAuthStore::save(QString deviceId, QString refreshJwt, std::optional<QString> passId) {
    auto secrets = secrets_;
    co_await secrets->write(QString::fromLatin1(kDeviceIdKey), deviceId);
    co_await secrets->write(QString::fromLatin1(kRefreshJwtKey), refreshJwt);
    if (passId) {
        co_await secrets->write(QString::fromLatin1(kPassIdKey), *passId);
    } else {
        co_await secrets->remove(QString::fromLatin1(kPassIdKey));
    }
    deviceId_ = std::move(deviceId);
    refreshJwt_ = std::move(refreshJwt);
    passId_ = std::move(passId);
    loaded_ = true;
}

QCoro::Task<> KeychainAuthStore::clear() {
    auto secrets = secrets_;
    co_await secrets->remove(QString::fromLatin1(kDeviceIdKey));
    co_await secrets->remove(QString::fromLatin1(kRefreshJwtKey));
    co_await secrets->remove(QString::fromLatin1(kPassIdKey));
    deviceId_.reset();
    refreshJwt_.reset();
    passId_.reset();
}

QCoro::Task<> InMemoryAuthStore::save(QString deviceId, QString refreshJwt, std::optional<QString> passId) {
    deviceId_ = std::move(deviceId);
    refreshJwt_ = std::move(refreshJwt);
    passId_ = std::move(passId);
    co_return;
}

QCoro::Task<> InMemoryAuthStore::clear() {
    deviceId_.reset();
    refreshJwt_.reset();
    passId_.reset();
    co_return;
}

QCoro::Task<> StagedAuthStore::load() {
    if (loaded_ || committed_) co_return;
    auto stored = stored_;
    co_await stored->load();
    // A save() or clear() that ran during the await is newer than what was just read, and must not
    // be overwritten by it.
    if (loaded_ || changed_) co_return;
    deviceId_ = stored->deviceId();
    refreshJwt_ = stored->refreshJwt();
    passId_ = stored->passId();
    loaded_ = true;
}

QCoro::Task<> StagedAuthStore::save(QString deviceId, QString refreshJwt, std::optional<QString> passId) {
    if (committed_) {
        auto stored = stored_;
        // Passed as copies, since the values are still needed below.
        co_await stored->save(deviceId, refreshJwt, passId);
    }
    deviceId_ = std::move(deviceId);
    refreshJwt_ = std::move(refreshJwt);
    passId_ = std::move(passId);
    loaded_ = true;
    changed_ = true;
}

QCoro::Task<> StagedAuthStore::clear() {
    if (committed_) {
        auto stored = stored_;
        co_await stored->clear();
    }
    deviceId_.reset();
    refreshJwt_.reset();
    passId_.reset();
    loaded_ = true;
    changed_ = true;
}

QCoro::Task<> StagedAuthStore::commit() {
    if (committed_) co_return;
    auto stored = stored_;
    // Without a change there is nothing to write, and commit() only switches to writing through.
    if (changed_) {
        if (deviceId_ && refreshJwt_) {
            co_await stored->save(*deviceId_, *refreshJwt_, passId_);
        } else {
            co_await stored->clear();
        }
    }
    committed_ = true;
}

}  // namespace lintra
