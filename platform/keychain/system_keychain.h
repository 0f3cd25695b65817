#pragma once

#include "platform/keychain/keychain.h"

#include <qt6keychain/keychain.h>

#include <QString>

namespace lintra::keychain_detail {

enum class Outcome { Ok, NotFound, Locked, Failed };

// How a QtKeychain result reads to our callers. An unreachable or locked service counts as
// locked: QtKeychain reports a missing Secret Service only as OtherError with the D-Bus text.
Outcome classify(QKeychain::Error error, const QString& errorString);

// True when a Secret Service or KWallet daemon runs on, or can be started by, the bus at
// busAddress (empty: the session bus).
QCoro::Task<bool> keychainServiceReachable(QString busAddress);

}  // namespace lintra::keychain_detail
