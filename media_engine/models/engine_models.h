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
#define LINTRA_DEVICE_FIELD(type, field) type field{};
    LINTRA_AUDIO_DEVICE_DETAILS(LINTRA_DEVICE_FIELD)
#undef LINTRA_DEVICE_FIELD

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

// A headset's buttons or attachment changed, as the host sends it.
using HidButtonsState = HidButtonsEvent;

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
