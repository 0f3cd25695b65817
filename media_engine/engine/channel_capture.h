#pragma once
// The recorder of one input channel: opens the take's file, hands its descriptor to the engine's
// Opus tap, tracks the take's duration, closes or aborts the tap, and copies the growing take for
// an interim transcription. Close, abort and snapshot of one channel run one after the other;
// the blocking native parts run off the UI thread.

#include "media_engine/engine/capture_storage.h"
#include "media_engine/models/engine_models.h"
#include "media_engine/services/audio_device_service.h"
#include "media_engine/utils/broadcast.h"
#include "media_engine/utils/off_ui.h"
#include "media_engine/utils/serial_chain.h"
#include "platform/toolkit/scheduler.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lintra::media {

struct ChannelCaptureState {
    ChannelState state = ChannelState::idle;
    std::int64_t durationMs = 0;
    std::optional<std::string> lastRecordedFilename;
    std::optional<std::string> lastRecordedPath;
    std::optional<std::int64_t> lastRecordedDurationMs;
    std::optional<std::int64_t> lastRecordedSizeBytes;
    std::optional<std::int64_t> lastRecordedSampleRate;
    // The last take's tap failed: its file stopped taking writes, so the take was not kept.
    bool lastRecordingWriteFailed = false;
    bool operator==(const ChannelCaptureState&) const = default;
};

// What a recorder needs of its surroundings.
struct CaptureContext {
    Scheduler* scheduler = nullptr;
    OffUiRunner offUi;
};

class ChannelCaptureController : public std::enable_shared_from_this<ChannelCaptureController> {
public:
    static constexpr int kOpusSampleRate = 16000;
    static constexpr std::int64_t kMinSnapshotBytes = 128;
    static constexpr std::size_t kCopyChunk = 1 << 20;

    ChannelCaptureController(int channelIndex, AudioDeviceService& device, StorageService& storage,
                             CaptureContext context);
    ~ChannelCaptureController();
    ChannelCaptureController(const ChannelCaptureController&) = delete;
    ChannelCaptureController& operator=(const ChannelCaptureController&) = delete;

    int channelIndex() const { return channelIndex_; }
    QCoro::Task<> startCapture();
    // The finished take's path; none when no tap is open, and none (with `lastRecordingWriteFailed`
    // set and the partial file deleted) when the tap reported that its file stopped taking writes.
    QCoro::Task<std::optional<std::string>> stopCapture();
    QCoro::Task<> abortCapture();
    QCoro::Task<std::optional<std::string>> snapshotCapture();
    const ChannelCaptureState& state() const { return state_; }
    double gainDb() const { return device_.getChannelGainDb(channelIndex_); }
    bool isCapturing() const { return state_.state == ChannelState::capturing || (tapActive_ && tapFilePath_); }
    // When the take now open (or the last one) started, wall clock µs.
    std::optional<std::int64_t> captureStartedAtUs() const { return captureStartedAtUs_; }
    // Aborts an open tap (its file is deleted) and closes the state stream.
    QCoro::Task<> dispose();

    Broadcast<ChannelCaptureState> stateStream;

    // Copies the first byteCount bytes of the source into a new snapshot file (0600, never through
    // an existing file or link) in reads of at most 1 MiB; returns the snapshot path.
    static std::string writeOggPrefixSnapshot(std::int64_t byteCount, const std::string& snapshotPath,
                                              const std::string& sourcePath);

private:
    QCoro::Task<> openTap();
    void publish(ChannelCaptureState next);
    void startDurationTimer();
    void scheduleDurationTick();
    void stopDurationTimer();
    void forgetTap();
    enum class TapClose { alreadyClosed, closed, closedAfterWriteFailure };
    // The queued close of the open tap: off the UI thread, then the descriptor released. An Opus
    // tap is flushed first, so a failure writing anything it took before the close is seen in its
    // state.
    QCoro::Task<TapClose> closeTapQueued(std::string path, std::string failurePrefix);

    int channelIndex_;
    AudioDeviceService& device_;
    StorageService& storage_;
    CaptureContext context_;
    SerialChain tapQueue_;
    std::unique_ptr<Timer> durationTimer_;
    std::optional<std::int64_t> captureStartedAtUs_;
    std::int64_t startedAtElapsedMs_ = 0;
    ChannelCaptureState state_;

    bool tapActive_ = false;
    std::optional<std::string> tapFilePath_;
    std::optional<std::string> tapDeviceId_;
    std::optional<AudioFormatType> tapFormat_;
    std::optional<int> tapSampleRate_;
    std::optional<int> tapDescriptor_;
    bool disposed_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class ChannelCaptureManager {
public:
    ChannelCaptureManager(AudioDeviceService& device, StorageService& storage, CaptureContext context);
    ~ChannelCaptureManager();

    QCoro::Task<> createCaptureControllers(std::vector<int> channelIndices);
    std::vector<ChannelCaptureController*> captureControllers() const;
    ChannelCaptureController* getCaptureController(int channelIndex) const;
    bool isAnyCapturing() const;
    // Stops every recorder that captures, all at once; the finished paths, in recorder order.
    QCoro::Task<std::vector<std::string>> stopAllCaptures();
    // Stops the recorders of those channels that capture (in that order); their finished paths.
    QCoro::Task<std::vector<std::string>> stopCaptures(std::vector<int> channelIndices);
    QCoro::Task<> dispose();

    Broadcast<Pulse> onStateChanged;

private:
    void dropRecorders();

    AudioDeviceService& device_;
    StorageService& storage_;
    CaptureContext context_;
    std::vector<std::shared_ptr<ChannelCaptureController>> recorders_;
    std::vector<std::pair<ChannelCaptureController*, Broadcast<ChannelCaptureState>::ListenerId>> subscriptions_;
};

}  // namespace lintra::media
