#pragma once

#include "platform/toolkit/scheduler.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

namespace lintra {

// Service name under which items are kept when the caller names none.
inline constexpr const char* kDefaultKeychainService = "lintra";

// Error codes of the PlatformException that keychain operations throw.
inline constexpr const char* kKeyringLockedCode = "KeyringLocked";  // locked, or no keychain service reachable
inline constexpr const char* kKeychainErrorCode = "KeychainError";  // any other failure

// What stands in the way, as far as the keychain can tell; the user is told the cause.
enum class KeychainTrouble {
    none,          // not a keychain failure
    locked,        // locked, or the unlock prompt was refused or left open
    noService,     // no keychain service runs on this desktop
    noCollection,  // the service has no collection to keep items in
    other,
};
// The details of a PlatformException that say why, beside its code (noService keeps the locked
// code: it clears the same way, once a keychain answers).
inline constexpr const char* kKeychainNoServiceDetail = "noService";
inline constexpr const char* kKeychainNoCollectionDetail = "noCollection";
KeychainTrouble keychainTroubleOf(const std::exception_ptr& error);

// How an item is kept. On Linux the Secret Service keeps items on this machine only, never
// synchronised, in a collection that is unlocked with the user's session; the flags say what
// the caller asks for and a backend that cannot give it refuses rather than weakens it.
struct KeychainOptions {
    QString service;  // empty: kDefaultKeychainService
    bool onlyWhileUnlocked = true;
    bool thisDeviceOnly = true;
    bool synchronizable = false;

    QString serviceName() const { return service.isEmpty() ? QString::fromLatin1(kDefaultKeychainService) : service; }
};

// Small secret text values by key. Failures are PlatformException with code
// kKeyringLockedCode or kKeychainErrorCode; a missing item is no failure.
class Keychain {
public:
    virtual ~Keychain() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key, KeychainOptions options) = 0;
    virtual QCoro::Task<> write(QString key, QString value, KeychainOptions options) = 0;
    // Removing an item that is not there succeeds.
    virtual QCoro::Task<> remove(QString key, KeychainOptions options) = 0;
};

// Throws PlatformException (kKeychainErrorCode) for options that no backend here can give, so a
// request is refused rather than quietly weakened.
void checkKeychainOptions(const KeychainOptions& options);

enum class KeychainBackend { System, Memory };

// LINTRA_SECRET_STORE: unset, empty or "system" for the system keychain, "memory" for the
// in-memory store (tests, demos). Any other value is refused (std::invalid_argument), so a typo
// never changes where secrets go.
KeychainBackend keychainBackendFromEnvironment();

struct SystemKeychainConfig {
    // A keychain that does not answer within this time fails as locked (an unlock prompt left
    // open is the usual cause), so no caller waits for ever.
    std::int64_t timeoutMs = 60'000;
    // D-Bus address used to look for the keychain service; empty: the session bus.
    QString busAddress;
};

// The system keychain (Secret Service or KWallet through QtKeychain). Its clear-text fallback
// is always off: without a reachable service every operation fails with kKeyringLockedCode.
std::shared_ptr<Keychain> makeSystemKeychain(Scheduler& scheduler, SystemKeychainConfig config = {});

// The backend the environment asks for. Engines that must see the same items should share the
// one instance (the in-memory store keeps its items in the instance).
std::shared_ptr<Keychain> makeKeychain(KeychainBackend backend, Scheduler& scheduler);

}  // namespace lintra
