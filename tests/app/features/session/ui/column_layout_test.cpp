/*
 * Checks the arithmetic behind the column row with hand-worked numbers: cell widths, growth in
 * focus mode, where a released pager comes to rest, and how a locked gesture mutes a fling. Most
 * functions under test are pure, so their cases sit in tables that run through one loop, with
 * SCOPED_TRACE naming the row that fails. Two objects carry state between calls. ColumnSnapTracker
 * remembers where a drag began and the last snap target, and RailGestureLock holds a latch until a
 * release uses it or the event turn ends, which the fake scheduler lets the test trigger by hand.
 */
#include "app/features/session/ui/column_layout.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lintra {
namespace {

// Rows are filled by position: the inputs up to `width`, then the expected results. A new field
// has to go in at the same place in each row, since neighbouring doubles would swap without a
// compile error.
struct MetricsCase {
    const char* name;
    int count;
    std::optional<int> perPage;
    double factor, width;
    double cell, underlay, content, gap;
    // Empty when the row is not paged, which is a different result from a page of width 0.
    std::optional<double> page;
};

// Paged, the step is the width divided by the columns on a page, and the gap comes out of the
// cell: 800 / 2 = 400, less 8 gives 392. When all columns fit on one page the gap is 0, and one
// column with two per page still fills the whole 500. Unpaged, a cell takes 0.9 of its share and
// the underlay takes the factor: 1000 / 4 = 250 gives 225 and 175. No columns count as one, and a
// zero width gives a cell of 0, not -8.
TEST(ColumnLayoutMetrics, PagedAndUnpagedTable) {
    const MetricsCase cases[] = {
        {"three, two per page", 3, 2, 0.8, 800, 392, 0.8 * 392, 1200, 8, 400},
        {"four, one per page", 4, 1, 0.8, 500, 492, 0.8 * 492, 2000, 8, 500},
        {"one column paged", 1, 1, 0.8, 500, 500, 400, 500, 0, 500},
        {"two per page, one column", 1, 2, 0.8, 500, 500, 400, 500, 0, 500},
        {"two per page, two columns", 2, 2, 0.8, 560, 280, 224, 560, 0, 280},
        {"unpaged four", 4, std::nullopt, 0.7, 1000, 225, 175, 1000, 0, std::nullopt},
        {"unpaged none", 0, std::nullopt, 0.7, 1000, 900, 700, 1000, 0, std::nullopt},
        {"paged zero width", 3, 1, 0.8, 0, 0, 0, 0, 8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto m = ColumnLayoutMetrics::resolve(c.count, c.perPage, c.factor, c.width);
        EXPECT_DOUBLE_EQ(m.cellWidth, c.cell);
        EXPECT_DOUBLE_EQ(m.underlayWidth, c.underlay);
        EXPECT_DOUBLE_EQ(m.contentWidth, c.content);
        EXPECT_DOUBLE_EQ(m.gap, c.gap);
        // Compares the optionals themselves, so a missing page width and a page width of 0 do not
        // pass for each other.
        EXPECT_EQ(m.pageWidth, c.page);
    }
}

// Unpaged, each cell is centred in its own share: 250 - 225 leaves 12.5 on either side, so the
// fourth starts at 750 + 12.5. Paged, the cells stand one step apart and the row as a whole is
// centred in the content width.
TEST(ColumnLayoutMetrics, CellsAreSpreadUnpagedAndCentredPaged) {
    const auto flat = ColumnLayoutMetrics::resolve(4, std::nullopt, 0.7, 1000);
    EXPECT_DOUBLE_EQ(columnCellLeft(flat, 4, 0), 12.5);
    EXPECT_DOUBLE_EQ(columnCellLeft(flat, 4, 3), 762.5);
    const auto paged = ColumnLayoutMetrics::resolve(3, 2, 0.8, 800);
    // 3 × 392 + 2 × 8 = 1192 in 1200: 4 on either side.
    EXPECT_DOUBLE_EQ(columnCellLeft(paged, 3, 0), 4);
    EXPECT_DOUBLE_EQ(columnCellLeft(paged, 3, 2), 4 + 2 * 400);
}

// Results stop growing at both ends of the scale: 3.0 gives the doubled rail of 84, while 0.5 and
// NaN both give the base rail of 42. The freed width at scale 1 is two such rails, 84.
TEST(RailGeometry, ScaleIsClampedAndFocusScalesStayInRange) {
    EXPECT_DOUBLE_EQ(desktopRailWidthForScale(3.0), 84);
    EXPECT_DOUBLE_EQ(desktopRailIconSizeForScale(3.0), 48);
    EXPECT_DOUBLE_EQ(desktopRailWidthForScale(0.5), 42);
    EXPECT_DOUBLE_EQ(desktopRailIconSizeForScale(1.5), 36);
    EXPECT_DOUBLE_EQ(desktopRailWidthForScale(std::nan("")), 42);
    EXPECT_DOUBLE_EQ(desktopFocusFreedWidthForScale(1.0), 84);
    // The steady width takes the part already freed off the current one: 1000 - 84 × 0.5 = 958. It
    // stops at 0 where the subtraction would go negative, as with 50 - 84.
    EXPECT_DOUBLE_EQ(steadyParentWidth(84, 0.5, 1000), 958);
    EXPECT_DOUBLE_EQ(steadyParentWidth(84, 1, 50), 0);

    // The card may fill its share less 16, and the result is held between 1 and 1.5: (266 - 16) /
    // 200 = 1.25. A card width of 0 gives 1 in place of a division by zero.
    EXPECT_DOUBLE_EQ(focusCardScale(100, 200), 1.0);
    EXPECT_DOUBLE_EQ(focusCardScale(10000, 200), 1.5);
    EXPECT_DOUBLE_EQ(focusCardScale(266, 200), 1.25);
    EXPECT_DOUBLE_EQ(focusCardScale(500, 0), 1.0);

    // Runs from 1 at rest to the ratio of the two widths, 484 / 400 = 1.21. Progress 2 counts as
    // 1, and a zero starting width leaves the scale at 1.
    EXPECT_DOUBLE_EQ(pagedFocusFillScale(400, 484, 0), 1.0);
    EXPECT_DOUBLE_EQ(pagedFocusFillScale(400, 484, 1), 1.21);
    EXPECT_DOUBLE_EQ(pagedFocusFillScale(400, 484, 2), 1.21);
    EXPECT_DOUBLE_EQ(pagedFocusFillScale(0, 484, 1), 1.0);
}

// The input is filled by position too: column count, columns per page, current width, height,
// window width, freed width, progress.
struct FocusCase {
    const char* name;
    FocusGeometryInput in;
    double layoutWidth, cardScale, fillScale, focusPadding;
};

// Unpaged, the layout width is the current width less the freed part, so it holds still while the
// chat widens: 1238 - 84 × 0.5 = 1196 and 1280 - 84 = 1196. The cards grow by scale instead of
// being laid out again. Paged, the layout keeps the current width and the fill scale does the
// growing. At 400 / 316 only 316 / 400 of the 720 height stays visible, so each end is padded by
// 360 × (1 - 0.79) = 75.6.
TEST(FocusGeometry, SideBySideCardsGrowIntoTheFreedWidthAndPagedListsArePaddedByTheOverflow) {
    // Main window, 1280 wide, three columns, rails of 42: the chat is 1196 wide at rest and
    // 1280 in focus mode, and the columns stay laid out in 1196.
    const double mainShare = (1280.0 / 3 - 16) / (0.9 * 1196 / 3);
    const FocusCase cases[] = {
        {"side by side at rest", {3, std::nullopt, 1196, 800, 1280, 84, 0}, 1196, 1, 1, 0},
        {"side by side half-way", {3, std::nullopt, 1238, 800, 1280, 84, 0.5}, 1196, 1 + (mainShare - 1) / 2, 1, 0},
        {"side by side in focus", {3, std::nullopt, 1280, 800, 1280, 84, 1}, 1196, mainShare, 1, 0},
        // One narrow column with wide rails would grow 1.67 times: held at 1.5.
        {"growth held at 1.5", {1, std::nullopt, 468, 800, 468, 168, 1}, 300, 1.5, 1, 0},
        // The audience window frees nothing: its cards grow only into their own column's margin.
        {"audience window", {2, std::nullopt, 1280, 720, 1280, 0, 1}, 1280, 624.0 / 576, 1, 0},
        {"audience, narrow columns never shrink", {2, std::nullopt, 300, 720, 300, 0, 1}, 300, 1, 1, 0},
        {"no column", {0, std::nullopt, 1280, 800, 1280, 84, 1}, 1196, 1, 1, 0},
        {"progress past the end counts as 1", {3, std::nullopt, 1280, 800, 1280, 84, 1.7}, 1196, mainShare, 1, 0},
        // Paged, 400 × 720 with rails of 42: the chat (316) is scaled to the window's width, and
        // what that pushes out at the top and the bottom pads the list.
        {"paged in focus", {2, 1, 316, 720, 400, 84, 1}, 316, 1, 400.0 / 316, 360 * (1 - 316.0 / 400)},
        {"paged at rest", {2, 1, 316, 720, 400, 84, 0}, 316, 1, 1, 0},
        {"paged over the whole window", {2, 2, 560, 400, 560, 0, 1}, 560, 1, 1, 0},
        {"paged, no height", {2, 1, 316, 0, 400, 84, 1}, 316, 1, 400.0 / 316, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FocusGeometry g = resolveFocusGeometry(c.in);
        EXPECT_DOUBLE_EQ(g.layoutWidth, c.layoutWidth);
        // The expected values are worked out by a different order of operations, so the last bits
        // may differ and an exact comparison would be too strict.
        EXPECT_NEAR(g.cardScale, c.cardScale, 1e-12);
        EXPECT_NEAR(g.fillScale, c.fillScale, 1e-12);
        EXPECT_NEAR(g.focusPadding, c.focusPadding, 1e-9);
        EXPECT_GE(g.cardScale, 1.0);
        EXPECT_LE(g.cardScale, 1.5);
        // The metrics must come from the steady layout width, not the current one. Otherwise the
        // cells would be resized during the focus animation and scaled on top of that.
        EXPECT_EQ(g.metrics, ColumnLayoutMetrics::resolve(c.in.count, c.in.columnsPerPage,
                                                          underlayFactorForWindow(c.in.windowWidth), c.layoutWidth));
    }
    // A NaN progress is read as 0, so it cannot spread into the widths and scales.
    EXPECT_DOUBLE_EQ(resolveFocusGeometry({3, std::nullopt, 1196, 800, 1280, 84, std::nan("")}).progress, 0);
}

// The centre moves with the ratio of the widths and the cell then grows about it. For 100 + 200 /
// 2 = 200, the ratio 1.1 gives 220; the width becomes 240, so the left edge is back at 220 - 120 =
// 100.
TEST(FocusGeometry, AFocusedCellGrowsAboutItsCentreMovedToItsShareOfTheCurrentWidth) {
    EXPECT_EQ(focusedSlot(100, 200, 1000, 1000, 1), (FocusedSlot{100, 200})) << "at rest nothing moves";
    EXPECT_EQ(focusedSlot(100, 200, 1000, 1100, 1.2), (FocusedSlot{100, 240}));
    // The third of three columns of 1196 (cell 358.8) in 1280: centred in its third, 1.1 times wider.
    const FocusedSlot s = focusedSlot(2 * 1196.0 / 3 + 19.9333333333, 358.8, 1196, 1280, 1.1);
    EXPECT_NEAR(s.x + s.width / 2, 1280.0 * 5 / 6, 1e-6);
    EXPECT_NEAR(s.width, 394.68, 1e-9);
    EXPECT_EQ(focusedSlot(10, 20, 0, 500, 1), (FocusedSlot{10, 20})) << "no steady width: left in place";
}

// Releases of a pager with four columns one per page on a 500 wide viewport: extent 1500.
struct ReleaseCase {
    // `dragStart` and `lastTarget` are the tracker's state before the release. An empty `target`
    // means that no snap is started.
    const char* name;
    double offset, velocity;
    std::optional<double> dragStart, lastTarget;
    std::optional<double> target;  // none: no motion
};

// A fling moves one step from where the drag began, however far the finger went: from 0 to 1400
// still ends at 500. A slow release goes to the nearest rest, so 260 / 500 = 0.52 rounds up to
// 500. Being 0.2 away from a rest counts as being there. A drag that caught a running snap counts
// from that snap's target: 1000 goes on to 1500, where its own start at 700 would have led to
// 1000.
TEST(ColumnSnap, OneStepPerFlingNoneOnAStillRelease) {
    const ReleaseCase cases[] = {
        {"still release", 260, 0.0, 0.0, std::nullopt, std::nullopt},
        {"slow release rests on nearest", 260, 10, 0.0, std::nullopt, 500},
        {"slow release near a step boundary", 500.2, 10, 0.0, std::nullopt, std::nullopt},
        {"fling forward from drag start", 900, 2000, 500.0, std::nullopt, 1000},
        {"fling far still one step", 1400, 5000, 0.0, std::nullopt, 500},
        {"fling back", 420, -2000, 500.0, std::nullopt, 0},
        {"fling past the end stays at the end", 1500, 2000, 1500.0, std::nullopt, std::nullopt},
        {"caught mid-snap moves on from the target", 700, 2000, 700.0, 1000.0, 1500},
        {"caught near its start counts from the drag", 520, 2000, 500.0, 520.0, 1000},
        {"no drag start: next step after the offset", 600, 2000, std::nullopt, std::nullopt, 1000},
        {"no drag start backwards", 600, -2000, std::nullopt, std::nullopt, 500},
        {"out of range left to the bounds", -20, 2000, 0.0, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tracker for each row, because a release writes to it and would carry one case
        // into the next.
        ColumnSnapTracker tracker;
        tracker.dragStart = c.dragStart;
        tracker.lastTarget = c.lastTarget;
        EXPECT_EQ(columnSnapRelease(c.offset, 1500, 500, c.velocity, tracker), c.target);
    }
}

TEST(ColumnSnap, ReleaseRecordsItsTargetAndEndsTheDrag) {
    ColumnSnapTracker tracker;
    tracker.noteUserMovement(400);
    tracker.noteUserMovement(450);  // only the first movement counts
    EXPECT_EQ(tracker.dragStart, 400);
    tracker.columnsPerPage = 2;  // three columns, two per page, 800 wide: extent 400, step 400
    // The fling counts from 400, where the drag began, and not from the offset 300: one step of
    // 800 / 2 back from 400 is 0.
    EXPECT_EQ(columnSnapRelease(300, 400, 800, -900, tracker), 0);
    EXPECT_EQ(tracker.lastTarget, 0);
    // The drag start has to be cleared, or the next drag would keep this one's start, as only the
    // first movement is recorded.
    EXPECT_FALSE(tracker.dragStart);
    EXPECT_DOUBLE_EQ(snapSpringDamping(), 2 * std::sqrt(90.0));
}

// With no fling to follow, the nearest rest wins: 740 / 500 = 1.48 goes down to 500 and 760 / 500
// = 1.52 goes up to 1000. An offset 0.4 from a rest needs no motion, and one past the extent comes
// back to the end.
TEST(ColumnSnap, SettleRestsOnWholeSteps) {
    // Four one per page on 500: rest positions 0, 500, 1000, 1500.
    EXPECT_EQ(columnSettleTarget(740, 1500, 500, 1), 500);
    EXPECT_EQ(columnSettleTarget(760, 1500, 500, 1), 1000);
    EXPECT_EQ(columnSettleTarget(1000.4, 1500, 500, 1), std::nullopt);
    EXPECT_EQ(columnSettleTarget(1600, 1500, 500, 1), 1500);
    // Three two per page on 800: rests at 0 or 400.
    EXPECT_EQ(columnSettleTarget(210, 400, 800, 2), 400);
    EXPECT_EQ(columnSettleTarget(190, 400, 800, 2), 0);
    // An extent that is not a whole number of steps is split evenly.
    EXPECT_EQ(columnSettleTarget(300, 1450, 500, 1), 1450.0 / 3);
    // Without an extent or a viewport there are no steps to rest on, so there is no target.
    EXPECT_EQ(columnSettleTarget(10, 0, 500, 1), std::nullopt);
    EXPECT_EQ(columnSettleTarget(10, 500, 0, 1), std::nullopt);
}

// Movement and velocity pass through unchanged while unlocked. Unlocking does not clear the latch
// at once, because the release of the same gesture may arrive after it and would otherwise start a
// fling.
TEST(RailGestureLock, TheReleaseOfATwoFingerGestureMakesNoFling) {
    test::FakeScheduler sched;
    RailGestureLock lock(sched);
    EXPECT_DOUBLE_EQ(lock.userMovement(12), 12);
    EXPECT_DOUBLE_EQ(lock.releaseVelocity(900), 900);
    lock.setLocked(true);
    EXPECT_DOUBLE_EQ(lock.userMovement(12), 0);
    lock.setLocked(false);
    // Still this event turn: the release counts as locked, and clears the latch.
    EXPECT_TRUE(lock.latched());
    EXPECT_DOUBLE_EQ(lock.releaseVelocity(900), 0);
    // The first release used up the latch, so the next one keeps its velocity.
    EXPECT_DOUBLE_EQ(lock.releaseVelocity(900), 900);

    lock.setLocked(true);
    lock.setLocked(false);
    sched.runPending();  // the turn ends without a release
    EXPECT_FALSE(lock.latched());
    EXPECT_DOUBLE_EQ(lock.releaseVelocity(700), 700);

    // Locked again before the turn ends: the latch stays.
    lock.setLocked(true);
    lock.setLocked(false);
    lock.setLocked(true);
    // The clearing queued by the unlock runs here and must leave the latch alone, since the lock
    // is held again.
    sched.runPending();
    EXPECT_TRUE(lock.latched());
}

TEST(ColumnLayout, DividersAndTheColumnLimit) {
    EXPECT_TRUE(focusColumnDividerXs(900, 1).empty());
    // Dividers stand only between columns, half a unit left of each boundary: 900 / 3 gives 300 -
    // 0.5 and 600 - 0.5.
    EXPECT_EQ(focusColumnDividerXs(900, 3), (std::vector<double>{299.5, 599.5}));
    EXPECT_TRUE(canAddColumn(7, 2));
    EXPECT_FALSE(canAddColumn(8, 2));
    // The second argument can raise the limit of 8, here to 16, but 2 or 0 does not lower it.
    EXPECT_TRUE(canAddColumn(15, 16));
    EXPECT_FALSE(canAddColumn(16, 16));
    EXPECT_FALSE(canAddColumn(8, 0));
}

}  // namespace
}  // namespace lintra
