/*
 * Checks how stored device states, device events and device lists are reduced to one audio state,
 * and how a holder keeps the primary device's state current. Three of the tests run tables of rows
 * through a plain function and compare whole values, printing the row's name on a mismatch. The
 * holder test is a sequence instead: each step builds on the states and settings left by the steps
 * before it. Device ids occur bare and with the "coreaudio-uid:" prefix, and several rows require
 * the two forms to match.
 */
#include "app/features/audio/input_gate/audio_device_states.h"

#include <gtest/gtest.h>

namespace lintra {
namespace {

// Everything set here follows from the id, so two calls with one id give equal devices. The
// expected values below rely on that when they build a device afresh.
AudioDevice device(const QString& id) {
    AudioDevice d;
    d.id = id;
    d.name = "Mic " + id;
    d.channels = 2;
    return d;
}

TEST(PrimaryAudioState, ResolvesStoredThenEngineThenUnboundKey) {
    const AudioDeviceState ready = AudioReady{device("coreaudio-uid:abc"), std::nullopt};
    // Differs from ready in both kind and device, so the result shows which key was hit.
    const AudioDeviceState waiting = AudioWaiting{device("x")};
    struct Row {
        const char* name;
        AudioDeviceStates states;
        QString audioDeviceId;
        AudioDeviceState expected;
    };
    // The lookup tries the id as stored, then its prefixed form, then the unbound key, and ends at
    // AudioInitializing. With "abc" selected, the second row holds both forms and expects the bare
    // entry; the fourth holds neither and falls through to the unbound one.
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

    // Default settings select no device, so the unbound key decides the primary state.
    states.emitState(kUnboundPrimaryKey, AudioNoHardware{NoHardwareReason::emptyList});
    EXPECT_EQ(primary.state(), AudioDeviceState{AudioNoHardware{NoHardwareReason::emptyList}});

    // A state stored for a device that isn't selected must leave the primary state alone.
    states.emitState("coreaudio-uid:abc", AudioWaiting{device("abc")});
    EXPECT_EQ(primary.state(), AudioDeviceState{AudioNoHardware{NoHardwareReason::emptyList}});

    Settings s = settings.state();
    s.audioDeviceId = "abc";
    // Only the settings change here; the holder has to look up the map again and find the entry
    // stored earlier under the prefixed id.
    settings.setState(s);
    EXPECT_EQ(primary.state(), AudioDeviceState{AudioWaiting{device("abc")}});

    states.emitState("coreaudio-uid:abc", AudioReady{device("abc"), QSet<int>{0}});
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ(primary.state(), (AudioDeviceState{AudioReady{device("abc"), QSet<int>{0}}}));
    // The second emit for the same id replaced its entry, leaving that one and the unbound key.
    EXPECT_EQ(states.state().size(), 2);
}

TEST(ReduceAudioDevice, EveryEventFromEveryKindOfState) {
    namespace ae = audio_event;
    const AudioDevice a = device("a");
    // Distinct from the device held by ready and waiting, so a row can tell the event's device
    // from the one carried over.
    const AudioDevice b = device("b");
    const AudioDeviceState init = AudioInitializing{};
    const AudioDeviceState ready = AudioReady{a, QSet<int>{1}};
    const AudioDeviceState waiting = AudioWaiting{a};
    struct Row {
        const char* name;
        AudioDeviceState from;
        AudioDeviceEvent event;
        AudioDeviceState expected;
    };
    // On a loss the event's device wins, then the device of the previous state; with neither, the
    // result is AudioNoHardware with the event's reason, emptyList if none was given. A loss with
    // soundServerDown sets the second field of AudioWaiting, and a later plain loss clears it
    // again.
    const Row rows[] = {
        {"pending resets", ready, ae::ProvisioningPending{}, init},
        {"no usable inputs", ready, ae::NoUsableInputs{NoHardwareReason::allDisabled},
         AudioNoHardware{NoHardwareReason::allDisabled}},
        {"lost with a device", ready, ae::BoundDeviceLost{b}, AudioWaiting{b}},
        {"lost keeps the ready device", ready, ae::BoundDeviceLost{}, waiting},
        {"lost keeps the waiting device", waiting, ae::BoundDeviceLost{}, waiting},
        {"lost with nothing known", init, ae::BoundDeviceLost{}, AudioNoHardware{NoHardwareReason::emptyList}},
        {"lost for want of a sound server", init, ae::BoundDeviceLost{std::nullopt, NoHardwareReason::soundServerDown},
         AudioNoHardware{NoHardwareReason::soundServerDown}},
        {"a ready device is waited for while the sound server is away", ready,
         ae::BoundDeviceLost{std::nullopt, NoHardwareReason::soundServerDown}, AudioWaiting{a, true}},
        {"the device gone once the server is back is waited for as any", AudioWaiting{a, true}, ae::BoundDeviceLost{},
         waiting},
        {"permission missing", init, ae::PermissionMissing{b}, AudioWaiting{b}},
        {"activation failed demotes", ready, ae::ActivationFailed{a}, waiting},
        {"activated", waiting, ae::DeviceActivated{a, QSet<int>{1}}, ready},
        {"activated, channels unknown", init, ae::DeviceActivated{b, std::nullopt}, AudioReady{b, std::nullopt}},
    };
    for (const Row& r : rows) EXPECT_EQ(reduceAudioDevice(r.from, r.event), r.expected) << r.name;
}

TEST(ResolveEffectiveAudio, WaitingKeptThenSelectedThenFirstEnabled) {
    const AudioDevice a = device("a");
    const AudioDevice b = device("coreaudio-uid:b");
    const AudioDeviceState waiting = AudioWaiting{a};
    AudioDevice monitor = device("coreaudio-uid:speakers.monitor");
    monitor.transportType = QStringLiteral("Virtual");
    struct Row {
        const char* name;
        DeviceAllowList allow;
        AudioDeviceState primary;
        AudioDeviceList devices;
        QString selected;
        AudioDeviceState expected;
    };
    // A device missing from the allow list counts as enabled, and its keys match in either id
    // form: "b" disables "coreaudio-uid:b", and "coreaudio-uid:a" disables "a". Monitors are
    // skipped only in the automatic choice, so a lone monitor yields emptyList, yet one selected
    // by id is taken even with a microphone listed first.
    const Row rows[] = {
        {"waiting comes back unchanged", {}, waiting, {b}, "b", waiting},
        {"selected by its bare id", {}, AudioInitializing{}, {a, b}, "b", AudioReady{b, std::nullopt}},
        {"selected but disabled: first enabled", {{"b", false}}, AudioInitializing{}, {a, b}, "b",
         AudioReady{a, std::nullopt}},
        {"no selection: first listed", {}, AudioInitializing{}, {a, b}, "", AudioReady{a, std::nullopt}},
        {"all disabled", {{"coreaudio-uid:a", false}, {"b", false}}, AudioInitializing{}, {a, b}, "",
         AudioNoHardware{NoHardwareReason::allDisabled}},
        {"empty list", {}, AudioInitializing{}, {}, "a", AudioNoHardware{NoHardwareReason::emptyList}},
        {"no selection: a monitor listed first is passed over", {}, AudioInitializing{}, {monitor, b}, "",
         AudioReady{b, std::nullopt}},
        {"no selection: a monitor alone is no microphone", {}, AudioInitializing{}, {monitor}, "",
         AudioNoHardware{NoHardwareReason::emptyList}},
        {"a monitor the user chose is taken", {}, AudioInitializing{}, {a, monitor}, "speakers.monitor",
         AudioReady{monitor, std::nullopt}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(resolveEffectiveAudio(r.allow, r.primary, r.devices, r.selected), r.expected) << r.name;
    }
}

}  // namespace
}  // namespace lintra
