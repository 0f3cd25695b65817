#pragma once
// HID devices as the headset monitor uses them: the interfaces that declare a usage page, their
// properties and elements, opening shared or exclusively (seized), input values of chosen usage
// pages, and output values (lamps). Results are IOReturn-style statuses (0 is success).
//
// Backends: a simulated one (devices, open results, values and failures scripted by the test) and
// the machine's hidraw nodes (hot-plug from udev).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lintra::hid {

using Status = std::int32_t;
// The registry entry id of one HID interface; stable while it is present.
using DeviceRef = std::uint64_t;

inline constexpr Status kSuccess = 0;
inline constexpr Status kNotPermitted = static_cast<Status>(0xE00002E2u);
inline constexpr Status kNotPrivileged = static_cast<Status>(0xE00002C1u);
inline constexpr Status kExclusiveAccess = static_cast<Status>(0xE00002C5u);
inline constexpr Status kError = static_cast<Status>(0xE00002BCu);

enum class ElementType { inputButton, inputMisc, output, feature };

struct Element {
    std::uint32_t usagePage = 0;
    std::uint32_t usage = 0;
    ElementType type = ElementType::inputButton;
    std::uint32_t cookie = 0;  // unique within the interface
    bool operator==(const Element&) const = default;
};

// A property that is none is missing on the interface.
struct DeviceProperties {
    std::optional<std::int64_t> vendorId;
    std::optional<std::int64_t> productId;
    std::optional<std::string> serialNumber;
    std::optional<std::int64_t> locationId;
    std::optional<std::string> product;
    std::vector<std::uint32_t> usagePages;  // the pages the interface declares
    bool operator==(const DeviceProperties&) const = default;
};

using Post = std::function<void(std::function<void()>)>;
using ValueCallback = std::function<void(std::uint32_t usagePage, std::uint32_t usage, std::int64_t value)>;

class HidManager {
public:
    virtual ~HidManager() = default;

    // Reports every present and later interface that declares `usagePage`, and every removal, as
    // tasks through `post`.
    virtual Status open(std::uint32_t usagePage, Post post, std::function<void(DeviceRef)> matched,
                        std::function<void(DeviceRef)> removed) = 0;
    virtual void close() = 0;

    // Every present interface with these ids (matched or not).
    virtual std::vector<DeviceRef> copyDevices(std::int64_t vendorId, std::int64_t productId) = 0;
    virtual DeviceProperties properties(DeviceRef device) = 0;
    virtual std::vector<Element> elements(DeviceRef device) = 0;

    virtual Status openDevice(DeviceRef device, bool seize) = 0;
    virtual Status closeDevice(DeviceRef device, bool seize) = 0;
    // Input values of the listed pages arrive through `post`; an empty callback stops them.
    virtual void setInputValueCallback(DeviceRef device, std::vector<std::uint32_t> usagePages, Post post,
                                       ValueCallback callback) = 0;
    virtual Status setOutputValue(DeviceRef device, const Element& element, std::int64_t value) = 0;
};

}  // namespace lintra::hid
