#pragma once
// Files are written (and read) on threads of their own, so that a write that blocks (a hung
// network home, a pipe where a file should be) never holds up the engine's thread: its timers,
// the quit handshake's bound among them, keep firing. With one thread, the work runs one piece
// after the other in the order handed over; with more, side by side. The settings write through
// one thread; the room history's worker has two.

#include "platform/state/container.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace lintra {

class FileWriteWorker {
public:
    // `drainBound`: how long destruction waits for the writes still queued. A write still under way
    // after it is left to its thread, which ends with the process; the old file then stays whole,
    // as every write replaces its file by a rename.
    explicit FileWriteWorker(std::chrono::milliseconds drainBound = std::chrono::milliseconds(1000), int threads = 1);
    ~FileWriteWorker();
    FileWriteWorker(const FileWriteWorker&) = delete;
    FileWriteWorker& operator=(const FileWriteWorker&) = delete;

    // Runs `work` on the worker once the work handed over before it has started (with one thread:
    // has finished), then `done` on the thread that made the worker. `work` must own what it uses; once the worker is gone, `done` never runs.
    void post(std::function<void()> work, std::function<void()> done);

    // Work queued or under way.
    bool busy() const;

    struct State;

private:
    std::shared_ptr<State> state_;
    std::chrono::milliseconds drainBound_;
};

extern const Provider<FileWriteWorker> fileWriteWorkerProvider;

namespace detail {

template <typename T>
struct FileWriteAwait {
    FileWriteWorker& worker;
    std::function<T()> work;
    struct Result {
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
        std::exception_ptr error;
    };
    std::shared_ptr<Result> result = std::make_shared<Result>();

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        worker.post(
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

// co_await onFileWorker(worker, fn): fn run on the worker in turn; its value, or its failure,
// back on the engine's thread.
template <typename T>
QCoro::Task<T> onFileWorker(FileWriteWorker& worker, std::function<T()> work) {
    detail::FileWriteAwait<T> awaiting{worker, std::move(work)};
    co_return co_await awaiting;
}

}  // namespace lintra
