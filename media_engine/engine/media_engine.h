#pragma once
// The application-side engine of one input device: selects it, keeps one recorder per enabled
// channel, starts and stops takes, applies engine errors, holds a lost device until it returns,
// and steps aside around playback. Everything that changes it runs one at a time under its
// asynchronous mutex; its condition is a closed family of immutable states.

#include "media_engine/engine/capture_storage.h"
#include "media_engine/engine/channel_capture.h"
#include "media_engine/errors/vexa_errors.h"
#include "media_engine/models/engine_models.h"
#include "media_engine/services/audio_device_service.h"
#include "media_engine/utils/broadcast.h"
#include "media_engine/utils/serial_chain.h"
#include "platform/toolkit/scheduler.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace lintra::media {

struct ChannelInfo {
    int channelIndex = 0;
    std::string name;  // "Channel <index + 1>"
    static ChannelInfo of(int index) { return {index, "Channel " + std::to_string(index + 1)}; }
    std::string toString() const { return "ChannelInfo(" + std::to_string(channelIndex) + ": " + name + ")"; }
    bool operator==(const ChannelInfo&) const = default;
};

struct ChannelCaptureStatus {
    int channelIndex = 0;
    std::string name;
    bool isCapturing = false;
    double gainDb = 0.0;
    std::optional<std::string> lastRecordedPath;
    std::string toString() const {
        return "ChannelCaptureStatus(" + std::to_string(channelIndex) + (isCapturing ? ": capturing)" : ": idle)");
    }
};

struct IdleState {};
struct ReadyState {
    AudioDevice device;
    std::vector<ChannelInfo> channels;  // empty: the device is lost and awaited
};
struct ActiveCaptureState {
    AudioDevice device;
    std::vector<ChannelCaptureStatus> channels;
    std::int64_t startedAtUs = 0;  // wall clock
    int activeChannelCount() const;
};
struct StoppingState {
    int remaining = 0;
    AudioDevice device;
};
struct ErrorState {
    VexaError error;
};
using MediaEngineState = std::variant<IdleState, ReadyState, ActiveCaptureState, StoppingState, ErrorState>;

std::string toString(const MediaEngineState& state);
// "IdleState", "ReadyState", ...
std::string stateTypeName(const MediaEngineState& state);
// Only two capture states can be equal: same start, device, and pairwise the same statuses.
bool structurallyEqual(const ActiveCaptureState& a, const ActiveCaptureState& b);

class InvalidStateException : public std::logic_error {
public:
    InvalidStateException(std::string operation, MediaEngineState current, std::string required);
    const std::string& operation() const { return operation_; }
    const MediaEngineState& currentState() const { return current_; }
    const std::string& requiredState() const { return required_; }

private:
    std::string operation_;
    MediaEngineState current_;
    std::string required_;
};

struct ChannelMetrics {
    int channelIndex = 0;
    double peakDb = -60.0;
    double loudnessDb = -60.0;
};
struct CaptureMetrics {
    std::int64_t atUs = 0;
    std::vector<ChannelMetrics> channels;
};

class MediaEngineImpl {
public:
    static constexpr std::int64_t kErrorDedupMs = 750;
    static constexpr std::int64_t kMetricsIntervalMs = 100;
    static constexpr double kMinGainDb = -60.0;
    static constexpr double kMaxGainDb = 24.0;

    MediaEngineImpl(ChannelCaptureManager& captureManager, AudioDeviceService& deviceService, StorageService& storage,
                    Scheduler& scheduler);
    ~MediaEngineImpl();
    MediaEngineImpl(const MediaEngineImpl&) = delete;
    MediaEngineImpl& operator=(const MediaEngineImpl&) = delete;

    const MediaEngineState& state() const { return state_; }
    // The listener first receives the current state, then every published one.
    Broadcast<MediaEngineState>::ListenerId listenState(Broadcast<MediaEngineState>::Listener listener);
    void unlistenState(Broadcast<MediaEngineState>::ListenerId id) { stateController_.unlisten(id); }
    Broadcast<VexaError> recoverableErrorStream;
    Broadcast<CaptureMetrics>::ListenerId listenMetrics(Broadcast<CaptureMetrics>::Listener listener);
    void unlistenMetrics(Broadcast<CaptureMetrics>::ListenerId id);

    const std::optional<std::set<int>>& inputChannels() const { return deviceService_.inputChannels(); }
    std::vector<int> activeInputChannels() const;
    bool isAnyCapturing() const { return captureManager_.isAnyCapturing(); }
    ChannelCaptureController* getCaptureController(int channelIndex) const {
        return captureManager_.getCaptureController(channelIndex);
    }
    AudioFormatType selectedFormat() const { return AudioFormatType::opus; }
    // Every format becomes Opus; the record folder is checkpointed with "opus".
    void setSelectedFormat(AudioFormatType format);
    const AudioCodecConfig& codecConfig() const { return codecConfig_; }
    void setCodecConfig(const AudioCodecConfig& config) { codecConfig_ = config; }

    QCoro::Task<> selectDevice(AudioDevice device);
    QCoro::Task<> setInputChannels(std::optional<std::set<int>> channels);
    QCoro::Task<> startCapture(std::vector<int> channels);
    QCoro::Task<std::vector<std::string>> stopCapture(std::vector<int> channels);
    void setChannelGain(int channelIndex, double gainDb);
    QCoro::Task<> suspendForPlayback();
    QCoro::Task<> resumeAfterPlayback();
    QCoro::Task<> dispose();

    // The take of a channel that was finalised when its device was lost, until its caller claims it.
    std::optional<std::string> takeFinalisedOnLoss(int channelIndex);
    bool hasTakeFinalisedOnLoss(int channelIndex) const { return finalisedOnLoss_.count(channelIndex) > 0; }
    // The channel's take is the loss's: finalised already, or its device reported gone and the
    // finalising still queued or running.
    bool takeEndingOnLoss(int channelIndex) const {
        return hasTakeFinalisedOnLoss(channelIndex) || endingOnLoss_.count(channelIndex) > 0;
    }
    // Completes once everything queued before it has run (a loss's finalising among them).
    QCoro::Task<> settled();
    // Why the channel's last take was not kept when its tap reported that the file stopped taking
    // writes (storage full, or another write failure); none when the last take was whole.
    std::optional<VexaError> takeWriteFailure(int channelIndex) const;
    // The record folder or a recording file could not be made.
    static bool isStorageFailure(std::exception_ptr failure);
    bool suspendedForPlayback() const { return suspendedForPlayback_; }
    const std::optional<AudioDevice>& awaitingDevice() const { return awaitingDevice_; }

    static VexaError vexaErrorFromException(std::exception_ptr failure, const std::string& codeMember,
                                            const std::string& context, std::optional<std::string> deviceId);

private:
    // Queues work on the mutex without awaiting it; nothing runs once the engine is gone.
    void queueLocked(std::function<QCoro::Task<>()> work);
    template <typename T>
    QCoro::Task<T> locked(std::function<QCoro::Task<T>()> work) {
        return mutex_.run<T>(std::move(work));
    }

    QCoro::Task<> selectDeviceLocked(AudioDevice device);
    QCoro::Task<> startCaptureLocked(std::vector<int> channels);
    QCoro::Task<> applyErrorLocked(VexaError error);
    QCoro::Task<> applyFailureLocked(std::exception_ptr failure, std::string codeMember, std::string context,
                                     std::optional<std::string> deviceId);
    std::optional<std::string> selectedDeviceId() const;
    QCoro::Task<> holdSelectedDeviceOnRecoverableLoss(const VexaError& error);
    QCoro::Task<> reacquireLocked(AudioDevice device);
    void onDevicesChangedWhileAwaiting(const std::vector<AudioDevice>& devices);
    void updateStateFromServices();
    void emitState(MediaEngineState next);
    std::vector<int> enabledChannelIndicesFor(std::int64_t channelCount) const;
    void ensureSessionCheckpoint(const AudioDevice& device, const std::vector<int>& enabled);
    void markRecording(bool ended);
    void restartMetricsTimer();
    void stopMetricsTimer();
    void metricsTick();
    std::optional<AudioDevice> deviceOfState() const;

    ChannelCaptureManager& captureManager_;
    AudioDeviceService& deviceService_;
    StorageService& storage_;
    Scheduler& scheduler_;
    MediaEngineState state_ = IdleState{};
    Broadcast<MediaEngineState> stateController_;
    std::optional<VexaError> lastError_;
    std::optional<VexaError> lastTapWriteError_;
    std::int64_t lastErrorAtMs_ = 0;
    Broadcast<CaptureMetrics> metricsController_;
    int metricsListeners_ = 0;
    std::unique_ptr<Timer> metricsTimer_;
    AudioCodecConfig codecConfig_ = kAudioCodecConfig;
    std::optional<AudioDevice> awaitingDevice_;
    bool resumeCaptureOnReturn_ = false;
    std::vector<int> channelsToResume_;
    std::map<int, std::string> finalisedOnLoss_;
    std::map<int, int> endingOnLoss_;
    bool suspendedForPlayback_ = false;
    bool streamStoppedForPlayback_ = false;
    Broadcast<Pulse>::ListenerId managerSub_ = 0;
    Broadcast<std::string>::ListenerId disconnectSub_ = 0;
    Broadcast<VexaError>::ListenerId errorSub_ = 0;
    Broadcast<std::vector<AudioDevice>>::ListenerId devicesSub_ = 0;
    SerialChain mutex_;
    bool disposed_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lintra::media
