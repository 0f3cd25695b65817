#pragma once

#include "platform/toolkit/scheduler.h"

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace lintra {

// An awaited wait that went past its deadline.
class TimeoutError : public std::runtime_error {
public:
    explicit TimeoutError(std::int64_t ms)
        : std::runtime_error("timed out after " + std::to_string(ms) + " ms"), ms_(ms) {}
    std::int64_t ms() const { return ms_; }

private:
    std::int64_t ms_;
};

// co_await sleepFor(scheduler, 250): resumes on the scheduler's loop after the delay.
class SleepAwaitable {
public:
    SleepAwaitable(Scheduler& s, std::int64_t ms) : scheduler_(s), ms_(ms) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        scheduler_.schedule(ms_, [h]() { h.resume(); });
    }
    void await_resume() const noexcept {}

private:
    Scheduler& scheduler_;
    std::int64_t ms_;
};

inline SleepAwaitable sleepFor(Scheduler& s, std::int64_t ms) { return SleepAwaitable(s, ms); }

namespace detail {

template <typename T>
struct RaceState {
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Stored> value;
    std::exception_ptr error;
    bool settled = false;
    std::coroutine_handle<> waiter;
    TimerId timer = 0;

    void settle() {
        settled = true;
        if (auto w = waiter) {
            waiter = {};
            w.resume();
        }
    }
};

template <typename T>
struct RaceAwaitable {
    std::shared_ptr<RaceState<T>> st;
    bool await_ready() const noexcept { return st->settled; }
    void await_suspend(std::coroutine_handle<> h) { st->waiter = h; }
    void await_resume() const noexcept {}
};

template <typename T>
QCoro::Task<> driveRace(std::shared_ptr<RaceState<T>> st, Scheduler* s, QCoro::Task<T> task) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            if (!st->settled) st->value.emplace(true);
        } else {
            auto v = co_await std::move(task);
            if (!st->settled) st->value.emplace(std::move(v));
        }
    } catch (...) {
        if (!st->settled) st->error = std::current_exception();
    }
    if (st->settled) co_return;
    s->cancel(st->timer);
    st->settle();
}

}  // namespace detail

// Awaits task, or throws TimeoutError when it has not finished within ms. The task itself keeps
// running to its end; only its result is dropped.
template <typename T>
QCoro::Task<T> withTimeout(Scheduler& s, QCoro::Task<T> task, std::int64_t ms) {
    auto st = std::make_shared<detail::RaceState<T>>();
    st->timer = s.schedule(ms, [st, ms]() {
        if (st->settled) return;
        st->error = std::make_exception_ptr(TimeoutError(ms));
        st->settle();
    });
    detail::driveRace<T>(st, &s, std::move(task));
    // Named, not a braced temporary: GCC 12 destroys such temporaries in co_await twice.
    detail::RaceAwaitable<T> settled{st};
    co_await settled;
    if (st->error) std::rethrow_exception(st->error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*st->value);
}

// Starts a task nobody awaits; a failure goes to onError instead of vanishing with the task.
inline void spawn(QCoro::Task<> task, std::function<void(std::exception_ptr)> onError) {
    [](QCoro::Task<> t, std::function<void(std::exception_ptr)> err) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            if (err) err(std::current_exception());
        }
    }(std::move(task), std::move(onError));
}

// Starts a task nobody awaits; its failure goes to the scheduler's uncaught handler.
inline void spawn(Scheduler& s, QCoro::Task<> task) {
    spawn(std::move(task), [&s](std::exception_ptr e) { s.reportUncaught(e); });
}

}  // namespace lintra
