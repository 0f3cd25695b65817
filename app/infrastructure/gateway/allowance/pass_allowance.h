#pragma once

#include "app/infrastructure/gateway/allowance/allowance_spent.h"
#include "app/infrastructure/logging/event_log.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace lintra {

// The two kinds of work whose allowance the gateway can close independently.
enum class AllowanceMeter { call, interim };

QString allowanceMeterName(AllowanceMeter m);  // "call", "interim"

// "passthrough.interim" and "translateInterim@..." count as interim work, all else as calls.
AllowanceMeter allowanceMeterOf(const QString& key);

class PassAllowance;

// An admitted request; settled once with its outcome.
class AllowanceTicket {
public:
    AllowanceMeter meter() const { return meter_; }
    std::int64_t generation() const { return generation_; }
    // No error: the request succeeded.
    void settle(std::exception_ptr error = {});

private:
    friend class PassAllowance;
    struct Shared;
    AllowanceTicket(std::weak_ptr<Shared> breaker, AllowanceMeter meter, std::int64_t generation)
        : breaker_(std::move(breaker)), meter_(meter), generation_(generation) {}
    std::weak_ptr<Shared> breaker_;
    AllowanceMeter meter_;
    std::int64_t generation_;
    bool settled_ = false;
};

// Remembers that the gateway refused work because the pass's allowance is spent, and refuses the
// same kind of work here until the refusal's window has passed, letting one request through as a
// probe per minute.
class PassAllowance {
public:
    static constexpr std::int64_t kProbeEveryMs = 60'000;
    static constexpr std::int64_t kShortWindowMs = 45'000;

    // `nowMs`: the engine's wall clock that never steps back.
    PassAllowance(std::function<std::int64_t()> nowMs, EventLog log);
    explicit PassAllowance(Container& c);

    // Throws AllowanceSpent when the meter of `key` is closed and no probe is due.
    AllowanceTicket admit(const QString& key);
    bool isClosed(AllowanceMeter m) const;
    std::int64_t generation() const;

private:
    std::shared_ptr<AllowanceTicket::Shared> shared_;
};

// One breaker per gateway configuration: a new configuration starts with every meter open.
class PassAllowanceHolder : public HolderSignals {
public:
    explicit PassAllowanceHolder(Container& c);
    std::shared_ptr<PassAllowance> allowance() const { return allowance_; }

private:
    std::shared_ptr<PassAllowance> allowance_;
    Subscription config_;
};

extern const Provider<PassAllowanceHolder> passAllowanceProvider;

}  // namespace lintra
