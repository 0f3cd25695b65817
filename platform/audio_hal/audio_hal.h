#pragma once
// The audio hardware layer the media-engine host captures through: audio objects with properties
// read by selector, a listener on the system's device list, and an input unit that calls a render
// callback on its IO thread. Every call returns a status (0 is success), so each failure the host
// reacts to can be produced by a backend.
//
// Backends: a simulated one (devices from a description, real-time IO threads, scripted faults)
// and the machine's sound server.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lintra::hal {

using ObjectId = std::uint32_t;
using Status = std::int32_t;

constexpr std::uint32_t fourCC(const char (&s)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[3]));
}

// The system object: owner of the device list.
inline constexpr ObjectId kSystemObject = 1;
inline constexpr ObjectId kNoObject = 0;

// Status values of the layer.
inline constexpr Status kOk = 0;
inline constexpr Status kStatusUnknownProperty = static_cast<Status>(fourCC("who?"));
inline constexpr Status kStatusBadObject = static_cast<Status>(fourCC("!obj"));
inline constexpr Status kStatusUnspecified = static_cast<Status>(fourCC("what"));
inline constexpr Status kStatusIllegalOperation = static_cast<Status>(fourCC("nope"));
inline constexpr Status kStatusDeviceUnavailable = static_cast<Status>(fourCC("!dev"));
inline constexpr Status kStatusParameter = -50;
inline constexpr Status kStatusUnitUninitialized = -10867;
inline constexpr Status kStatusUnitFormatNotSupported = -10868;
inline constexpr Status kStatusUnitInvalidProperty = -10879;
inline constexpr Status kStatusUnitInitializationFailed = -10875;
inline constexpr Status kStatusNoConnection = -10863;

enum class Scope : std::uint32_t {
    global = fourCC("glob"),
    input = fourCC("inpt"),
    output = fourCC("outp"),
};

// Property selectors.
namespace property {
inline constexpr std::uint32_t kDevices = fourCC("dev#");             // system: object ids
inline constexpr std::uint32_t kDefaultInputDevice = fourCC("dIn ");  // system: object id
inline constexpr std::uint32_t kTranslateUidToDevice = fourCC("uidd");
inline constexpr std::uint32_t kDeviceUID = fourCC("uid ");
inline constexpr std::uint32_t kName = fourCC("lnam");
inline constexpr std::uint32_t kManufacturer = fourCC("lmak");
inline constexpr std::uint32_t kModelUID = fourCC("muid");
inline constexpr std::uint32_t kTransportType = fourCC("tran");
inline constexpr std::uint32_t kNominalSampleRate = fourCC("nsrt");
inline constexpr std::uint32_t kAvailableNominalSampleRates = fourCC("nsr#");
inline constexpr std::uint32_t kStreamConfiguration = fourCC("slay");
inline constexpr std::uint32_t kStreamFormat = fourCC("sfmt");
inline constexpr std::uint32_t kBufferFrameSizeRange = fourCC("fsz#");
inline constexpr std::uint32_t kBufferFrameSize = fourCC("fsiz");
inline constexpr std::uint32_t kLatency = fourCC("ltnc");
inline constexpr std::uint32_t kSafetyOffset = fourCC("saft");
}  // namespace property

// Transport kinds (values of kTransportType).
namespace transport {
inline constexpr std::uint32_t kBuiltIn = fourCC("bltn");
inline constexpr std::uint32_t kUsb = fourCC("usb ");
inline constexpr std::uint32_t kPci = fourCC("pci ");
inline constexpr std::uint32_t kBluetooth = fourCC("blue");
inline constexpr std::uint32_t kBluetoothLE = fourCC("blea");
inline constexpr std::uint32_t kFireWire = fourCC("1394");
inline constexpr std::uint32_t kHdmi = fourCC("hdmi");
inline constexpr std::uint32_t kDisplayPort = fourCC("dprt");
inline constexpr std::uint32_t kThunderbolt = fourCC("thun");
inline constexpr std::uint32_t kVirtual = fourCC("virt");
inline constexpr std::uint32_t kAggregate = fourCC("grup");
inline constexpr std::uint32_t kAirPlay = fourCC("airp");
inline constexpr std::uint32_t kAvb = fourCC("eavb");
}  // namespace transport

struct ValueRange {
    double minimum = 0.0;
    double maximum = 0.0;
    bool operator==(const ValueRange&) const = default;
};

inline constexpr std::uint32_t kFormatLinearPcm = fourCC("lpcm");
inline constexpr std::uint32_t kFormatFlagIsFloat = 1u;
inline constexpr std::uint32_t kFormatFlagIsPacked = 8u;
inline constexpr std::uint32_t kFormatFlagIsNonInterleaved = 32u;

// One stream's sample format.
struct StreamDescription {
    double sampleRate = 0.0;
    std::uint32_t formatId = 0;
    std::uint32_t formatFlags = 0;
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t framesPerPacket = 0;
    std::uint32_t bytesPerFrame = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;
    std::uint32_t reserved = 0;
    bool operator==(const StreamDescription&) const = default;
};

// Planar float samples: one buffer per channel. The owner allocates the buffers; render fills
// dataByteSize bytes of each.
struct AudioBuffer {
    std::uint32_t numberChannels = 1;
    std::uint32_t dataByteSize = 0;
    void* data = nullptr;
};
struct AudioBufferList {
    std::uint32_t numberBuffers = 0;
    AudioBuffer* buffers = nullptr;
};

struct TimeStamp {
    double sampleTime = 0.0;
    std::uint64_t hostTime = 0;
};

// Called on the unit's IO thread when N frames are ready; the callback pulls them with render().
using InputCallback = Status (*)(void* context, std::uint32_t* actionFlags, const TimeStamp* timeStamp,
                                 std::uint32_t bus, std::uint32_t frames);

// An input-only unit on one device. Its set-up calls are made in order before start(); after
// stop() returns no callback runs any more. Destroying the unit disposes of it.
class InputUnit {
public:
    virtual ~InputUnit() = default;
    virtual Status setEnableIO(Scope scope, std::uint32_t element, std::uint32_t enable) = 0;
    virtual Status setCurrentDevice(ObjectId device) = 0;
    virtual Status setStreamFormat(Scope scope, std::uint32_t element, const StreamDescription& format) = 0;
    virtual Status getStreamFormat(Scope scope, std::uint32_t element, StreamDescription& format) = 0;
    virtual Status setInputCallback(InputCallback callback, void* context) = 0;
    virtual Status initialize() = 0;
    virtual Status uninitialize() = 0;
    virtual Status start() = 0;
    virtual Status stop() = 0;
    // Only from inside the input callback: fills `frames` frames of each buffer.
    virtual Status render(std::uint32_t* actionFlags, const TimeStamp* timeStamp, std::uint32_t bus,
                          std::uint32_t frames, AudioBufferList& buffers) = 0;
};

// Runs a listener's block where its owner wants it (the owner's main thread, for the host).
using Dispatcher = std::function<void(std::function<void()>)>;
using ListenerId = std::uint64_t;

class AudioHal {
public:
    virtual ~AudioHal() = default;

    // System object.
    virtual Status getDeviceList(std::vector<ObjectId>& devices) = 0;
    virtual Status getDefaultInputDevice(ObjectId& device) = 0;
    virtual Status translateUidToDevice(const std::string& uid, ObjectId& device) = 0;

    // Device properties; the main element. A string property may exist without a value (none).
    virtual Status getPropertyDataSize(ObjectId object, std::uint32_t selector, Scope scope, std::uint32_t& size) = 0;
    virtual Status getStringProperty(ObjectId object, std::uint32_t selector, Scope scope,
                                     std::optional<std::string>& value) = 0;
    virtual Status getUInt32Property(ObjectId object, std::uint32_t selector, Scope scope, std::uint32_t& value) = 0;
    virtual Status getFloat64Property(ObjectId object, std::uint32_t selector, Scope scope, double& value) = 0;
    virtual Status getValueRange(ObjectId object, std::uint32_t selector, Scope scope, ValueRange& value) = 0;
    virtual Status getValueRanges(ObjectId object, std::uint32_t selector, Scope scope,
                                  std::vector<ValueRange>& values) = 0;
    // Channels of each buffer of the stream configuration.
    virtual Status getStreamConfiguration(ObjectId object, Scope scope, std::vector<std::uint32_t>& channels) = 0;
    virtual Status getStreamFormat(ObjectId object, Scope scope, StreamDescription& format) = 0;
    virtual Status setUInt32Property(ObjectId object, std::uint32_t selector, Scope scope, std::uint32_t value) = 0;

    // Calls `block` through `dispatcher` after each change of the device list. 0 when refused.
    virtual ListenerId addDeviceListListener(Dispatcher dispatcher, std::function<void()> block) = 0;
    virtual Status removeDeviceListListener(ListenerId id) = 0;

    // The input unit component: whether one exists, and a new instance of it.
    virtual bool hasInputUnitComponent() = 0;
    virtual Status newInputUnit(std::unique_ptr<InputUnit>& unit) = 0;

    // A short name of the backend for log lines.
    virtual std::string backendName() const = 0;
};

// The host's clocks: host ticks with their time base (ms = ticks * numer / denom / 1e6) and the
// uptime clock in nanoseconds.
struct Timebase {
    std::uint32_t numer = 1;
    std::uint32_t denom = 1;
};
std::uint64_t hostTicks();
Timebase hostTimebase();
std::uint64_t uptimeNs();

// "Unknown (<n>)" style names are the host's; this gives the four characters for log lines.
std::string fourCCText(std::uint32_t code);

}  // namespace lintra::hal
