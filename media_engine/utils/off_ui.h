#pragma once
// Blocking engine work (closing a tap, flushing and copying a growing take) runs on a worker
// thread; its result comes back as an event on the UI loop. The worker shares no objects with the
// UI side: it gets plain values and hands back a plain value.

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

namespace lintra::media {

struct OffUiRunner {
    // Runs `work` on some worker thread, then `done` on the UI loop.
    std::function<void(std::function<void()> work, std::function<void()> done)> run;

    // The application's worker pool, results posted to the application object's thread.
    static OffUiRunner threadPool();
    // A thread pool whose results go through the given poster (any thread may call it).
    static OffUiRunner threadPool(std::function<void(std::function<void()>)> postToUi);
};

namespace detail {
template <typename T>
struct OffUiState {
    std::mutex mutex;
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    std::coroutine_handle<> waiter;
};
template <typename T>
struct OffUiAwaiter {
    std::shared_ptr<OffUiState<T>> st;
    bool await_ready() const noexcept { return st->done; }
    void await_suspend(std::coroutine_handle<> h) { st->waiter = h; }
    void await_resume() const noexcept {}
};
}  // namespace detail

// Runs work off the UI thread and resumes on the UI loop with its result (or its failure).
template <typename T>
QCoro::Task<T> offUi(const OffUiRunner& runner, std::function<T()> work) {
    auto st = std::make_shared<detail::OffUiState<T>>();
    runner.run(
        [st, work = std::move(work)]() {
            std::optional<T> value;
            std::exception_ptr error;
            try {
                value.emplace(work());
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(st->mutex);
            st->value = std::move(value);
            st->error = error;
        },
        [st]() {
            st->done = true;
            if (auto w = st->waiter) {
                st->waiter = {};
                w.resume();
            }
        });
    detail::OffUiAwaiter<T> awaiter{st};
    co_await awaiter;
    std::lock_guard lock(st->mutex);
    if (st->error) std::rethrow_exception(st->error);
    co_return std::move(*st->value);
}

}  // namespace lintra::media
