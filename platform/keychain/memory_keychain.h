#pragma once

#include "platform/keychain/keychain.h"

#include <QString>

#include <map>
#include <utility>

namespace lintra {

// Items in memory only, for tests and machines told to run without a keychain. Failures can be
// injected to drive callers through the locked and broken paths.
class MemoryKeychain final : public Keychain {
public:
    enum class Failure { None, Locked, Generic, NoService, NoCollection };

    // Without a scheduler every operation completes at once; with one, on its next turn, as a
    // real keychain would.
    explicit MemoryKeychain(Scheduler* scheduler = nullptr) : scheduler_(scheduler) {}

    QCoro::Task<std::optional<QString>> read(QString key, KeychainOptions options) override;
    QCoro::Task<> write(QString key, QString value, KeychainOptions options) override;
    QCoro::Task<> remove(QString key, KeychainOptions options) override;

    // Every following operation fails this way until set back to None.
    void setFailure(Failure f) { failure_ = f; }
    // Only the next `count` operations fail this way.
    void failNext(Failure f, int count = 1) {
        nextFailure_ = f;
        nextFailures_ = count;
    }

    // (service, key) -> value, for assertions.
    const std::map<std::pair<QString, QString>, QString>& items() const { return items_; }
    int operationCount() const { return operations_; }

private:
    QCoro::Task<> begin();

    Scheduler* scheduler_;
    Failure failure_ = Failure::None;
    Failure nextFailure_ = Failure::None;
    int nextFailures_ = 0;
    int operations_ = 0;
    std::map<std::pair<QString, QString>, QString> items_;
};

}  // namespace lintra
