/*
 * Reads audio devices through the AudioHal interface and turns them into AudioDeviceInfo records
 * and stable public ids. enumerateDevices walks the system's list and calls getDeviceInfo for each
 * id, which gathers the single property reads and drops devices without input channels or a name.
 * resolveAudioDeviceID goes the other way, from a public id back to an object id, so it must agree
 * with the id format that getDeviceInfo and publicIdOf write. A failed optional read becomes an
 * empty value and does not drop the device. Nothing is cached: each call asks the HAL again, so
 * results can differ between calls when devices come and go.
 */
#include "native/host/handler/device_catalog.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <set>

namespace lintra {

namespace {
using namespace hal;
}  // namespace

// The codes are four characters packed into one integer, so the trailing spaces in "pci " and "usb
// " belong to the value and must stay. An unlisted code is shown as a decimal number, not as
// characters.
std::string transportTypeName(std::uint32_t code) {
    switch (code) {
        case fourCC("1394"): return "FireWire";
        case fourCC("airp"): return "AirPlay";
        case fourCC("blea"): return "Bluetooth LE";
        case fourCC("bltn"): return "Built-in";
        case fourCC("blue"): return "Bluetooth";
        case fourCC("ccwd"): return "Continuity Wired";
        case fourCC("ccwl"): return "Continuity Wireless";
        case fourCC("dprt"): return "DisplayPort";
        case fourCC("eavb"): return "AVB";
        case fourCC("grup"): return "Aggregate";
        case fourCC("hdmi"): return "HDMI";
        case fourCC("pci "): return "PCI";
        case fourCC("thun"): return "Thunderbolt";
        case fourCC("usb "): return "USB";
        case fourCC("virt"): return "Virtual";
        default: return "Unknown (" + std::to_string(code) + ")";
    }
}

// Presents an application as if it were an input device, with fixed values for the format fields
// and no HAL access. A bundle id "com.example.player" gives the device id
// "appcap:com.example.player", which is also used as the UID. The process id is not carried over,
// and resolveAudioDeviceID finds no device for such an id.
AudioDeviceInfo appAudioDeviceInfo(const AppAudioIdentity& app) {
    AudioDeviceInfo d;
    d.deviceId = std::string(kAppAudioIdPrefix) + app.bundleId;
    d.name = app.displayName;
    d.channelCount = 2;
    d.isDefault = false;
    d.manufacturer = "App Audio";
    d.deviceUID = d.deviceId;
    d.modelUID = app.bundleId;
    d.transportType = "AppAudio";
    d.bitDepth = 32;
    d.backendType = "CoreAudio";
    return d;
}

DeviceCatalog::DeviceCatalog(std::shared_ptr<AudioHal> hal, HostConsole console)
    : hal_(std::move(hal)), console_(std::move(console)) {}

// listStatus is written on success too, so a caller can tell an empty machine (kOk, no entries)
// from a list that could not be read.
std::vector<AudioDeviceInfo> DeviceCatalog::enumerateDevices(Status* listStatus) const {
    std::vector<AudioDeviceInfo> out;
    std::uint32_t size = 0;
    std::vector<ObjectId> ids;
    Status status = hal_->getPropertyDataSize(kSystemObject, property::kDevices, Scope::global, size);
    if (status == kOk) status = hal_->getDeviceList(ids);
    if (listStatus) *listStatus = status;
    if (status != kOk) return out;
    ObjectId defaultInput = kNoObject;
    // Without a readable default input no device is marked as default, whatever value defaultInput
    // holds; the list itself is still returned.
    const bool haveDefault = hal_->getDefaultInputDevice(defaultInput) == kOk;
    for (ObjectId id : ids) {
        if (auto info = getDeviceInfo(id, haveDefault && id == defaultInput)) out.push_back(std::move(*info));
    }
    return out;
}

// Input channels and a name are required; the other fields may stay empty. The caller supplies
// isDefault, so that a full listing asks for the default device just once.
std::optional<AudioDeviceInfo> DeviceCatalog::getDeviceInfo(ObjectId id, bool isDefault) const {
    const int channels = getInputChannelCount(id);
    if (channels <= 0) return std::nullopt;
    std::optional<std::string> name;
    // Asks the HAL directly instead of using the getStringProperty helper, which would turn an
    // empty name into none and so drop the device.
    if (hal_->getStringProperty(id, property::kName, Scope::global, name) != kOk || !name) return std::nullopt;
    AudioDeviceInfo d;
    d.name = *name;
    d.channelCount = channels;
    d.isDefault = isDefault;
    d.manufacturer = getStringProperty(id, property::kManufacturer);
    d.deviceUID = getStringProperty(id, property::kDeviceUID);
    d.modelUID = getStringProperty(id, property::kModelUID);
    d.transportType = getTransportType(id);
    d.nominalSampleRate = getNominalSampleRate(id);
    d.bufferFrameSizeRange = getBufferFrameSizeRange(id);
    d.currentBufferFrameSize = getCurrentBufferFrameSize(id);
    d.inputLatencyFrames = readUInt32(id, property::kLatency, Scope::input);
    d.safetyOffsetFrames = readUInt32(id, property::kSafetyOffset, Scope::input);
    d.bitDepth = getBitDepth(id);
    d.sampleRates = getSupportedSampleRates(id);
    // The UID form is preferred; a device without one falls back to its object id in decimal, for
    // example "73". publicIdOf builds the same text and both must change together.
    d.deviceId = d.deviceUID ? std::string(kCoreAudioIdPrefix) + *d.deviceUID : std::to_string(id);
    return d;
}

std::string DeviceCatalog::publicIdOf(ObjectId id) const {
    auto uid = getStringProperty(id, property::kDeviceUID);
    return uid ? std::string(kCoreAudioIdPrefix) + *uid : std::to_string(id);
}

std::vector<ObjectId> DeviceCatalog::allAudioDeviceIDs() const {
    std::vector<ObjectId> ids;
    std::uint32_t size = 0;
    if (hal_->getPropertyDataSize(kSystemObject, property::kDevices, Scope::global, size) != kOk) return {};
    if (hal_->getDeviceList(ids) != kOk) return {};
    return ids;
}

// Accepts both forms of public id. The UID form is looked up among the present devices, so an
// unplugged device gives none. The numeric form is only parsed: the returned id is not checked
// against the device list, and a caller can use stillPresent for that.
std::optional<ObjectId> DeviceCatalog::resolveAudioDeviceID(const std::string& publicId) const {
    if (publicId.rfind(kCoreAudioIdPrefix, 0) == 0) {
        const std::string uid = publicId.substr(kCoreAudioIdPrefix.size());
        for (ObjectId id : allAudioDeviceIDs()) {
            auto candidate = getStringProperty(id, property::kDeviceUID);
            // An empty UID after the prefix matches nothing, because getStringProperty reports
            // empty texts as none.
            if (candidate && *candidate == uid) return id;
        }
        return std::nullopt;
    }
    if (publicId.empty()) return std::nullopt;
    std::string_view digits = publicId;
    // from_chars takes no leading plus, so one is removed first: "+73" resolves to 73, while a
    // lone "+" gives none.
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be used up and fit 32 bits: "73x" stops early, "-1" is refused for an
    // unsigned type and "4294967296" is out of range, so all three give none.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Returns 0 both for a device without input streams and for a failed read, so getDeviceInfo leaves
// out either. Streams of 2 and 8 channels count as 10.
int DeviceCatalog::getInputChannelCount(ObjectId id) const {
    std::uint32_t size = 0;
    if (hal_->getPropertyDataSize(id, property::kStreamConfiguration, Scope::input, size) != kOk || size == 0) return 0;
    std::vector<std::uint32_t> streams;
    if (hal_->getStreamConfiguration(id, Scope::input, streams) != kOk) return 0;
    // Summed in 64 bits and capped before the cast, so that large stream values cannot wrap to a
    // negative count.
    std::int64_t total = 0;
    for (auto c : streams) total += c;
    return static_cast<int>(std::min<std::int64_t>(total, INT32_MAX));
}

// Merges a failed read, a missing value and an empty text into none, so callers that get a value
// know it is not empty.
std::optional<std::string> DeviceCatalog::getStringProperty(ObjectId id, std::uint32_t selector) const {
    std::optional<std::string> value;
    if (hal_->getStringProperty(id, selector, Scope::global, value) != kOk || !value || value->empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> DeviceCatalog::getTransportType(ObjectId id) const {
    std::uint32_t code = 0;
    if (hal_->getUInt32Property(id, property::kTransportType, Scope::global, code) != kOk) return std::nullopt;
    return transportTypeName(code);
}

std::optional<std::int64_t> DeviceCatalog::getNominalSampleRate(ObjectId id) const {
    double rate = 0;
    if (hal_->getFloat64Property(id, property::kNominalSampleRate, Scope::global, rate) != kOk) return std::nullopt;
    // Written as !(rate > 0) so that NaN is refused along with zero and negatives; the upper limit
    // also stops infinity before the cast. A fraction is cut off, so 44100.5 becomes 44100.
    if (!(rate > 0) || rate > 1e9) return std::nullopt;
    return static_cast<std::int64_t>(rate);
}

std::optional<std::string> DeviceCatalog::getBufferFrameSizeRange(ObjectId id) const {
    ValueRange r;
    if (hal_->getValueRange(id, property::kBufferFrameSizeRange, Scope::global, r) != kOk) return std::nullopt;
    // NaN and infinity have no integer value, so they must be refused before the casts. Bounds of
    // 15.0 and 4096.0 give "15-4096".
    if (!std::isfinite(r.minimum) || !std::isfinite(r.maximum)) return std::nullopt;
    return std::to_string(static_cast<std::int64_t>(r.minimum)) + "-" +
           std::to_string(static_cast<std::int64_t>(r.maximum));
}

std::optional<std::int64_t> DeviceCatalog::getCurrentBufferFrameSize(ObjectId id) const {
    auto v = readUInt32(id, property::kBufferFrameSize, Scope::global);
    // A size of zero frames is treated as unknown and not passed on as a real buffer size.
    if (!v || *v == 0) return std::nullopt;
    return v;
}

std::optional<std::int64_t> DeviceCatalog::getBitDepth(ObjectId id) const {
    StreamDescription f;
    if (hal_->getStreamFormat(id, Scope::input, f) != kOk || f.bitsPerChannel == 0) return std::nullopt;
    return f.bitsPerChannel;
}

// The device reports ranges, while the record wants single rates, so the probed rates are tested
// against each range with both ends included. A range of 44100 to 96000 gives 44100, 48000, 88200
// and 96000. A device rate outside the probe list, such as 32000, does not appear.
std::vector<std::int64_t> DeviceCatalog::getSupportedSampleRates(ObjectId id) const {
    std::vector<ValueRange> ranges;
    if (hal_->getValueRanges(id, property::kAvailableNominalSampleRates, Scope::input, ranges) != kOk) return {};
    // The set removes rates covered by more than one range and returns them in ascending order,
    // whatever order the ranges came in.
    std::set<std::int64_t> rates;
    for (const auto& r : ranges) {
        for (std::int64_t rate : kProbedSampleRates) {
            if (r.minimum <= static_cast<double>(rate) && static_cast<double>(rate) <= r.maximum) rates.insert(rate);
        }
    }
    return {rates.begin(), rates.end()};
}

// Unlike getStringProperty, this keeps an empty name as a value, so none means that the HAL failed
// or gave no name.
std::optional<std::string> DeviceCatalog::getDeviceName(ObjectId id) const {
    std::optional<std::string> name;
    if (hal_->getStringProperty(id, property::kName, Scope::global, name) != kOk) return std::nullopt;
    return name;
}

// Asks only for the size of the name, which avoids fetching the text.
bool DeviceCatalog::stillPresent(ObjectId id) const {
    std::uint32_t size = 0;
    return hal_->getPropertyDataSize(id, property::kName, Scope::global, size) == kOk && size != 0;
}

// Fits the request into the device's range before setting it: with a range of 15 to 4096, 8192
// becomes 4096 and 8 becomes 15. If the range cannot be read or is not finite, the request is sent
// as given. True means the HAL accepted the value; it is not read back.
bool DeviceCatalog::setPreferredBufferFrameSize(ObjectId id, std::int64_t frames) const {
    if (frames < 1 || frames > UINT32_MAX) return false;
    std::int64_t value = frames;
    ValueRange r;
    if (hal_->getValueRange(id, property::kBufferFrameSizeRange, Scope::global, r) == kOk && std::isfinite(r.minimum) &&
        std::isfinite(r.maximum)) {
        const auto lower = static_cast<std::int64_t>(std::max(0.0, r.minimum));
        const auto upper = std::max(static_cast<std::int64_t>(r.minimum), static_cast<std::int64_t>(r.maximum));
        // An upper bound of 0 is taken as no usable range and leaves the request alone. std::clamp
        // needs its low bound not above its high one, which the inner max ensures when the
        // reported bounds are negative.
        if (upper != 0) value = std::clamp(value, lower, std::max(lower, upper));
    }
    const Status status =
        hal_->setUInt32Property(id, property::kBufferFrameSize, Scope::global, static_cast<std::uint32_t>(value));
    if (status == kOk) {
        console_("VEXA-ME: pre-bind IO buffer size = " + std::to_string(value) + " frames");
        return true;
    }
    console_("VEXA-ME: pre-bind buffer-size set to " + std::to_string(value) + " failed (status " +
             std::to_string(status) + "); falling back to the installTap size hint");
    return false;
}

// Widens to 64 bits so that the full unsigned range stays positive; none means the read failed,
// while a zero is returned as a value.
std::optional<std::int64_t> DeviceCatalog::readUInt32(ObjectId id, std::uint32_t selector, Scope scope) const {
    std::uint32_t v = 0;
    if (hal_->getUInt32Property(id, selector, scope, v) != kOk) return std::nullopt;
    return static_cast<std::int64_t>(v);
}

}  // namespace lintra
