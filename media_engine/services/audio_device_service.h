#pragma once
// The application's handle on one capture source and on the native engine for it: host calls with
// time-outs and error texts, engine reads, the device's callbacks and its display stores.

#include "media_engine/bindings/vexa_engine_bindings.h"
#include "media_engine/errors/vexa_errors.h"
#include "media_engine/models/engine_models.h"
#include "media_engine/services/audio_platform_api.h"
#include "media_engine/services/scope_buffers.h"
#include "media_engine/services/timeline_buffer_service.h"
#include "media_engine/utils/broadcast.h"
#include "media_engine/utils/frame_ticker.h"
#include "platform/toolkit/scheduler.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace lintra::media {

class AudioDeviceService {
public:
    static constexpr std::int64_t kCallTimeoutMs = 10'000;
    static constexpr std::int64_t kSelectUnknownChannelsTimeoutMs = 20'000;
    static constexpr std::int64_t kStartTimeoutMs = 30'000;

    struct Stores {
        std::shared_ptr<LoudnessService> loudness;
        std::shared_ptr<ScopeBufferService> scopeBuffers;
        std::shared_ptr<TimelineBufferService> timeline;
    };

    // Stores not given are made fresh. No host call happens here. Without a ticker factory the
    // producer ticks on the scheduler.
    static std::unique_ptr<AudioDeviceService> forDevice(Scheduler& scheduler, AudioPlatformApi api, Stores stores = {},
                                                         FrameTickerFactory tickers = {});
    ~AudioDeviceService();
    AudioDeviceService(const AudioDeviceService&) = delete;
    AudioDeviceService& operator=(const AudioDeviceService&) = delete;

    // With no sound server the list is empty and soundServerDown() is true until a list is read.
    QCoro::Task<std::vector<AudioDevice>> refreshDevices();
    bool soundServerDown() const { return soundServerDown_; }
    QCoro::Task<> selectDevice(AudioDevice device);
    void setInputChannels(std::optional<std::set<int>> channels);
    const std::optional<std::set<int>>& inputChannels() const { return inputChannels_; }
    QCoro::Task<> ensureDefaultsApplied();
    QCoro::Task<std::int64_t> ensureMediaEngineHandle();
    QCoro::Task<> startCapture();
    QCoro::Task<> stopCapture();
    QCoro::Task<> forceStopCapture();
    QCoro::Task<> configureWaveform(std::int64_t samplesPerBucket, std::int64_t sampleRate);
    QCoro::Task<> setChannelGain(int channel, double gainDb);
    double getChannelGainDb(int channel) const;
    // (peak dB, loudness dB)
    std::pair<double, double> channelLevelDb(int channel) const;
    // The channel's blocks from `cursor` on (0: from the oldest the engine keeps); none when the
    // engine keeps no such record or no device is selected.
    std::optional<ChannelLevelRun> levelsSince(int channel, std::uint64_t cursor) const;
    // The channel's next take starts at `frame` less the engine's pre-roll (none: at its open).
    // Answers the frames of that start the engine no longer holds.
    std::int64_t setTakeStart(int channel, std::optional<std::uint64_t> frame) const;
    std::optional<std::string> deviceReport(const std::string& deviceId) const;
    QCoro::Task<> setHidRecordingState(std::string deviceId, bool recording);
    QCoro::Task<std::optional<AudioDevice>> pickAppAudioSource();
    QCoro::Task<> removeAppAudioSource(std::string deviceId);
    QCoro::Task<std::optional<AudioDevice>> tryReactivateAppAudioSource(std::string bundleId);
    QCoro::Task<> preparePlaybackSession();
    QCoro::Task<> endPlaybackSession();

    // The device's callbacks, as the router hands them over.
    void onDeviceDisconnected(const std::string& deviceId);
    void onCaptureError(const AudioError& error);
    void onWaveformBucketReady(const std::string& deviceId, int channel, std::int64_t writeIndex,
                               std::int64_t totalBuckets);
    void onOggPageReady(const std::string& deviceId, int channel, const Bytes& pageBytes);
    void onHidButtonsChanged(const HidButtonsEvent& event);

    void dispose();

    static VexaError vexaErrorFromWire(const AudioError& error);
    // Channels the producer watches on a device of that many channels.
    std::vector<int> clampedInputChannels(std::int64_t channelCount) const;

    // State
    bool disposed() const { return disposed_; }
    bool isCapturing() const { return isCapturing_; }
    bool waveformEnabled() const { return waveformEnabled_; }
    std::int64_t mediaEngineHandle() const { return mediaEngineHandle_; }
    const std::optional<std::int64_t>& activeSampleRate() const { return activeSampleRate_; }
    const std::vector<AudioDevice>& devices() const { return devices_; }
    void setDevices(std::vector<AudioDevice> devices) { devices_ = std::move(devices); }
    const std::optional<AudioDevice>& selectedDevice() const { return selectedDevice_; }
    bool scopeProducerRunning() const { return ticker_ != nullptr; }
    std::size_t watchedChannelCount() const { return rings_.size(); }

    LoudnessService& loudness() { return *loudness_; }
    ScopeBufferService& scopeBuffers() { return *scopeBuffers_; }
    TimelineBufferService& timeline() { return *timeline_; }

    // Streams
    Broadcast<std::vector<AudioDevice>> devicesStream;
    Broadcast<std::string> errorStream;
    Broadcast<VexaError> captureErrorStream;
    Broadcast<Pulse> devicesChangedStream;
    Broadcast<std::string> deviceDisconnectedStream;
    Broadcast<HidButtonsEvent> hidButtonsStream;
    Broadcast<OggPageDelta> oggPageStream;

    // One frame of the scope producer (the ticker calls it).
    void onScopeFrame();

private:
    AudioDeviceService(Scheduler& scheduler, AudioPlatformApi api, Stores stores, FrameTickerFactory tickers);

    QCoro::Task<> applyDefaults();
    QCoro::Task<> startCaptureSteps();
    void startScopeProducer();
    void stopScopeProducer();
    void teardownInterruptedDevice(const std::string& deviceId);
    void resetAfterStop();
    void publishError(const std::string& text);
    VexaEngineBindings* bindings() const;

    template <typename T>
    QCoro::Task<T> timed(QCoro::Task<T> task, std::int64_t ms);

    Scheduler& scheduler_;
    AudioPlatformApi api_;
    std::shared_ptr<LoudnessService> loudness_;
    std::shared_ptr<ScopeBufferService> scopeBuffers_;
    std::shared_ptr<TimelineBufferService> timeline_;
    FrameTickerFactory tickers_;

    std::int64_t mediaEngineHandle_ = 0;
    struct DefaultsRun;
    std::shared_ptr<DefaultsRun> defaults_;

    // Scope producer
    std::unique_ptr<FrameTicker> ticker_;
    std::map<int, ScopeRingBuffer> rings_;
    std::unique_ptr<char[]> nativeDeviceId_;
    // levelsSince's room for what the engine hands over, kept between its calls (every tick makes one).
    mutable std::vector<std::uint64_t> levelFrames_;
    mutable std::vector<float> levelLoudness_;
    std::vector<float> scratchMinima_;
    std::vector<float> scratchMaxima_;

    bool waveformEnabled_ = false;
    std::map<int, std::uintptr_t> waveformMin_;
    std::map<int, std::uintptr_t> waveformMax_;
    std::int64_t waveformBufferSize_ = 0;
    std::optional<std::string> waveformDeviceId_;

    bool disposed_ = false;
    std::vector<AudioDevice> devices_;
    bool soundServerDown_ = false;
    std::optional<AudioDevice> selectedDevice_;
    bool isCapturing_ = false;
    std::optional<std::int64_t> activeSampleRate_;
    std::optional<std::set<int>> inputChannels_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The text of a failure as it appears in the console lines and error texts.
std::string describeFailure(std::exception_ptr error);

}  // namespace lintra::media
