#pragma once
// The listener bookkeeping the audio backends (devices and application taps, simulated and real)
// keep beside their tables. Each table is guarded by its backend's one mutex, and so are the
// listeners kept here: a listener added or removed is ordered with the changes it hears of. Blocks
// always run with that mutex free, as a block may call straight back into the backend.

#include "platform/audio_hal/audio_hal.h"
#include "platform/audio_hal/process_tap_hal.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace lintra::hal {

// The device-list listeners of the system object.
class DeviceListListeners {
public:
    explicit DeviceListListeners(std::mutex& mutex) : mutex_(mutex) {}

    // These take the backend's mutex themselves. 0 when refused (a listener without a block).
    ListenerId add(Dispatcher dispatcher, std::function<void()> block);
    Status remove(ListenerId id);
    std::size_t count() const;
    // Every block once, through its dispatcher (in place without one); call it without the mutex.
    void notify();

private:
    struct Listener {
        Dispatcher dispatcher;
        std::function<void()> block;
    };
    std::mutex& mutex_;
    std::map<ListenerId, Listener> listeners_;
    ListenerId next_ = 1;
};

// The listeners of a process-tap backend: property listeners on one selector of one object, and
// the listeners on applications' ends. Their ids come from the backend's own counter, which its IO
// procs draw from too. The *Locked calls want the backend's mutex held, so a backend can refuse a
// listener in the same step; fire and announce take it themselves.
class ProcessTapListeners {
public:
    using TerminationBlock = std::function<void(const RunningApplication&)>;
    using Terminations = std::vector<std::pair<Dispatcher, TerminationBlock>>;

    ProcessTapListeners(std::mutex& mutex, std::uint64_t& nextId) : mutex_(mutex), nextId_(nextId) {}

    ListenerId addPropertyLocked(ObjectId object, std::uint32_t selector, Dispatcher dispatcher,
                                 std::function<void()> block);
    bool removePropertyLocked(ListenerId id);
    std::size_t propertyCountLocked() const { return properties_.size(); }
    ListenerId addTerminationLocked(Dispatcher dispatcher, TerminationBlock block);
    void removeTerminationLocked(ListenerId id);
    Terminations terminationsLocked() const;

    // Runs the blocks listening on `selector` of `object`.
    void fire(ObjectId object, std::uint32_t selector);
    // Tells each listener of `listeners` of each ended application.
    static void announce(const Terminations& listeners, const std::vector<RunningApplication>& ended);

private:
    struct Listener {
        ObjectId object;
        std::uint32_t selector;
        Dispatcher dispatcher;
        std::function<void()> block;
    };
    std::mutex& mutex_;
    std::uint64_t& nextId_;
    std::map<ListenerId, Listener> properties_;
    std::map<ListenerId, std::pair<Dispatcher, TerminationBlock>> terminations_;
};

}  // namespace lintra::hal
