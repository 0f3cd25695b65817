#pragma once
// Files are written (and read) on threads of their own, so that a write that blocks (a hung
// network home, a pipe where a file should be) never holds up the engine's thread: its timers,
// the quit handshake's bound among them, keep firing. With one thread, the work runs one piece
// after the other in the order handed over; with more, side by side. The settings write through
// one thread; the room history's worker has two.

#include "platform/state/container.h"
#include "platform/toolkit/worker_await.h"

#include <chrono>
#include <functional>
#include <memory>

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

// co_await onFileWorker(worker, fn): fn run on the worker in turn; its value, or its failure,
// back on the engine's thread.
template <typename T>
QCoro::Task<T> onFileWorker(FileWriteWorker& worker, std::function<T()> work) {
    return onWorker([&worker](auto w, auto d) { worker.post(std::move(w), std::move(d)); }, std::move(work));
}

}  // namespace lintra
