#pragma once
// What the settings and lifecycle sides ask of the audio listener and its engine adapter. The
// listener owns the audio session controller; until it has built one (and in this base form,
// which never does) every operation is a no-op or gives its empty answer.

#include "app/domain/lifecycle/app_lifecycle.h"
#include "app/features/audio/listener/audio_session_state.h"
#include "app/features/audio/listener/audio_device.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace lintra {

enum class VexaAddResult { ok, awaiting, failure };
// "VexaAddResult.ok"
QString vexaAddResultText(VexaAddResult r);

// The engine adapter's operations that the settings side uses.
class ListenerEnginePort {
public:
    virtual ~ListenerEnginePort() = default;
    // 0-based channels with a capture controller on that device; none without a session.
    virtual std::optional<QSet<int>> activeInputChannels(const QString& deviceId) const = 0;
    // Whether the adapter holds an engine for that engine id.
    virtual bool hasEngine(const QString& engineId) const = 0;
    // The engine's report of the device; none without a session or report.
    virtual QCoro::Task<std::optional<QVariantMap>> deviceReport(QString engineId) = 0;
    // The system's picker for one application's sound; none when cancelled or failed.
    virtual QCoro::Task<std::optional<AudioDevice>> pickAppAudioSource() = 0;
    virtual QCoro::Task<> removeAppAudioSource(QString deviceId) = 0;
    virtual QCoro::Task<> tryReactivateAppAudioSource(QString appId) = 0;
    // Applied only while the device is open and that channel captured; clamped to -60 .. +24 dB.
    virtual void setChannelGain(const QString& deviceId, int channel0, double gainDb) = 0;
};

class AudioListenerNotifier : public StateHolder<AudioSessionState> {
public:
    ~AudioListenerNotifier() override = default;

    bool listening() const { return state().listening; }

    virtual bool activationBarred() const { return false; }
    virtual QSet<QString> activeDeviceIds() const { return {}; }
    // True when drained, false when still running after 20 s.
    virtual QCoro::Task<bool> drainPendingWork() { co_return true; }
    virtual ListenerEnginePort* enginePort() { return nullptr; }
    virtual QCoro::Task<VexaAddResult> ensureSource(AudioDevice device, QSet<int> channels) {
        (void)device;
        (void)channels;
        co_return VexaAddResult::failure;
    }
    virtual QCoro::Task<> forceSplitActiveSpeech() { co_return; }
    // Re-enumerates; a failure is reported by the listener and gives an empty list.
    virtual QCoro::Task<AudioDeviceList> getDevices() { co_return AudioDeviceList{}; }
    // The last getDevices() found no sound server.
    virtual bool soundServerDown() const { return false; }
    virtual bool holdsParkedMic() const { return false; }
    virtual bool isEngineReady(const QString& deviceId) const {
        (void)deviceId;
        return false;
    }
    virtual void letMicGo() {}
    virtual QCoro::Task<> releaseSource(QString deviceId) {
        (void)deviceId;
        co_return;
    }
    virtual QCoro::Task<> resetAudioEngine(bool keepPendingWork) {
        (void)keepPendingWork;
        co_return;
    }
    virtual QCoro::Task<> start() { co_return; }
    virtual QCoro::Task<> stop() { co_return; }
    // Quitting: every open take is finished and submitted, then their transcripts are waited for
    // at most boundMs; true when none is still pending.
    virtual QCoro::Task<bool> finishTakesForQuit(std::int64_t boundMs) {
        (void)boundMs;
        co_return true;
    }
    // The room holding the transcripts that landed during the quit is written: their audio goes.
    virtual void releaseLandedTakes() {}
};
extern const Provider<AudioListenerNotifier> audioListenerProvider;

// The microphone may not be activated in the background, nor while speech plays when the host
// says speech bars the microphone.
bool activationBarredBy(const AppLifecycle& lifecycle, const HostProfile& profile, bool speechIdle);

}  // namespace lintra
