/*
 * Recognises a locked keychain by an exception's type and fields; the pointer overload unwraps its
 * exception and asks the reference overload.
 */
#include "app/infrastructure/storage/secret_store.h"

#include "platform/toolkit/channels.h"

namespace lintra {

namespace {
constexpr std::int64_t kInteractionNotAllowed = -25308;
}

bool isSecureStoreLocked(const std::exception& error) {
    const auto* platform = dynamic_cast<const PlatformException*>(&error);
    if (!platform) return false;
    if (platform->code() == kKeyringLockedCode || platform->code() == "-25308") return true;
    if (platform->details().isInt() && platform->details().asInt() == kInteractionNotAllowed) return true;
    // A match anywhere counts, so "read failed: -25308" is enough.
    return platform->message().find("-25308") != std::string::npos;
}

bool isSecureStoreLocked(std::exception_ptr error) {
    if (!error) return false;
    try {
        // Rethrowing gives access to the held exception; one not derived from std::exception
        // counts as not locked.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return isSecureStoreLocked(e);
    } catch (...) {
        return false;
    }
}

}  // namespace lintra
