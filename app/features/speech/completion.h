#pragma once
// A one-shot outcome that several coroutines can wait for: completed once with a value or a
// failure, later completions ignored. Waiters resume on the next turn of the scheduler's loop,
// never inside the call that completed it, so whoever completes it keeps running undisturbed.

#include "platform/toolkit/scheduler.h"

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace lintra {

template <typename T = void>
class Completion : public std::enable_shared_from_this<Completion<T>> {
public:
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;

    explicit Completion(Scheduler& scheduler) : scheduler_(&scheduler) {}

    static std::shared_ptr<Completion> make(Scheduler& s) { return std::make_shared<Completion>(s); }
    static std::shared_ptr<Completion> done(Scheduler& s) {
        auto c = make(s);
        if constexpr (std::is_void_v<T>) {
            c->complete();
        }
        return c;
    }

    bool isCompleted() const { return value_.has_value() || error_; }
    bool failed() const { return static_cast<bool>(error_); }

    template <typename U = T>
        requires std::is_void_v<U>
    void complete() {
        settle(true, nullptr);
    }
    template <typename U = T>
        requires(!std::is_void_v<U>)
    void complete(U value) {
        settle(std::move(value), nullptr);
    }
    void fail(std::exception_ptr e) { settle(std::nullopt, std::move(e)); }

    // Runs fn once when completed (at once, synchronously, when already completed).
    void whenDone(std::function<void()> fn) {
        if (isCompleted()) {
            fn();
            return;
        }
        listeners_.push_back(std::move(fn));
    }

    // The value, or the failure rethrown; only once completed.
    Stored get() const {
        if (error_) std::rethrow_exception(error_);
        return *value_;
    }

    struct Awaiter {
        std::shared_ptr<Completion> c;
        bool await_ready() const noexcept { return c->isCompleted(); }
        void await_suspend(std::coroutine_handle<> h) {
            Scheduler* s = c->scheduler_;
            c->listeners_.push_back([h, s]() { s->post([h]() { h.resume(); }); });
        }
        Stored await_resume() const { return c->get(); }
    };
    // co_await *completion
    Awaiter operator co_await() { return Awaiter{this->shared_from_this()}; }

private:
    void settle(std::optional<Stored> v, std::exception_ptr e) {
        if (isCompleted()) return;
        if (e) {
            error_ = std::move(e);
        } else {
            value_ = std::move(v);
        }
        auto listeners = std::move(listeners_);
        listeners_.clear();
        for (auto& fn : listeners) fn();
    }

    Scheduler* scheduler_;
    std::optional<Stored> value_;
    std::exception_ptr error_;
    std::vector<std::function<void()>> listeners_;
};

// Completed (never failed) as soon as either is completed, whichever way.
inline std::shared_ptr<Completion<>> firstOf(Scheduler& s, const std::shared_ptr<Completion<>>& a,
                                             const std::shared_ptr<Completion<>>& b) {
    auto out = Completion<>::make(s);
    auto settle = [out]() { out->complete(); };
    a->whenDone(settle);
    if (b) b->whenDone(settle);
    return out;
}

}  // namespace lintra
