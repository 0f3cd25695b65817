#pragma once
// The six message classes of the engine message API, shared by the host and App. On the wire each
// is its codec tag followed by the list of its fields in the order declared here; every integer is
// written in the 64-bit form.

#include "native/host/messages/error_context_fields.h"
#include "platform/toolkit/codec.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lintra {

// What is known of an input beside its id, in wire order after the id: one list, so that every
// record of an input carries the same fields.
#define LINTRA_AUDIO_DEVICE_DETAILS(X)                     \
    X(std::string, name)                                   \
    X(std::int64_t, channelCount)                          \
    X(std::vector<std::int64_t>, sampleRates)              \
    X(bool, isDefault)                                     \
    X(std::optional<std::string>, manufacturer)            \
    X(std::optional<std::string>, deviceUID)               \
    X(std::optional<std::string>, modelUID)                \
    X(std::optional<std::string>, transportType)           \
    X(std::optional<std::int64_t>, nominalSampleRate)      \
    X(std::optional<std::int64_t>, bitDepth)               \
    X(std::optional<std::string>, bufferFrameSizeRange)    \
    X(std::optional<std::int64_t>, currentBufferFrameSize) \
    X(std::optional<std::int64_t>, inputLatencyFrames)     \
    X(std::optional<std::int64_t>, safetyOffsetFrames)     \
    X(std::optional<std::string>, backendType)             \
    X(std::optional<std::string>, displayName)

// One input device or application-audio source.
struct AudioDeviceInfo {
    static constexpr std::uint8_t kTag = 129;
    static constexpr std::size_t kFieldCount = 17;

    std::string deviceId;
#define LINTRA_DEVICE_FIELD(type, field) type field{};
    LINTRA_AUDIO_DEVICE_DETAILS(LINTRA_DEVICE_FIELD)
#undef LINTRA_DEVICE_FIELD

    CodecList toList() const;
    static AudioDeviceInfo fromList(const CodecValue& list);
    std::string toString() const;
    bool operator==(const AudioDeviceInfo&) const = default;
};

// The argument of startCapture.
struct CaptureConfig {
    static constexpr std::uint8_t kTag = 130;
    static constexpr std::size_t kFieldCount = 4;

    std::string deviceId;
    std::int64_t sampleRate = 0;
    std::int64_t bufferSizeSamples = 0;
    std::optional<std::vector<std::int64_t>> inputChannels;

    CodecList toList() const;
    static CaptureConfig fromList(const CodecValue& list);
    std::string toString() const;
    bool operator==(const CaptureConfig&) const = default;
};

// The argument of onCaptureError.
struct AudioError {
    static constexpr std::uint8_t kTag = 131;
    static constexpr std::size_t kFieldCount = 10;

    std::string code;
    std::string message;
    std::optional<std::string> details;
    std::optional<std::int64_t> resultCode;
    LINTRA_ERROR_OS_FIELDS(LINTRA_ERROR_FIELD)
    std::optional<std::string> deviceId;
    LINTRA_ERROR_RUN_FIELDS(LINTRA_ERROR_FIELD)

    CodecList toList() const;
    static AudioError fromList(const CodecValue& list);
    std::string toString() const;
    bool operator==(const AudioError&) const = default;
};

// The argument of configureWaveform.
struct WaveformConfig {
    static constexpr std::uint8_t kTag = 132;
    static constexpr std::size_t kFieldCount = 3;

    std::int64_t bucketSize = 0;
    bool enabled = false;
    double gain = 0.0;

    CodecList toList() const;
    static WaveformConfig fromList(const CodecValue& list);
    std::string toString() const;
    // Two NaN gains count as equal.
    bool operator==(const WaveformConfig& other) const;
};

// The argument of configureDefaults: engine defaults applied to every newly registered device.
struct VexameDefaultsConfig {
    static constexpr std::uint8_t kTag = 133;
    static constexpr std::size_t kFieldCount = 11;

    std::int64_t masterBusRate = 0;
    double gainDb = 0.0;
    double gainMin = 0.0;
    double gainMax = 0.0;
    bool autoGainEnabled = false;
    double autoGainTargetDb = 0.0;
    bool compressorEnabled = false;
    double compressorThresholdDb = 0.0;
    double compressorRatio = 0.0;
    std::int64_t waveformBucketSize = 0;
    double silenceFloorDb = 0.0;

    CodecList toList() const;
    static VexameDefaultsConfig fromList(const CodecValue& list);
    std::string toString() const;
    // NaN fields count as equal to NaN.
    bool operator==(const VexameDefaultsConfig& other) const;
};

// The argument of onHidButtonsChanged.
struct HidButtonsEvent {
    static constexpr std::uint8_t kTag = 134;
    static constexpr std::size_t kFieldCount = 8;

    std::string audioDeviceId;
    std::string productName;
    bool attached = false;
    bool hook = false;
    bool flash = false;
    bool mute = false;
    bool volUp = false;
    bool volDown = false;

    CodecList toList() const;
    static HidButtonsEvent fromList(const CodecValue& list);
    std::string toString() const;
    bool operator==(const HidButtonsEvent&) const = default;
};

// Hash of a message over its class and field values (NaN hashed as one value), so equal messages
// hash equally.
template <typename T>
struct AudioMessageHash {
    std::size_t operator()(const T& message) const;
};

// The codec of every channel of both halves of the API: the standard codec with the six classes.
// One instance, made on first use and never changed.
const MessageCodec& audioApiMessageCodec();

}  // namespace lintra
