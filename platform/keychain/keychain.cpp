#include "platform/keychain/keychain.h"

#include "platform/keychain/memory_keychain.h"
#include "platform/toolkit/channels.h"

#include <QByteArray>

#include <stdexcept>

namespace lintra {

void checkKeychainOptions(const KeychainOptions& options) {
    if (options.synchronizable) {
        throw PlatformException(kKeychainErrorCode, "Synchronised keychain items are not available here");
    }
}

KeychainBackend keychainBackendFromEnvironment() {
    const QByteArray value = qgetenv("LINTRA_SECRET_STORE").trimmed().toLower();
    if (value.isEmpty() || value == "system") return KeychainBackend::System;
    if (value == "memory") return KeychainBackend::Memory;
    throw std::invalid_argument("LINTRA_SECRET_STORE must be \"system\" or \"memory\", not \"" +
                                value.toStdString() + "\"");
}

std::shared_ptr<Keychain> makeKeychain(KeychainBackend backend, Scheduler& scheduler) {
    switch (backend) {
        case KeychainBackend::Memory: return std::make_shared<MemoryKeychain>(&scheduler);
        case KeychainBackend::System: break;
    }
    return makeSystemKeychain(scheduler);
}

}  // namespace lintra
