/*
 * Keeps secrets in a map by service and key, and can fail on demand. Each operation checks its
 * options, awaits begin() and only then touches the map, so an injected failure leaves the items
 * as they were. Refused options throw before begin() and are not counted as operations.
 */
#include "platform/keychain/memory_keychain.h"

#include "platform/toolkit/async.h"
#include "platform/toolkit/channels.h"

namespace lintra {

QCoro::Task<> MemoryKeychain::begin() {
    // Counted before the wait, so failed operations count too. The failure is picked after the
    // wait, so one set in between still applies.
    ++operations_;
    if (scheduler_) co_await sleepFor(*scheduler_, 0);
    Failure f = failure_;
    // failNext() overrides setFailure() while its count lasts: with Locked set and
    // failNext(Generic, 2), two operations end as Generic and the third as Locked.
    if (nextFailures_ > 0) {
        f = nextFailure_;
        --nextFailures_;
    }
    switch (f) {
        case Failure::None: co_return;
        case Failure::Locked: throw PlatformException(kKeyringLockedCode, "The keyring is locked");
        case Failure::Generic: throw PlatformException(kKeychainErrorCode, "The keychain failed");
        case Failure::NoService:
            throw PlatformException(kKeyringLockedCode, "No keychain service is running",
                                    CodecValue(std::string(kKeychainNoServiceDetail)));
        case Failure::NoCollection:
            throw PlatformException(kKeychainErrorCode, "No such secret collection at path: /",
                                    CodecValue(std::string(kKeychainNoCollectionDetail)));
    }
}

QCoro::Task<std::optional<QString>> MemoryKeychain::read(QString key, KeychainOptions options) {
    checkKeychainOptions(options);
    co_await begin();
    auto it = items_.find({options.serviceName(), key});
    if (it == items_.end()) co_return std::nullopt;
    // A copy: QCoro's co_return moves from any lvalue whose type is not the task's own.
    std::optional<QString> value = it->second;
    co_return value;
}

QCoro::Task<> MemoryKeychain::write(QString key, QString value, KeychainOptions options) {
    checkKeychainOptions(options);
    co_await begin();
    items_.insert_or_assign({options.serviceName(), key}, std::move(value));
}

QCoro::Task<> MemoryKeychain::remove(QString key, KeychainOptions options) {
    checkKeychainOptions(options);
    co_await begin();
    items_.erase({options.serviceName(), key});
}

}  // namespace lintra
