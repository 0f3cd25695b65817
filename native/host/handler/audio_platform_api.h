#pragma once
// The host's end of the engine message API: the 22 AudioPlatformApi handlers installed on a
// toolkit engine's channels, and AudioCallbackApi, the sender of the 6 callbacks to App.

#include "native/host/messages/audio_api_channels.h"
#include "native/host/messages/audio_messages.h"
#include "platform/toolkit/channels.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lintra {

// What App can ask of the host. Deferred operations answer through their completion, once, on
// the main thread: with the result value (null for none), or with the error they raised.
class AudioPlatformApi {
public:
    using Completion = std::function<void(CodecValue result, std::exception_ptr error)>;

    virtual ~AudioPlatformApi() = default;
    virtual void getInputDevices(Completion completion) = 0;
    virtual void selectDevice(const std::string& deviceId) = 0;
    virtual void startCapture(const CaptureConfig& config, Completion completion) = 0;
    virtual void stopCapture(Completion completion) = 0;
    virtual void forceStopCapture(Completion completion) = 0;
    virtual bool isCaptureActive() = 0;
    virtual std::optional<std::string> getSelectedDeviceId() = 0;
    virtual std::int64_t getMediaEngineHandle() = 0;
    virtual void setMediaEngineHandle(std::int64_t handle) = 0;
    virtual void configureDefaults(const VexameDefaultsConfig& config) = 0;
    virtual void configureWaveform(const WaveformConfig& config) = 0;
    virtual void setChannelGain(std::int32_t channelIndex, double gainDb) = 0;
    virtual void stopCaptureDevice(const std::string& deviceId, Completion completion) = 0;
    virtual void forceStopCaptureDevice(const std::string& deviceId, Completion completion) = 0;
    virtual bool isCaptureActiveForDevice(const std::string& deviceId) = 0;
    virtual void setChannelGainForDevice(const std::string& deviceId, std::int32_t channelIndex, double gainDb) = 0;
    virtual void pickAppAudioSource(Completion completion) = 0;
    virtual void removeAppAudioSource(const std::string& deviceId, Completion completion) = 0;
    virtual void tryReactivateAppAudioSource(const std::string& bundleId, Completion completion) = 0;
    virtual void setHidRecordingState(const std::string& deviceId, bool recording) = 0;
    virtual void preparePlaybackSession() = 0;
    virtual void endPlaybackSession() = 0;
};

struct AudioPlatformApiSetup {
    // Installs the 22 handlers, each holding `api`; with no api clears them all.
    static void setUp(const ChannelEndpoint& messenger, std::shared_ptr<AudioPlatformApi> api,
                      const std::string& messageChannelSuffix = {});
};

// Sends the callbacks to App over fresh channels of the messenger. The completion (optional) gets
// none on success, or the error ("channel-error" when App has no handler on the channel).
class AudioCallbackApi {
public:
    using Completion = std::function<void(std::optional<HostApiError>)>;

    AudioCallbackApi(ChannelEndpoint messenger, const std::string& messageChannelSuffix = {});

    void onDeviceListChanged(Completion completion = {}) const;
    void onDeviceDisconnected(const std::string& deviceId, Completion completion = {}) const;
    void onCaptureError(const AudioError& error, Completion completion = {}) const;
    void onWaveformBucketReady(const std::string& deviceId, std::int64_t channelIndex, std::int64_t writeIndex,
                               std::int64_t totalBuckets, Completion completion = {}) const;
    void onOggPageReady(const std::string& deviceId, std::int64_t channelIndex, Bytes pageBytes,
                        Completion completion = {}) const;
    void onHidButtonsChanged(const HidButtonsEvent& event, Completion completion = {}) const;

private:
    void send(const char* method, const CodecValue& message, Completion completion) const;

    ChannelEndpoint messenger_;
    std::string suffix_;
};

}  // namespace lintra
