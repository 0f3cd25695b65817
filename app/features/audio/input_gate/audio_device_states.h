#pragma once
// Per input device, the state the screens show, reduced from device events; the resolution of the
// effective primary input; and the state of the primary device derived from the per-device map.

#include "app/domain/settings/settings.h"
#include "app/features/audio/listener/audio_device.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QMap>
#include <QSet>
#include <QString>

#include <optional>
#include <variant>

namespace lintra {

// soundServerDown: there is no list to read because the machine's sound server is not running.
enum class NoHardwareReason { emptyList, allDisabled, soundServerDown };

struct AudioInitializing {
    bool operator==(const AudioInitializing&) const = default;
};
struct AudioWaiting {
    AudioDevice device;
    // The device is away because the machine's sound server is not running.
    bool soundServerDown = false;
    bool operator==(const AudioWaiting&) const = default;
};
struct AudioNoHardware {
    NoHardwareReason reason = NoHardwareReason::emptyList;
    bool operator==(const AudioNoHardware&) const = default;
};
struct AudioReady {
    AudioDevice device;
    std::optional<QSet<int>> activeChannels;  // 0-based; none: every channel of the device
    bool operator==(const AudioReady&) const = default;
};
using AudioDeviceState = std::variant<AudioInitializing, AudioWaiting, AudioNoHardware, AudioReady>;

namespace audio_event {
struct ProvisioningPending {};
struct NoUsableInputs {
    NoHardwareReason reason;
};
struct BoundDeviceLost {
    std::optional<AudioDevice> device;
    // Why there is no hardware when no device is known to wait for.
    NoHardwareReason reason = NoHardwareReason::emptyList;
};
struct PermissionMissing {
    AudioDevice device;
};
struct ActivationFailed {
    AudioDevice device;
};
struct DeviceActivated {
    AudioDevice device;
    std::optional<QSet<int>> activeChannels;
};
}  // namespace audio_event
using AudioDeviceEvent =
    std::variant<audio_event::ProvisioningPending, audio_event::NoUsableInputs, audio_event::BoundDeviceLost,
                 audio_event::PermissionMissing, audio_event::ActivationFailed, audio_event::DeviceActivated>;

AudioDeviceState reduceAudioDevice(const AudioDeviceState& state, const AudioDeviceEvent& event);

// Device id (engine form) to "enabled"; a device not in the map counts as enabled.
using DeviceAllowList = QMap<QString, bool>;

// A primary that waits for its device is kept; otherwise the selected device when it is listed and
// enabled, else the first enabled one with hardware behind it; with none, no hardware.
AudioDeviceState resolveEffectiveAudio(const DeviceAllowList& allow, const AudioDeviceState& primary,
                                       const AudioDeviceList& devices, const QString& selectedId);

using AudioDeviceStates = QMap<QString, AudioDeviceState>;

// The key of events about the primary device while none is chosen.
inline const QString kUnboundPrimaryKey = QStringLiteral("__unbound_primary__");

class AudioDeviceStatesNotifier : public StateHolder<AudioDeviceStates> {
public:
    // Named so because Qt reserves "emit".
    void emitState(const QString& key, const AudioDeviceState& state);
};

extern const Provider<AudioDeviceStatesNotifier> audioDeviceStatesProvider;

// The state under the id as stored, else under its engine id, else under the unbound key, else
// initializing.
AudioDeviceState primaryAudioState(const AudioDeviceStates& states, const QString& audioDeviceId);

// Follows the map and the settings' audioDeviceId.
class PrimaryAudioStateHolder : public StateHolder<AudioDeviceState> {
public:
    PrimaryAudioStateHolder(StateHolder<AudioDeviceStates>& states, StateHolder<Settings>& settings);

private:
    void recompute();
    StateHolder<AudioDeviceStates>& states_;
    StateHolder<Settings>& settings_;
    Subscription statesSub_;
    Subscription settingsSub_;
};

extern const Provider<PrimaryAudioStateHolder> primaryAudioStateProvider;

}  // namespace lintra
