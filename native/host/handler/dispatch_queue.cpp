/*
 * Runs posted work one item at a time, on a dedicated thread for SerialQueue or on the Qt
 * application's thread for the main queue. async puts work into a Core shared by the queue object
 * and its thread, and Core::run takes it out in order. Destroying the queue finishes the work
 * already queued before the thread ends.
 */
#include "native/host/handler/dispatch_queue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <future>

namespace lintra {

namespace {
// Set once by each queue thread and null on other threads; isCurrent and currentSpecific rely on
// it.
thread_local const SerialQueue::Core* currentQueue = nullptr;
}  // namespace

struct SerialQueue::Core {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    bool closing = false;
    std::map<const QueueSpecificKey*, bool> specifics;
    std::thread::id threadId;

    void run() {
        currentQueue = this;
        for (;;) {
            std::function<void()> next;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return closing || !work.empty(); });
                // Reached with no work only when closing, so items still queued at shutdown run
                // first.
                if (work.empty()) return;
                next = std::move(work.front());
                work.pop_front();
            }
            // Runs without the lock, so work may call async on its own queue.
            next();
        }
    }
};

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), core_(std::make_shared<Core>()) {
    thread_ = std::thread([core = core_] {
        {
            std::lock_guard lock(core->mutex);
            core->threadId = std::this_thread::get_id();
        }
        core->run();
    });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(core_->mutex);
        core_->closing = true;
    }
    core_->wake.notify_all();
    // The last owner may be a work item of this queue, and a thread cannot join itself.
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();  // the thread keeps the core alive until it ends
    } else {
        thread_.join();
    }
}

void SerialQueue::async(std::function<void()> work) {
    {
        std::lock_guard lock(core_->mutex);
        core_->work.push_back(std::move(work));
    }
    core_->wake.notify_one();
}

// Blocks until the work has run, which is why capturing locals by reference is sound. It must not
// be called from this queue's own thread: the item would wait behind its caller forever.
void SerialQueue::sync(std::function<void()> work) {
    std::promise<void> done;
    auto finished = done.get_future();
    async([&] {
        work();
        done.set_value();
    });
    finished.wait();
}

bool SerialQueue::isCurrent() const { return currentQueue == core_.get(); }

void SerialQueue::setSpecific(const QueueSpecificKey* key, bool value) {
    std::lock_guard lock(core_->mutex);
    core_->specifics[key] = value;
}

// Gives false outside a queue thread and for a key that was never set.
bool SerialQueue::currentSpecific(const QueueSpecificKey* key) {
    const Core* q = currentQueue;
    if (!q) return false;
    // Only the running queue's own thread reads here, and specifics are set before work runs.
    std::lock_guard lock(const_cast<Core*>(q)->mutex);
    auto it = q->specifics.find(key);
    return it != q->specifics.end() && it->second;
}

namespace {

class QtMainQueue final : public MainQueue {
public:
    void post(std::function<void()> work) override {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        // A queued connection defers the work to the event loop even when posted from the main
        // thread, so it never runs inside post. Without an application the work is dropped.
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    }
    bool isCurrentThread() const override {
        QCoreApplication* app = QCoreApplication::instance();
        return app && QThread::currentThread() == app->thread();
    }
};

}  // namespace

std::shared_ptr<MainQueue> makeQtMainQueue() { return std::make_shared<QtMainQueue>(); }

}  // namespace lintra
