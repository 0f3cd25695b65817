/*
 * Pins down the state machine that decides whether touches slide the rail or turn or pinch one
 * column. The tests go up in layers: `next`, which maps a state and an event to a new state; the
 * notifier, which holds the current state, tells listeners and puts off some changes; and the
 * reporter, which adds up scroll travel and feeds the notifier's `railSlide`. Deferred work waits
 * on a fake scheduler, so it runs when a test advances it and the state before and after can be
 * compared.
 */
#include "app/features/gestures/column_gesture_state.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

#include <vector>

namespace lintra::test {
namespace {

using P = ColumnGesturePhase;

// The defaults, no owner and switched on, let a row name only what matters to it. In this table
// idle and sliding have no owner, while each of the other phases names the column that holds the
// pair.
ColumnGestureState at(P phase, std::optional<int> owner = std::nullopt, bool enabled = true) {
    return ColumnGestureState{phase, owner, enabled};
}

struct Row {
    const char* name;
    ColumnGestureState from;
    ColumnGestureEvent event;
    ColumnGestureState to;
};

// A pair is accepted from idle only and belongs to one column until its fingers are up. A
// recognised turn or pinch that is broken goes to settling, not idle, so the column stays the
// owner: turning(2) with ExtraFinger{2} gives settling(2), and AllUp{2} then gives idle with no
// owner. A pair still pending has nothing to settle and goes straight to idle. Events from a
// column that is not the owner leave the state as it was.
TEST(ColumnGestureStateTest, ThePhaseTable) {
    // The switch does not stop pairs from being followed. Off, a pending pair can still be
    // abandoned, broken or lifted, but passing a slop no longer turns it into a gesture. Switching
    // off ends a running turn or pinch by way of settling, because the fingers are still down.
    const std::vector<Row> rows = {
        {"reset from any phase", at(P::turning, 2), GestureReset{}, at(P::idle)},
        {"reset keeps the switch", at(P::sliding, std::nullopt, false), GestureReset{}, at(P::idle, std::nullopt, false)},
        {"slide starts from idle", at(P::idle), SlideStarted{}, at(P::sliding)},
        {"no slide over a pair", at(P::pairPending, 1), SlideStarted{}, at(P::pairPending, 1)},
        {"slide ends", at(P::sliding), SlideEnded{}, at(P::idle)},
        {"slide end elsewhere changes nothing", at(P::turning, 1), SlideEnded{}, at(P::turning, 1)},
        {"pair down in idle", at(P::idle), PairDown{2}, at(P::pairPending, 2)},
        {"no pair while sliding", at(P::sliding), PairDown{2}, at(P::sliding)},
        {"no second pair", at(P::pairPending, 1), PairDown{2}, at(P::pairPending, 1)},
        {"no pair over an active one", at(P::pinching, 1), PairDown{2}, at(P::pinching, 1)},
        {"turn slop of the owner", at(P::pairPending, 2), TurnSlopPassed{2}, at(P::turning, 2)},
        {"turn slop of another column", at(P::pairPending, 2), TurnSlopPassed{3}, at(P::pairPending, 2)},
        {"turn slop while switched off", at(P::pairPending, 2, false), TurnSlopPassed{2}, at(P::pairPending, 2, false)},
        {"pinch slop of the owner", at(P::pairPending, 2), PinchSlopPassed{2}, at(P::pinching, 2)},
        {"pinch slop while switched off", at(P::pairPending, 2, false), PinchSlopPassed{2}, at(P::pairPending, 2, false)},
        {"pinch slop once turning", at(P::turning, 2), PinchSlopPassed{2}, at(P::turning, 2)},
        {"translated pair abandons", at(P::pairPending, 2), PairTranslated{2}, at(P::abandoned, 2)},
        {"translated pair switched off", at(P::pairPending, 2, false), PairTranslated{2}, at(P::abandoned, 2, false)},
        {"translation of a turn is nothing", at(P::turning, 2), PairTranslated{2}, at(P::turning, 2)},
        {"extra finger on a pending pair", at(P::pairPending, 2), ExtraFinger{2}, at(P::abandoned, 2)},
        {"extra finger during a turn", at(P::turning, 2), ExtraFinger{2}, at(P::settling, 2)},
        {"extra finger during a pinch", at(P::pinching, 2), ExtraFinger{2}, at(P::settling, 2)},
        {"extra finger of another column", at(P::turning, 2), ExtraFinger{1}, at(P::turning, 2)},
        {"pending pair broken", at(P::pairPending, 2), PairBroken{2}, at(P::idle)},
        {"turn broken", at(P::turning, 2), PairBroken{2}, at(P::settling, 2)},
        {"pinch broken", at(P::pinching, 2), PairBroken{2}, at(P::settling, 2)},
        {"broken while settling", at(P::settling, 2), PairBroken{2}, at(P::settling, 2)},
        {"all up from pending", at(P::pairPending, 2), AllUp{2}, at(P::idle)},
        {"all up from a turn", at(P::turning, 2), AllUp{2}, at(P::idle)},
        {"all up from a pinch", at(P::pinching, 2), AllUp{2}, at(P::idle)},
        {"all up from settling", at(P::settling, 2), AllUp{2}, at(P::idle)},
        {"all up from abandoned", at(P::abandoned, 2), AllUp{2}, at(P::idle)},
        {"all up of another column", at(P::settling, 2), AllUp{3}, at(P::settling, 2)},
        {"all up while sliding", at(P::sliding), AllUp{2}, at(P::sliding)},
        {"switched off mid-turn settles", at(P::turning, 2), GesturesSwitched{false}, at(P::settling, 2, false)},
        {"switched off mid-pinch settles", at(P::pinching, 2), GesturesSwitched{false}, at(P::settling, 2, false)},
        {"switched off while pending stays", at(P::pairPending, 2), GesturesSwitched{false}, at(P::pairPending, 2, false)},
        {"switched on keeps the phase", at(P::settling, 2, false), GesturesSwitched{true}, at(P::settling, 2, true)},
    };
    // EXPECT goes on after a failure, so one run names every row that does not hold.
    for (const Row& r : rows) EXPECT_EQ(r.from.next(r.event), r.to) << r.name;
}

TEST(ColumnGestureStateTest, AGestureSwitchedOffMidTurnEndsIdleAndStaysOff) {
    ColumnGestureState s = at(P::idle);
    // Step by step: idle, pairPending(1), turning(1), then settling(1) with the switch off.
    for (const ColumnGestureEvent& e : std::vector<ColumnGestureEvent>{PairDown{1}, TurnSlopPassed{1}, GesturesSwitched{false}}) {
        s = s.next(e);
    }
    EXPECT_EQ(s, at(P::settling, 1, false));
    s = s.next(AllUp{1});
    // Lifting the fingers frees the column but leaves the switch alone; only a GesturesSwitched
    // event turns it back on.
    EXPECT_EQ(s, at(P::idle, std::nullopt, false));
    // Off, a new pair can only wait until it is lifted.
    s = s.next(PairDown{1}).next(TurnSlopPassed{1}).next(PinchSlopPassed{1});
    EXPECT_EQ(s, at(P::pairPending, 1, false));
}

TEST(ColumnGestureStateTest, TheNotifierAnnouncesOnlyChangesAndReturnsWhatTheEventProduced) {
    FakeScheduler sched;
    ColumnGestureNotifier n(sched, true);
    int changes = 0;
    auto sub = n.listen([&](const ColumnGestureState&, const ColumnGestureState&) { ++changes; });
    EXPECT_EQ(n.send(PairDown{1}), at(P::pairPending, 1));
    EXPECT_EQ(n.send(PairDown{2}), at(P::pairPending, 1));  // column 2 learns that 1 owns the pair
    // Two events were sent, but the refused pair left the state equal to the one before, so
    // listeners heard of one change.
    EXPECT_EQ(changes, 1);
}

TEST(ColumnGestureStateTest, ReleasingADisposedOwnerResetsOneTurnLaterAndOnlyForTheOwner) {
    FakeScheduler sched;
    ColumnGestureNotifier n(sched, true);
    n.send(PairDown{2});
    n.send(TurnSlopPassed{2});
    // Column 2 owns the turn, so the release by column 3 must have no effect; the next one comes
    // from the owner.
    n.releaseIfOwnedBy(3);
    n.releaseIfOwnedBy(2);
    EXPECT_EQ(n.state(), at(P::turning, 2));
    // Advancing by 0 runs what is already due without moving the clock, which is the one turn by
    // which the reset is put off.
    sched.advance(0);
    EXPECT_EQ(n.state(), at(P::idle));

    // The owner changed before the deferred reset ran: the new pair stays.
    n.send(PairDown{2});
    n.releaseIfOwnedBy(2);
    n.send(AllUp{2});
    n.send(PairDown{4});
    // The owner is checked again when the reset runs. Column 2 asked for it while it was the
    // owner, but by now column 4 holds the pair, and a reset that trusted the earlier check would
    // end the wrong gesture.
    sched.advance(0);
    EXPECT_EQ(n.state(), at(P::pairPending, 4));

    // A machine that is gone is not reached.
    auto gone = std::make_unique<ColumnGestureNotifier>(sched, true);
    gone->send(PairDown{1});
    gone->releaseIfOwnedBy(1);
    gone.reset();
    sched.advance(0);
}

TEST(ColumnGestureStateTest, ASlideReportedWhileAFrameIsBuiltArrivesAfterTheFrame) {
    FakeScheduler sched;
    ColumnGestureNotifier n(sched, true);
    bool building = true;
    std::vector<std::function<void()>> afterFrame;
    // The first hook says whether a frame is being built, the second queues work for after it. The
    // test plays the frame itself by keeping the queued function and calling it when it chooses.
    n.setFrameHooks([&] { return building; }, [&](std::function<void()> fn) { afterFrame.push_back(std::move(fn)); });
    n.railSlide(true);
    EXPECT_EQ(n.state().phase, P::idle);
    ASSERT_EQ(afterFrame.size(), 1u);
    // `building` is still true here, so the queued function must apply the slide directly; if it
    // asked the hook again it would be queued once more and the phase would stay idle.
    afterFrame.front()();
    EXPECT_EQ(n.state().phase, P::sliding);
    building = false;
    n.railSlide(false);
    EXPECT_EQ(n.state().phase, P::idle);
}

TEST(RailSlideReporterTest, TravelCountsBothWaysOnlyOnTheRailsHorizontalAxis) {
    std::vector<bool> reports;
    RailSlideReporter r([&](bool on) { reports.push_back(on); });

    // 10 px out and 10 px back: 20 px travelled, so a slide, though the rail ends where it began.
    r.scrollStarted(0, true);
    // The arguments are the nesting depth, whether the axis is horizontal, and the distance.
    // Travel adds up absolute distances: 10 is below the 18 px needed, and 10 + 10 = 20 passes it.
    r.scrollUpdated(0, true, 10);
    EXPECT_TRUE(reports.empty());
    r.scrollUpdated(0, true, -10);
    EXPECT_EQ(reports, std::vector<bool>{true});
    r.scrollUpdated(0, true, 30);  // reported once
    r.scrollEnded(0, true);
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));

    // A nested or vertical scroll, or an update without a delta, counts for nothing.
    r.scrollStarted(0, true);
    r.scrollUpdated(1, true, 40);
    r.scrollUpdated(0, false, 40);
    r.scrollUpdated(0, true, std::nullopt);
    // One pixel short on its own. Had the start not cleared the earlier scroll's 50 px, or had one
    // of the skipped 40 px updates been counted, this would have reported a slide.
    r.scrollUpdated(0, true, 17);
    r.scrollEnded(0, true);  // ended before 18 px: nothing to report
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
}

TEST(RailSlideReporterTest, AResetMachineHearsOfTheRailAgainOnlyAfterANewSlide) {
    FakeScheduler sched;
    ColumnGestureNotifier n(sched, true);
    // Held by pointer so that the test can destroy it before the notifier, which its callback
    // refers to.
    auto r = std::make_unique<RailSlideReporter>([&](bool on) { n.railSlide(on); });
    r->scrollStarted(0, true);
    r->scrollUpdated(0, true, 20);
    EXPECT_EQ(n.state().phase, P::sliding);
    n.send(GestureReset{});
    // The reporter has already told of this scroll, so more travel says nothing new and cannot
    // bring back the slide that the reset ended.
    r->scrollUpdated(0, true, 20);
    EXPECT_EQ(n.state().phase, P::idle);
    r->scrollEnded(0, true);
    r->scrollStarted(0, true);
    // Exactly 18 px is enough, while the 17 px of the test above were not.
    r->scrollUpdated(0, true, 18);
    EXPECT_EQ(n.state().phase, P::sliding);
    // Disposed mid-slide, it reports the end.
    r.reset();
    // Without that report the machine would stay in sliding, where a PairDown is refused, and no
    // column could start a gesture.
    EXPECT_EQ(n.state().phase, P::idle);
}

}  // namespace
}  // namespace lintra::test
