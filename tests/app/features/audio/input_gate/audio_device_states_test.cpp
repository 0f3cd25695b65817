#include "app/features/audio/input_gate/audio_device_states.h"

#include <gtest/gtest.h>

namespace lintra {
namespace {

InputDevice device(const QString& id) { return InputDevice{id, "Mic " + id, {}, 2}; }

TEST(PrimaryAudioState, ResolvesStoredThenEngineThenUnboundKey) {
    const AudioDeviceState ready = AudioReady{device("coreaudio-uid:abc"), std::nullopt};
    const AudioDeviceState waiting = AudioWaiting{device("x")};
    struct Row {
        const char* name;
        AudioDeviceStates states;
        QString audioDeviceId;
        AudioDeviceState expected;
    };
    const Row rows[] = {
        {"bare id finds the state under its engine id", {{"coreaudio-uid:abc", ready}}, "abc", ready},
        {"the id as stored wins", {{"abc", waiting}, {"coreaudio-uid:abc", ready}}, "abc", waiting},
        {"no primary chosen: the unbound key", {{kUnboundPrimaryKey, waiting}, {"coreaudio-uid:abc", ready}}, "", waiting},
        {"primary without state falls back to the unbound key", {{kUnboundPrimaryKey, waiting}}, "abc", waiting},
        {"nothing stored", {}, "abc", AudioInitializing{}},
    };
    for (const Row& r : rows) EXPECT_EQ(primaryAudioState(r.states, r.audioDeviceId), r.expected) << r.name;
}

TEST(PrimaryAudioStateHolder, FollowsTheMapAndTheSelectedDevice) {
    AudioDeviceStatesNotifier states;
    StateHolder<Settings> settings;
    PrimaryAudioStateHolder primary(states, settings);
    EXPECT_EQ(primary.state(), AudioDeviceState{AudioInitializing{}});

    states.emitState(kUnboundPrimaryKey, AudioNoHardware{NoHardwareReason::emptyList});
    EXPECT_EQ(primary.state(), AudioDeviceState{AudioNoHardware{NoHardwareReason::emptyList}});

    states.emitState("coreaudio-uid:abc", AudioWaiting{device("abc")});
    EXPECT_EQ(primary.state(), AudioDeviceState{AudioNoHardware{NoHardwareReason::emptyList}});

    Settings s = settings.state();
    s.audioDeviceId = "abc";
    settings.setState(s);
    EXPECT_EQ(primary.state(), AudioDeviceState{AudioWaiting{device("abc")}});

    states.emitState("coreaudio-uid:abc", AudioReady{device("abc"), QSet<int>{0}});
    EXPECT_EQ(primary.state(), (AudioDeviceState{AudioReady{device("abc"), QSet<int>{0}}}));
    EXPECT_EQ(states.state().size(), 2);
}

}  // namespace
}  // namespace lintra
