/*
 * Checks the gamepad layer from the inside out: turning raw controller keys into normalised input,
 * handing events to subscribers, counting listing handles on the simulated backend, and running
 * the SDL backend on virtual joysticks. A FakeScheduler stands in for the clock, so a test reaches
 * a poll or a delay by calling advance(). In the SDL tests a joystick is attached or changed
 * first, a poll then picks that up, and the subscribers' vectors show what came out. The
 * controller id from a connection event leads back to the SDL joystick that the test presses.
 */
#include "platform/gamepad/sdl_gamepads.h"
#include "platform/gamepad/simulated_gamepads.h"
#include "tests/support/fake_gateway/event_pump.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QCoro/QCoroTask>

#include <SDL.h>

#include <vector>

namespace lintra {
namespace {

TEST(StandardGamepadNormaliser, MapsTheControllerDatabaseNames) {
    StandardGamepadNormaliser n;
    struct Row {
        GamepadKeyType type;
        const char* key;
        // An empty optional means normalise() must return an empty list; otherwise it must return
        // exactly this one input.
        std::optional<NormalisedInput> out;
    };
    const Row rows[] = {
        {GamepadKeyType::button, "a", NormalisedInput{"p", NormalisedKind::button, "a", 1}},
        {GamepadKeyType::button, "leftshoulder", NormalisedInput{"p", NormalisedKind::button, "leftBumper", 1}},
        {GamepadKeyType::button, "rightshoulder", NormalisedInput{"p", NormalisedKind::button, "rightBumper", 1}},
        {GamepadKeyType::button, "dpleft", NormalisedInput{"p", NormalisedKind::button, "dpadLeft", 1}},
        {GamepadKeyType::button, "back", NormalisedInput{"p", NormalisedKind::button, "back", 1}},
        {GamepadKeyType::button, "guide", NormalisedInput{"p", NormalisedKind::button, "guide", 1}},
        {GamepadKeyType::analog, "lefttrigger", NormalisedInput{"p", NormalisedKind::axis, "leftTrigger", 1}},
        {GamepadKeyType::analog, "leftx", NormalisedInput{"p", NormalisedKind::axis, "leftStickX", 1}},
        {GamepadKeyType::button, "button7", std::nullopt},    // an unmapped joystick's button
        {GamepadKeyType::button, "lefttrigger", std::nullopt},  // an axis name on a button
    };
    for (const Row& r : rows) {
        const auto out = n.normalise(GamepadInputEvent{"p", r.key, r.type, 1});
        if (!r.out) {
            EXPECT_TRUE(out.empty()) << r.key;
        } else {
            // Has to be an ASSERT: with an empty result, out[0] on the next line would read past
            // the end.
            ASSERT_EQ(out.size(), 1u) << r.key;
            EXPECT_EQ(out[0], *r.out) << r.key;
        }
    }
    n.setDeviceInfo("p", 1, 2);
    EXPECT_EQ(n.deviceInfo("p"), (std::pair<int, int>{1, 2}));
    n.forgetDevice("p");
    // A forgotten device gives nullopt, not a pair of zeros.
    EXPECT_EQ(n.deviceInfo("p"), std::nullopt);
}

TEST(GamepadBroadcast, LateSubscribersOfAnEndedStreamHearTheEndAtOnce) {
    GamepadBroadcast<int> b;
    std::vector<int> seen;
    int done = 0;
    auto sub = b.subscribe({[&](const int& v) { seen.push_back(v); }, {}, [&] { ++done; }});
    b.add(1);
    sub.cancel();
    // Comes after cancel(), so seen must stay at {1}.
    b.add(2);
    EXPECT_EQ(seen, (std::vector<int>{1}));
    b.close();
    EXPECT_EQ(done, 0);  // cancelled before the end
    // The end is reported from within subscribe() itself: done goes from 0 to 1 with no further
    // call on the broadcast.
    auto late = b.subscribe({{}, {}, [&] { ++done; }});
    EXPECT_EQ(done, 1);
}

TEST(SimulatedGamepads, ListingHandlesAreCountedUntilReleased) {
    test::FakeScheduler s;
    SimulatedGamepads pads(s);
    pads.plugInSilently("1", "Pad", 0x45e, 0x2ea);
    pads.setListingDelayMs(50);
    std::optional<std::vector<ListedGamepad>> listed;
    // The closure needs a name that outlives the task: the coroutine reaches pads and listed
    // through it after resuming, and a temporary lambda would be gone by then.
    auto run = [&]() -> QCoro::Task<> { listed = co_await pads.listControllers(); };
    // A QCoro task starts at once, so the listing is already waiting out its 50 ms when this
    // returns.
    QCoro::Task<> task = run();
    EXPECT_FALSE(listed);
    s.advance(50);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(pads.handlesOut(), 1);
    (*listed)[0].release();
    (*listed)[0].release();  // once only
    EXPECT_EQ(pads.handlesOut(), 0);
}

// The system backend on a virtual controller: real mapping, real events, no hardware.
TEST(SdlGamepads, AVirtualControllerConnectsPressesAndLeaves) {
    // QCoreApplication keeps referring to argc and argv for as long as it lives, and it is left
    // alive after the test, so they are static.
    static int argc = 1;
    static char name[] = "gamepad_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    test::FakeScheduler s;
    SdlGamepads pads(s);
    if (!pads.initError().isEmpty()) GTEST_SKIP() << pads.initError().toStdString();

    std::vector<GamepadConnectionEvent> connections;
    std::vector<GamepadInputEvent> inputs;
    auto c = pads.connectionEvents({[&](const GamepadConnectionEvent& e) { connections.push_back(e); }, {}, {}});
    auto i = pads.inputEvents({[&](const GamepadInputEvent& e) { inputs.push_back(e); }, {}, {}});

    SDL_VirtualJoystickDesc desc;
    // Clears the fields that are not set below, among them the optional callbacks SDL would
    // otherwise call through stray pointers.
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    // This type makes SDL treat the pad as a mapped controller, so its buttons and axes arrive
    // under names instead of numbers.
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Virtual Pad";
    // This is a device index, used again for detaching; the controller id used for lookups is
    // SDL's instance id, a different number.
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    s.advance(SdlGamepads::kPollMs);
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].type, GamepadConnection::connected);
    const QString id = connections[0].controllerId;

    // Nothing advances the fake clock while waitFor() runs, so the listing must finish without it.
    QCoro::Task<std::vector<ListedGamepad>> listing = pads.listControllers();
    const std::vector<ListedGamepad> listed = QCoro::waitFor(std::move(listing));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, id);

    // SDL finds only opened joysticks this way, so a non-null result also shows that the backend
    // opened the pad.
    SDL_Joystick* j = SDL_JoystickFromInstanceID(id.toInt());
    ASSERT_NE(j, nullptr);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_PRESSED);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    // Virtual button and axis values take effect only at the next joystick update, so this must
    // come before the poll.
    SDL_JoystickUpdate();
    s.advance(SdlGamepads::kPollMs);
    bool bumper = false, trigger = false;
    for (const GamepadInputEvent& e : inputs) {
        const auto n = pads.normaliser().normalise(e);
        for (const NormalisedInput& x : n) {
            // The exact comparison holds because both inputs sit at their limit: a pressed button,
            // and an axis at 32767, the highest SDL value.
            bumper = bumper || (x.name == QLatin1String("leftBumper") && x.value == 1.0);
            trigger = trigger || (x.name == QLatin1String("rightTrigger") && x.value == 1.0);
        }
    }
    EXPECT_TRUE(bumper);
    EXPECT_TRUE(trigger);

    SDL_JoystickDetachVirtual(index);
    s.advance(SdlGamepads::kPollMs);
    ASSERT_EQ(connections.size(), 2u);
    EXPECT_EQ(connections[1].type, GamepadConnection::disconnected);
    EXPECT_EQ(connections[1].controllerId, id);

    // A joystick the mapping database does not know reports its buttons by number.
    SDL_VirtualJoystickDesc plain;
    SDL_zero(plain);
    plain.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    plain.type = SDL_JOYSTICK_TYPE_FLIGHT_STICK;
    // Buttons are numbered 0 to 3, so button 3, pressed below, is the last one.
    plain.nbuttons = 4;
    plain.name = "Virtual Stick";
    const int stick = SDL_JoystickAttachVirtualEx(&plain);
    ASSERT_GE(stick, 0) << SDL_GetError();
    s.advance(SdlGamepads::kPollMs);
    ASSERT_EQ(connections.size(), 3u);
    SDL_Joystick* sj = SDL_JoystickFromInstanceID(connections[2].controllerId.toInt());
    ASSERT_NE(sj, nullptr);
    // Drops the first controller's events, so the count of one below covers the stick alone.
    inputs.clear();
    SDL_JoystickSetVirtualButton(sj, 3, SDL_PRESSED);
    SDL_JoystickUpdate();
    s.advance(SdlGamepads::kPollMs);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].key, QStringLiteral("button3"));
    EXPECT_TRUE(pads.normaliser().normalise(inputs[0]).empty());
    // SDL's joystick list belongs to the whole process, so a stick left attached would show up in
    // the next test.
    SDL_JoystickDetachVirtual(stick);
    s.advance(SdlGamepads::kPollMs);
}

// With no controller attached nothing polls once the devices have settled; a change of the
// devices, or an attached controller, brings polling back for as long as it is needed.
TEST(SdlGamepads, PollsOnlyWhileAControllerIsAttachedOrTheDevicesJustChanged) {
    static int argc = 1;
    static char name[] = "gamepad_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    test::FakeScheduler s;
    // An empty folder takes the place of the device folder, so the test decides when a node
    // appears. It is declared before pads and so outlives it.
    QTemporaryDir devices;
    SdlGamepads pads(s, devices.path());
    if (!pads.initError().isEmpty()) GTEST_SKIP() << pads.initError().toStdString();
    ASSERT_TRUE(pads.watchingDevices());
    EXPECT_FALSE(pads.polling());  // nobody listens yet

    std::vector<GamepadConnectionEvent> connections;
    auto c = pads.connectionEvents({[&](const GamepadConnectionEvent& e) { connections.push_back(e); }, {}, {}});
    EXPECT_TRUE(pads.polling());
    s.advance(SdlGamepads::kSettleMs + SdlGamepads::kPollMs);
    EXPECT_FALSE(pads.polling());
    // A node appearing in the device folder wakes the layer.
    QFile node(devices.filePath("event7"));
    ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    node.close();
    // The folder's change notice arrives through the real event loop, which advance() does not
    // run.
    EXPECT_TRUE(test::pumpUntil([&] { return pads.polling(); }));
    s.advance(SdlGamepads::kSettleMs + SdlGamepads::kPollMs);
    EXPECT_FALSE(pads.polling());

    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Virtual Pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    // A virtual controller leaves no node in the device folder; the watch would have said so.
    pads.devicesChanged();
    s.advance(SdlGamepads::kPollMs);
    ASSERT_EQ(connections.size(), 1u);
    // Attached: polling goes on long after the devices settled.
    s.advance(3 * SdlGamepads::kSettleMs);
    // Three settle times have passed since the change, so only the attached controller can still
    // be keeping the polling alive.
    EXPECT_TRUE(pads.polling());

    SDL_JoystickDetachVirtual(index);
    s.advance(SdlGamepads::kPollMs);
    ASSERT_EQ(connections.size(), 2u);
    EXPECT_EQ(connections[1].type, GamepadConnection::disconnected);
    // The detach counts as a change as well: polling lasts one more settle time, then stops.
    s.advance(SdlGamepads::kSettleMs);
    EXPECT_FALSE(pads.polling());

    // Without a watch (no device folder), a controller attached while idle is found by a slow
    // look, a few times a second at most.
    pads.stopWatchingDevices();
    EXPECT_TRUE(pads.polling());
    // Lets the quick polling run out first, so the next attach falls in the slow phase;
    // devicesChanged() is deliberately not called.
    s.advance(SdlGamepads::kSettleMs);
    const int again = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(again, 0) << SDL_GetError();
    s.advance(SdlGamepads::kUnwatchedPollMs);
    // Connected, disconnected, connected again: one slow interval was enough to find the pad.
    EXPECT_EQ(connections.size(), 3u);
    SDL_JoystickDetachVirtual(again);
    s.advance(SdlGamepads::kPollMs);
}

}  // namespace
}  // namespace lintra
