/*
 * Keeps listeners in maps keyed by id and delivers events to them. Delivery works on a copy taken
 * under the shared mutex and runs with the mutex free, so a block may add or remove listeners
 * without deadlock.
 */
#include "platform/audio_hal/device_registry.h"

namespace lintra::hal {

ListenerId DeviceListListeners::add(Dispatcher dispatcher, std::function<void()> block) {
    if (!block) return 0;
    std::lock_guard lock(mutex_);
    // Ids start at 1, which leaves 0 free to mean refused.
    const ListenerId id = next_++;
    listeners_[id] = Listener{std::move(dispatcher), std::move(block)};
    return id;
}

Status DeviceListListeners::remove(ListenerId id) {
    std::lock_guard lock(mutex_);
    return listeners_.erase(id) ? kOk : kStatusIllegalOperation;
}

std::size_t DeviceListListeners::count() const {
    std::lock_guard lock(mutex_);
    return listeners_.size();
}

void DeviceListListeners::notify() {
    std::vector<Listener> copy;
    {
        std::lock_guard lock(mutex_);
        // A listener removed after this copy is still called in this round.
        for (auto& [id, l] : listeners_) copy.push_back(l);
    }
    for (auto& l : copy) {
        if (l.dispatcher) {
            l.dispatcher(l.block);
        } else {
            l.block();
        }
    }
}

ListenerId ProcessTapListeners::addPropertyLocked(ObjectId object, std::uint32_t selector, Dispatcher dispatcher,
                                                  std::function<void()> block) {
    // The counter is shared with the backend, so the held mutex also keeps ids unique across both
    // maps and the backend's own draws.
    const ListenerId id = nextId_++;
    properties_[id] = Listener{object, selector, std::move(dispatcher), std::move(block)};
    return id;
}

bool ProcessTapListeners::removePropertyLocked(ListenerId id) { return properties_.erase(id) != 0; }

ListenerId ProcessTapListeners::addTerminationLocked(Dispatcher dispatcher, TerminationBlock block) {
    const ListenerId id = nextId_++;
    terminations_[id] = {std::move(dispatcher), std::move(block)};
    return id;
}

void ProcessTapListeners::removeTerminationLocked(ListenerId id) { terminations_.erase(id); }

// Returns copies, so the caller can release the mutex before passing them to announce.
ProcessTapListeners::Terminations ProcessTapListeners::terminationsLocked() const {
    Terminations out;
    for (const auto& [id, l] : terminations_) out.push_back(l);
    return out;
}

void ProcessTapListeners::fire(ObjectId object, std::uint32_t selector) {
    std::vector<Listener> hit;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, l] : properties_) {
            if (l.object == object && l.selector == selector) hit.push_back(l);
        }
    }
    // Unlike notify, there is no in-place fallback: a property listener needs a dispatcher.
    for (const auto& l : hit) l.dispatcher(l.block);
}

void ProcessTapListeners::announce(const Terminations& listeners, const std::vector<RunningApplication>& ended) {
    for (const auto& app : ended) {
        for (const auto& [dispatcher, block] : listeners) {
            // Captures block and app by value, because the dispatcher may run this after both
            // lists are gone.
            dispatcher([block, app] { block(app); });
        }
    }
}

}  // namespace lintra::hal
