#pragma once
// Simulated HID interfaces: plugged and unplugged by the test, each with scripted open results
// (per mode), lamp-write failures and input values pressed by the test. Every method is safe from
// any thread.

#include "platform/hid/hid_manager.h"
#include "platform/hid/hid_registry.h"

#include <map>
#include <mutex>

namespace lintra::hid {

struct SimHidDevice {
    DeviceProperties properties;
    std::vector<Element> elements;
    Status sharedOpen = kSuccess;  // result of an open without seize
    Status seizeOpen = kSuccess;   // result of a seizing open
};

class SimHidManager final : public HidManager {
public:
    DeviceRef plug(SimHidDevice device);
    void unplug(DeviceRef device);
    // Sends an input value when the device is open and its callback takes the page.
    bool press(DeviceRef device, std::uint32_t usagePage, std::uint32_t usage, std::int64_t value);
    void setOpenResults(DeviceRef device, Status shared, Status seize);
    void failLampWrites(DeviceRef device, Status status);

    struct OpenState {
        bool open = false;
        bool seized = false;
    };
    OpenState openState(DeviceRef device) const;
    // The last value written to each output element (by usage).
    std::map<std::uint32_t, std::int64_t> lamps(DeviceRef device) const;
    std::size_t lampWrites(DeviceRef device) const;
    bool managerOpen() const;
    void setManagerOpenResult(Status status);

    Status open(std::uint32_t usagePage, Post post, std::function<void(DeviceRef)> matched,
                std::function<void(DeviceRef)> removed) override;
    void close() override;
    std::vector<DeviceRef> copyDevices(std::int64_t vendorId, std::int64_t productId) override;
    DeviceProperties properties(DeviceRef device) override;
    std::vector<Element> elements(DeviceRef device) override;
    Status openDevice(DeviceRef device, bool seize) override;
    Status closeDevice(DeviceRef device, bool seize) override;
    void setInputValueCallback(DeviceRef device, std::vector<std::uint32_t> usagePages, Post post,
                               ValueCallback callback) override;
    Status setOutputValue(DeviceRef device, const Element& element, std::int64_t value) override;

private:
    struct Entry {
        SimHidDevice device;
        OpenState state;
        std::vector<std::uint32_t> pages;
        Post post;
        ValueCallback callback;
        std::map<std::uint32_t, std::int64_t> lamps;
        std::size_t lampWrites = 0;
        Status lampStatus = kSuccess;
    };
    mutable std::mutex mutex_;
    std::map<DeviceRef, Entry> devices_;
    DeviceRef next_ = 0x1000;
    bool open_ = false;
    Status openResult_ = kSuccess;
    HidMatch match_;
};

}  // namespace lintra::hid
