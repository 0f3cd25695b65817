#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace lintra {

using TimerId = std::uint64_t;

// The one source of time and timers of an engine. Logic code never reads a clock or starts a
// timer directly, so tests can run it in virtual time.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    // Microseconds since this scheduler started; never goes back.
    virtual std::int64_t elapsedUs() const = 0;
    // The system's wall clock, microseconds since the epoch; may jump either way.
    virtual std::int64_t wallUs() const = 0;

    // Runs fn once on the engine's thread after delayMs (0: on the next turn of the loop).
    virtual TimerId schedule(std::int64_t delayMs, std::function<void()> fn) = 0;
    // True when the timer was pending and will now never run.
    virtual bool cancel(TimerId id) = 0;

    std::int64_t elapsedMs() const { return elapsedUs() / 1000; }
    TimerId post(std::function<void()> fn) { return schedule(0, std::move(fn)); }

    // Where a failure escaping a timer callback or an unawaited task goes; the engine's error
    // handlers install themselves here. Without one it is printed and the loop goes on.
    void setUncaughtHandler(std::function<void(std::exception_ptr)> h) { uncaught_ = std::move(h); }
    void reportUncaught(std::exception_ptr e) const;

protected:
    // Runs a due callback so that its failure reaches the uncaught handler, never the loop.
    void runGuarded(const std::function<void()>& fn) const;

private:
    std::function<void(std::exception_ptr)> uncaught_;
};

// Production scheduler on the Qt event loop of the calling thread.
std::unique_ptr<Scheduler> makeQtScheduler();

// A one-shot timer owned by its user: cancelled when restarted or destroyed.
class Timer {
public:
    explicit Timer(Scheduler& scheduler) : scheduler_(&scheduler) {}
    ~Timer() { cancel(); }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void start(std::int64_t delayMs, std::function<void()> fn);
    void cancel();
    bool isActive() const { return id_ != 0; }

private:
    Scheduler* scheduler_;
    TimerId id_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lintra
