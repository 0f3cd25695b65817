/*
 * Measures engine time from a stopwatch and derives wall time by adding an offset. Deadlines run
 * on active time, which stands still during a pause, so their timer checks the clock again when it
 * fires.
 */
#include "app/domain/clock/mono_clock.h"

#include <algorithm>

namespace lintra {

const Provider<MonoClock> monoClockProvider{"monoClock", [](Container& c) {
    return std::make_unique<MonoClock>(c.scheduler());
}};

MonoClock::MonoClock(Scheduler& scheduler) : scheduler_(scheduler) {
    const std::int64_t startUs = scheduler.elapsedUs();
    elapsedUs = [&scheduler, startUs] { return scheduler.elapsedUs() - startUs; };
    wall = [&scheduler] { return scheduler.wallUs(); };
    // Both sources must be assigned first, because the offset is computed through them.
    offsetUs_ = wallOffsetUs();
}

std::int64_t MonoClock::wallOffsetUs() const {
    // Whole milliseconds, truncated toward zero.
    return (wall() - elapsedUs()) / 1000 * 1000;
}

MonoClock::Anchor MonoClock::anchor() {
    const std::int64_t a = wallOffsetUs();
    const std::int64_t b = offsetUs_;
    // The step is reported unclamped, while the offset never falls. With offsets of 5000 ms before
    // and 3000 ms now, stepMs is -2000 and wallMs still uses 5000.
    offsetUs_ = std::max(a, b);
    const std::int64_t mono = elapsedUs() / 1000;
    return Anchor{mono, (a - b) / 1000, mono + offsetUs_ / 1000};
}

void MonoClock::resumeActive(std::int64_t atMs) {
    if (!pausedAtMs_) return;
    pausedTotalMs_ += atMs - *pausedAtMs_;
    pausedAtMs_.reset();
}

ActiveDeadline::ActiveDeadline(MonoClock& clock, std::int64_t deadlineMs, std::function<void()> callback)
    : clock_(clock), deadlineMs_(deadlineMs), callback_(std::move(callback)), timer_(clock.scheduler()) {
    timer_.start(std::max<std::int64_t>(deadlineMs_ - clock_.activeMs(), 0), [this] { fire(); });
}

void ActiveDeadline::fire() {
    const std::int64_t remaining = deadlineMs_ - clock_.activeMs();
    if (remaining < 1) {
        callback_();
        return;
    }
    // Part of the wait was spent paused: wait again, but never for less than a second.
    timer_.start(std::max<std::int64_t>(remaining, 1000), [this] { fire(); });
}

void WakeTimer::arm(std::optional<std::int64_t> targetMs, std::int64_t nowMs, std::function<void()> callback) {
    // An unchanged target keeps the running timer and its earlier callback; the new callback is
    // dropped.
    if (targetMs == target_) return;
    timer_.cancel();
    target_ = targetMs;
    if (!target_) return;
    timer_.start(std::max<std::int64_t>(*target_ - nowMs, 0), [this, cb = std::move(callback)] {
        // Cleared before the call so that the callback can arm the same target again.
        target_.reset();
        cb();
    });
}

}  // namespace lintra
