/*
 * Reduces device events to the state shown per input device and picks the effective primary input
 * from the listed devices. reduceAudioDevice is a pure function of the old state and one event,
 * and only a lost device makes it look at the old state. resolveEffectiveAudio passes allow-list
 * keys, device ids and the selected id through toEngineId before comparing them.
 */
#include "app/features/audio/listener/audio_device_state.h"

#include "app/features/audio/channel_maps/channel_maps.h"

namespace lintra {

const Provider<AudioDeviceStatesNotifier> audioDeviceStatesProvider{
    "audioDeviceStates", [](Container&) { return std::make_unique<AudioDeviceStatesNotifier>(); }};

AudioDeviceState reduceAudioDevice(const AudioDeviceState& state, const AudioDeviceEvent& event) {
    using namespace audio_event;
    struct V {
        const AudioDeviceState& s;
        AudioDeviceState operator()(const ProvisioningPending&) const { return AudioInitializing{}; }
        AudioDeviceState operator()(const NoUsableInputs& e) const { return AudioNoHardware{e.reason}; }
        AudioDeviceState operator()(const BoundDeviceLost& e) const {
            // The event's own device wins; otherwise the device the old state waited for or had
            // ready is carried over. Initializing and no hardware hold no device, so nothing can
            // be waited for.
            if (e.device) return AudioWaiting{*e.device};
            if (const auto* w = std::get_if<AudioWaiting>(&s)) return AudioWaiting{w->device};
            if (const auto* r = std::get_if<AudioReady>(&s)) return AudioWaiting{r->device};
            return AudioNoHardware{NoHardwareReason::emptyList};
        }
        AudioDeviceState operator()(const PermissionMissing& e) const { return AudioWaiting{e.device}; }
        AudioDeviceState operator()(const ActivationFailed& e) const { return AudioWaiting{e.device}; }
        AudioDeviceState operator()(const DeviceActivated& e) const { return AudioReady{e.device, e.channels}; }
    };
    return std::visit(V{state}, event);
}

AudioDeviceState resolveEffectiveAudio(const DeviceAllowList& allow, const AudioDeviceState& primary,
                                       const AudioDeviceList& devices, const QString& selectedId) {
    if (std::holds_alternative<AudioWaiting>(primary)) return primary;
    DeviceAllowList engineAllow;
    // If two keys map to one engine id, the later in key order overwrites the earlier.
    for (auto it = allow.begin(); it != allow.end(); ++it) engineAllow.insert(toEngineId(it.key()), it.value());
    AudioDeviceList enabled;
    for (const AudioDevice& d : devices) {
        if (engineAllow.value(toEngineId(d.id), true)) enabled << d;
    }
    if (enabled.isEmpty()) {
        return AudioNoHardware{devices.isEmpty() ? NoHardwareReason::emptyList : NoHardwareReason::allDisabled};
    }
    if (!selectedId.isEmpty()) {
        const QString want = toEngineId(selectedId);
        for (const AudioDevice& d : enabled) {
            if (toEngineId(d.id) == want) return AudioReady{d, std::nullopt};
        }
    }
    // With A disabled, B and C enabled and A selected, this gives B. The channels stay unset, as
    // the device list does not tell which are in use.
    return AudioReady{enabled.first(), std::nullopt};
}

}  // namespace lintra
