#pragma once

#include "platform/toolkit/scheduler.h"

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace lintra::test {

// Virtual time: nothing runs until advance() moves the clock; timers fire in due order, and
// coroutines waiting on sleeps or deadlines resume inside advance().
class FakeScheduler final : public Scheduler {
public:
    explicit FakeScheduler(std::int64_t wallStartUs = 1'700'000'000'000'000) : wallBaseUs_(wallStartUs) {}

    std::int64_t elapsedUs() const override { return nowUs_; }
    std::int64_t wallUs() const override { return wallBaseUs_ + nowUs_; }
    TimerId schedule(std::int64_t delayMs, std::function<void()> fn) override;
    bool cancel(TimerId id) override;

    // Moves virtual time forward by ms, running every timer that falls due on the way.
    void advance(std::int64_t ms);
    void advanceUs(std::int64_t us);
    // The thread busy for ms: time moves on and nothing runs; what fell due meanwhile runs, late, at the
    // next advance.
    void stall(std::int64_t ms) { nowUs_ += ms * 1000; }
    // Runs what is due now (posted work included) without moving time.
    void runPending() { advanceUs(0); }
    // Sets the wall clock as the system would when a user changes it; monotonic time is untouched.
    void stepWallMs(std::int64_t deltaMs) { wallBaseUs_ += deltaMs * 1000; }

    std::size_t pendingCount() const { return queue_.size(); }

private:
    using Key = std::pair<std::int64_t, TimerId>;  // due time, then creation order
    std::int64_t nowUs_ = 0;
    std::int64_t wallBaseUs_;
    TimerId next_ = 0;
    std::map<Key, std::function<void()>> queue_;
    std::map<TimerId, Key> index_;
};

}  // namespace lintra::test
