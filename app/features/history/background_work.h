#pragma once
// Work that must not hold up the screens (reading every room file for the history list, reading one
// room to open it) runs on a worker; its result comes back on the engine's thread.

#include "platform/state/container.h"

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace lintra {

class BackgroundWork {
public:
    virtual ~BackgroundWork() = default;
    // Runs `work` on a worker, then `done` on the engine's thread. `work` must own what it uses;
    // when the engine goes first, `done` never runs.
    virtual void run(std::function<void()> work, std::function<void()> done) = 0;
};

// Two worker threads of its own (the file worker the settings write through, with two threads);
// its destruction waits a bounded time for the work handed over, and a piece of work stuck in a
// read or write past it is left to its thread: a hung disk never keeps the application from quitting.
std::unique_ptr<BackgroundWork> makeThreadPoolWork();
extern const Provider<BackgroundWork> backgroundWorkProvider;

namespace detail {

template <typename T>
struct BackgroundAwait {
    BackgroundWork& pool;
    std::function<T()> work;
    struct Result {
        std::optional<T> value;
        std::exception_ptr error;
    };
    std::shared_ptr<Result> result = std::make_shared<Result>();

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        pool.run(
            [work = work, result = result] {
                try {
                    result->value.emplace(work());
                } catch (...) {
                    result->error = std::current_exception();
                }
            },
            [h] { h.resume(); });
    }
    T await_resume() {
        if (result->error) std::rethrow_exception(result->error);
        return std::move(*result->value);
    }
};

}  // namespace detail

// co_await inBackground(pool, fn): fn's value, or its failure, back on the engine's thread.
template <typename T>
QCoro::Task<T> inBackground(BackgroundWork& pool, std::function<T()> work) {
    detail::BackgroundAwait<T> awaiting{pool, std::move(work)};
    co_return co_await awaiting;
}

}  // namespace lintra
