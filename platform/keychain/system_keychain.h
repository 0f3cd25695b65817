#pragma once

#include "platform/keychain/keychain.h"

#include <qt6keychain/keychain.h>

#include <QString>

namespace lintra::keychain_detail {

enum class Outcome { Ok, NotFound, Locked, Failed };

// How a QtKeychain result reads to our callers. An unreachable or locked service counts as
// locked: QtKeychain reports a missing Secret Service only as OtherError with the D-Bus text.
Outcome classify(QKeychain::Error error, const QString& errorString);

// The Secret Service's answer when the collection asked for (its `default` alias) does not exist.
bool namesMissingCollection(const QString& errorString);

// Drops the Secret Service library's cached connection and session, where that library is loaded.
void forgetServiceSession();

// True when an item of this service and key sits in a locked collection of the Secret Service on
// the bus at busAddress (empty: the session bus); false where none answers.
QCoro::Task<bool> lockedItemExists(QString busAddress, QString service, QString key);

// True when a Secret Service or KWallet daemon runs on, or can be started by, the bus at
// busAddress (empty: the session bus).
QCoro::Task<bool> keychainServiceReachable(QString busAddress);

}  // namespace lintra::keychain_detail
