/*
 * Gives audio code one port to the capture engine, behind which a media::MultiDeviceCoordinator is
 * held. The coordinator comes from a factory passed in at construction and is built on first need:
 * ensureCoordinator and sessionFor may create it, while findSession and soundServerDown leave
 * things as they are. Work on devices and takes runs as coroutines addressed by device id and
 * channel, whereas masks, levels and stores are looked up directly. Events go out through
 * broadcasts that the service itself owns, so a subscriber is not tied to the coordinator's
 * lifetime.
 */
#pragma once
// The engine port over the window's one multi-device coordinator: sessions found by engine id,
// channel masks reconciled, every session recording Opus speech, device-list changes without
// repeats, and the capture of one channel wrapped for the audio use cases.

#include "app/features/audio/engine_port/audio_engine_port.h"
#include "app/infrastructure/logging/app_log.h"
#include "media_engine/engine/multi_device_coordinator.h"

#include <map>
#include <memory>
#include <optional>

namespace lintra {

class VexaMediaEngineService final : public AudioEnginePort {
public:
    using CoordinatorFactory = std::function<std::unique_ptr<media::MultiDeviceCoordinator>()>;

    VexaMediaEngineService(AppLog& log, CoordinatorFactory makeCoordinator);
    ~VexaMediaEngineService() override;

    QCoro::Task<AudioDeviceList> refreshDevices() override;
    // False also covers the time before a coordinator exists. Asking does not build one, so the
    // answer tells something about the sound server only once another call has done so.
    bool soundServerDown() const override { return coordinator_ && coordinator_->soundServerDown(); }
    AudioDeviceList availableDevices() override;
    media::Broadcast<media::Pulse>& deviceChanges() override;
    media::Broadcast<media::Pulse>& engineChanges() override;
    QSet<QString> activeDeviceIds() const override;
    QStringList orderedActiveSources() const override;

    // The coroutines take their arguments by value. A reference parameter would be kept in the
    // coroutine frame as a reference and could dangle once the task is suspended and the caller's
    // temporary is gone, so new Task methods should do the same.
    QCoro::Task<VexaAddResult> ensureSource(AudioDevice device, QSet<int> wanted) override;
    QCoro::Task<> releaseSourceIfUnused(QString deviceId) override;
    std::optional<QSet<int>> activeInputChannels(const QString& deviceId) const override;
    bool isReady(const QString& deviceId) const override;
    bool anyDeviceReady() const override;

    QCoro::Task<> startCapture(QString deviceId, int channel) override;
    QCoro::Task<std::optional<QString>> stopCapture(QString deviceId, int channel) override;
    QCoro::Task<> abortCapture(QString deviceId, int channel) override;
    bool takeEndedByEngine(const QString& deviceId, int channel) const override;
    std::optional<media::VexaError> takeWriteFailure(const QString& deviceId, int channel) const override;
    QCoro::Task<std::optional<QString>> snapshotCapture(QString deviceId, int channel) override;
    std::optional<double> channelLevel(const QString& deviceId, int channel) override;
    std::optional<media::ChannelLevelRun> levelsSince(const QString& deviceId, int channel, std::uint64_t cursor) override;
    std::int64_t setTakeStart(const QString& deviceId, int channel, std::optional<std::uint64_t> frame) override;

    media::Broadcast<media::OggPageDelta>& oggPages() override;
    media::Broadcast<media::VexaError>& recoverableErrors() override;

    QCoro::Task<std::optional<HandBack>> beginPlayback() override;
    QCoro::Task<> reset() override;
    void setChannelGain(const QString& deviceId, int channel, double gainDb) override;
    std::optional<QVariantMap> deviceReport(const QString& deviceId) override;
    QCoro::Task<std::optional<AudioDevice>> pickAppAudioSource() override;
    QCoro::Task<> removeAppAudioSource(QString sourceId) override;
    QCoro::Task<std::optional<AudioDevice>> tryReactivateAppAudioSource(QString sourceId) override;

    media::TimelineBufferService* timelineStore(const QString& deviceId) const override;
    media::LoudnessService* loudnessStore(const QString& deviceId) const override;
    media::ScopeBufferService* scopeStore(const QString& deviceId) const override;

    // The coordinator, or null before first use (tests and diagnostics).
    media::MultiDeviceCoordinator* coordinator() const { return coordinator_.get(); }

private:
    // Hands out a reference, so callers need no null test, unlike coordinator(), which is null
    // until this has run.
    media::MultiDeviceCoordinator& ensureCoordinator();
    // Builds the cache (and the coordinator) when needed.
    media::DeviceSession* sessionFor(const QString& deviceId);
    // Never creates anything.
    media::DeviceSession* findSession(const QString& deviceId) const;
    QCoro::Task<std::optional<QString>> claimTakeOfLoss(QString deviceId, int channel);
    void applyOpusFormat(media::DeviceSession& session);
    void onCoordinatorChanges();
    void detachCoordinator();
    media::AudioDevice engineRecordOf(const AudioDevice& device);
    void ensureFailed(const QString& device, const QString& step, const QString& error);
    // Lets go of a device whose release waited for its takes, once none records any more.
    void releaseIfDeferred(const QString& deviceId);

    AppLog& appLog_;
    AppLogger log_;
    CoordinatorFactory makeCoordinator_;
    // Members are destroyed in reverse order, so the broadcasts declared below go before the
    // coordinator does. A listener still registered on the coordinator must not reach them by
    // then.
    std::unique_ptr<media::MultiDeviceCoordinator> coordinator_;
    std::uint64_t generation_ = 0;
    std::optional<QString> lastFingerprint_;
    // Engine ids of devices to let go when their running takes end.
    QSet<QString> deferredReleases_;
    // These are objects of the service, so the references that the accessors return can be held
    // across a change of coordinator and taken before there is one.
    media::Broadcast<media::Pulse> deviceChanges_;
    media::Broadcast<media::Pulse> engineChanges_;
    media::Broadcast<media::OggPageDelta> oggPages_;
    media::Broadcast<media::VexaError> recoverableErrors_;
    media::Broadcast<media::Pulse>::ListenerId changesSub_ = 0;
    media::Broadcast<media::OggPageDelta>::ListenerId pagesSub_ = 0;
    media::Broadcast<media::VexaError>::ListenerId errorsSub_ = 0;
};

}  // namespace lintra
