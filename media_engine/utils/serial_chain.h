#pragma once
// Ordered asynchronous work without threads: each operation starts once every operation queued
// before it has finished, whether that one succeeded or failed; only its own caller sees its
// failure. The engine's mutex, a recorder's tap queue and the coordinator's playback chain are
// each one of these.

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace lintra::media {

// A one-shot event that any number of coroutines wait for.
class Gate {
public:
    bool isOpen() const { return open_; }
    void open() {
        if (open_) return;
        open_ = true;
        auto waiting = std::move(waiting_);
        waiting_.clear();
        for (auto h : waiting) h.resume();
    }
    struct Awaiter {
        Gate* gate;
        bool await_ready() const noexcept { return gate->open_; }
        void await_suspend(std::coroutine_handle<> h) { gate->waiting_.push_back(h); }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }

private:
    bool open_ = false;
    std::vector<std::coroutine_handle<>> waiting_;
};

// Waits until the gate opens; the gate is kept alive for the wait.
inline QCoro::Task<> waitFor(std::shared_ptr<Gate> gate) {
    Gate::Awaiter awaiter = gate->wait();
    co_await awaiter;
}

class SerialChain {
public:
    SerialChain() { tail_->open(); }

    // Not re-entrant: an operation never awaits another run on the same chain.
    template <typename T>
    QCoro::Task<T> run(std::function<QCoro::Task<T>()> operation) {
        std::shared_ptr<Gate> previous = tail_;
        auto mine = std::make_shared<Gate>();
        tail_ = mine;
        return runAfter<T>(std::move(previous), std::move(mine), std::move(operation));
    }

    // True when nothing is queued or running.
    bool idle() const { return tail_->isOpen(); }

private:
    template <typename T>
    static QCoro::Task<T> runAfter(std::shared_ptr<Gate> previous, std::shared_ptr<Gate> mine,
                                   std::function<QCoro::Task<T>()> operation) {
        auto before = waitFor(previous);
        co_await std::move(before);
        std::exception_ptr failure;
        if constexpr (std::is_void_v<T>) {
            try {
                auto task = operation();
                co_await std::move(task);
            } catch (...) {
                failure = std::current_exception();
            }
            mine->open();
            if (failure) std::rethrow_exception(failure);
        } else {
            std::optional<T> result;
            try {
                auto task = operation();
                result.emplace(co_await std::move(task));
            } catch (...) {
                failure = std::current_exception();
            }
            mine->open();
            if (failure) std::rethrow_exception(failure);
            co_return std::move(*result);
        }
    }

    std::shared_ptr<Gate> tail_ = std::make_shared<Gate>();
};

}  // namespace lintra::media
