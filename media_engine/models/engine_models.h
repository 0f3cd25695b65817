#pragma once
// Small immutable values passed between the engine's application-side parts.

#include "native/host/messages/audio_messages.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lintra::media {

// One input source: a hardware input or the audio of one application.
struct AudioDevice {
    std::string id;
    std::string name;
    std::int64_t channelCount = 0;
    std::vector<std::int64_t> sampleRates;
    bool isDefault = false;
    std::optional<std::string> manufacturer;
    std::optional<std::string> deviceUID;
    std::optional<std::string> modelUID;
    std::optional<std::string> transportType;
    std::optional<std::int64_t> nominalSampleRate;
    std::optional<std::int64_t> bitDepth;
    std::optional<std::string> bufferFrameSizeRange;
    std::optional<std::int64_t> currentBufferFrameSize;
    std::optional<std::int64_t> inputLatencyFrames;
    std::optional<std::int64_t> safetyOffsetFrames;
    std::optional<std::string> backendType;
    std::optional<std::string> displayName;

    static AudioDevice fromHostInfo(const AudioDeviceInfo& info);

    // 48000 when offered or when nothing is listed, else the highest listed rate.
    std::int64_t preferredSampleRate() const;
    bool hasKnownSampleRates() const { return !sampleRates.empty(); }

    // Devices are the same device when their ids match.
    friend bool operator==(const AudioDevice& a, const AudioDevice& b) { return a.id == b.id; }
};

// One complete Ogg page of a recording tap, owned by the application.
struct OggPageDelta {
    std::string deviceId;
    int channel = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const OggPageDelta&) const = default;
};

// A headset's buttons or attachment changed.
struct HidButtonsState {
    std::string audioDeviceId;
    std::string productName;
    bool attached = false;
    bool hook = false;
    bool flash = false;
    bool mute = false;
    bool volUp = false;
    bool volDown = false;

    static HidButtonsState fromHostInfo(const HidButtonsEvent& event);
    bool operator==(const HidButtonsState&) const = default;
};

enum class ChannelState { idle, capturing, error };

// Container of a recording tap.
enum class AudioFormatType { opus, aac, wavPcm };

enum class TargetBitrate { kbps24 };
enum class OpusApplication { voip };

// The codec settings of every recording.
struct AudioCodecConfig {
    int sampleRateHz = 16000;
    TargetBitrate targetBitrate = TargetBitrate::kbps24;
    OpusApplication application = OpusApplication::voip;
    bool variableBitrate = true;
    int complexity = 10;
    bool inbandFec = true;

    std::string toString() const { return "AudioCodecConfig(16 kHz, 24 kbps, VOIP)"; }
    bool operator==(const AudioCodecConfig&) const = default;
};

inline constexpr AudioCodecConfig kAudioCodecConfig{};

}  // namespace lintra::media
