#pragma once
// Per input device, the state the screens show, reduced from device events; and the state of the
// primary device derived from it.

#include "app/domain/settings/settings.h"
#include "app/features/settings/state/setting_audio_port.h"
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
    InputDevice device;
    bool operator==(const AudioWaiting&) const = default;
};
struct AudioNoHardware {
    NoHardwareReason reason = NoHardwareReason::emptyList;
    bool operator==(const AudioNoHardware&) const = default;
};
struct AudioReady {
    InputDevice device;
    std::optional<QSet<int>> activeChannels;  // 0-based; none: every channel of the device
    bool operator==(const AudioReady&) const = default;
};
using AudioDeviceState = std::variant<AudioInitializing, AudioWaiting, AudioNoHardware, AudioReady>;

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
