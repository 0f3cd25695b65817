#pragma once
// Awaiting a piece of work handed to a worker: the work runs there, and the awaiting coroutine
// resumes where the worker calls back (the engine's thread, for every worker of the application),
// with the work's value or its failure.

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace lintra {
namespace detail {

// `post(work, done)` runs `work` on the worker and then `done` where the coroutine resumes; when
// the worker goes first and `done` never runs, the coroutine is never resumed.
template <typename T, typename Post>
struct PostedAwait {
    Post post;
    std::function<T()> work;
    struct Result {
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
        std::exception_ptr error;
    };
    std::shared_ptr<Result> result = std::make_shared<Result>();

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        post(
            [work = std::move(work), result = result] {
                try {
                    if constexpr (std::is_void_v<T>) {
                        work();
                    } else {
                        result->value.emplace(work());
                    }
                } catch (...) {
                    result->error = std::current_exception();
                }
            },
            [h] { h.resume(); });
    }
    T await_resume() {
        if (result->error) std::rethrow_exception(result->error);
        if constexpr (!std::is_void_v<T>) return std::move(*result->value);
    }
};

}  // namespace detail

// co_await onWorker(post, fn): fn run by the worker that `post` hands it to; its value, or its
// failure, back where the worker answers.
template <typename T, typename Post>
QCoro::Task<T> onWorker(Post post, std::function<T()> work) {
    // A named awaiter: the compiler mishandles a braced temporary held across the suspension.
    detail::PostedAwait<T, Post> awaiting{std::move(post), std::move(work)};
    co_return co_await awaiting;
}

}  // namespace lintra
