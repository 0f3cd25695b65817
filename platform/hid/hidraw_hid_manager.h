#pragma once
// The machine's HID interfaces through the kernel's hidraw nodes, found and watched with udev.
// Usages and lamps come from each interface's report descriptor. Nothing here needs root: a node
// the user may not open answers kNotPermitted (the desktop's "uaccess" rule grants headsets).
//
// hidraw has no exclusive open of its own, so a seizing open takes an exclusive advisory lock on
// the node: another seizing client is refused, and the lock goes with the node's descriptor when
// the device is closed, the manager is dropped or the process ends.

#include "platform/hid/hid_manager.h"
#include "platform/hid/hid_registry.h"
#include "platform/hid/report_descriptor.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

struct udev;

namespace lintra::hid {

class HidrawHidManager final : public HidManager {
public:
    HidrawHidManager();
    ~HidrawHidManager() override;
    HidrawHidManager(const HidrawHidManager&) = delete;
    HidrawHidManager& operator=(const HidrawHidManager&) = delete;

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

    // The interfaces present now (for diagnostics and tests).
    std::vector<DeviceRef> presentDevices();

private:
    struct Node;
    struct Reader;

    void refresh();
    std::shared_ptr<Node> node(DeviceRef device);
    void watch();
    void stopReader(Node& n);
    // Stops its reader and lets its descriptor go.
    void releaseNode(Node& n);

    ::udev* udev_ = nullptr;
    std::mutex mutex_;
    std::map<std::string, DeviceRef> refs_;  // sysfs path -> ref, stable while present
    std::map<DeviceRef, std::shared_ptr<Node>> nodes_;
    DeviceRef next_ = 1;

    // Matching and hot-plug.
    HidMatch match_;
    std::thread watcher_;
    int wake_ = -1;  // eventfd that stops the watcher
};

}  // namespace lintra::hid
