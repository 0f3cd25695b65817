#include "platform/hid/hidraw_hid_manager.h"

#include <libudev.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <unistd.h>

namespace lintra::hid {

struct HidrawHidManager::Reader {
    std::thread thread;
    int stop = -1;
};

struct HidrawHidManager::Node {
    std::string syspath;
    std::string devnode;
    DeviceProperties props;
    ReportLayout layout;
    std::mutex mutex;  // guards what follows
    int fd = -1;
    bool seized = false;
    std::map<std::uint8_t, std::vector<std::uint8_t>> outputs;
    std::unique_ptr<Reader> reader;
};

namespace {

std::optional<std::int64_t> hexField(const std::string& text) {
    if (text.empty()) return std::nullopt;
    try {
        return std::stoll(text, nullptr, 16);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> propertyOf(udev_device* d, const char* key) {
    const char* v = d ? udev_device_get_property_value(d, key) : nullptr;
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Bus number in the top byte, then one nibble per hub port: the order a walk of the USB tree
// visits the units, as the monitor pairs them.
std::optional<std::int64_t> locationOf(udev_device* dev) {
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device");
    if (!usb) return std::nullopt;
    const char* bus = udev_device_get_sysattr_value(usb, "busnum");
    const char* path = udev_device_get_sysattr_value(usb, "devpath");
    if (!bus || !path) return std::nullopt;
    std::int64_t location = (std::int64_t(std::atoi(bus)) & 0xFF) << 24;
    std::stringstream ports(path);
    std::string port;
    int shift = 20;
    while (std::getline(ports, port, '.') && shift >= 0) {
        location |= (std::int64_t(std::atoi(port.c_str())) & 0xF) << shift;
        shift -= 4;
    }
    return location;
}

Status statusOfErrno(int e) {
    if (e == EACCES || e == EPERM) return kNotPermitted;
    if (e == EWOULDBLOCK) return kExclusiveAccess;
    return kError;
}

}  // namespace

HidrawHidManager::HidrawHidManager() : udev_(udev_new()) {}

HidrawHidManager::~HidrawHidManager() {
    close();
    std::map<DeviceRef, std::shared_ptr<Node>> nodes;
    {
        std::lock_guard lock(mutex_);
        nodes.swap(nodes_);
    }
    for (auto& [ref, n] : nodes) releaseNode(*n);
    if (udev_) udev_unref(udev_);
}

void HidrawHidManager::refresh() {
    if (!udev_) return;
    std::set<std::string> present;
    if (udev_enumerate* e = udev_enumerate_new(udev_)) {
        udev_enumerate_add_match_subsystem(e, "hidraw");
        udev_enumerate_scan_devices(e);
        udev_list_entry* entry;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) present.insert(udev_list_entry_get_name(entry));
        udev_enumerate_unref(e);
    }
    std::vector<std::shared_ptr<Node>> gone;
    {
    std::lock_guard lock(mutex_);
    for (auto it = refs_.begin(); it != refs_.end();) {
        if (present.count(it->first)) {
            ++it;
            continue;
        }
        if (auto n = nodes_.find(it->second); n != nodes_.end()) {
            gone.push_back(n->second);
            nodes_.erase(n);
        }
        it = refs_.erase(it);
    }
    for (const std::string& syspath : present) {
        if (refs_.count(syspath)) continue;
        udev_device* dev = udev_device_new_from_syspath(udev_, syspath.c_str());
        if (!dev) continue;
        auto n = std::make_shared<Node>();
        n->syspath = syspath;
        if (const char* node = udev_device_get_devnode(dev)) n->devnode = node;
        udev_device* hid = udev_device_get_parent_with_subsystem_devtype(dev, "hid", nullptr);
        // "0003:0000046D:0000C52B": bus, vendor, product.
        if (auto id = propertyOf(hid, "HID_ID")) {
            const auto first = id->find(':'), second = id->find(':', first + 1);
            if (first != std::string::npos && second != std::string::npos) {
                n->props.vendorId = hexField(id->substr(first + 1, second - first - 1));
                n->props.productId = hexField(id->substr(second + 1));
            }
        }
        n->props.serialNumber = propertyOf(hid, "HID_UNIQ");
        n->props.product = propertyOf(hid, "HID_NAME");
        n->props.locationId = locationOf(dev);
        if (hid) n->layout = parseReportDescriptor(readFile(std::string(udev_device_get_syspath(hid)) + "/report_descriptor"));
        n->props.usagePages = n->layout.topLevelPages;
        udev_device_unref(dev);
        if (n->devnode.empty()) continue;
        const DeviceRef ref = next_++;
        refs_[syspath] = ref;
        nodes_[ref] = std::move(n);
    }
    }
    // A vanished node lets its descriptor go (and any lock with it); work already posted for it
    // finds no node.
    for (auto& n : gone) releaseNode(*n);
}

std::vector<DeviceRef> HidrawHidManager::presentDevices() {
    refresh();
    std::lock_guard lock(mutex_);
    std::vector<DeviceRef> out;
    for (const auto& [ref, n] : nodes_) out.push_back(ref);
    return out;
}

std::shared_ptr<HidrawHidManager::Node> HidrawHidManager::node(DeviceRef device) {
    std::lock_guard lock(mutex_);
    auto it = nodes_.find(device);
    return it == nodes_.end() ? nullptr : it->second;
}

Status HidrawHidManager::open(std::uint32_t usagePage, Post post, std::function<void(DeviceRef)> matched,
                              std::function<void(DeviceRef)> removed) {
    if (!udev_) return kError;
    close();
    const auto present = presentDevices();
    std::vector<DeviceRef> matching;
    {
        std::lock_guard lock(mutex_);
        match_.set(usagePage, post, matched, std::move(removed));
        matching = selectDevices(nodes_, present, [this](const auto& n) { return match_.declaredBy(n->props); });
    }
    postEach(post, matched, matching);
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    if (wake_ >= 0) watcher_ = std::thread([this] { watch(); });
    return kSuccess;
}

void HidrawHidManager::watch() {
    udev_monitor* monitor = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor) {
        udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr);
        if (udev_monitor_enable_receiving(monitor) < 0) {
            udev_monitor_unref(monitor);
            monitor = nullptr;
        }
    }
    pollfd fds[2] = {{wake_, POLLIN, 0}, {monitor ? udev_monitor_get_fd(monitor) : -1, POLLIN, 0}};
    while (true) {
        if (::poll(fds, monitor ? 2 : 1, -1) < 0 && errno != EINTR) break;
        if (fds[0].revents) break;
        if (!monitor || !(fds[1].revents & POLLIN)) continue;
        if (udev_device* d = udev_monitor_receive_device(monitor)) udev_device_unref(d);
        std::set<DeviceRef> before, after;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [ref, n] : nodes_) before.insert(ref);
        }
        refresh();
        HidMatch match;
        std::vector<DeviceRef> added, gone;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [ref, n] : nodes_) {
                after.insert(ref);
                if (!before.count(ref) && match_.declaredBy(n->props)) added.push_back(ref);
            }
            match = match_;
        }
        if (!match.post) continue;
        for (DeviceRef ref : before) {
            if (!after.count(ref)) gone.push_back(ref);
        }
        if (match.removed) postEach(match.post, match.removed, gone);
        if (match.matched) postEach(match.post, match.matched, added);
    }
    if (monitor) udev_monitor_unref(monitor);
}

void HidrawHidManager::close() {
    if (watcher_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
        watcher_.join();
    }
    if (wake_ >= 0) ::close(wake_);
    wake_ = -1;
    std::lock_guard lock(mutex_);
    match_.clear();
}

std::vector<DeviceRef> HidrawHidManager::copyDevices(std::int64_t vendorId, std::int64_t productId) {
    const auto present = presentDevices();
    std::lock_guard lock(mutex_);
    return selectDevices(nodes_, present, [&](const auto& n) { return hasIds(n->props, vendorId, productId); });
}

DeviceProperties HidrawHidManager::properties(DeviceRef device) {
    auto n = node(device);
    return n ? n->props : DeviceProperties{};
}

std::vector<Element> HidrawHidManager::elements(DeviceRef device) {
    auto n = node(device);
    return n ? n->layout.elements() : std::vector<Element>{};
}

Status HidrawHidManager::openDevice(DeviceRef device, bool seize) {
    auto n = node(device);
    if (!n) return kError;
    std::lock_guard lock(n->mutex);
    if (n->fd < 0) {
        n->fd = ::open(n->devnode.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (n->fd < 0) return statusOfErrno(errno);
    }
    if (seize && !n->seized) {
        if (::flock(n->fd, LOCK_EX | LOCK_NB) != 0) return statusOfErrno(errno);
        n->seized = true;
    } else if (!seize && n->seized) {
        ::flock(n->fd, LOCK_UN);
        n->seized = false;
    }
    return kSuccess;
}

void HidrawHidManager::stopReader(Node& n) {
    std::unique_ptr<Reader> reader;
    {
        std::lock_guard lock(n.mutex);
        reader = std::move(n.reader);
    }
    if (!reader) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto w = ::write(reader->stop, &one, sizeof one);
    if (reader->thread.joinable()) reader->thread.join();
    ::close(reader->stop);
}

void HidrawHidManager::releaseNode(Node& n) {
    stopReader(n);
    std::lock_guard lock(n.mutex);
    if (n.fd >= 0) ::close(n.fd);  // releases a seizing lock with it
    n.fd = -1;
}

Status HidrawHidManager::closeDevice(DeviceRef device, bool) {
    auto n = node(device);
    if (!n) return kError;
    releaseNode(*n);
    std::lock_guard lock(n->mutex);
    n->seized = false;
    n->outputs.clear();
    return kSuccess;
}

void HidrawHidManager::setInputValueCallback(DeviceRef device, std::vector<std::uint32_t> usagePages, Post post,
                                             ValueCallback callback) {
    auto n = node(device);
    if (!n) return;
    stopReader(*n);
    if (!callback || !post) return;
    std::lock_guard lock(n->mutex);
    if (n->fd < 0) return;
    auto reader = std::make_unique<Reader>();
    reader->stop = ::eventfd(0, EFD_CLOEXEC);
    if (reader->stop < 0) return;
    const int fd = n->fd;
    const int stop = reader->stop;
    const ReportLayout layout = n->layout;
    const std::set<std::uint32_t> pages(usagePages.begin(), usagePages.end());
    reader->thread = std::thread([fd, stop, layout, pages, post = std::move(post), callback = std::move(callback)] {
        std::map<std::pair<std::uint32_t, std::uint32_t>, std::int64_t> last;
        std::vector<std::uint8_t> buffer(4096);
        pollfd fds[2] = {{stop, POLLIN, 0}, {fd, POLLIN, 0}};
        while (true) {
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[0].revents) return;
            if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) return;  // unplugged: removal follows
            if (!(fds[1].revents & POLLIN)) continue;
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got <= 0) continue;
            const auto values = decodeInputReport(layout, std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + got));
            for (const auto& [key, value] : values) {
                if (!pages.count(key.first)) continue;
                auto [it, fresh] = last.try_emplace(key, value);
                // The first report only sets the baseline of values at rest.
                if (fresh ? value == 0 : it->second == value) continue;
                it->second = value;
                post([callback, key, value] { callback(key.first, key.second, value); });
            }
        }
    });
    n->reader = std::move(reader);
}

Status HidrawHidManager::setOutputValue(DeviceRef device, const Element& element, std::int64_t value) {
    auto n = node(device);
    if (!n) return kError;
    std::lock_guard lock(n->mutex);
    if (n->fd < 0) return kError;
    std::uint8_t id = 0;
    if (!encodeOutputValue(n->layout, element.usagePage, element.usage, value, n->outputs, &id)) return kError;
    const auto& report = n->outputs[id];
    const ssize_t wrote = ::write(n->fd, report.data(), report.size());
    return wrote == ssize_t(report.size()) ? kSuccess : statusOfErrno(errno);
}

}  // namespace lintra::hid
