#include "app/infrastructure/storage/file_write_worker.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace lintra {

struct FileWriteWorker::State {
    struct Job {
        std::function<void()> work;
        std::function<void()> done;
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable drained;
    std::deque<Job> jobs;
    int running = 0;
    bool stopping = false;
    // Lives on the engine's thread; null once the worker is gone, so no result is posted after.
    QObject* receiver = nullptr;

    void loop() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !jobs.empty(); });
            if (jobs.empty()) return;
            Job job = std::move(jobs.front());
            jobs.pop_front();
            ++running;
            lock.unlock();
            job.work();
            lock.lock();
            --running;
            if (receiver) QMetaObject::invokeMethod(receiver, std::move(job.done), Qt::QueuedConnection);
            if (jobs.empty() && running == 0) drained.notify_all();
        }
    }
};

FileWriteWorker::FileWriteWorker(std::chrono::milliseconds drainBound, int threads)
    : state_(std::make_shared<State>()), drainBound_(drainBound) {
    state_->receiver = new QObject();
    for (int i = 0; i < std::max(1, threads); ++i) std::thread([state = state_] { state->loop(); }).detach();
}

FileWriteWorker::~FileWriteWorker() {
    QObject* receiver = nullptr;
    {
        std::unique_lock lock(state_->mutex);
        receiver = state_->receiver;
        state_->receiver = nullptr;
        state_->stopping = true;
        state_->wake.notify_all();
        // The thread owns its share of the state, so one stuck in a write is simply left behind.
        state_->drained.wait_for(lock, drainBound_, [this] { return state_->jobs.empty() && state_->running == 0; });
    }
    // Results still queued for the engine's thread go with their receiver.
    delete receiver;
}

void FileWriteWorker::post(std::function<void()> work, std::function<void()> done) {
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back({std::move(work), std::move(done)});
    state_->wake.notify_all();
}

bool FileWriteWorker::busy() const {
    std::lock_guard lock(state_->mutex);
    return state_->running > 0 || !state_->jobs.empty();
}

const Provider<FileWriteWorker> fileWriteWorkerProvider{"fileWriteWorker",
                                                        [](Container&) { return std::make_unique<FileWriteWorker>(); }};

}  // namespace lintra
