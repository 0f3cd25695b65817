/*
 * Answers the HID manager interface from an in-memory table of devices that a test plugs, scripts
 * and unplugs. Plugging a device and opening the manager both select matches under the lock and
 * post the matched callback afterwards; input values take a similar route from press to the
 * client's callback. One mutex guards the table and the match. Callbacks are posted after it is
 * released, so a post that runs its function at once can call back into the manager without
 * deadlock.
 */
#include "platform/hid/sim_hid_manager.h"

#include <algorithm>

namespace lintra::hid {

DeviceRef SimHidManager::plug(SimHidDevice device) {
    Post post;
    std::function<void(DeviceRef)> matched;
    DeviceRef ref;
    {
        std::lock_guard lock(mutex_);
        // Numbers only go up, so a ref kept after an unplug does not come to name a newer device.
        ref = next_++;
        devices_[ref] = Entry{std::move(device), {}, {}, {}, {}, {}, 0, kSuccess};
        // Reads the properties from the stored entry because device has been moved from. The entry
        // is in the table before the callback is posted, so the callback can look it up.
        if (open_ && match_.declaredBy(devices_[ref].device.properties)) {
            post = match_.post;
            matched = match_.matched;
        }
    }
    // An empty matched means the manager is closed or the device does not match, and nothing is
    // posted.
    if (matched) post([matched, ref] { matched(ref); });
    return ref;
}

void SimHidManager::unplug(DeviceRef device) {
    Post post;
    std::function<void(DeviceRef)> removed;
    {
        std::lock_guard lock(mutex_);
        auto it = devices_.find(device);
        if (it == devices_.end()) return;
        if (open_ && match_.declaredBy(it->second.device.properties)) {
            post = match_.post;
            removed = match_.removed;
        }
        // The removal callback still reads the properties; the entry goes after it ran.
        it->second.state = {};
        // From here press returns false for this device, although its entry may stay in the table
        // for a while.
        it->second.callback = nullptr;
    }
    // Takes the mutex itself, so it must run outside the locked block above. It holds a plain this
    // pointer, so the manager must outlive the posted function.
    auto erase = [this, device] {
        std::lock_guard lock(mutex_);
        devices_.erase(device);
    };
    if (removed) {
        // Both steps share one posted function to fix their order. Until it has run, copyDevices
        // can still list the device.
        post([removed, device, erase] {
            removed(device);
            erase();
        });
    } else {
        erase();
    }
}

// Needs openDevice and setInputValueCallback to have come first. True means the value was posted,
// not that the callback has run.
bool SimHidManager::press(DeviceRef device, std::uint32_t usagePage, std::uint32_t usage, std::int64_t value) {
    Post post;
    ValueCallback callback;
    {
        std::lock_guard lock(mutex_);
        auto it = devices_.find(device);
        if (it == devices_.end() || !it->second.state.open || !it->second.callback) return false;
        const auto& pages = it->second.pages;
        if (std::find(pages.begin(), pages.end(), usagePage) == pages.end()) return false;
        // Taken out under the lock and used after it. Closing the device later does not withdraw a
        // value already posted.
        post = it->second.post;
        callback = it->second.callback;
    }
    post([callback, usagePage, usage, value] { callback(usagePage, usage, value); });
    return true;
}

void SimHidManager::setOpenResults(DeviceRef device, Status shared, Status seize) {
    std::lock_guard lock(mutex_);
    // at() throws std::out_of_range for an unknown device. New results apply to later opens; a
    // device already open stays open.
    auto& e = devices_.at(device);
    e.device.sharedOpen = shared;
    e.device.seizeOpen = seize;
}

void SimHidManager::failLampWrites(DeviceRef device, Status status) {
    std::lock_guard lock(mutex_);
    devices_.at(device).lampStatus = status;
}

SimHidManager::OpenState SimHidManager::openState(DeviceRef device) const {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(device);
    // An unplugged or unknown device reads as closed and not seized.
    return it == devices_.end() ? OpenState{} : it->second.state;
}

std::map<std::uint32_t, std::int64_t> SimHidManager::lamps(DeviceRef device) const {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(device);
    return it == devices_.end() ? std::map<std::uint32_t, std::int64_t>{} : it->second.lamps;
}

std::size_t SimHidManager::lampWrites(DeviceRef device) const {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(device);
    return it == devices_.end() ? 0 : it->second.lampWrites;
}

bool SimHidManager::managerOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

void SimHidManager::setManagerOpenResult(Status status) {
    std::lock_guard lock(mutex_);
    openResult_ = status;
}

Status SimHidManager::open(std::uint32_t usagePage, Post post, std::function<void(DeviceRef)> matched,
                           std::function<void(DeviceRef)> removed) {
    std::vector<DeviceRef> present;
    Status result;
    {
        std::lock_guard lock(mutex_);
        // The scripted result is only handed back: whatever it is, the match is set and the
        // present devices are reported.
        open_ = true;
        match_.set(usagePage, post, matched, std::move(removed));
        result = openResult_;
        // Selected under the same lock that sets open_, so a device plugged at the same moment is
        // reported either here or by plug, not by both.
        present = selectDevices(devices_, [this](const Entry& e) { return match_.declaredBy(e.device.properties); });
    }
    postEach(post, matched, present);
    return result;
}

void SimHidManager::close() {
    // Ends matching only; devices keep their open state and input callbacks.
    std::lock_guard lock(mutex_);
    open_ = false;
    match_.clear();
}

std::vector<DeviceRef> SimHidManager::copyDevices(std::int64_t vendorId, std::int64_t productId) {
    std::lock_guard lock(mutex_);
    return selectDevices(devices_, [&](const Entry& e) { return hasIds(e.device.properties, vendorId, productId); });
}

DeviceProperties SimHidManager::properties(DeviceRef device) {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(device);
    return it == devices_.end() ? DeviceProperties{} : it->second.device.properties;
}

std::vector<Element> SimHidManager::elements(DeviceRef device) {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(device);
    return it == devices_.end() ? std::vector<Element>{} : it->second.device.elements;
}

Status SimHidManager::openDevice(DeviceRef device, bool seize) {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(device);
    if (it == devices_.end()) return kError;
    const Status s = seize ? it->second.device.seizeOpen : it->second.device.sharedOpen;
    // A refused open leaves the earlier state as it was, and a successful one replaces the mode: a
    // shared open after a seizing one clears seized.
    if (s == kSuccess) it->second.state = OpenState{true, seize};
    return s;
}

Status SimHidManager::closeDevice(DeviceRef device, bool) {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(device);
    if (it == devices_.end()) return kError;
    it->second.state = {};
    // Dropping the callback means a reopened device delivers no input until a new one is set. Lamp
    // values and the write count remain.
    it->second.callback = nullptr;
    return kSuccess;
}

void SimHidManager::setInputValueCallback(DeviceRef device, std::vector<std::uint32_t> usagePages, Post post,
                                          ValueCallback callback) {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(device);
    if (it == devices_.end()) return;
    // Replaces the earlier registration whole. The device need not be open yet, since press checks
    // that itself.
    it->second.pages = std::move(usagePages);
    it->second.post = std::move(post);
    it->second.callback = std::move(callback);
}

Status SimHidManager::setOutputValue(DeviceRef device, const Element& element, std::int64_t value) {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(device);
    if (it == devices_.end()) return kError;
    // Counted before the scripted status is checked, so failed attempts count too, while the
    // stored lamp value stays unchanged.
    ++it->second.lampWrites;
    if (it->second.lampStatus != kSuccess) return it->second.lampStatus;
    // Keyed by usage alone, so the same usage on two pages shares one value.
    it->second.lamps[element.usage] = value;
    return kSuccess;
}

}  // namespace lintra::hid
