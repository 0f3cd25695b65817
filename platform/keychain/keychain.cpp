/*
 * Chooses a secret store from an environment setting, rejects unsupported options, and sorts a
 * caught exception into a cause to show the user. Both stores run the option check before they
 * look for a key. The sorting relies on the PlatformException codes and details that the stores
 * throw.
 */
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

KeychainTrouble keychainTroubleOf(const std::exception_ptr& error) {
    if (!error) return KeychainTrouble::none;
    try {
        std::rethrow_exception(error);
    } catch (const PlatformException& e) {
        // Details are tested before codes because a missing service also carries
        // kKeyringLockedCode: with the code first, it would read as locked instead of noService.
        if (e.details().isString() && e.details().asString() == kKeychainNoServiceDetail) return KeychainTrouble::noService;
        if (e.details().isString() && e.details().asString() == kKeychainNoCollectionDetail) {
            return KeychainTrouble::noCollection;
        }
        if (e.code() == kKeyringLockedCode) return KeychainTrouble::locked;
        if (e.code() == kKeychainErrorCode) return KeychainTrouble::other;
        return KeychainTrouble::none;
    } catch (...) {
        return KeychainTrouble::none;
    }
}

KeychainBackend keychainBackendFromEnvironment() {
    // Trimming and lower-casing let " Memory " select the memory store, and a value of spaces
    // alone counts as unset.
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
