#pragma once
// The application's side of the engine message API: calls to the host and the handlers of the
// host's callbacks, over the toolkit channels with the one shared codec.

#include "native/host/messages/audio_api_channels.h"
#include "native/host/messages/audio_messages.h"
#include "platform/toolkit/channels.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lintra::media {

// Calls from the application to the host. Stateless apart from the channel suffix; every
// failure is a HostApiError.
class AudioPlatformApi {
public:
    explicit AudioPlatformApi(ChannelEndpoint endpoint, std::string messageChannelSuffix = {});

    const std::string& messageChannelSuffix() const { return suffix_; }

    QCoro::Task<std::vector<AudioDeviceInfo>> getInputDevices() const;
    QCoro::Task<> selectDevice(std::string deviceId) const;
    QCoro::Task<> startCapture(CaptureConfig config) const;
    QCoro::Task<> stopCapture() const;
    QCoro::Task<> forceStopCapture() const;
    QCoro::Task<bool> isCaptureActive() const;
    QCoro::Task<std::optional<std::string>> getSelectedDeviceId() const;
    QCoro::Task<std::int64_t> getMediaEngineHandle() const;
    QCoro::Task<> setMediaEngineHandle(std::int64_t handle) const;
    QCoro::Task<> configureDefaults(VexameDefaultsConfig config) const;
    QCoro::Task<> configureWaveform(WaveformConfig config) const;
    QCoro::Task<> setChannelGain(std::int64_t channelIndex, double gainDb) const;
    QCoro::Task<> stopCaptureDevice(std::string deviceId) const;
    QCoro::Task<> forceStopCaptureDevice(std::string deviceId) const;
    QCoro::Task<bool> isCaptureActiveForDevice(std::string deviceId) const;
    QCoro::Task<> setChannelGainForDevice(std::string deviceId, std::int64_t channelIndex, double gainDb) const;
    QCoro::Task<std::optional<AudioDeviceInfo>> pickAppAudioSource() const;
    QCoro::Task<> removeAppAudioSource(std::string deviceId) const;
    QCoro::Task<std::optional<AudioDeviceInfo>> tryReactivateAppAudioSource(std::string bundleId) const;
    QCoro::Task<> setHidRecordingState(std::string deviceId, bool recording) const;
    QCoro::Task<> preparePlaybackSession() const;
    QCoro::Task<> endPlaybackSession() const;

    // One call: the encoded arguments (null for none) out, the unwrapped result back.
    QCoro::Task<CodecValue> call(std::string method, CodecValue arguments, bool resultMayBeNull) const;

private:
    ChannelEndpoint endpoint_;
    std::string suffix_;
};

// The host's calls to the application. A handler that throws is answered with its failure.
class AudioCallbackApi {
public:
    virtual ~AudioCallbackApi() = default;
    virtual QCoro::Task<> onDeviceListChanged() = 0;
    virtual QCoro::Task<> onDeviceDisconnected(std::string deviceId) = 0;
    virtual QCoro::Task<> onCaptureError(AudioError error) = 0;
    virtual QCoro::Task<> onWaveformBucketReady(std::string deviceId, std::int64_t channelIndex,
                                                std::int64_t writeIndex, std::int64_t totalBuckets) = 0;
    virtual QCoro::Task<> onOggPageReady(std::string deviceId, std::int64_t channelIndex, Bytes pageBytes) = 0;
    virtual QCoro::Task<> onHidButtonsChanged(HidButtonsEvent event) = 0;

    // Installs the six handlers on their channels (no suffix); with no api, removes all six.
    // The api must outlive its installation.
    static void setUp(ChannelEndpoint endpoint, AudioCallbackApi* api);
};

}  // namespace lintra::media
