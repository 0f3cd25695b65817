// The audience window bridge: "displayController" and the relay between the two windows' App
// sides, on fake windows and headless engines in virtual time.

#include "native/shell/external_display_plugin.h"
#include "tests/native/shell/shell_test_support.h"

#include "platform/shell/shell_channels.h"

#include <gtest/gtest.h>

using namespace lintra;
using namespace lintra::test;
namespace sc = lintra::shell_channels;

namespace {

// App in both windows: the main side listens on "monitorStateListener"; the audience side
// listens on "receiveParametersListener" `listenAfterMs` after its start (never when negative).
struct BridgeRig : ShellRig {
    Listener monitor;
    // Points at the newest entry of inboxes and owns nothing; it stays null while no audience
    // engine has started, or when listenAfterMs is negative.
    Listener* audienceInbox = nullptr;
    // Holds each inbox through a unique_ptr, so the raw pointers captured by scheduled listens
    // stay valid when the vector grows.
    std::vector<std::unique_ptr<Listener>> inboxes;
    // Read when the audience engine starts, so a test has to set it before createWindow; a later
    // change affects only the next audience engine.
    std::int64_t listenAfterMs = 0;
    int audienceStarts = 0;

    // The hook captures this, so a rig must stay where it was built. The start is counted before
    // the early return, which lets tests count engines whose App side never listens.
    BridgeRig() {
        externalDisplayMain = [this](ToolkitEngine& e) {
            ++audienceStarts;
            if (listenAfterMs < 0) return;
            inboxes.push_back(std::make_unique<Listener>());
            Listener* inbox = inboxes.back().get();
            audienceInbox = inbox;
            ChannelEndpoint app = e.channels().app();
            // The listen goes through the scheduler even for a delay of 0, so it happens in a
            // scheduler pass and not inside the engine's start. The lambda copies the endpoint and
            // the inbox pointer, so it does not refer to locals that are gone by then.
            sched.schedule(listenAfterMs, [inbox, app] { inbox->listen(app, sc::kReceiveParametersListener); });
        };
    }
    // Has to run before display(), which needs the main engine. Replacements for defaults, or
    // values a restored window depends on, go in before this call, because the main side's listen
    // here can already bring a window back.
    void start() {
        launch();
        monitor.listen(mainEngine().channels().app(), sc::kMonitorStateListener);
        sched.runPending();
    }
    // Runs what is due but does not move virtual time, so a method that waits returns a result
    // that is not done yet. Callers that test waiting advance the scheduler themselves and look at
    // done.
    std::shared_ptr<CallResult> display(const char* method, CodecValue args = {}) {
        auto r = call(mainEngine().channels().app(), sc::kDisplayController, method, std::move(args));
        sched.runPending();
        return r;
    }
    // Borrowed from the bridge: null before a window is created and again after disconnect, so
    // tests fetch it anew instead of keeping it across a disconnect.
    ToolkitEngine* audienceEngine() { return shell->bridge().externalEngine.get(); }
};

CodecValue params(const char* action, CodecValue value) { return CodecValue::map({{"action", action}, {"value", value}}); }

}  // namespace

// Each field falls back on its own, so one bad value does not discard the rest. In the row with
// width 800.0 and height 600.5, the width becomes 800 while the height, not being whole, takes the
// default 1080.
TEST(AudienceWindowArguments, DefaultsForMissingOrWrongTypes) {
    struct Case {
        const char* name;
        CodecValue args;
        WindowRequest expected;
    } cases[] = {
        {"no arguments", CodecValue(), {}},
        {"not a map", CodecValue("title"), {}},
        {"all given", CodecValue::map({{"title", "Hall"}, {"fullscreen", true}, {"width", 800}, {"height", 600}, {"targetScreen", 0}}),
         {"Hall", true, 800, 600, 0}},
        {"width as text, height null", CodecValue::map({{"width", "800"}, {"height", nullptr}}), {}},
        {"whole reals count", CodecValue::map({{"width", 800.0}, {"height", 600.5}}), {"External View", false, 800, 1080, {}}},
        {"wrong types", CodecValue::map({{"title", 5}, {"fullscreen", "yes"}, {"targetScreen", "1"}}), {}},
        {"App's own call", CodecValue::map({{"title", "Audience"}, {"fullscreen", false}, {"width", nullptr},
                                            {"height", nullptr}, {"targetScreen", nullptr}}), {"Audience", false, 1920, 1080, {}}},
    };
    for (const Case& c : cases) EXPECT_EQ(parseWindowRequest(c.args), c.expected) << c.name;
}

TEST(AudienceWindowArguments, ScreenDescriptions) {
    // The number is the screen's index from 0, and the size is that of the full frame with at
    // least one decimal, so 1440 is written as 1440.0.
    EXPECT_EQ(CodecValue(screenDescriptions(kTwoScreens)),
              CodecValue::list({"0. Built-in [1440.0x900.0]", "1. Monitor [2560.0x1440.0]"}));
    // The visible frame is left empty here, which shows that the size comes from the full frame; a
    // fractional width of 1280.5 is kept unrounded.
    EXPECT_EQ(CodecValue(screenDescriptions({{"Half", QRectF(0, 0, 1280.5, 720), {}}})),
              CodecValue::list({"0. Half [1280.5x720.0]"}));
}

TEST(AudienceWindow, CreateWindowOpensItsOwnEngineOnTheLastScreenCentredAndSaysSo) {
    BridgeRig rig;
    rig.start();
    EXPECT_EQ(rig.display("connect")->value, CodecValue(false));  // nothing opened yet
    auto created = rig.display("createWindow");
    EXPECT_EQ(created->value, CodecValue(true));
    ASSERT_NE(rig.audienceWindow(), nullptr);
    FakeHostWindow& w = *rig.audienceWindow();
    EXPECT_EQ(w.title(), "External View");
    EXPECT_EQ(w.screenFrame(), QRectF(1440, 0, 2560, 1440));
    // Across, (2560 - 1920) / 2 = 320 is added to the screen's left edge at 1440. Down, the full
    // height would give (1440 - 1080) / 2 = 180; 160 comes out because the visible frame has its
    // middle at y = 700, and 700 - 540 = 160.
    EXPECT_EQ(w.frame(), QRectF(1440 + 320, 0 + 160, 1920, 1080));  // centred in the visible frame
    EXPECT_TRUE(w.visible);
    EXPECT_EQ(rig.enginesMade, (std::vector<QString>{"Lintra", "External Window"}));
    EXPECT_EQ(rig.audienceStarts, 1);
    EXPECT_EQ(rig.monitor.events, std::vector<CodecValue>{CodecValue(true)});
    // The stored value is the window's title, which is what lets the next start reopen the window
    // under the same name.
    EXPECT_EQ(rig.defaults->string("External Window Open"), QString("External View"));
    // With a window present, connect answers its size as reals instead of the false it gave
    // before.
    EXPECT_EQ(rig.display("connect")->value, CodecValue::map({{"height", 1080.0}, {"width", 1920.0}}));

    // Again: the same window and engine, shown again, its saved frame kept, true again.
    w.setFrame(QRectF(1500, 50, 1000, 700));
    rig.display("createWindow", CodecValue::map({{"title", "Hall"}}));
    rig.display("createWindow");  // the default title leaves "Hall"
    EXPECT_EQ(rig.enginesMade.size(), 2u);
    EXPECT_EQ(rig.audienceStarts, 1);
    EXPECT_EQ(w.title(), "Hall");
    EXPECT_EQ(w.frame(), QRectF(1500, 50, 1000, 700));
    // Each of the three createWindow calls reported true, including the two that found the window
    // already open.
    EXPECT_EQ(rig.monitor.events.size(), 3u);
}

// A target past either end picks the nearest screen: with two screens, 7 becomes index 1 and -3
// becomes index 0. On the smaller one 1920 x 1080 does not fit, so the window takes the whole
// visible frame, 1440 x 875 from y = 25.
TEST(AudienceWindow, TargetScreensAreClampedAndSizesKeptInsideTheVisibleFrame) {
    struct Case {
        std::int64_t target;
        QRectF screen, frame;
    } cases[] = {
        {7, QRectF(1440, 0, 2560, 1440), QRectF(1760, 160, 1920, 1080)},
        {-3, QRectF(0, 0, 1440, 900), QRectF(0, 25, 1440, 875)},  // smaller than 1920 x 1080
    };
    for (const Case& c : cases) {
        // A fresh rig per row is needed because a second createWindow keeps the existing window
        // and its frame, which would hide the placement under test.
        BridgeRig rig;
        rig.start();
        // The width is text on purpose: it is ignored, so both rows start from the default 1920 x
        // 1080.
        rig.display("createWindow", CodecValue::map({{"targetScreen", c.target}, {"width", "wide"}}));
        ASSERT_NE(rig.audienceWindow(), nullptr);
        EXPECT_EQ(rig.audienceWindow()->screenFrame(), c.screen) << c.target;
        EXPECT_EQ(rig.audienceWindow()->frame(), c.frame) << c.target;
    }
}

TEST(AudienceWindow, FullScreenIsAskedOnceAndKeptWhenAlreadyThere) {
    BridgeRig rig;
    rig.start();
    rig.display("createWindow", CodecValue::map({{"fullscreen", true}}));
    FakeHostWindow& w = *rig.audienceWindow();
    EXPECT_TRUE(w.fullScreen);
    // Full screen covers the screen's whole frame, not just the visible part used for placing an
    // ordinary window.
    EXPECT_EQ(w.frame(), QRectF(1440, 0, 2560, 1440));
    rig.display("createWindow", CodecValue::map({{"fullscreen", true}}));
    EXPECT_TRUE(w.fullScreen);
    // The second request found the window already full screen and did not toggle it again.
    EXPECT_EQ(w.toggles, 1);
}

// The wait ends at the listen or after 10 s, whichever comes first. A listen at 4000 ms answers
// true at 4000, no listen answers false at 10000, and a side that already listens is answered
// without any time passing.
TEST(AudienceWindow, WaitingForTheAudienceToListen) {
    struct Case {
        std::int64_t listenAfterMs;
        std::int64_t answeredAtMs;
        bool answer;
    } cases[] = {{4000, 4000, true}, {-1, 10000, false}, {0, 0, true}};
    for (const Case& c : cases) {
        BridgeRig rig;
        rig.listenAfterMs = c.listenAfterMs;
        rig.start();
        rig.display("createWindow");
        if (c.listenAfterMs == 0) rig.sched.runPending();  // it listens before the wait starts
        // Virtual time has not moved since the window was created, so the wait and the audience's
        // listening delay count from the same moment and the answer time can be compared directly.
        const std::int64_t t0 = rig.sched.elapsedMs();
        auto wait = rig.display("waitingTransferParametersReady");
        while (!wait->done && rig.sched.elapsedMs() - t0 < 20000) rig.sched.advance(1);
        EXPECT_EQ(rig.sched.elapsedMs() - t0, c.answeredAtMs) << c.listenAfterMs;
        EXPECT_EQ(wait->value, CodecValue(c.answer)) << c.listenAfterMs;
    }
}

// The first wait runs from 0 to 10 s and the second from 3 to 13 s. At 10 s the first ends with
// false while the second must stay open, and the listen at 12 s falls inside the second's span and
// answers it true.
TEST(AudienceWindow, AReplacedWaitTimesOutAloneAndTheLaterOneIsStillAnswered) {
    BridgeRig rig;
    rig.listenAfterMs = 12000;
    rig.start();
    rig.display("createWindow");
    auto first = rig.display("waitingTransferParametersReady");
    rig.sched.advance(3000);
    auto second = rig.display("waitingTransferParametersReady");
    rig.sched.advance(7000);  // the first's 10 s are up
    EXPECT_EQ(first->value, CodecValue(false));
    EXPECT_FALSE(second->done);
    rig.sched.advance(2000);  // the audience listens at 12 s
    EXPECT_EQ(second->value, CodecValue(true));
}

TEST(AudienceWindow, ParametersTravelBothWaysUnchangedAndAreLostWhenNobodyListens) {
    BridgeRig rig;
    rig.listenAfterMs = -1;
    rig.start();
    // Sending with no audience window is answered with false, not with an error.
    EXPECT_EQ(rig.display("sendParameters", params("settings", 1))->value, CodecValue(false));
    rig.display("createWindow");
    ChannelEndpoint audienceApp = rig.audienceEngine()->channels().app();
    EXPECT_EQ(rig.display("sendParameters", params("settings", 1))->value, CodecValue(false));  // not listening yet

    Listener inbox;
    inbox.listen(audienceApp, sc::kReceiveParametersListener);
    rig.sched.runPending();
    const CodecValue room = params("multichat", CodecValue::map({{"rows", CodecValue::list({1, 2})}}));
    EXPECT_EQ(rig.display("sendParameters", room)->value, CodecValue(true));
    EXPECT_EQ(rig.display("sendParameters", CodecValue("not a map"))->value, CodecValue(true));
    // The two "settings" messages answered with false earlier are absent: they were not queued for
    // the listener that came later. The text payload shows that the relay does not require a map.
    EXPECT_EQ(inbox.events, (std::vector<CodecValue>{room, CodecValue("not a map")}));

    auto ready = call(audienceApp, sc::kSendParameters, "sendParameters", params("external_ready", true));
    auto bare = call(audienceApp, sc::kSendParameters, "sendParameters", false);
    rig.sched.runPending();
    EXPECT_EQ(ready->value, CodecValue(true));
    EXPECT_EQ(bare->value, CodecValue(true));
    // The first true reports the window opening. The last false is the audience side's own bare
    // message, relayed on the same stream that carries open and closed, and not a close.
    EXPECT_EQ(rig.monitor.events, (std::vector<CodecValue>{true, params("external_ready", true), false}));

    // Without the main window listening the audience side's message is lost.
    rig.monitor.sub.cancel();
    rig.sched.runPending();
    auto lost = call(audienceApp, sc::kSendParameters, "sendParameters", params("scroll_anchor", 3));
    rig.sched.runPending();
    EXPECT_EQ(lost->value, CodecValue(false));

    // Once the audience stops listening, a new listen in that engine is not served.
    inbox.sub.cancel();
    rig.sched.runPending();
    Listener again;
    again.listen(audienceApp, sc::kReceiveParametersListener);
    rig.sched.runPending();
    // This differs from sending to a side that is not listening, which answers false: here the
    // channel has no handler left in the audience engine, so the listen itself fails.
    EXPECT_EQ(again.errors, std::vector<std::string>{"No implementation found for method listen on channel receiveParametersListener"});
}

TEST(AudienceWindow, OnlyTheMainWindowOwnsTheMonitorEvents) {
    BridgeRig rig;
    rig.start();
    rig.display("createWindow");
    Listener stray;
    stray.listen(rig.audienceEngine()->channels().app(), sc::kMonitorStateListener);
    rig.sched.runPending();
    // The refused listen must not take over the main side's subscription, which is why the
    // destroyWindow below still has to reach the monitor.
    EXPECT_EQ(stray.errors, std::vector<std::string>{"main_window_only"});
    rig.display("destroyWindow");
    EXPECT_EQ(rig.monitor.events, (std::vector<CodecValue>{true, false}));  // still the main window's
    EXPECT_TRUE(stray.events.empty());
}

TEST(AudienceWindow, ClosingDestroyingAndDisconnecting) {
    BridgeRig rig;
    rig.listenAfterMs = -1;  // App in the audience window never listens
    rig.start();
    rig.display("createWindow");
    // This pointer outlives closing and destroyWindow, since both keep the window, but it must not
    // be used after disconnect, which releases it.
    FakeHostWindow* w = rig.audienceWindow();

    // The close button: forgotten for the next start, but window and engine stay.
    w->performClose();
    EXPECT_FALSE(w->visible);
    EXPECT_FALSE(rig.defaults->contains("External Window Open"));
    EXPECT_NE(rig.audienceEngine(), nullptr);
    rig.display("createWindow");
    EXPECT_TRUE(w->visible);

    EXPECT_EQ(rig.display("destroyWindow")->value, CodecValue(true));
    EXPECT_EQ(rig.display("destroyWindow")->value, CodecValue(true));  // the closed window is still kept
    EXPECT_FALSE(rig.defaults->contains("External Window Open"));
    // In order: created, closed by its button, created again, destroyed. The second destroyWindow
    // answers true but adds no event, because the window was already hidden.
    EXPECT_EQ(rig.monitor.events, (std::vector<CodecValue>{true, false, true, false}));

    // Disconnecting a window closed earlier reports the close once more and ends its engine.
    w->setFrame(QRectF(1500, 40, 900, 600));
    // A moved frame reaches the defaults only after it has settled, so without this step the saved
    // frame read next would not be the new one.
    rig.sched.advance(kFrameSettleMs);
    const auto savedFrame = rig.defaults->string("NSWindow Frame External Window");
    ASSERT_TRUE(savedFrame);
    auto pending = rig.display("waitingTransferParametersReady");
    EXPECT_EQ(rig.display("disconnect")->value, CodecValue(true));
    EXPECT_EQ(rig.monitor.events.back(), CodecValue(false));
    EXPECT_EQ(rig.monitor.events.size(), 5u);
    EXPECT_EQ(rig.audienceEngine(), nullptr);
    EXPECT_EQ(rig.shell->bridge().externalWindow, nullptr);
    EXPECT_FALSE(pending->done);  // answered by its own time-out, not by the release
    rig.sched.advance(10000);
    EXPECT_EQ(pending->value, CodecValue(false));
    // After disconnect there is no window left to act on, so the same call that answered true for
    // a hidden window now answers false.
    EXPECT_EQ(rig.display("destroyWindow")->value, CodecValue(false));
    EXPECT_EQ(rig.display("disconnect")->value, CodecValue(false));
    EXPECT_EQ(rig.display("sendParameters", params("settings", 1))->value, CodecValue(false));
    // An unknown method is answered with false as well, not with a missing-method error.
    EXPECT_EQ(rig.display("frobnicate")->value, CodecValue(false));

    // The next window is a new one with a new engine, where the last one was.
    EXPECT_EQ(rig.defaults->string("NSWindow Frame External Window"), savedFrame);
    rig.display("createWindow");
    // The main engine, the first audience engine and the new one; disconnect ended the first, so
    // it could not be reused.
    EXPECT_EQ(rig.enginesMade.size(), 3u);
    EXPECT_EQ(rig.audienceWindow()->frame(), QRectF(1500, 40, 900, 600));
}

// The window the command line opened (the start's --audience, or one a second start handed over)
// is heard closing as the switch's window is: the main side hears it, the next start forgets it,
// and asking again brings it back.
TEST(AudienceWindow, AWindowTheCommandLineOpenedIsHeardClosing) {
    for (const bool handedOver : {false, true}) {
        SCOPED_TRACE(handedOver ? "handed over" : "at the start");
        BridgeRig rig;
        rig.start();
        // Time passes after the start so that the request arrives in a shell that has long been
        // running, as one from a second start would.
        if (handedOver) rig.sched.advance(5000);
        rig.shell->openAudienceWindow();
        rig.sched.runPending();
        FakeHostWindow* w = rig.audienceWindow();
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->visible);
        ASSERT_TRUE(rig.defaults->contains("External Window Open"));

        emit rig.audienceEngine()->closeRequested();  // the window manager's close
        rig.sched.runPending();
        EXPECT_FALSE(w->visible);
        EXPECT_FALSE(rig.defaults->contains("External Window Open"));
        EXPECT_EQ(rig.monitor.events, (std::vector<CodecValue>{true, false}));

        // The same window object is shown again, so w stays valid, and the main side hears a
        // second true.
        rig.shell->openAudienceWindow();
        rig.sched.runPending();
        EXPECT_TRUE(w->visible);
        EXPECT_TRUE(rig.defaults->contains("External Window Open"));
        EXPECT_EQ(rig.monitor.events, (std::vector<CodecValue>{true, false, true}));
    }
}

// A frame kept on a monitor that has gone since opens on a screen that is there.
TEST(AudienceWindow, AFrameKeptOnAGoneMonitorOpensOnAPresentScreen) {
    BridgeRig rig;
    // The text is x, y, width and height. The screens end at x = 1440 + 2560 = 4000, so a window
    // at 4200 would be out of sight on both.
    rig.defaults->setString("NSWindow Frame External Window", "4200 300 900 600");  // right of both screens
    rig.start();
    rig.display("createWindow");
    ASSERT_NE(rig.audienceWindow(), nullptr);
    const QRectF f = rig.audienceWindow()->frame();
    EXPECT_EQ(f.size(), QSizeF(900, 600));
    bool onAScreen = false;
    // The frame has to lie wholly inside one screen's visible frame; a mere overlap, or straddling
    // two screens, does not count.
    for (const ScreenInfo& s : kTwoScreens) onAScreen = onAScreen || s.visibleFrame.contains(f);
    EXPECT_TRUE(onAScreen) << f.x() << "," << f.y();
}

TEST(AudienceWindow, AWindowOpenAtQuitComesBackAtTheNextStartOnly) {
    auto defaults = std::make_shared<MemoryUserDefaults>();
    {
        // The inner scope ends the first rig before the next one starts, so the shared defaults
        // are all that carries over, as between two runs of the application.
        BridgeRig rig;
        rig.defaults = defaults;
        rig.start();
        rig.display("createWindow", CodecValue::map({{"title", "Audience"}}));
        rig.shell->requestTermination();  // App does not answer here: quits after 2 s
        rig.sched.advance(2000);
        ASSERT_EQ(rig.exits.size(), 1u);
    }
    // Quitting leaves the key in place, whereas closing the window removes it; that difference
    // decides whether the window returns.
    EXPECT_EQ(defaults->string("External Window Open"), QString("Audience"));
    BridgeRig next;
    next.defaults = defaults;
    next.start();  // the main side listens: the window comes back, on the last screen
    next.sched.runPending();
    ASSERT_NE(next.audienceWindow(), nullptr);
    EXPECT_EQ(next.audienceWindow()->title(), "Audience");
    EXPECT_EQ(next.audienceWindow()->screenFrame(), QRectF(1440, 0, 2560, 1440));
    EXPECT_EQ(next.monitor.events, std::vector<CodecValue>{CodecValue(true)});
    EXPECT_EQ(defaults->string("External Window Open"), QString("Audience"));

    // Without the key nothing opens.
    defaults->remove("External Window Open");
    BridgeRig plain;
    plain.defaults = defaults;
    plain.start();
    EXPECT_EQ(plain.audienceWindow(), nullptr);
    EXPECT_TRUE(plain.monitor.events.empty());
}

TEST(AudienceWindow, GetScreenListsTheScreens) {
    BridgeRig rig;
    rig.screens->set({{"Only", QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040)}});
    rig.start();
    // The listed height is the full 1080, not the visible 1040.
    EXPECT_EQ(rig.display("getScreen")->value, CodecValue::list({"0. Only [1920.0x1080.0]"}));
    rig.screens->set({});
    rig.display("createWindow");  // no screen to place it on
    // With the screen list empty, createWindow makes no window at all instead of placing one at a
    // default position.
    EXPECT_EQ(rig.audienceWindow(), nullptr);
}

TEST(AudienceWindow, ARestoredAudienceFullScreenWaitsForTheMainWindowAndBringsItToTheFront) {
    BridgeRig rig;
    // The stored point equals the origin of the second screen, where the audience window opens by
    // default.
    rig.defaults->setString("External Window Full Screen", "{1440, 0}");
    rig.start();
    // The count is taken after the start, so what the launch itself did to the main window does
    // not affect the comparison below.
    const int madeKey = rig.mainWindow().madeKey;
    // Full screen is not requested in the arguments, so it can only come from the stored value.
    rig.display("createWindow");
    rig.sched.runPending();
    EXPECT_TRUE(rig.audienceWindow()->fullScreen);
    EXPECT_EQ(rig.mainWindow().madeKey, madeKey + 1);  // then the main window comes to the front
    ASSERT_NE(rig.shell->delegate().audienceFullScreen(), nullptr);
    rig.display("disconnect");
    // Disconnecting clears the current full-screen object, and the delegate then holds a released
    // one, so code that needs it afterwards has to ask for the released one.
    EXPECT_EQ(rig.shell->delegate().audienceFullScreen(), nullptr);
    EXPECT_NE(rig.shell->delegate().releasedAudienceFullScreen(), nullptr);
}
