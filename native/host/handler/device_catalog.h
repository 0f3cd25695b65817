#pragma once
// The host's view of the machine's inputs through the audio layer: AudioDeviceInfo records, public
// device ids and their resolution, the per-device property reads of capture and the IO buffer
// size request.

#include "native/host/handler/host_console.h"
#include "native/host/messages/audio_messages.h"
#include "platform/audio_hal/audio_hal.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lintra {

inline constexpr std::string_view kCoreAudioIdPrefix = "coreaudio-uid:";
inline constexpr std::string_view kAppAudioIdPrefix = "appcap:";

// An application chosen as an audio source.
struct AppAudioIdentity {
    std::string bundleId;
    std::string displayName;
    std::int32_t processId = 0;
    bool operator==(const AppAudioIdentity&) const = default;
};

// "Built-in", "USB", ... or "Unknown (<code>)".
std::string transportTypeName(std::uint32_t code);

// The rates probed for the supported-rates list, in order.
inline constexpr std::int64_t kProbedSampleRates[] = {8000, 16000, 22050, 44100, 48000, 88200, 96000, 176400, 192000};

AudioDeviceInfo appAudioDeviceInfo(const AppAudioIdentity& app);

class DeviceCatalog {
public:
    DeviceCatalog(std::shared_ptr<hal::AudioHal> hal, HostConsole console);

    hal::AudioHal& hal() const { return *hal_; }

    // Every device with input channels, in the system's order (empty when the list cannot be read;
    // listStatus then says why).
    std::vector<AudioDeviceInfo> enumerateDevices(hal::Status* listStatus = nullptr) const;
    std::optional<AudioDeviceInfo> getDeviceInfo(hal::ObjectId id, bool isDefault) const;
    std::vector<hal::ObjectId> allAudioDeviceIDs() const;
    std::optional<hal::ObjectId> resolveAudioDeviceID(const std::string& publicId) const;
    std::string publicIdOf(hal::ObjectId id) const;

    int getInputChannelCount(hal::ObjectId id) const;
    std::optional<std::string> getStringProperty(hal::ObjectId id, std::uint32_t selector) const;
    std::optional<std::string> getTransportType(hal::ObjectId id) const;
    std::optional<std::int64_t> getNominalSampleRate(hal::ObjectId id) const;
    std::optional<std::string> getBufferFrameSizeRange(hal::ObjectId id) const;
    std::optional<std::int64_t> getCurrentBufferFrameSize(hal::ObjectId id) const;
    std::optional<std::int64_t> getBitDepth(hal::ObjectId id) const;
    std::vector<std::int64_t> getSupportedSampleRates(hal::ObjectId id) const;
    std::optional<std::string> getDeviceName(hal::ObjectId id) const;
    // Whether the device still answers its name: the check of a device-list change.
    bool stillPresent(hal::ObjectId id) const;
    bool setPreferredBufferFrameSize(hal::ObjectId id, std::int64_t frames) const;

private:
    std::optional<std::int64_t> readUInt32(hal::ObjectId id, std::uint32_t selector, hal::Scope scope) const;

    std::shared_ptr<hal::AudioHal> hal_;
    HostConsole console_;
};

}  // namespace lintra
