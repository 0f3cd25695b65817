#pragma once

#include "platform/state/container.h"
#include "platform/toolkit/scheduler.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace lintra {

// The engine's clock: an elapsed-time stopwatch plus a wall-clock offset that only moves
// forward, so `now` never steps back even when the system clock is changed.
class MonoClock {
public:
    struct Anchor {
        std::int64_t monoMs;
        std::int64_t stepMs;
        std::int64_t wallMs;
    };

    // The stopwatch starts here.
    explicit MonoClock(Scheduler& scheduler);

    // Replaceable sources; tests and the scheduler supply them.
    std::function<std::int64_t()> elapsedUs;
    std::function<std::int64_t()> wall;  // microseconds since the epoch

    // Microseconds since the epoch of `now`.
    std::int64_t nowUs() const { return offsetUs_ + elapsedUs(); }
    std::int64_t nowWallMs() const { return nowUs() / 1000; }
    std::int64_t nowMs() const { return elapsedUs() / 1000; }

    Anchor anchor();

    // Active time: monotonic time less the time spent paused in the background.
    std::int64_t activeMs() const { return (pausedAtMs_ ? *pausedAtMs_ : nowMs()) - pausedTotalMs_; }
    void pauseActive(std::int64_t atMs) { pausedAtMs_ = atMs; }
    void resumeActive(std::int64_t atMs);
    bool activePaused() const { return pausedAtMs_.has_value(); }

    Scheduler& scheduler() const { return scheduler_; }

private:
    std::int64_t wallOffsetUs() const;

    Scheduler& scheduler_;
    std::int64_t offsetUs_ = 0;
    std::optional<std::int64_t> pausedAtMs_;
    std::int64_t pausedTotalMs_ = 0;
};

extern const Provider<MonoClock> monoClockProvider;
inline MonoClock& monoClock(Container& c) { return c.read(monoClockProvider); }

// Fires once the active clock reaches deadlineMs; time paused in the background does not count.
class ActiveDeadline {
public:
    ActiveDeadline(MonoClock& clock, std::int64_t deadlineMs, std::function<void()> callback);
    void cancel() { timer_.cancel(); }
    std::int64_t deadlineMs() const { return deadlineMs_; }

private:
    void fire();
    MonoClock& clock_;
    std::int64_t deadlineMs_;
    std::function<void()> callback_;
    Timer timer_;
};

// A single re-armable one-shot timer aimed at a target time.
class WakeTimer {
public:
    explicit WakeTimer(Scheduler& s) : timer_(s) {}
    void arm(std::optional<std::int64_t> targetMs, std::int64_t nowMs, std::function<void()> callback);
    void cancel() { arm(std::nullopt, 0, [] {}); }
    std::optional<std::int64_t> target() const { return target_; }
    bool armed() const { return timer_.isActive(); }

private:
    Timer timer_;
    std::optional<std::int64_t> target_;
};

}  // namespace lintra
