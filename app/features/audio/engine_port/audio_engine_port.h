#pragma once
// The one seam through which the audio use cases reach the media engine, the pure decision on
// how a device source gets the channels its columns need, and the factory of the port.

#include "app/features/audio/listener/audio_device.h"
#include "app/features/audio/listener/audio_listener.h"
#include "media_engine/errors/vexa_errors.h"
#include "media_engine/models/engine_models.h"
#include "media_engine/services/scope_buffers.h"
#include "media_engine/services/timeline_buffer_service.h"
#include "media_engine/utils/broadcast.h"
#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace lintra {

enum class SourceAction { noop, remove, addWithMask, setMask, deferAwaiting };

// current: the channels of the device's session (empty without one); awaiting: that session is
// capturing now; present: the device has a session; wanted: what the columns need.
SourceAction reconcileSource(const QSet<int>& current, bool awaiting, bool present, const QSet<int>& wanted);

// Ids are engine ids or bare ids (a bare id is a "coreaudio-uid:" device); channels are 0-based.
class AudioEnginePort {
public:
    using HandBack = std::function<QCoro::Task<>()>;

    virtual ~AudioEnginePort() = default;

    virtual QCoro::Task<AudioDeviceList> refreshDevices() = 0;
    // The last refresh found no sound server (its list is empty then).
    virtual bool soundServerDown() const { return false; }
    virtual AudioDeviceList availableDevices() = 0;
    // One event per change of the system's device list.
    virtual media::Broadcast<media::Pulse>& deviceChanges() = 0;
    // The device sessions or their states changed.
    virtual media::Broadcast<media::Pulse>& engineChanges() = 0;
    virtual QSet<QString> activeDeviceIds() const = 0;
    virtual QStringList orderedActiveSources() const = 0;

    virtual QCoro::Task<VexaAddResult> ensureSource(AudioDevice device, QSet<int> wanted) = 0;
    virtual QCoro::Task<> releaseSourceIfUnused(QString deviceId) = 0;
    virtual std::optional<QSet<int>> activeInputChannels(const QString& deviceId) const = 0;
    virtual bool isReady(const QString& deviceId) const = 0;
    virtual bool anyDeviceReady() const = 0;

    virtual QCoro::Task<> startCapture(QString deviceId, int channel) = 0;
    // The finished take's file; none when no take ran.
    virtual QCoro::Task<std::optional<QString>> stopCapture(QString deviceId, int channel) = 0;
    virtual QCoro::Task<> abortCapture(QString deviceId, int channel) = 0;
    // Whether the engine itself ended the channel's take (its device went away): that take holds
    // speech already heard, for `stopCapture` to hand over rather than for an abort to throw away.
    virtual bool takeEndedByEngine(const QString& deviceId, int channel) const {
        (void)deviceId;
        (void)channel;
        return false;
    }
    // Why the channel's last take was not kept: its recording stopped taking writes (the tap said
    // so). `stopCapture` then answers none and the partial file is gone.
    virtual std::optional<media::VexaError> takeWriteFailure(const QString& deviceId, int channel) const {
        (void)deviceId;
        (void)channel;
        return std::nullopt;
    }
    // A copy of the take so far, owned (and deleted) by the caller.
    virtual QCoro::Task<std::optional<QString>> snapshotCapture(QString deviceId, int channel) = 0;
    // 0..1; none without a session.
    virtual std::optional<double> channelLevel(const QString& deviceId, int channel) = 0;
    // The loudness of every block the channel processed from `cursor` on (0: from the oldest the
    // engine keeps), in the channel's own frames; none where the engine keeps no such record, and
    // the caller then reads channelLevel.
    virtual std::optional<media::ChannelLevelRun> levelsSince(const QString& deviceId, int channel, std::uint64_t cursor) {
        (void)deviceId;
        (void)channel;
        (void)cursor;
        return std::nullopt;
    }
    // The channel's next take starts at `frame` less the engine's pre-roll, or at its open less the
    // pre-roll (none). Answers how many frames of that start the engine no longer holds.
    virtual std::int64_t setTakeStart(const QString& deviceId, int channel, std::optional<std::uint64_t> frame) {
        (void)deviceId;
        (void)channel;
        (void)frame;
        return 0;
    }

    virtual media::Broadcast<media::OggPageDelta>& oggPages() = 0;
    virtual media::Broadcast<media::VexaError>& recoverableErrors() = 0;

    // A hand-back when capture had to yield to speech output; none otherwise.
    virtual QCoro::Task<std::optional<HandBack>> beginPlayback() = 0;
    virtual QCoro::Task<> reset() = 0;
    virtual void setChannelGain(const QString& deviceId, int channel, double gainDb) = 0;
    virtual std::optional<QVariantMap> deviceReport(const QString& deviceId) = 0;
    virtual QCoro::Task<std::optional<AudioDevice>> pickAppAudioSource() = 0;
    virtual QCoro::Task<> removeAppAudioSource(QString sourceId) = 0;
    virtual QCoro::Task<std::optional<AudioDevice>> tryReactivateAppAudioSource(QString sourceId) = 0;

    virtual media::TimelineBufferService* timelineStore(const QString& deviceId) const = 0;
    virtual media::LoudnessService* loudnessStore(const QString& deviceId) const = 0;
    virtual media::ScopeBufferService* scopeStore(const QString& deviceId) const = 0;
};

// Makes a new port on each call; the listener front calls it once per build.
struct AudioEnginePortFactory {
    std::function<std::unique_ptr<AudioEnginePort>()> make;
};
extern const Provider<AudioEnginePortFactory> audioEnginePortProvider;

}  // namespace lintra
