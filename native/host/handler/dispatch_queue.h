#pragma once
// The host's queues: serial work queues on their own threads (capture control, enumeration, log
// lines off the IO threads) and the main queue of a toolkit engine, which runs work on its UI
// thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace lintra {

// A key under which a queue keeps a value that work running on it can read.
struct QueueSpecificKey {
    const char* name;
};

// One worker thread running work items in the order queued. Destroying the queue runs what is
// still queued, then ends the thread; a queue destroyed by its own work detaches instead.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }
    void async(std::function<void()> work);
    // Runs the work on the queue and waits until it has run. Never call it from the same queue.
    void sync(std::function<void()> work);
    bool isCurrent() const;

    // Set before any work is queued.
    void setSpecific(const QueueSpecificKey* key, bool value);
    // The value under `key` of the queue running the calling code; false off every queue.
    static bool currentSpecific(const QueueSpecificKey* key);

    struct Core;

private:
    std::string label_;
    std::shared_ptr<Core> core_;
    std::thread thread_;
};

// Runs work on a toolkit engine's UI thread. post() is safe from any thread; the work runs later,
// in the order posted.
class MainQueue {
public:
    virtual ~MainQueue() = default;
    virtual void post(std::function<void()> work) = 0;
    virtual bool isCurrentThread() const = 0;
};

// The main queue of the Qt application's thread.
std::shared_ptr<MainQueue> makeQtMainQueue();

}  // namespace lintra
