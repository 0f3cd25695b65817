#pragma once
// What the screens show per input device: a small state machine over device events, the
// resolution of the effective primary input, and the holder of the per-device states.

#include "app/features/audio/listener/audio_device.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QMap>
#include <QSet>
#include <QString>

#include <optional>
#include <variant>

namespace lintra {

enum class NoHardwareReason { emptyList, allDisabled };

struct AudioInitializing {
    bool operator==(const AudioInitializing&) const = default;
};
struct AudioWaiting {
    AudioDevice device;
    bool operator==(const AudioWaiting&) const = default;
};
struct AudioNoHardware {
    NoHardwareReason reason = NoHardwareReason::emptyList;
    bool operator==(const AudioNoHardware&) const = default;
};
struct AudioReady {
    AudioDevice device;
    std::optional<QSet<int>> channels;  // 0-based; none when not known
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
};
struct PermissionMissing {
    AudioDevice device;
};
struct ActivationFailed {
    AudioDevice device;
};
struct DeviceActivated {
    AudioDevice device;
    std::optional<QSet<int>> channels;
};
}  // namespace audio_event
using AudioDeviceEvent =
    std::variant<audio_event::ProvisioningPending, audio_event::NoUsableInputs, audio_event::BoundDeviceLost,
                 audio_event::PermissionMissing, audio_event::ActivationFailed, audio_event::DeviceActivated>;

AudioDeviceState reduceAudioDevice(const AudioDeviceState& state, const AudioDeviceEvent& event);

// Device id (engine form) to "enabled"; a device not in the map counts as enabled.
using DeviceAllowList = QMap<QString, bool>;

// A primary that waits for its device is kept; otherwise the selected device when it is listed and
// enabled, else the first enabled one; with none, no hardware.
AudioDeviceState resolveEffectiveAudio(const DeviceAllowList& allow, const AudioDeviceState& primary,
                                       const AudioDeviceList& devices, const QString& selectedId);

using AudioDeviceStates = QMap<QString, AudioDeviceState>;

class AudioDeviceStatesNotifier : public StateHolder<AudioDeviceStates> {
public:
    // "emit" is taken by Qt.
    void emitState(const QString& key, const AudioDeviceState& state) {
        AudioDeviceStates next = this->state();
        next.insert(key, state);
        setState(std::move(next));
    }
};
extern const Provider<AudioDeviceStatesNotifier> audioDeviceStatesProvider;

}  // namespace lintra
