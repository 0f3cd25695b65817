// The scroller's rules in virtual time: who may move the list, how growth keeps it at the
// bottom, the timers that keep two windows from answering each other, and the pinch anchor.

#include "tests/app/features/conversation_scroll/scroll_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lintra::scroll::test {
namespace {

using I = ColumnScrollIntent;
using M = ScrollMode;

// Builds a driver whose rules come from the rig's runtime, with no animation or elastic pull going
// on. Metrics reported by the driver go back into the tracker, so later growth is measured from
// the right extent. The callbacks keep a reference to the rig and the pointer to the list, so both
// have to outlive the driver.
ColumnScrollDriver driverFor(Rig& r, std::vector<ScrollMetrics>* applied = nullptr) {
    return ColumnScrollDriver(
        r.surface, r.runtime,
        [&r](I intent) { return r.runtime.shouldDeferIntent(intent, false, false, M::autoScroll); },
        [&r, applied](const ScrollMetrics& m) {
            r.runtime.acceptMetrics(m);
            if (applied) applied->push_back(m);
        });
}

TEST(BottomAnchoring, GrowthAtTheBottomIsCorrectedInsideLayoutAndThenAcceptedAsPinned) {
    Rig r;
    r.surface.m = {0, 1000, 998.5, 600};  // 1.5 px above the bottom
    r.runtime.acceptMetrics(r.surface.m);
    BottomAnchoredScrollPosition pos{[&r] { return r.runtime.shouldAnchorBottom(false, false, M::autoScroll); },
                                     &r.anchor};
    ScrollMetrics grown = r.surface.m;
    grown.maxExtent = 1030;
    auto set = pos.correctForNewDimensions(r.surface.m, grown);
    ASSERT_TRUE(set.has_value());
    // Layout closes the gap of 1.5 px and goes to the very bottom. Growth applied later, after a
    // drag, keeps the gap instead.
    EXPECT_DOUBLE_EQ(*set, 1030);
    r.surface.m = grown;
    r.surface.m.pixels = *set;
    // The metrics notification after the frame sees a pinned list: nothing more to correct.
    EXPECT_FALSE(r.runtime.handleMetrics(false, false, r.surface.m, M::autoScroll, 0.5).has_value());
    EXPECT_DOUBLE_EQ(*r.runtime.tracker().lastMax, 1030);
    EXPECT_FALSE(r.runtime.tracker().pendingMax.has_value());
}

TEST(BottomAnchoring, LayoutLeavesTheListAloneUnlessIdleFollowingAndAutoScrolling) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> setup;
        bool animating, elastic;
        M mode;
    };
    // Each case changes one condition only. The rest stay as a fresh rig has them: idle,
    // following, silent.
    const std::vector<Case> cases = {
        {"dragging", [](Rig& r) { r.runtime.markUserDragging(); }, false, false, M::autoScroll},
        {"detached", [](Rig& r) { r.runtime.stopBottomFollow(); }, false, false, M::autoScroll},
        {"user scrolling", [](Rig&) {}, false, false, M::userScrolling},
        {"animating", [](Rig&) {}, true, false, M::autoScroll},
        {"elastic", [](Rig&) {}, false, true, M::autoScroll},
        {"applying remote",
         [](Rig& r) {
             r.runtime.beginProgrammaticIntent(I::applyDelta);
             // Finishing right after beginning leaves just the hold that follows a remote scroll;
             // no virtual time passes, so it is still on during the check.
             r.runtime.finishProgrammaticIntent(I::applyDelta);
         },
         false, false, M::autoScroll},
        {"shrinking", [](Rig&) {}, false, false, M::autoScroll},
    };
    for (const auto& c : cases) {
        Rig r;
        // One pixel from the bottom is near enough to be anchored, so a refusal comes from the
        // condition under test and not from the distance.
        r.surface.m = {0, 1000, 999, 600};
        c.setup(r);
        BottomAnchoredScrollPosition pos{
            [&] { return r.runtime.shouldAnchorBottom(c.animating, c.elastic, c.mode); }, &r.anchor};
        ScrollMetrics next = r.surface.m;
        // 980 lies below the current offset of 999. Anchoring reacts to growth only, so no offset
        // is offered even though the old one no longer fits.
        next.maxExtent = std::string(c.name) == "shrinking" ? 980 : 1030;
        EXPECT_FALSE(pos.correctForNewDimensions(r.surface.m, next).has_value()) << c.name;
    }
}

TEST(BottomAnchoring, GrowthDuringADragWaitsAndIsAppliedAfterTheUserLetsGo) {
    Rig r;
    r.surface.m = {0, 1000, 998.5, 600};
    r.runtime.acceptMetrics(r.surface.m);
    r.runtime.markUserDragging();
    BottomAnchoredScrollPosition pos{[&r] { return r.runtime.shouldAnchorBottom(false, false, M::autoScroll); },
                                     &r.anchor};
    ScrollMetrics grown = r.surface.m;
    grown.maxExtent = 1030;
    EXPECT_FALSE(pos.correctForNewDimensions(r.surface.m, grown).has_value());
    r.surface.m = grown;
    EXPECT_FALSE(r.runtime.handleMetrics(false, false, grown, M::autoScroll, 0.5).has_value());
    EXPECT_DOUBLE_EQ(*r.runtime.tracker().pendingMax, 1030);
    // The old extent stays as the base while the new one waits. Moving it to 1030 now would make
    // the growth of 30 px impossible to work out later.
    EXPECT_DOUBLE_EQ(*r.runtime.tracker().lastMax, 1000);
    // Still held: the flush keeps the growth.
    EXPECT_FALSE(r.runtime.flushPendingMetrics(false, false, M::autoScroll).has_value());
    EXPECT_TRUE(r.runtime.tracker().pendingMax.has_value());

    r.runtime.markIdle();
    auto c = r.runtime.flushPendingMetrics(false, false, M::autoScroll);
    ASSERT_TRUE(c.has_value());
    // The growth is added to where the list was: 998.5 + 30 is 1028.5, so the 1.5 px gap to the
    // bottom is kept.
    EXPECT_DOUBLE_EQ(c->target, 1028.5);
    ColumnScrollDriver driver = driverFor(r);
    // The driver wants a step and the runtime gave a target, so the current offset is taken off:
    // 1028.5 - 998.5 is 30.
    EXPECT_TRUE(driver.correctByIntent(c->target - r.surface.m.pixels, 0.5));
    EXPECT_DOUBLE_EQ(r.surface.m.pixels, 1028.5);
    EXPECT_EQ(r.surface.corrections, 1);
    EXPECT_EQ(r.surface.notifications, 0);  // a correction sends no scroll notifications
}

TEST(BottomAnchoring, MinimumGrowthDecidesWhetherHalfAPixelIsKept) {
    // Growth is exactly 0.5 px, a value doubles hold without rounding, so the first round falls
    // right on the limit. Growth has to exceed the minimum to be kept.
    for (double minimumGrowth : {0.5, 0.0}) {
        Rig r;
        r.surface.m = {0, 1000, 998.2, 600};
        r.runtime.acceptMetrics(r.surface.m);
        r.runtime.markUserDragging();
        ScrollMetrics grown = r.surface.m;
        grown.maxExtent = 1000.5;
        EXPECT_FALSE(r.runtime.handleMetrics(false, false, grown, M::autoScroll, minimumGrowth).has_value());
        if (minimumGrowth > 0) {
            EXPECT_FALSE(r.runtime.tracker().pendingMax.has_value());
            // Growth that is too small to keep still becomes the new base.
            EXPECT_DOUBLE_EQ(*r.runtime.tracker().lastMax, 1000.5);
        } else {
            EXPECT_DOUBLE_EQ(*r.runtime.tracker().pendingMax, 1000.5);
        }
    }
}

TEST(BottomAnchoring, TrackerOnlyCorrectsAListThatWasAtTheOldBottom) {
    struct Case {
        const char* name;
        double offset, newMax, newViewport;
        bool following;
        std::optional<double> target;
    };
    const std::vector<Case> cases = {
        {"first growth at bottom", 1000, 1040, 600, true, 1040},
        {"viewport alone", 1000, 1000, 400, true, std::nullopt},
        {"was not at bottom", 990, 1040, 600, true, std::nullopt},
        {"detached", 1000, 1040, 600, false, std::nullopt},
        {"shrinks", 1000, 960, 600, true, std::nullopt},
    };
    for (const auto& c : cases) {
        BottomMetricsTracker t;
        // Sets the old extent to 1000; whether the list was at the bottom is judged against this
        // and not against the new extent.
        t.accept({0, 1000, c.offset, 600});
        auto got = t.handleMetrics(c.following, true, {0, c.newMax, c.offset, c.newViewport}, 0.5, c.offset);
        EXPECT_EQ(got.has_value(), c.target.has_value()) << c.name;
        if (got && c.target) {
            EXPECT_DOUBLE_EQ(got->target, *c.target) << c.name;
        }
        // The new extent becomes the base whether or not a correction came out of it, and also
        // after shrinking, so the next growth is measured from the current content.
        EXPECT_DOUBLE_EQ(*t.lastMax, c.newMax) << c.name;
    }
    BottomMetricsTracker fresh;
    // With no earlier extent there is no growth to measure: 1040 is stored and the list stays 40
    // px above the bottom.
    EXPECT_FALSE(fresh.handleMetrics(true, true, {0, 1040, 1000, 600}, 0.5, 1000).has_value());
    EXPECT_DOUBLE_EQ(*fresh.lastMax, 1040);
}

TEST(ScrollDriver, AJumpUnderHalfAPixelDoesNotMoveButStillAcceptsTheMetrics) {
    Rig r;
    r.surface.m = {0, 1000, 500, 600};
    r.runtime.stopBottomFollow();
    std::vector<ScrollMetrics> applied;
    ColumnScrollDriver driver = driverFor(r, &applied);
    // Read after stopBottomFollow, which raises the epoch itself.
    const int epoch = r.runtime.state().epoch;
    EXPECT_FALSE(driver.jumpToIntent(I::jumpToBottom, 500.4));
    EXPECT_EQ(r.runtime.state().epoch, epoch);
    EXPECT_EQ(r.surface.jumps, 0);
    // The callback runs although nothing moved; this is how the tracker gets its first extent
    // here.
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_DOUBLE_EQ(*r.runtime.tracker().lastMax, 1000);

    // A real jump raises the epoch on its way in and out and clamps to the range.
    EXPECT_TRUE(driver.jumpToIntent(I::jumpToBottom, 5000));
    EXPECT_EQ(r.runtime.state().epoch, epoch + 2);
    EXPECT_DOUBLE_EQ(r.surface.m.pixels, 1000);
    // The jump is over when the call returns, so the list is left idle and not marked as moved by
    // the program.
    EXPECT_EQ(r.runtime.state().interaction, ColumnInteractionState::idle);
}

TEST(ScrollDriver, NothingMovesWithoutAPosition) {
    Rig r;
    r.surface.positioned = false;
    ColumnScrollDriver driver = driverFor(r);
    EXPECT_FALSE(driver.jumpToIntent(I::jumpToBottom, 10));
    EXPECT_FALSE(driver.correctByIntent(10, 0));
    // Starts as true, so that false below proves the callback was called at once rather than
    // dropped.
    bool done = true;
    driver.animateToIntent(I::jumpToBottom, 250, 10, [&](bool ok) { done = ok; });
    EXPECT_FALSE(done);
    // With a position, a jump to the bottom is let through in all the cases of the deferral table
    // further down; a missing position stops even that one.
    EXPECT_TRUE(r.runtime.shouldDeferIntent(I::jumpToBottom, false, false, M::autoScroll));
    EXPECT_FALSE(r.runtime.isPinnedToBottom());
    EXPECT_FALSE(r.runtime.handleMetrics(false, false, r.surface.m, M::autoScroll, 0.5).has_value());
}

TEST(ScrollDriver, AFailedAnimationStillFinishesItsIntent) {
    Rig r;
    r.surface.m = {0, 1000, 200, 600};
    ColumnScrollDriver driver = driverFor(r);
    std::optional<bool> result;
    driver.animateToIntent(I::jumpToBottom, 250, 1000, [&](bool ok) { result = ok; });
    EXPECT_TRUE(r.runtime.isApplyingBottomScroll());
    // A failed end leaves the list at 200 but has to clear the intent all the same. Otherwise the
    // runtime would go on reporting a bottom scroll that no longer runs.
    r.surface.finishAnimation(false);
    EXPECT_EQ(result, false);
    EXPECT_FALSE(r.runtime.isProgrammatic());
    EXPECT_FALSE(r.runtime.activeIntent().has_value());
}

TEST(ScrollRuntime, DeferralOfEachIntent) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> setup;
        bool animating, elastic;
        M mode;
        bool followBottom, jumpToBottom, applyAnchor, applyDelta;  // true = deferred
    };
    // Following the bottom passes only when idle and following, and an anchor only when idle and
    // detached, so the two are never allowed together. Jumps to the bottom and deltas pass in all
    // the rows, even while the user drags.
    const std::vector<Case> cases = {
        {"idle following", [](Rig&) {}, false, false, M::autoScroll, false, false, true, false},
        {"idle detached", [](Rig& r) { r.runtime.stopBottomFollow(); }, false, false, M::userScrolled, true, false,
         false, false},
        {"dragging", [](Rig& r) { r.runtime.markUserDragging(); }, false, false, M::userScrolling, true, false, true,
         false},
        {"animating", [](Rig&) {}, true, false, M::autoScroll, true, false, true, false},
        {"elastic", [](Rig&) {}, false, true, M::autoScroll, true, false, true, false},
        {"pinching", [](Rig& r) { r.anchor.focusAt(100, 600, 0); }, false, false, M::autoScroll, true, false, true,
         false},
        {"following, remote still applying",
         [](Rig& r) {
             r.runtime.beginProgrammaticIntent(I::applyDelta);
             r.runtime.finishProgrammaticIntent(I::applyDelta);
         },
         false, false, M::autoScroll, true, false, true, false},
        {"detached after an elastic drive",
         [](Rig& r) {
             r.runtime.stopBottomFollow();
             r.runtime.markElasticExternal();
             r.runtime.endElasticExternal();
             // Ending the frame brings the list back to idle, so what still defers the anchor is
             // the silence after the drive. Compare the idle detached row, where the anchor
             // passes.
             r.frames.endFrame();
         },
         false, false, M::userScrolled, true, false, true, false},
    };
    for (const auto& c : cases) {
        Rig r;
        c.setup(r);
        auto d = [&](I i) { return r.runtime.shouldDeferIntent(i, c.animating, c.elastic, c.mode); };
        EXPECT_EQ(d(I::followBottom), c.followBottom) << c.name;
        EXPECT_EQ(d(I::jumpToBottom), c.jumpToBottom) << c.name;
        EXPECT_EQ(d(I::applyAnchor), c.applyAnchor) << c.name;
        EXPECT_EQ(d(I::applyDelta), c.applyDelta) << c.name;
    }
}

TEST(ScrollRuntime, AnchorsApplyAgain260MsAfterAnElasticDrive) {
    Rig r;
    r.runtime.stopBottomFollow();
    r.runtime.markElasticExternal();
    EXPECT_EQ(r.runtime.state().sync, ColumnSyncState::elasticDrivingExternal);
    r.runtime.endElasticExternal();
    EXPECT_EQ(r.runtime.state().interaction, ColumnInteractionState::userSettling);
    r.frames.endFrame();
    EXPECT_EQ(r.runtime.state().interaction, ColumnInteractionState::idle);
    EXPECT_EQ(r.runtime.state().sync, ColumnSyncState::silent);
    // Sending is held back although the sync state is silent again: the 260 ms are kept apart from
    // that state, so checking the state alone is not enough.
    EXPECT_TRUE(r.runtime.shouldSuppressAnchorSend());
    // No time has passed since the drive ended, so the limit falls exactly on the next
    // millisecond.
    r.scheduler.advance(259);
    EXPECT_TRUE(r.runtime.shouldDeferIntent(I::applyAnchor, false, false, M::userScrolled));
    r.scheduler.advance(1);
    EXPECT_FALSE(r.runtime.shouldDeferIntent(I::applyAnchor, false, false, M::userScrolled));
}

TEST(ScrollRuntime, TwoRemoteAppliesKeepApplyingRemoteUntil120MsAfterTheSecond) {
    Rig r;
    r.runtime.stopBottomFollow();
    auto apply = [&] {
        r.runtime.beginProgrammaticIntent(I::applyAnchor);
        EXPECT_TRUE(r.runtime.isApplyingRemoteScroll());
        r.runtime.finishProgrammaticIntent(I::applyAnchor);
    };
    apply();
    r.scheduler.advance(100);
    EXPECT_TRUE(r.runtime.isApplyingRemoteScroll());
    // Starts the hold afresh at 100 ms, so it ends at 220 ms. The first hold would have ended at
    // 120 ms, and its timer must not cut the second one short.
    apply();
    r.scheduler.advance(119);
    EXPECT_TRUE(r.runtime.isApplyingRemoteScroll());  // 219 ms after the first
    r.scheduler.advance(1);
    EXPECT_FALSE(r.runtime.isApplyingRemoteScroll());
    EXPECT_EQ(r.runtime.state().sync, ColumnSyncState::silent);
}

TEST(ScrollRuntime, ABottomFollowEndsTheRemoteHoldAtOnce) {
    Rig r;
    r.runtime.beginProgrammaticIntent(I::applyDelta);
    r.runtime.finishProgrammaticIntent(I::applyDelta);
    r.runtime.startBottomFollow();
    EXPECT_EQ(r.runtime.state().sync, ColumnSyncState::silent);
    // Runs past the 120 ms of the hold, to show that nothing left over from it changes the state
    // later.
    r.scheduler.advance(500);
    EXPECT_EQ(r.runtime.state().sync, ColumnSyncState::silent);
}

TEST(ScrollRuntime, TransitionsRaiseTheEpochAsTheyShould) {
    Rig r;
    // A reference to the live state, so the checks below see each change without asking again.
    const auto& s = r.runtime.state();
    EXPECT_EQ(r.runtime.markIdle(), 0);  // already idle: no change
    EXPECT_EQ(r.runtime.markUserDragging(), 1);
    EXPECT_EQ(r.runtime.markUserDragging(), 1);
    r.runtime.startBottomFollow();  // already following, autoBottom, silent
    EXPECT_EQ(s.epoch, 1);
    r.runtime.setBottomAlignmentPending(true);
    r.runtime.stopBottomFollow();
    // One step up for the whole stop, though it changes the following, the bottom flag, the
    // pending alignment and the animation token. Setting the pending alignment just before did not
    // raise the epoch.
    EXPECT_EQ(s.epoch, 2);
    EXPECT_EQ(s.follow, ColumnFollowState::detached);
    EXPECT_FALSE(s.autoBottom);
    EXPECT_FALSE(s.bottomAlignmentPending);
    // A token taken before the stop no longer equals the current one, so the end of an older
    // bottom animation can be told from that of a newer one.
    EXPECT_EQ(s.bottomAnimationToken, 1);
    r.runtime.startBottomFollow();
    EXPECT_EQ(s.epoch, 3);
    EXPECT_TRUE(s.autoBottom);
    EXPECT_EQ(r.runtime.startJumpToBottom(), 4);  // always raises
    // The token moves on by itself and leaves the epoch at 4, so taking one does not void work
    // already waiting for the frame.
    EXPECT_EQ(r.runtime.nextBottomAnimationToken(), 2);
    EXPECT_EQ(s.epoch, 4);
}

TEST(ScrollRuntime, PostFrameWorkIsVoidedByAnEpochChangeOrDisposal) {
    Rig r;
    int ran = 0;
    r.runtime.schedulePostFrame(r.runtime.state().epoch, [&] { ++ran; });
    r.frames.endFrame();
    EXPECT_EQ(ran, 1);

    r.runtime.schedulePostFrame(r.runtime.state().epoch, [&] { ++ran; });
    // Dragging raises the epoch, so the number stored with the queued work no longer matches and
    // the work is dropped when the frame ends.
    r.runtime.markUserDragging();
    r.frames.endFrame();
    EXPECT_EQ(ran, 1);

    // The epoch is read again after the drag and therefore matches; only the disposal can void
    // this one.
    r.runtime.schedulePostFrame(r.runtime.state().epoch, [&] { ++ran; });
    r.runtime.dispose();
    r.frames.endFrame();
    EXPECT_EQ(ran, 1);
}

TEST(ScrollRuntime, APinchCountsAsTheUserHoldingTheList) {
    Rig r;
    EXPECT_FALSE(r.runtime.isUserControlled());
    r.anchor.focusAt(300, 600, 0);
    // The pinch does not touch the interaction state. Code that wants to know whether the user
    // holds the list has to ask isUserControlled, which looks at the anchor as well.
    EXPECT_EQ(r.runtime.state().interaction, ColumnInteractionState::idle);
    EXPECT_TRUE(r.runtime.isUserControlled());
    r.anchor.release();
    EXPECT_FALSE(r.runtime.isUserControlled());
}

TEST(ElasticDriver, StepsFollowThePull) {
    struct Case {
        double offset;
        std::optional<double> step;  // none: no timer runs
    };
    // The step is 10 + 32 * pull / 48 against the direction of the pull: 24 gives -26 and 48 gives
    // -42. A pull of 60 counts as 48, and one below 1 starts no timer.
    const std::vector<Case> cases = {{0.9, std::nullopt}, {24, -26}, {48, -42}, {60, -42}, {-48, 42}, {-1, 10 + 32.0 / 48}};
    for (const auto& c : cases) {
        lintra::test::FakeScheduler s;
        std::vector<double> steps;
        ElasticExternalScrollDriver d(s, [&](double v) { steps.push_back(v); });
        d.updateStep(c.offset);
        s.advance(15);
        EXPECT_TRUE(steps.empty()) << c.offset;
        // Brings the time to 48 ms, so the ticks at 16, 32 and 48 have run.
        s.advance(1 + 16 * 2);
        if (!c.step) {
            EXPECT_TRUE(steps.empty()) << c.offset;
            EXPECT_FALSE(d.running());
            continue;
        }
        ASSERT_EQ(steps.size(), 3u) << c.offset;
        for (double v : steps) EXPECT_NEAR(v, *c.step, 1e-9) << c.offset;
        // Dropping below 1 stops it at once.
        d.updateStep(0.9);
        s.advance(100);
        EXPECT_EQ(steps.size(), 3u) << c.offset;
        EXPECT_EQ(d.currentStep(), 0);
    }
}

TEST(ElasticDriver, AChangedPullKeepsTheTickAndChangesTheStep) {
    lintra::test::FakeScheduler s;
    std::vector<std::pair<std::int64_t, double>> steps;
    ElasticExternalScrollDriver d(s, [&](double v) { steps.push_back({s.elapsedMs(), v}); });
    d.updateStep(48);
    s.advance(10);
    // The running timer is not started again: the tick comes at 16 ms and not at 26, and it uses
    // the step of the pull at that moment, 10 + 32 * 24 / 48 = 26. Restarting on every finger move
    // could keep the tick from ever coming.
    d.updateStep(24);
    s.advance(6);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].first, 16);
    EXPECT_DOUBLE_EQ(steps[0].second, -26);
}

TEST(ElasticPull, OffsetAndEntry) {
    // 100 px of finger travel pulls 35 px and steps of about 33.3 px.
    double offset = 0;
    for (int i = 0; i < 10; ++i) offset = nextElasticOffset(offset, 10);
    EXPECT_NEAR(offset, 35, 1e-9);
    EXPECT_NEAR(10 + 32 * 35.0 / 48, 33.33, 0.01);
    // 100 px would add 35 and give 75, which is cut to the limit of 48.
    EXPECT_DOUBLE_EQ(nextElasticOffset(40, 100), 48);
    // 30 px back is 10.5 of pull, so 5 would become -5.5; the result stops at zero and a further
    // move is needed to pull the other way.
    EXPECT_DOUBLE_EQ(nextElasticOffset(5, -30), 0);    // does not flip in one move
    EXPECT_DOUBLE_EQ(nextElasticOffset(-5, 30), 0);
    EXPECT_DOUBLE_EQ(nextElasticOffset(5, 0.4), 5);   // too small a move

    struct Case {
        const char* name;
        bool sync;
        double dy;
        ScrollMetrics m;
        bool enters;
    };
    // A pull starts only where the list cannot scroll further in the finger's direction: down at
    // the top, up at the bottom. Half a pixel from an end still counts as being there, and a move
    // of 0.5 px is just enough where 0.4 is not.
    const std::vector<Case> cases = {
        {"sync off", false, 10, {0, 1000, 0, 600}, false},
        {"tiny move", true, 0.4, {0, 1000, 0, 600}, false},
        {"down at the top", true, 10, {0, 1000, 0.5, 600}, true},
        {"up at the top", true, -10, {0, 1000, 0, 600}, false},
        {"up at the bottom", true, -10, {0, 1000, 999.5, 600}, true},
        {"down at the bottom", true, 10, {0, 1000, 1000, 600}, false},
        {"middle", true, 10, {0, 1000, 500, 600}, false},
        {"content fits", true, -0.5, {0, 1, 0.5, 600}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(canEnterElasticExternalScroll(c.sync, c.dy, true, c.m), c.enters) << c.name;
    // Sync is on and the finger goes down at the top, so the third argument alone refuses the
    // pull.
    EXPECT_FALSE(canEnterElasticExternalScroll(true, 10, false, {0, 1, 0, 600}));
}

TEST(SyncPublisher, ThreeRequestsWithin80MsGiveTheThirdAt80Ms) {
    lintra::test::FakeScheduler s;
    ColumnScrollSyncPublisher p(s);
    std::vector<std::pair<int, std::int64_t>> ran;
    for (int i = 1; i <= 3; ++i) {
        // The requests come at 0, 30 and 60 ms. Each replaces the one before but leaves the timer
        // alone, so the third runs when the first one's 80 ms are up.
        p.scheduleExternalAnchor([&, i] { ran.push_back({i, s.elapsedMs()}); });
        s.advance(30);
    }
    // 90 ms have passed; the window closed at 80 and is not extended by later requests.
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0], (std::pair<int, std::int64_t>{3, 80}));
    s.advance(500);
    EXPECT_EQ(ran.size(), 1u);

    p.scheduleExternalAnchor([&] { ran.push_back({4, s.elapsedMs()}); });
    // The cancel comes before the window closes, so the fourth request is dropped and does not run
    // late.
    p.cancelExternalAnchor();
    s.advance(200);
    EXPECT_EQ(ran.size(), 1u);
}

TEST(OwnAnchorGuide, FractionByPlace) {
    struct Case {
        const char* name;
        ScrollMetrics m;
        double elastic, last, expected;
    };
    // An elastic pull outweighs the place: pulled down counts as the top, pulled up as the bottom.
    // Content shorter than its viewport is at both ends at once, and the top wins.
    const std::vector<Case> cases = {
        {"top", {0, 1000, 0.5, 600}, 0, 0.74, 0.26},
        {"bottom", {0, 1000, 999.5, 600}, 0, 0.26, 0.74},
        {"middle keeps the last", {0, 1000, 500, 600}, 0, 0.26, 0.26},
        {"middle keeps the last, bottom", {0, 1000, 500, 600}, 0, 0.74, 0.74},
        {"pulled down", {0, 1000, 500, 600}, 10, 0.74, 0.26},
        {"pulled up", {0, 1000, 500, 600}, -10, 0.26, 0.74},
        {"shorter than its viewport", {0, 0, 0, 600}, 0, 0.74, 0.26},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(ownAnchorGuideFraction(c.m, c.elastic, c.last), c.expected) << c.name;
}

TEST(NearestBox, PicksTheRowNearestTheGuide) {
    const std::vector<GuideBox> rows = {{0, 100}, {120, 100}, {240, 100}};
    struct Case {
        const char* name;
        double guide;
        std::size_t index;
        double ratio;
    };
    // The rows cover 0 to 100, 120 to 220 and 240 to 340. A guide at 105 is 5 px from the first
    // and 15 from the second; at 116 it is 16 and 4. Outside the chosen row the ratio is held at 0
    // or 1, so a guide in a gap takes the nearer edge.
    const std::vector<Case> cases = {
        {"inside the second", 170, 1, 0.5},
        {"gap, nearer the first", 105, 0, 1},
        {"gap, nearer the second", 116, 1, 0},
        {"gap, equal: the earlier", 110, 0, 1},
        {"above the first", -50, 0, 0},
        {"below the last", 400, 2, 1},
    };
    for (const auto& c : cases) {
        auto hit = nearestBoxToGuide(rows, -100, 500, c.guide);
        ASSERT_TRUE(hit) << c.name;
        EXPECT_EQ(hit->index, c.index) << c.name;
        EXPECT_DOUBLE_EQ(hit->ratio, c.ratio) << c.name;
    }
    // The first box has no height and the second starts at 700, below the visible range of 0 to
    // 600. With no candidate left there is no result, and callers have to allow for that.
    EXPECT_FALSE(nearestBoxToGuide({{0, 0}, {700, 50}}, 0, 600, 300));  // empty and off screen
}

// A row whose place the test sets by hand. An empty top means that the row has no place in the
// content at the moment, as after recycling.
struct Row : PinchRow {
    std::optional<double> top;
    double h = 100;
    std::optional<double> contentTop() const override { return top; }
    double height() const override { return h; }
};

TEST(PinchAnchor, KeepsThePointUnderTheFingersAsRowsGrow) {
    Rig r;
    Row a, b;
    a.top = 1000;
    b.top = 1100;
    r.anchor.attach(&a);
    r.anchor.attach(&b);
    r.surface.m = {0, 2000, 900, 600};
    r.anchor.focusAt(250, 600, 900);  // content y 1150: the middle of b
    ASSERT_EQ(r.anchor.anchoredRow(), &b);
    EXPECT_DOUBLE_EQ(r.anchor.ratio(), 0.5);
    // The middle of b is at 1100 + 50, and 250 px below the top of the view this gives 900, the
    // current offset. Picking a row does not move the list by itself.
    EXPECT_DOUBLE_EQ(*r.anchor.targetPixels(), 900);

    // The scale grows: every row is laid out taller.
    a.h = 150;
    b.top = 1150;
    b.h = 150;
    BottomAnchoredScrollPosition pos{[] { return true; }, &r.anchor};
    ScrollMetrics grown{0, 2100, 900, 600};
    auto set = pos.correctForNewDimensions(r.surface.m, grown);
    ASSERT_TRUE(set);
    // Row b now runs from 1150 to 1300 with its middle at 1225, so the offset becomes 975. Keeping
    // the old 900 would have let that point slide 75 px down from under the fingers.
    EXPECT_DOUBLE_EQ(*set, 1150 + 75 - 250);  // the middle of b is at 250 again

    // Fingers move: the list moves with them; the row and its ratio stay.
    r.anchor.focusAt(300, 600, *set);
    EXPECT_EQ(r.anchor.anchoredRow(), &b);
    // The ratio of 0.5 has to be kept for the list to move: 1225 - 300 is 925. Picking the point
    // again would find content y 1275 under the fingers, with a target of 975, and the list would
    // stand still.
    EXPECT_DOUBLE_EQ(*r.anchor.targetPixels(), 1150 + 75 - 300);

    r.anchor.release();
    EXPECT_FALSE(r.anchor.targetPixels());
    // The callback still says yes, but the list is 1100 px above its bottom, so after the release
    // neither rule moves it.
    EXPECT_FALSE(pos.correctForNewDimensions(r.surface.m, grown));
}

TEST(PinchAnchor, WithoutRowsThePinchRunsUnanchoredAndRetries) {
    Rig r;
    r.anchor.focusAt(200, 600, 0);
    EXPECT_TRUE(r.anchor.active());
    EXPECT_FALSE(r.anchor.targetPixels());
    // Bottom anchoring in layout never applies while the pinch is active.
    BottomAnchoredScrollPosition pos{[] { return true; }, &r.anchor};
    // The list is at its bottom and would otherwise go to 1030. A pinch with no row to hold on to
    // blocks that too.
    EXPECT_FALSE(pos.correctForNewDimensions({0, 1000, 1000, 600}, {0, 1030, 1000, 600}));

    Row a;
    a.top = 0;
    r.anchor.attach(&a);
    r.anchor.focusAt(50, 600, 0);
    EXPECT_EQ(r.anchor.anchoredRow(), &a);

    // The row is recycled: no target until the next focus picks another row.
    Row b;
    b.top = 100;
    r.anchor.attach(&b);
    // The row stays attached but has no place, so there is nothing to work a target out from.
    a.top.reset();
    EXPECT_FALSE(r.anchor.targetPixels());
    r.anchor.focusAt(50, 600, 0);
    // Row a is passed over without a place. The guide at 50 lies above b, which starts at 100, but
    // b is the nearest row left.
    EXPECT_EQ(r.anchor.anchoredRow(), &b);
    r.anchor.detach(&b);
    // Detaching also lets go of the anchored row, so the anchor does not keep a pointer to a row
    // that may be gone.
    EXPECT_EQ(r.anchor.anchoredRow(), nullptr);
}

TEST(IdleReveal, RevealsAfter30SWithoutActivityAndHidesWhenTheWishEnds) {
    lintra::test::FakeScheduler s;
    std::vector<std::pair<bool, std::int64_t>> changes;
    IdleReveal reveal(s, [&](bool v) { changes.push_back({v, s.elapsedMs()}); });
    reveal.update(false, 0);
    reveal.update(true, 0);
    s.advance(20'000);
    reveal.update(true, 1);  // a touch restarts the wait
    // The touch at 20 s moved the end of the wait from 30 s to 50 s, and this stops one
    // millisecond before it.
    s.advance(29'999);
    EXPECT_FALSE(reveal.revealed());
    s.advance(1);
    EXPECT_TRUE(reveal.revealed());
    reveal.update(true, 2);  // activity does not hide a revealed button
    EXPECT_TRUE(reveal.revealed());
    reveal.update(false, 2);
    EXPECT_FALSE(reveal.revealed());
    reveal.update(true, 2);
    // The wish ends before the wait does, so the wait has to end with it; the minute that follows
    // would otherwise reveal a button nobody wants.
    reveal.update(false, 2);
    s.advance(60'000);
    EXPECT_FALSE(reveal.revealed());
    // Only real changes are reported. The first update with no wish, the activity while revealed
    // and the wait that was broken off add nothing.
    EXPECT_EQ(changes, (std::vector<std::pair<bool, std::int64_t>>{{true, 50'000}, {false, 50'000}}));
}

}  // namespace
}  // namespace lintra::scroll::test
