// The controller road end to end: a scripted controller on the simulated backend, the real
// adapters, router, holders and log, and a scripted room behind the CUT seam.

#include "app/features/audio/cut_input/cut_input_providers.h"
#include "app/features/audio/engagement/mic_engagement.h"
#include "app/features/audio_error_notice/audio_error_notice.h"
#include "platform/gamepad/simulated_gamepads.h"
#include "tests/app/features/audio/cut_input/gui_app.h"
#include "tests/support/settings_state_support.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <vector>

namespace lintra {
namespace {

using test::SettingsEngine;

// Takes per column: a CUT ends every running take and starts the column's next one at once.
class ScriptedRoom final : public CutSplitPort {
public:
    // One counter numbers the takes of all columns, so a number is never reused: after takes 1 and
    // 2, the next CUT starts 3 and 4.
    void startTake(int colN) { running[colN] = ++nextTake; }
    // The attempt is counted before the failure check, so splits includes refused CUTs. The map is
    // walked in ascending column order, which keeps the order of finished predictable for the
    // tests.
    QCoro::Task<> forceSplitActiveSpeech() override {
        ++splits;
        if (fail) throw std::runtime_error("split refused");
        for (auto& [colN, take] : running) {
            finished.emplace_back(colN, take);
            take = ++nextTake;
        }
        // This statement makes the function a coroutine, so the exception above travels in the
        // returned task and surfaces where that is awaited, not at the call itself.
        co_return;
    }
    std::map<int, int> running;  // column -> take number
    std::vector<std::pair<int, int>> finished;
    int nextTake = 0;
    int splits = 0;
    bool fail = false;
};

// The toolkit's key filter stand-in: tests type through it.
class ScriptedKeys final : public KeyEventSource {
public:
    void install(std::function<bool(const CutKeyEvent&)> h) override { handler = std::move(h); }
    void remove() override { handler = {}; }
    QSet<int> pressedLogicalKeys() const override { return pressed; }
    bool textInputFocused() const override { return textFocus; }

    // The pressed set changes before the handler runs, so a handler asking for the held keys
    // already finds a key that goes down and no longer finds one that goes up. A repeat leaves the
    // set alone. The result is the handler's own answer, or false with none installed.
    bool press(int key, CutKeyPhase phase = CutKeyPhase::down) {
        if (phase == CutKeyPhase::down) pressed.insert(key);
        if (phase == CutKeyPhase::up) pressed.remove(key);
        CutKeyEvent e;
        e.phase = phase;
        e.logicalKey = key;
        e.physicalKey = key;
        return handler ? handler(e) : false;
    }
    std::function<bool(const CutKeyEvent&)> handler;
    QSet<int> pressed;
    bool textFocus = false;
};

// The factories below hand ownership to the container and leave a borrowed pointer in the fixture.
// The tests use pads, keys and room unchecked, so the constructor has to get all three made before
// a test body starts.
class GamepadCut : public ::testing::Test {
protected:
    GamepadCut() {
        e.c.overrideWith(gamepadLibraryProvider, [this](Container& c) -> std::unique_ptr<GamepadLibrary> {
            auto g = std::make_unique<SimulatedGamepads>(c.scheduler());
            pads = g.get();
            return g;
        });
        e.c.overrideWith(keyEventSourceProvider, [this](Container&) -> std::unique_ptr<KeyEventSource> {
            auto k = std::make_unique<ScriptedKeys>();
            keys = k.get();
            return k;
        });
        e.c.overrideWith(cutSplitPortProvider, [this](Container&) -> std::unique_ptr<CutSplitPort> {
            auto r = std::make_unique<ScriptedRoom>();
            room = r.get();
            return r;
        });
        e.startWith(test::withLiveColumns(2));
        e.started();
        feature().attach();
        // Gives work that attaching put on the simulated scheduler time to run before the test
        // plugs anything in.
        e.sched.advance(10);
    }

    GamepadFeature& feature() { return e.c.read(gamepadFeatureBindingProvider); }
    GamepadsInputBinding& binding() { return e.c.read(gamepadsInputBindingProvider); }
    const QList<GamepadInputSample>& samples() { return e.c.read(gamepadInputMonitorProvider).state(); }
    QSet<int> pressed() { return e.c.read(pttTriggeredProvider).state(); }
    bool muted() { return e.c.read(muteAllHoldProvider).state(); }
    // The number of the live column at this position.
    int col(int position) { return e.c.read(settingProvider).state().columnSettings()[position].id; }

    // The pointers lead into e.records, so collect them after the actions under test; a later log
    // entry could move the records.
    std::vector<const LogRecord*> events(const QString& prefixedName) const {
        std::vector<const LogRecord*> out;
        for (const auto& r : e.records) {
            if (r.message.startsWith(prefixedName)) out.push_back(&r);
        }
        return out;
    }
    // A missing key gives a visible text, so a comparison fails readably. The record must carry an
    // event, as it is dereferenced unchecked.
    static QString data(const LogRecord* r, const QString& key) {
        for (const auto& [k, v] : r->event->data) {
            if (k == key) return textForm(v);
        }
        return QStringLiteral("<absent>");
    }

    SettingsEngine e;
    SimulatedGamepads* pads = nullptr;
    ScriptedKeys* keys = nullptr;
    ScriptedRoom* room = nullptr;
};

TEST_F(GamepadCut, AScriptedControllerSplitsTheRunningTakes) {
    pads->plugIn("0", "Pad One");
    room->startTake(1);
    room->startTake(2);
    // Checks the default binding first, so that a changed default is not mistaken for a routing
    // failure below.
    ASSERT_TRUE(e.c.read(settingProvider).state().cutBindings.contains("pad:button:rightBumper"));

    // The backend's name for the button differs from the element name that bindings, log and
    // samples use: rightshoulder arrives there as rightBumper.
    pads->button("0", "rightshoulder", true);
    EXPECT_EQ(room->finished, (std::vector<std::pair<int, int>>{{1, 1}, {2, 2}}));
    EXPECT_EQ(room->running, (std::map<int, int>{{1, 3}, {2, 4}}));
    pads->button("0", "rightshoulder", false);
    // Only the press cuts; the release is recorded as a sample but leaves the count at one.
    EXPECT_EQ(room->splits, 1);

    const auto cuts = events("Cut-Triggered");
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_EQ(data(cuts[0], "element"), "rightBumper");
    EXPECT_EQ(data(cuts[0], "id"), "0");

    ASSERT_EQ(samples().size(), 2);
    EXPECT_EQ(samples()[0].eventType, "DOWN");
    EXPECT_EQ(samples()[0].controllerName, QStringLiteral("Pad One"));
    EXPECT_EQ(samples()[0].element, QStringLiteral("button:rightBumper"));
    EXPECT_EQ(samples()[1].eventType, "UP");
}

TEST_F(GamepadCut, FixedButtonsHoldPushToTalkAndMuteAll) {
    pads->plugIn("0", "Pad");
    pads->button("0", "y", true);  // the first live column
    pads->button("0", "x", true);  // the second
    EXPECT_EQ(pressed(), (QSet<int>{col(0), col(1)}));
    PttRingNotifier& ring = e.c.read(pttRingProvider);
    ASSERT_TRUE(ring.state());
    // The ring follows the column pressed last, here the second, although the first is still held.
    EXPECT_EQ(ring.state()->colN, col(1));
    EXPECT_EQ(ring.state()->scale, 1.0);
    pads->button("0", "x", false);
    EXPECT_EQ(pressed(), (QSet<int>{col(0)}));
    EXPECT_EQ(ring.state()->scale, 0.6);  // the release ring

    pads->button("0", "leftshoulder", true);
    EXPECT_TRUE(muted());
    pads->button("0", "leftshoulder", false);
    EXPECT_FALSE(muted());

    pads->button("0", "a", true);  // a 4th live column does not exist
    // A button without a column behind it must not disturb the hold of the first column, whose
    // button y is still down.
    EXPECT_EQ(pressed(), (QSet<int>{col(0)}));
    const auto presses = events("Gamepad-Pressed");
    // The four are y, x, leftshoulder and a: releases add no entry, while a press without effect
    // is logged with the action none.
    ASSERT_EQ(presses.size(), 4u);
    EXPECT_EQ(data(presses[0], "element"), "y");
    EXPECT_EQ(data(presses[0], "action"), "ptt");
    EXPECT_EQ(data(presses[2], "action"), "mute");
    EXPECT_EQ(data(presses[3], "element"), "a");
    EXPECT_EQ(data(presses[3], "action"), "none");

    // Unplugged while the first column is held: the column is let go.
    pads->unplug("0");
    // The script never releases y, so only the unplugging can have emptied the set.
    EXPECT_TRUE(pressed().isEmpty());
    EXPECT_TRUE(binding().connectedControllers().state().isEmpty());
}

TEST_F(GamepadCut, TriggersSticksAndRawButtons) {
    pads->plugIn("0", "Pad");
    pads->analog("0", "leftx", 1.0);  // sticks: no router call, no sample
    EXPECT_TRUE(samples().isEmpty());

    pads->analog("0", "lefttrigger", 0.5);
    // The value 0.5 is recorded as plain input and 0.7 as a press, so the press point lies between
    // them and only the second call cuts.
    pads->analog("0", "lefttrigger", 0.7);  // "pad:button:leftTrigger" is a default CUT
    EXPECT_EQ(room->splits, 1);
    ASSERT_EQ(samples().size(), 2);
    EXPECT_EQ(samples()[0].eventType, "input");
    EXPECT_EQ(samples()[1].eventType, "DOWN");

    // A button the normaliser does not know arrives raw and can be bound like any other.
    pads->button("0", "button7", true);
    EXPECT_EQ(samples().back().element, QStringLiteral("raw:button7"));
    // The button has to go up before it is bound, so that the next call is a fresh press. The
    // first press was unbound and left the count at 1; the second raises it to 2 without attaching
    // again.
    pads->button("0", "button7", false);
    e.c.read(settingProvider).addCutBinding("pad:raw:button7");
    pads->button("0", "button7", true);
    EXPECT_EQ(room->splits, 2);
}

TEST_F(GamepadCut, AFailedCutShowsItsNotice) {
    room->fail = true;
    pads->plugIn("0", "Pad");
    // No binding is added here, so the test also relies on start being a CUT by default. The
    // room's exception has to end as one notice and one error entry.
    pads->button("0", "start", true);
    ASSERT_TRUE(e.c.read(audioErrorNoticeProvider).state());
    EXPECT_EQ(e.c.read(audioErrorNoticeProvider).state()->text, "Recording could not be split. Try again.");
    EXPECT_EQ(e.count("CUT failed", LogLevel::error), 1);
}

TEST_F(GamepadCut, AStreamEndReleasesHoldsAndDetachesForGood) {
    pads->plugIn("0", "Pad");
    pads->button("0", "y", true);
    ASSERT_EQ(pressed(), (QSet<int>{col(0)}));
    // The end of the stream is final, unlike a failed listing, after which the binding stays
    // attached and the next event clears the error.
    pads->endInput();
    EXPECT_TRUE(pressed().isEmpty());
    EXPECT_EQ(binding().lastError().state(), QStringLiteral("Controller input stream ended"));
    EXPECT_EQ(e.count("controller input failed", LogLevel::warn), 1);
    EXPECT_FALSE(binding().isAttached());
    EXPECT_TRUE(binding().connectedControllers().state().isEmpty());

    pads->plugIn("1", "Other");
    EXPECT_TRUE(binding().connectedControllers().state().isEmpty());
    // Attaching again changes nothing, and the reason for the end stays readable in lastError.
    binding().attach();  // never again
    EXPECT_FALSE(binding().isAttached());
    EXPECT_EQ(binding().lastError().state(), QStringLiteral("Controller input stream ended"));
}

TEST_F(GamepadCut, DetachingTheFeatureReleasesAHeldColumn) {
    pads->plugIn("0", "Pad");
    pads->button("0", "y", true);
    feature().detach();
    EXPECT_TRUE(pressed().isEmpty());
    EXPECT_EQ(feature().binding->state(), GamepadBindingState::detached);
    // Detaching also has to take the key handler out of the source, or typed keys would still
    // reach the feature.
    EXPECT_FALSE(keys->handler);
}

// Quitting while a controller holds push-to-talk: the hold is let go while the holders it reaches
// are still there (they were made after the feature, so they go before it). Run under valgrind too.
TEST(GamepadQuit, AHeldPushToTalkIsLetGoBeforeTheHoldersGo) {
    bool letGo = false;
    {
        SettingsEngine e;
        SimulatedGamepads* pads = nullptr;
        e.c.overrideWith(gamepadLibraryProvider, [&pads](Container& c) -> std::unique_ptr<GamepadLibrary> {
            auto g = std::make_unique<SimulatedGamepads>(c.scheduler());
            pads = g.get();
            return g;
        });
        e.c.overrideWith(keyEventSourceProvider, [](Container&) -> std::unique_ptr<KeyEventSource> {
            return std::make_unique<ScriptedKeys>();
        });
        e.startWith(test::withLiveColumns(2));
        e.started();
        e.c.read(gamepadFeatureBindingProvider).attach();
        e.sched.advance(10);
        pads->plugIn("0", "Pad");
        pads->button("0", "y", true);
        PttTriggeredNotifier& ptt = e.c.read(pttTriggeredProvider);
        ASSERT_FALSE(ptt.state().isEmpty());
        // The slot runs during teardown and keeps the state of the last change. If the holder went
        // without the hold being released first, no change would come and letGo would stay false.
        QObject::connect(&ptt, &HolderSignals::changed, [&ptt, &letGo] { letGo = ptt.state().isEmpty(); });
    }
    EXPECT_TRUE(letGo);
}

TEST_F(GamepadCut, KeyboardChordsCutAndAreRecordedOnlyWhileAViewShowsThem) {
    e.c.read(settingProvider).addCutBinding(keyboardCutBinding({Qt::Key_Control, Qt::Key_K}));
    GamepadInputMonitor& monitor = e.c.read(gamepadInputMonitorProvider);

    keys->press(Qt::Key_Control);
    // Control alone does not complete the chord; K does while Control is held, and true means the
    // key press is consumed.
    EXPECT_TRUE(keys->press(Qt::Key_K));
    EXPECT_EQ(room->splits, 1);
    keys->press(Qt::Key_K, CutKeyPhase::up);
    keys->press(Qt::Key_Control, CutKeyPhase::up);
    EXPECT_TRUE(samples().isEmpty());  // no view open: typed keys are never kept

    monitor.keyboardViewOpened();
    keys->press(Qt::Key_A);
    keys->textFocus = true;  // typing into a field
    keys->press(Qt::Key_B);
    keys->textFocus = false;
    ASSERT_EQ(samples().size(), 1);
    EXPECT_EQ(samples()[0].logicalKeyId, Qt::Key_A);
    // A is part of no binding, so it is kept as a sample but not marked as a trigger.
    EXPECT_EQ(samples()[0].isTriggerAccepted, false);
    monitor.keyboardViewClosed();
    keys->press(Qt::Key_C);
    // Closing the view stops the recording without clearing it: C is not added and the sample of A
    // stays.
    EXPECT_EQ(samples().size(), 1);
}

// Unlike GamepadCut, this fixture does not attach, so each test can arrange controllers, delay or
// failure before the listing starts.
class GamepadListing : public ::testing::Test {
protected:
    GamepadListing() {
        e.c.overrideWith(gamepadLibraryProvider, [this](Container& c) -> std::unique_ptr<GamepadLibrary> {
            auto g = std::make_unique<SimulatedGamepads>(c.scheduler());
            pads = g.get();
            return g;
        });
        e.c.overrideWith(keyEventSourceProvider,
                         [](Container&) -> std::unique_ptr<KeyEventSource> { return std::make_unique<ScriptedKeys>(); });
        e.startWith(test::withLiveColumns(1));
        e.started();
        // Reading the provider makes the library now, which sets pads before the tests use it.
        e.c.read(gamepadLibraryProvider);
    }
    SettingsEngine e;
    SimulatedGamepads* pads = nullptr;
};

TEST_F(GamepadListing, AControllerThatConnectsDuringTheListingIsListedOnce) {
    pads->plugInSilently("a", "Listed Pad", 0x45e, 0x2ea);
    pads->plugInSilently("b", "Old Name");
    pads->setListingDelayMs(100);
    GamepadsInputBinding& b = e.c.read(gamepadsInputBindingProvider);
    b.attach();
    // Controller b is now known both from the listing and from its connect event. The name from
    // the event must win, and the listing finishing later must not bring back Old Name or add a
    // second entry.
    pads->plugIn("b", "New Name");  // while the listing runs
    e.sched.advance(100);
    EXPECT_EQ(b.connectedControllers().state(), (ConnectedControllers{{"a", "Listed Pad"}, {"b", "New Name"}}));
    // Every handle taken during the listing has to be given back by its end.
    EXPECT_EQ(pads->handlesOut(), 0);
    EXPECT_EQ(pads->normaliser().deviceInfo("a"), (std::pair<int, int>{0x45e, 0x2ea}));
    int listed = 0;
    for (const auto& r : e.records) listed += r.message.startsWith("Gamepad-Listed");
    // One entry for a and one for b, although b came in by two roads.
    EXPECT_EQ(listed, 2);
}

TEST_F(GamepadListing, AFailedListingIsReportedAndCleared) {
    pads->plugInSilently("a", "Pad");
    pads->setListingFailure(QStringLiteral("no access to the controllers"));
    GamepadsInputBinding& b = e.c.read(gamepadsInputBindingProvider);
    b.attach();
    e.sched.advance(1);
    EXPECT_EQ(b.lastError().state(), QStringLiteral("no access to the controllers"));
    EXPECT_EQ(e.count("controller input failed", LogLevel::warn), 1);
    pads->plugIn("c", "Later");  // the next event clears it
    EXPECT_EQ(b.lastError().state(), std::nullopt);
    EXPECT_TRUE(b.isAttached());
}

}  // namespace
}  // namespace lintra
