#include "app/features/audio/input_gate/audio_device_states.h"

#include "app/domain/settings/channel_maps.h"
#include "app/features/settings/state/setting_provider.h"

namespace lintra {

void AudioDeviceStatesNotifier::emitState(const QString& key, const AudioDeviceState& state) {
    AudioDeviceStates next = this->state();
    next.insert(key, state);
    setState(std::move(next));
}

AudioDeviceState reduceAudioDevice(const AudioDeviceState& state, const AudioDeviceEvent& event) {
    using namespace audio_event;
    struct V {
        const AudioDeviceState& s;
        AudioDeviceState operator()(const ProvisioningPending&) const { return AudioInitializing{}; }
        AudioDeviceState operator()(const NoUsableInputs& e) const { return AudioNoHardware{e.reason}; }
        AudioDeviceState operator()(const BoundDeviceLost& e) const {
            // A device waited for while the sound server is away is waited for because of it.
            const bool serverDown = e.reason == NoHardwareReason::soundServerDown;
            if (e.device) return AudioWaiting{*e.device, serverDown};
            if (const auto* w = std::get_if<AudioWaiting>(&s)) return AudioWaiting{w->device, serverDown};
            if (const auto* r = std::get_if<AudioReady>(&s)) return AudioWaiting{r->device, serverDown};
            return AudioNoHardware{e.reason};
        }
        AudioDeviceState operator()(const PermissionMissing& e) const { return AudioWaiting{e.device}; }
        AudioDeviceState operator()(const ActivationFailed& e) const { return AudioWaiting{e.device}; }
        AudioDeviceState operator()(const DeviceActivated& e) const { return AudioReady{e.device, e.activeChannels}; }
    };
    return std::visit(V{state}, event);
}

AudioDeviceState resolveEffectiveAudio(const DeviceAllowList& allow, const AudioDeviceState& primary,
                                       const AudioDeviceList& devices, const QString& selectedId) {
    if (std::holds_alternative<AudioWaiting>(primary)) return primary;
    DeviceAllowList engineAllow;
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
    for (const AudioDevice& d : enabled)
        if (!d.isVirtual()) return AudioReady{d, std::nullopt};
    return AudioNoHardware{NoHardwareReason::emptyList};
}

const Provider<AudioDeviceStatesNotifier> audioDeviceStatesProvider{
    "audioDeviceStates", [](Container&) { return std::make_unique<AudioDeviceStatesNotifier>(); }};

AudioDeviceState primaryAudioState(const AudioDeviceStates& states, const QString& audioDeviceId) {
    if (!audioDeviceId.isEmpty()) {
        if (auto it = states.constFind(audioDeviceId); it != states.cend()) return *it;
        if (auto it = states.constFind(toEngineId(audioDeviceId)); it != states.cend()) return *it;
    }
    if (auto it = states.constFind(kUnboundPrimaryKey); it != states.cend()) return *it;
    return AudioInitializing{};
}

PrimaryAudioStateHolder::PrimaryAudioStateHolder(StateHolder<AudioDeviceStates>& states,
                                                 StateHolder<Settings>& settings)
    : StateHolder<AudioDeviceState>(primaryAudioState(states.state(), settings.state().audioDeviceId)),
      states_(states),
      settings_(settings) {
    statesSub_ = states_.listen([this](const auto&, const auto&) { recompute(); });
    settingsSub_ = settings_.listen([this](const Settings& prev, const Settings& next) {
        if (prev.audioDeviceId != next.audioDeviceId) recompute();
    });
}

void PrimaryAudioStateHolder::recompute() {
    setState(primaryAudioState(states_.state(), settings_.state().audioDeviceId));
}

const Provider<PrimaryAudioStateHolder> primaryAudioStateProvider{"primaryAudioState", [](Container& c) {
    return std::make_unique<PrimaryAudioStateHolder>(c.read(audioDeviceStatesProvider), c.read(settingProvider));
}};

}  // namespace lintra
