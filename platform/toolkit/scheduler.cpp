/*
 * Runs delayed callbacks on single-shot Qt timers and routes whatever they throw to one handler. A
 * map from id to QTimer holds the pending ones; firing and cancelling both remove the entry, so an
 * id has one outcome. Timer builds a restartable single slot on top, through schedule and cancel.
 */
#include "platform/toolkit/scheduler.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <unordered_map>

namespace lintra {

namespace {

class QtScheduler final : public Scheduler {
public:
    QtScheduler() { elapsed_.start(); }
    ~QtScheduler() override {
        for (auto& [id, timer] : timers_) delete timer;
    }

    std::int64_t elapsedUs() const override { return elapsed_.nsecsElapsed() / 1000; }
    std::int64_t wallUs() const override {
        using namespace std::chrono;
        return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    }

    TimerId schedule(std::int64_t delayMs, std::function<void()> fn) override {
        // Ids begin at 1, which leaves 0 free for Timer to mean that nothing is pending.
        const TimerId id = ++next_;
        auto* timer = new QTimer();
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, fn = std::move(fn)]() mutable {
            auto it = timers_.find(id);
            if (it == timers_.end()) return;
            // The entry goes before the callback runs, so cancelling this id from inside it
            // returns false. The deletion is deferred because the timer is still emitting its
            // signal here.
            it->second->deleteLater();
            timers_.erase(it);
            auto run = std::move(fn);
            runGuarded(run);
        });
        timers_.emplace(id, timer);
        // QTimer takes an int: a delay of -5 becomes 0, and 3000000000 becomes 2147483647, about
        // 24.8 days.
        timer->start(static_cast<int>(std::clamp<std::int64_t>(delayMs, 0, INT32_MAX)));
        return id;
    }

    bool cancel(TimerId id) override {
        auto it = timers_.find(id);
        if (it == timers_.end()) return false;
        it->second->stop();
        it->second->deleteLater();
        timers_.erase(it);
        return true;
    }

private:
    QElapsedTimer elapsed_;
    TimerId next_ = 0;
    std::unordered_map<TimerId, QTimer*> timers_;
};

}  // namespace

void Scheduler::reportUncaught(std::exception_ptr e) const {
    if (uncaught_) {
        uncaught_(e);
        return;
    }
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        std::fprintf(stderr, "uncaught error: %s\n", x.what());
    } catch (...) {
        std::fprintf(stderr, "uncaught error\n");
    }
}

void Scheduler::runGuarded(const std::function<void()>& fn) const {
    try {
        fn();
    } catch (...) {
        reportUncaught(std::current_exception());
    }
}

std::unique_ptr<Scheduler> makeQtScheduler() { return std::make_unique<QtScheduler>(); }

void Timer::start(std::int64_t delayMs, std::function<void()> fn) {
    cancel();
    std::weak_ptr<bool> alive = alive_;
    id_ = scheduler_->schedule(delayMs, [this, alive, fn = std::move(fn)]() {
        if (alive.expired()) return;
        // Cleared before fn, which may call start again: clearing afterwards would wipe the new id
        // and leave that timer beyond cancel's reach.
        id_ = 0;
        fn();
    });
}

void Timer::cancel() {
    if (id_ != 0) scheduler_->cancel(id_);
    id_ = 0;
}

}  // namespace lintra
