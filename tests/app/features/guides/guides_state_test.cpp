// The guides' flags, the push-to-talk lesson and the demo's frames, in tables and virtual time
// on an in-memory secure store.

#include "app/binding/shell_seams.h"
#include "app/features/guides/feature_guide_demo.h"
#include "app/features/guides/guide_flags.h"
#include "app/features/guides/guide_steps.h"
#include "app/features/guides/ptt_guidance.h"
#include "app/i18n/strings.h"
#include "app/features/gateway_wiring/socket_holder/ws_connection_holder.h"
#include "platform/keychain/memory_keychain.h"
#include "tests/support/settings_state_support.h"
#include "tests/support/fake_gateway/event_pump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace lintra::test {
namespace {

// A stored "true" under either key means the guide is hidden, the reverse of
// GuideFlagState::value, which is true while the guide is to be shown.
const QString kTour = QString::fromLatin1(kFirstLaunchGuideHiddenKey);
const QString kSeen = QString::fromLatin1(kFeatureGuideSeenKey);

// One launch of the application: its own engine over stores that outlive it, as the keychain does.
// Without a store for the seen flag it gets one that answers on the scheduler's next turn.
struct Launch {
    // The overrides go in before either provider is first read, so the controllers are built on
    // these stores. The factories capture the shared pointers by value and keep the stores alive
    // for as long as the container may call them.
    explicit Launch(std::shared_ptr<MemoryKeychain> tour, std::shared_ptr<MemoryKeychain> seen) {
        if (!seen) seen = asyncSeen = std::make_shared<MemoryKeychain>(&e.sched);
        c.overrideWith(guideStorageProvider, [tour](Container&) { return std::make_unique<GuideSecretStore>(tour); });
        c.overrideWith(featureGuideStoreProvider, [seen](Container&) { return std::make_unique<GuideSecretStore>(seen); });
    }
    // Members are built in declaration order, so this must stay above e: the Qt application then
    // exists before the engine's constructor runs.
    struct AppFirst {
        AppFirst() { ensureQtApp(); }
    } appFirst;
    FirstLaunchGuideController& tour() { return e.c.read(firstLaunchGuideProvider); }
    FeatureGuideController& guide() { return e.c.read(featureGuideProvider); }
    // Starts both holders, as the shell's guide layer does, and lets the stores answer.
    void settle() {
        tour();
        guide();
        // Several short turns instead of one leave room for steps that an earlier turn puts on the
        // scheduler.
        for (int i = 0; i < 5; ++i) e.sched.advance(1);
    }
    template <typename T>
    auto run(QCoro::Task<T> t) {
        // Passing the scheduler lets a task that waits on virtual time finish. An exception thrown
        // in the task comes out of this call, which the failed-write tests rely on.
        return runTask(std::move(t), &e.sched);
    }
    SettingsEngine e;
    Container& c = e.c;
    std::shared_ptr<MemoryKeychain> asyncSeen;
};

// Kept outside Launch so that several launches in one test read the same items, as restarts on one
// device would. These keychains get no scheduler, unlike the one Launch makes for itself.
struct Stores {
    std::shared_ptr<MemoryKeychain> tour = std::make_shared<MemoryKeychain>();
    std::shared_ptr<MemoryKeychain> seen = std::make_shared<MemoryKeychain>();
    void put(MemoryKeychain& k, const QString& key, const QString& value) {
        // This wait does not advance a fake scheduler, so it suits only the keychains above; a
        // store bound to Launch's scheduler is written through Launch::run.
        QCoro::waitFor(k.write(key, value, GuideSecretStore::options()));
    }
    // Looks directly into the item map instead of calling read. The result tells a missing key
    // (nullopt) from a stored empty string, so a test can prove that nothing was written or that a
    // key was deleted.
    std::optional<QString> at(const MemoryKeychain& k, const QString& key) const {
        auto it = k.items().find({QStringLiteral("lintra"), key});
        if (it == k.items().end()) return std::nullopt;
        return it->second;
    }
};

TEST(GuideFlags, OnlyTheExactLowerCaseTrueHidesEitherGuide) {
    struct Case {
        std::optional<QString> stored;
        bool shown;
    };
    // A value that differs from "true" in case, has a leading space, or is empty leaves the guide
    // shown. Only the nullopt row writes nothing at all, which is a device's first launch.
    const Case cases[] = {{std::nullopt, true},          {QStringLiteral("true"), false}, {QStringLiteral("True"), true},
                          {QStringLiteral("TRUE"), true}, {QStringLiteral("1"), true},     {QStringLiteral(" true"), true},
                          {QStringLiteral(""), true},     {QStringLiteral("false"), true}};
    for (const Case& k : cases) {
        Stores s;
        if (k.stored) {
            s.put(*s.tour, kTour, *k.stored);
            s.put(*s.seen, kSeen, *k.stored);
        }
        // Both stores hold the same value here, so one launch checks both controllers against the
        // same row.
        Launch app(s.tour, s.seen);
        app.settle();
        const QString label = k.stored.value_or(QStringLiteral("(none)"));
        EXPECT_TRUE(app.tour().state().ready()) << label.toStdString();
        EXPECT_EQ(app.tour().state().value, k.shown) << label.toStdString();
        EXPECT_EQ(app.guide().state().value, k.shown) << label.toStdString();
        // The gate names the guide the same way.
        EXPECT_EQ(app.c.read(shellFlagsProvider).state().firstLaunchPending, std::optional<bool>(k.shown)) << label.toStdString();
    }
    // The guides' items are kept away from the sign-in secrets' "this device only" items.
    EXPECT_FALSE(GuideSecretStore::options().thisDeviceOnly);
    EXPECT_TRUE(GuideSecretStore::options().onlyWhileUnlocked);
}

TEST(FirstLaunchGuide, SkipHidesForTheRunOnlyAndRememberWritesTrueForGood) {
    Stores s;
    {
        Launch app(s.tour, s.seen);
        app.settle();
        // The first argument says whether set-up is done. The tour takes precedence, and the
        // feature guide gets the layer only once the tour's flag is known and its value is false.
        EXPECT_EQ(guideLayerFor(true, app.tour().state()), GuideLayer::firstLaunchTour);
        // close(false) changes the state in memory only. The store stays empty, so the next
        // block's launch offers the tour again, while close(true) there writes the key.
        app.run(app.tour().close(false));
        EXPECT_FALSE(app.tour().state().value);
        EXPECT_EQ(guideLayerFor(true, app.tour().state()), GuideLayer::featureGuide);
        EXPECT_EQ(s.at(*s.tour, kTour), std::nullopt);
    }
    {
        Launch again(s.tour, s.seen);
        again.settle();
        EXPECT_TRUE(again.tour().state().value);
        again.run(again.tour().close(true));
        EXPECT_EQ(s.at(*s.tour, kTour), QStringLiteral("true"));
    }
    Launch third(s.tour, s.seen);
    third.settle();
    EXPECT_FALSE(third.tour().state().value);
    // Before set-up, and while the flag is unknown or unreadable, the tour's layer holds the place.
    EXPECT_EQ(guideLayerFor(false, third.tour().state()), GuideLayer::none);
    EXPECT_EQ(guideLayerFor(true, GuideFlagState{}), GuideLayer::firstLaunchTour);
    EXPECT_EQ(guideLayerFor(true, GuideFlagState{GuideFlagState::Phase::failed}), GuideLayer::firstLaunchTour);
}

TEST(FirstLaunchGuide, AFailedReadShowsNothingAndKeepsTheFeatureGuideBack) {
    Stores s;
    // Queued before the launch exists, so that the tour's first read is the call that meets the
    // failure.
    s.tour->failNext(MemoryKeychain::Failure::Locked);
    Launch app(s.tour, s.seen);
    app.settle();
    EXPECT_TRUE(app.tour().state().failed());
    EXPECT_FALSE(app.tour().state().showing());
    EXPECT_EQ(guideLayerFor(true, app.tour().state()), GuideLayer::firstLaunchTour);
    // The gate has three answers: nullopt says the flag is unknown, which must not be taken for
    // false, meaning that no tour is pending.
    EXPECT_EQ(app.c.read(shellFlagsProvider).state().firstLaunchPending, std::nullopt);
}

TEST(FirstLaunchGuide, ResetDeletesTheKeyAndOffersTheTourAtOnce) {
    Stores s;
    s.put(*s.tour, kTour, QStringLiteral("true"));
    Launch app(s.tour, s.seen);
    app.settle();
    ASSERT_FALSE(app.tour().state().value);
    app.run(app.tour().restoreForReset());
    // Reset removes the key instead of storing "false", so the device looks as it did before the
    // tour was closed for good. The state follows without a settle or a new launch.
    EXPECT_EQ(s.at(*s.tour, kTour), std::nullopt);
    EXPECT_TRUE(app.tour().state().showing());
    EXPECT_EQ(guideLayerFor(true, app.tour().state()), GuideLayer::firstLaunchTour);
}

TEST(FirstLaunchGuide, AFailedWriteIsRaisedAndTheTourStaysOffered) {
    Stores s;
    Launch app(s.tour, s.seen);
    app.settle();
    // Queued after settle, so the launch's own read has already succeeded and the write inside
    // close meets the failure.
    s.tour->failNext(MemoryKeychain::Failure::Generic);
    EXPECT_THROW(app.run(app.tour().close(true)), std::exception);
    // The state may turn to hidden only after the write succeeds; otherwise the tour would vanish
    // now and return at the next launch although the user had asked for it to stay away.
    EXPECT_TRUE(app.tour().state().showing());
}

TEST(FeatureGuide, ShowsOncePerDeviceAndContinueForNowOnlyForThisLaunch) {
    Stores s;
    {
        Launch app(s.tour, s.seen);
        app.settle();
        EXPECT_TRUE(app.guide().state().showing());
        app.guide().dismissForLaunch();
        EXPECT_FALSE(app.guide().state().value);
        EXPECT_EQ(s.at(*s.seen, kSeen), std::nullopt);
        // A reread while dismissed changes nothing.
        app.guide().retry();
        // The store has no key, so this reread alone would say "show". The dismissal has to
        // outrank the answer until the launch ends.
        app.settle();
        EXPECT_FALSE(app.guide().state().value);
    }
    {
        Launch again(s.tour, s.seen);
        again.settle();
        EXPECT_TRUE(again.guide().state().showing());
        again.run(again.guide().acknowledge());
        again.settle();
        EXPECT_EQ(s.at(*s.seen, kSeen), QStringLiteral("true"));
        // Ready with a false value means known to be hidden. Checking the value alone would not
        // tell this from a state that is still loading or has failed.
        EXPECT_TRUE(again.guide().state().ready());
        EXPECT_FALSE(again.guide().state().value);
    }
    Launch third(s.tour, s.seen);
    third.settle();
    EXPECT_FALSE(third.guide().state().value);
    // Reset brings it back within the same launch.
    third.run(third.guide().restoreForReset());
    // This launch read "true" and began hidden, so the guide can be showing below only if reset
    // changed the running controller as well as the store.
    third.settle();
    EXPECT_EQ(s.at(*s.seen, kSeen), std::nullopt);
    EXPECT_TRUE(third.guide().state().showing());
}

TEST(FeatureGuide, AFailedWriteOnCloseIsRaisedAndTheGuideStays) {
    Stores s;
    Launch app(s.tour, s.seen);
    app.settle();
    s.seen->failNext(MemoryKeychain::Failure::Generic);
    EXPECT_THROW(app.run(app.guide().acknowledge()), std::exception);
    EXPECT_TRUE(app.guide().state().showing());
    EXPECT_EQ(s.at(*s.seen, kSeen), std::nullopt);
}

TEST(FeatureGuide, AFailedReadStaysOnScreenWhileTryAgainRereads) {
    Stores s;
    // The null store makes Launch create one that answers a turn later; without that delay the
    // loading and rereading states could not be observed.
    Launch app(s.tour, nullptr);
    MemoryKeychain& seen = *app.asyncSeen;
    // Two failures: one for the first read and one for the first retry. The guide's provider is
    // first read on the next line, so the failures are in place before loading starts.
    seen.failNext(MemoryKeychain::Failure::Locked, 2);
    EXPECT_EQ(app.guide().state().phase, GuideFlagState::Phase::loading);
    EXPECT_FALSE(app.guide().state().failed());
    app.settle();
    ASSERT_TRUE(app.guide().state().failed());
    app.guide().retry();
    EXPECT_TRUE(app.guide().state().failed());
    // A retry keeps the failed phase and only raises rereading, so the error page does not fall
    // back to the loading state while the store is working.
    EXPECT_TRUE(app.guide().state().rereading);
    app.settle();
    EXPECT_TRUE(app.guide().state().failed());  // the second read failed too
    EXPECT_FALSE(app.guide().state().rereading);
    // Now the store answers, and says the guide was seen.
    app.run(seen.write(kSeen, QStringLiteral("true"), GuideSecretStore::options()));
    app.guide().retry();
    // The store would now succeed, but its answer has not arrived yet, so the old failure must
    // still stand.
    EXPECT_TRUE(app.guide().state().failed());
    app.settle();
    EXPECT_TRUE(app.guide().state().ready());
    EXPECT_FALSE(app.guide().state().value);
}

TEST(PttGuidance, ButtonThenHoldLearnsAndEveryNewRoomStartsAgain) {
    ensureQtApp();
    SettingsEngine e;
    PttGuidanceController& g = e.c.read(pttGuidanceProvider);
    ActiveSessionIdNotifier& room = e.c.read(activeSessionIdProvider);
    room.set(QStringLiteral("room-1"));
    struct Step {
        const char* what;
        PttGuidance after;
    };
    // Pressing moves visible to hint and changes nothing after that; holding reaches learned from
    // hint or directly from visible. Learned survives further presses and a repeat of the same
    // room id, and only a different id returns to visible.
    const Step road[] = {{"press", PttGuidance::hint}, {"press", PttGuidance::hint}, {"hold", PttGuidance::learned},
                         {"press", PttGuidance::learned}, {"same-room", PttGuidance::learned}, {"new-room", PttGuidance::visible},
                         {"hold", PttGuidance::learned},  {"new-room", PttGuidance::visible}, {"press", PttGuidance::hint}};
    // Starts at 1 to match the "room-1" set above. The same-room step therefore sends an identical
    // id, and the two new-room steps send room-2 and room-3.
    int rooms = 1;
    for (const Step& s : road) {
        // Copied into a std::string because == on two const char pointers would compare addresses,
        // not text.
        const std::string w = s.what;
        if (w == "press") g.buttonPressed();
        else if (w == "hold") EXPECT_EQ(g.areaHeld(), PttGuidance::learned);
        else if (w == "same-room") room.set(QStringLiteral("room-%1").arg(rooms));
        else room.set(QStringLiteral("room-%1").arg(++rooms));
        EXPECT_EQ(g.state(), s.after) << s.what;
    }
}

TEST(PttGuidance, TheAreaHintPulsesThreeTimesOverNineDurationsThenRests) {
    // Nine durations of 500 ms make 4500 ms. The pulse below takes the fraction of that run: each
    // swell fills a third, peaking in its middle at 1/6, 1/2 and 5/6 and returning to 0 at each
    // third.
    EXPECT_EQ(pttAreaHintRunMs(500), 4500);
    EXPECT_DOUBLE_EQ(pttAreaHintPulse(0, false), 0);
    EXPECT_NEAR(pttAreaHintPulse(1.0 / 6, false), 1, 1e-9);   // first swell
    EXPECT_NEAR(pttAreaHintPulse(1.0 / 3, false), 0, 1e-9);
    EXPECT_NEAR(pttAreaHintPulse(5.0 / 6, false), 1, 1e-9);   // third swell
    // Past the end of the run the pulse rests at 0 and does not start a fourth swell.
    EXPECT_DOUBLE_EQ(pttAreaHintPulse(1.2, false), 0);
    // With the second argument true the result is a steady 0.5; the same 0.3 would otherwise fall
    // near the end of the first swell.
    EXPECT_DOUBLE_EQ(pttAreaHintPulse(0.3, true), 0.5);
    EXPECT_NEAR(pttAreaHintFillOpacity(1), 0.065, 1e-12);
    EXPECT_NEAR(pttAreaHintBorderOpacity(0.5), 0.55, 1e-12);
}

TEST(FeatureGuideDemo, FramesOfTheThreePages) {
    // A cycle is twelve durations: 12 × 500 = 6000, 12 × 620 = 7440 and 12 × 440 = 5280.
    EXPECT_EQ(featureGuideDemoCycleMs(500), 6000);
    EXPECT_EQ(featureGuideDemoCycleMs(620), 7440);
    EXPECT_EQ(featureGuideDemoCycleMs(440), 5280);

    const double w = 300;  // a = 75
    struct Page1 {
        double v;
        bool menu, speaking, highlighted;
        QPointF pointer;
        double size;
    };
    // One cycle in order: the pointer presses (size 33 down to 28) around 0.12, the menu is open
    // by 0.3, the choice lights up just after 0.6, and by 0.78 the menu has given way to speaking.
    // The rows at 0.6 and 0.61 pin the highlight's start to the far side of 0.6.
    const Page1 page1[] = {
        {0.05, false, false, false, {75, 70}, 33},  {0.12, false, false, false, {75, 70}, 28},
        {0.2, false, false, false, {75, 70}, 33},   {0.3, true, false, false, {84, 128}, 28},
        {0.6, true, false, false, {84, 128}, 28},   {0.61, true, false, true, {84, 128}, 28},
        {0.72, true, false, true, {84, 128}, 28},   {0.78, false, true, false, {}, 28},
        {0.99, false, true, false, {}, 28},
    };
    for (const Page1& k : page1) {
        const FeatureGuideDemoFrame f = featureGuideDemoFrame(0, k.v, w);
        EXPECT_EQ(f.menuOpen, k.menu) << k.v;
        EXPECT_EQ(f.speaking, k.speaking) << k.v;
        EXPECT_EQ(f.speakHighlighted, k.highlighted) << k.v;
        EXPECT_EQ(f.pointerShown, !k.speaking) << k.v;
        // Speaking frames hide the pointer and their rows leave its position empty, so the
        // position is compared only while it is shown.
        if (f.pointerShown) { EXPECT_EQ(f.pointer, k.pointer) << k.v; }
        EXPECT_EQ(f.pointerSize, k.size) << k.v;
        EXPECT_EQ(f.menuAt, QPointF(16, 110));
    }
    // The menu card is at most 220 wide, and w - 32 on a panel narrower than 252.
    EXPECT_EQ(featureGuideDemoFrame(0, 0.5, 300).menuWidth, 220);
    // 240 - 32 = 208 stays under the cap, while 300 - 32 = 268 above is cut to 220.
    EXPECT_EQ(featureGuideDemoFrame(0, 0.5, 240).menuWidth, 208);

    // Page 2: the text swells and shrinks once a cycle and the fingers follow it.
    for (const double v : {0.0, 0.25, 0.5, 0.75}) {
        // The four samples give s = 0, 1, 0 and -1, so the text size runs 15, 18, 15, 12. The
        // touches move in opposite directions: at 0.25 they stand at 35 and 95, 60 apart, and at
        // 0.75 at 59 and 71, 12 apart.
        const double s = std::sin(2 * std::numbers::pi * v);
        const FeatureGuideDemoFrame f = featureGuideDemoFrame(1, v, w);
        EXPECT_NEAR(f.bubbleTextSize, 15 + 3 * s, 1e-9) << v;
        EXPECT_NEAR(f.leftTouchX, 75 - 28 - 12 * s, 1e-9) << v;
        EXPECT_NEAR(f.rightTouchX, 75 + 8 + 12 * s, 1e-9) << v;
    }
    EXPECT_NEAR(featureGuideDemoFrame(1, 0.25, w).bubbleTextSize, 18, 1e-9);

    // Page 3: still until 0.2, half a turn by 0.7, upside down after.
    EXPECT_DOUBLE_EQ(featureGuideDemoFrame(2, 0.1, w).englishTurn, 0);
    EXPECT_DOUBLE_EQ(featureGuideDemoFrame(2, 0.2, w).englishTurn, 0);
    // The turn spans 0.2 to 0.7, so 0.45 is (0.45 - 0.2) / 0.5 = 0.5 of the way, and the symmetric
    // easing leaves half as half: a quarter turn. At 0.6 the same sum gives the 0.8 passed to
    // easeInOut below.
    EXPECT_NEAR(featureGuideDemoFrame(2, 0.45, w).englishTurn, std::numbers::pi / 2, 1e-3);
    EXPECT_NEAR(featureGuideDemoFrame(2, 0.6, w).englishTurn, std::numbers::pi * easeInOut(0.8), 1e-12);
    EXPECT_NEAR(featureGuideDemoFrame(2, 0.72, w).englishTurn, std::numbers::pi, 1e-9);
    EXPECT_NEAR(featureGuideDemoFrame(2, 0.78, w).englishTurn, std::numbers::pi, 1e-9);
    EXPECT_EQ(featureGuideDemoFrame(2, 0.5, w).rotateIconX, 75 - 16);
    // The curve is the symmetric one: slow at both ends.
    EXPECT_NEAR(easeInOut(0.5), 0.5, 1e-6);
    // A curve that is slow at both ends lies under the straight line near 0 and above it near 1; a
    // linear one would pass the midpoint check but fail these two.
    EXPECT_LT(easeInOut(0.1), 0.1);
    EXPECT_GT(easeInOut(0.9), 0.9);
    // The still frame shows the menu open with Speak aloud chosen, and page 3 upside down.
    EXPECT_TRUE(featureGuideDemoFrame(0, kFeatureGuideDemoStill, w).speakHighlighted);
}

TEST(FirstLaunchGuide, TheFourStepsAndTheirCounter) {
    ensureQtApp();
    SettingsEngine e;
    // The titles and labels below are compared as English text, so the test depends on a new
    // engine's strings being English.
    const std::vector<GuideStep> steps = guideSteps(t(e.c));
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].title, QStringLiteral("Select Language"));
    EXPECT_EQ(steps[0].labels, QStringList{QStringLiteral("Select Language")});
    EXPECT_EQ(steps[0].cardAlignment, QPointF(-1, -1));
    EXPECT_EQ(steps[0].targetAlignment, QPointF(-0.82, -0.34));
    EXPECT_EQ(steps[1].labels, (QStringList{QStringLiteral("Select Audio Device"), QStringLiteral("Default: Push-To-Talk")}));
    EXPECT_EQ(steps[1].cardAlignment, QPointF(1, -1));
    EXPECT_EQ(steps[2].toast, QStringLiteral("Input is live"));
    // This step points at its target with a toast and no labels, so code that shows a step has to
    // cope with an empty list.
    EXPECT_TRUE(steps[2].labels.isEmpty());
    EXPECT_EQ(steps[2].targetAlignment, QPointF(0.82, 0.78));
    EXPECT_EQ(steps[3].title, QStringLiteral("Push-to-talk uses the whole column"));
    EXPECT_TRUE(steps[3].columnTarget);
    EXPECT_EQ(steps[3].cardAlignment, QPointF(-1, 1));
    // The step index counts from 0 and the text from 1: index 3 of 4 reads "4 / 4".
    EXPECT_EQ(guideStepCounter(0, 4), QStringLiteral("1 / 4"));
    EXPECT_EQ(guideStepCounter(3, 4), QStringLiteral("4 / 4"));
    // With the flag set, the horizontal position changes sign, so a target left of centre moves
    // the same distance to the right.
    EXPECT_EQ(guideScreenX(-0.82, true), 0.82);
}

}  // namespace
}  // namespace lintra::test

#include "app/features/guides/mic_primer_trigger.h"

namespace lintra::test {
namespace {

// The microphone primer's moment: the session's first listening on the device, once.
struct Primer {
    // Registers a primer that only counts how often it is run. The lambda captures this, so a
    // Primer must stay where it was built.
    Primer() {
        primer.set(std::make_shared<std::function<QCoro::Task<>()>>([this]() -> QCoro::Task<> {
            ++shown;
            co_return;
        }));
    }
    // The store answers on the engine's clock, as a keychain does.
    void put(const QString& value) { runTask(keychain->write(QString::fromLatin1(kMicPrimerShownKey), value, GuideSecretStore::options()), &e.sched); }
    std::optional<QString> kept() { return runTask(keychain->read(QString::fromLatin1(kMicPrimerShownKey), GuideSecretStore::options()), &e.sched); }
    // Each call wraps the same keychain in a new store, so a second trigger starts with no memory
    // of the first except the kept flag, as the next run of the application would.
    std::unique_ptr<MicPrimerTrigger> trigger() {
        return std::make_unique<MicPrimerTrigger>(e.c, session, primer, std::make_shared<GuideSecretStore>(keychain));
    }
    void listen(bool on) {
        session.setState(session.state().copyWith(on));
        // Gives the trigger time to read the flag, run the primer and store the result before the
        // caller checks.
        for (int i = 0; i < 5; ++i) e.sched.advance(1);
    }
    struct AppFirst {
        AppFirst() { ensureQtApp(); }
    } appFirst;
    SettingsEngine e;
    StateHolder<AudioSessionState> session;
    MicPrimerState primer;
    // Takes the address of the engine's scheduler, so it must stay declared after e. Reads and
    // writes wait for virtual time, which is why put and kept go through runTask.
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>(&e.sched);
    int shown = 0;
};

TEST(MicPrimerTrigger, ShowsOnceWhenTheSessionFirstListensUnlessTheDeviceWasPrimed) {
    struct Case {
        const char* name;
        std::optional<QString> stored;
        int shown;
    };
    // Only "true" counts as primed: a missing flag and a stored "false" both lead to one showing.
    for (const Case& k : {Case{"a new device", std::nullopt, 1}, Case{"primed before", QStringLiteral("true"), 0},
                          Case{"a flag not set", QStringLiteral("false"), 1}}) {
        SCOPED_TRACE(k.name);
        Primer p;
        if (k.stored) p.put(*k.stored);
        auto t = p.trigger();
        p.listen(false);
        // A trigger that finds an idle session must wait; building it is no reason to prime.
        EXPECT_EQ(p.shown, 0) << "shown before the session listened";
        p.listen(true);
        EXPECT_EQ(p.shown, k.shown);
        // Holds in each case: the flag was there already or was written by the showing.
        EXPECT_EQ(p.kept(), QStringLiteral("true"));
        // Listening again, in this run or the next, shows nothing more.
        p.listen(false);
        p.listen(true);
        // The session is still listening when this trigger is built, so it may meet its condition
        // at once. Only the stored flag, not a memory of the earlier showing, can keep it quiet.
        t = p.trigger();
        p.listen(false);
        p.listen(true);
        EXPECT_EQ(p.shown, k.shown);
    }
}

// The registrar comes with the shell's overlays, after the first frame: a session that listens
// before it is there primes once it registers; one that cannot read its flag primes all the same.
TEST(MicPrimerTrigger, WaitsForTheRegistrarAndPrimesWhenTheFlagCannotBeRead) {
    Primer late;
    // Takes away the callback that the constructor registered, to stand for a shell whose overlays
    // are not up yet.
    late.primer.set(nullptr);
    auto t = late.trigger();
    late.listen(true);
    EXPECT_EQ(late.shown, 0);
    late.primer.set(std::make_shared<std::function<QCoro::Task<>()>>([&late]() -> QCoro::Task<> {
        ++late.shown;
        co_return;
    }));
    // The session does not change again here: registering the callback is enough to release the
    // waiting primer, within one turn.
    late.e.sched.advance(1);
    EXPECT_EQ(late.shown, 1);

    Primer broken;
    // Queued before the trigger is made, so its flag read is what fails. An unreadable flag counts
    // as unset, and the primer shows.
    broken.keychain->failNext(MemoryKeychain::Failure::Generic);
    auto u = broken.trigger();
    broken.listen(true);
    EXPECT_EQ(broken.shown, 1);
}

}  // namespace
}  // namespace lintra::test
