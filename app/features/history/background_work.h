#pragma once
// Work that must not hold up the screens (reading every room file for the history list, reading one
// room to open it) runs on a worker; its result comes back on the engine's thread.

#include "platform/state/container.h"
#include "platform/toolkit/worker_await.h"

#include <functional>
#include <memory>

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

// co_await inBackground(pool, fn): fn's value, or its failure, back on the engine's thread.
template <typename T>
QCoro::Task<T> inBackground(BackgroundWork& pool, std::function<T()> work) {
    return onWorker([&pool](auto w, auto d) { pool.run(std::move(w), std::move(d)); }, std::move(work));
}

}  // namespace lintra
