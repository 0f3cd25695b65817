#include "app/features/audio/input_gate/audio_device_states.h"

#include "app/features/audio/channel_maps/channel_maps.h"
#include "app/features/settings/state/setting_provider.h"

namespace lintra {

void AudioDeviceStatesNotifier::emitState(const QString& key, const AudioDeviceState& state) {
    AudioDeviceStates next = this->state();
    next.insert(key, state);
    setState(std::move(next));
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
