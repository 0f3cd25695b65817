#pragma once
// What the settings holder asks of the audio-device layer: the selected input device and the
// device steps of start-up, reset, presets and input binding. The engine has its port; until the
// device layer is attached, the idle port answers "no device" and every step is done at once.

#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace lintra {

// An input device as the settings need it.
struct InputDevice {
    QString id;           // as enumerated
    QString name;
    QString displayName;  // empty when the device has none
    int channels = 0;
    bool operator==(const InputDevice&) const = default;

    QString label() const { return displayName.isEmpty() ? name : displayName; }
};

// How a switch of the primary input ended: ok, or why not ("device_not_found",
// "activation_deferred", "env_not_ready", "ensure_source_failed").
struct AudioDeviceChange {
    std::optional<QString> failureReason;
    bool ok = false;
    bool operator==(const AudioDeviceChange&) const = default;
};

// Why the audio listener says the engine of a device is not ready.
enum class EngineNotReadyReason { captureRefused, flapBrake };

class SettingAudioPort {
public:
    virtual ~SettingAudioPort() = default;

    // The listed input device whose engine id is the record's audioDeviceId, or none.
    virtual std::optional<InputDevice> getAudioDevice() const { return std::nullopt; }
    // No prompt on this platform: answers true.
    virtual QCoro::Task<bool> ensureMicrophonePermission() { co_return true; }
    virtual QCoro::Task<> checkAudioDevice() { co_return; }
    virtual QCoro::Task<> activateDefaultAudioDevice() { co_return; }
    // Started without waiting.
    virtual void refreshAudioDevices() {}
    virtual QCoro::Task<AudioDeviceChange> changeAudioDevice(QString deviceId, bool keepPendingWork) {
        (void)deviceId;
        (void)keepPendingWork;
        co_return AudioDeviceChange{};
    }
    virtual QCoro::Task<> reconcileInputSources() { co_return; }
    // Lets the user pick one application's sound and adds it; none when cancelled or failed.
    virtual QCoro::Task<std::optional<InputDevice>> pickAndAddAppAudioSource() { co_return std::nullopt; }
    // Whether capture runs.
    virtual bool isListening() const { return false; }
    // Pushes a gain to the running engine when it captures that channel (0-based); else nothing.
    virtual void setEngineChannelGain(const QString& deviceId, int channel0, double gainDb) {
        (void)deviceId;
        (void)channel0;
        (void)gainDb;
    }
    // Disposal: the device layer's own timers, never a write.
    virtual void cancelAudioTimers() {}

    // Going to the background: finalise the takes now, wait for their pending work (true when
    // drained), and let the input go.
    virtual QCoro::Task<> finaliseTakesForBackground() { co_return; }
    virtual QCoro::Task<bool> drainTakesForBackground() { co_return true; }
    virtual QCoro::Task<> releaseAudioForBackground() { co_return; }
    // Whether a device engine is still ready while the application is parked.
    virtual bool holdsParkedMic() const { return false; }

    // Called by the audio listener: a further input failed, or the engine of a device is not ready.
    virtual void recoverLostInput(const QString& deviceId) { (void)deviceId; }
    virtual void reportEngineNotReady(const QString& deviceId, EngineNotReadyReason reason) {
        (void)deviceId;
        (void)reason;
    }
};

extern const Provider<SettingAudioPort> settingAudioPortProvider;

}  // namespace lintra
