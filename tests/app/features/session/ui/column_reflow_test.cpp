/*
 * Checks how the column row moves from one set of columns to the next, and which strip of the
 * width belongs to each column meanwhile. ColumnReflow compares the old and new id lists and gives
 * a sliver per column with its width, presence and shift. ReflowSlotGeometry turns a share and a
 * shift into a slot that may be clipped, and ColumnZoneRow lays slivers out as zones, either
 * following the scroll offset or in equal parts.
 */
#include "app/features/session/ui/column_reflow.h"
#include "app/features/session/ui/column_zone_row.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lintra {
namespace {

// The shift is the old index less the new one, times the slot width, times what is left of the
// slide. C goes from index 2 to 0: 2 × 250 = 500 at the start and 0 at the end.
TEST(ColumnReflow, PureReorderSlidesEveryColumnFromItsOldPlace) {
    const QList<int> before{1, 2, 3}, after{3, 1, 2};  // A B C -> C A B
    ASSERT_TRUE(ColumnReflow::isReorderOnly(before, after));
    ColumnReflowInput in;
    in.reorderOnly = true;
    in.ids = after;
    in.previousIds = before;
    in.previousCellWidth = 200;
    in.previousUnderlayWidth = 150;
    in.cellWidth = 200;
    in.underlayWidth = 150;
    in.slotWidth = 250;
    in.t = 0;
    in.slideT = 0;
    auto s = ColumnReflow::resolve(in);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_DOUBLE_EQ(s[0].shift, 500);   // C starts two slots to the right
    EXPECT_DOUBLE_EQ(s[1].shift, -250);  // A and B one slot to the left
    EXPECT_DOUBLE_EQ(s[2].shift, -250);
    in.t = 0.7;
    // `slideT` is not clamped: 1 - 1.1 = -0.1 puts C at -50, just past its place.
    in.slideT = 1.1;  // an overshooting curve passes the place briefly
    s = ColumnReflow::resolve(in);
    EXPECT_NEAR(s[0].shift, 500 * -0.1, 1e-9);
    in.t = 1;
    in.slideT = 1;
    for (const auto& sliver : ColumnReflow::resolve(in)) EXPECT_DOUBLE_EQ(sliver.shift, 0);
}

// An added column has its full width from the start and only its presence grows, while the others
// go from old to new width: at t = 0.5 column 1 is 450 - 75 = 375 wide.
TEST(ColumnReflow, AddedColumnsGrowInAndOthersChangeWidthSmoothly) {
    const QList<int> before{1, 2}, after{1, 2, 3};
    EXPECT_FALSE(ColumnReflow::isReorderOnly(before, after));
    // The same list twice is no reorder, as nothing has moved.
    EXPECT_FALSE(ColumnReflow::isReorderOnly(before, before));
    ColumnReflowInput in;
    in.ids = after;
    in.previousIds = before;
    in.added = ColumnReflow::addedIds(before, after);
    in.previousCellWidth = 450;
    in.previousUnderlayWidth = 350;
    in.cellWidth = 300;
    in.underlayWidth = 233;
    in.slotWidth = 333;
    for (double t : {-0.5, 0.0, 0.5, 1.0, 2.0}) {
        SCOPED_TRACE(t);
        in.t = t;
        const auto s = ColumnReflow::resolve(in);
        // Unlike the slide, `t` is clamped, so -0.5 gives the state at 0 and 2.0 the state at 1.
        const double tc = std::clamp(t, 0.0, 1.0);
        EXPECT_DOUBLE_EQ(s[2].presence, tc);
        EXPECT_DOUBLE_EQ(s[2].width, 300);
        EXPECT_DOUBLE_EQ(s[2].shift, 0);
        EXPECT_DOUBLE_EQ(s[0].presence, 1);
        EXPECT_DOUBLE_EQ(s[0].width, 450 - 150 * tc);
        EXPECT_DOUBLE_EQ(s[0].underlayWidth, 350 - 117 * tc);
        EXPECT_DOUBLE_EQ(s[0].shift, 0);  // not a pure reorder: no slide
    }
    // Without a previous width (the first layout) a settled column grows from 0.
    in.previousCellWidth.reset();
    in.added.clear();
    in.t = 0.25;
    // Grown from 0 towards 300, a quarter of the way: 300 × 0.25 = 75.
    EXPECT_DOUBLE_EQ(ColumnReflow::resolve(in)[0].width, 75);
}

// The share is held at 1 at most, and only a slot below full share is clipped: 200 × 0.25 = 50.
// NaN counts as a share of 0, so the slot closes rather than getting a NaN width.
TEST(ReflowSlot, ClipsAnyShareBelowOneAndANaN) {
    EXPECT_EQ(ReflowSlotGeometry::of(200, 1, 0), (ReflowSlotGeometry{200, false, 0}));
    EXPECT_EQ(ReflowSlotGeometry::of(200, 0.25, -30), (ReflowSlotGeometry{50, true, -30}));
    EXPECT_EQ(ReflowSlotGeometry::of(200, 1.5, 0), (ReflowSlotGeometry{200, false, 0}));
    EXPECT_EQ(ReflowSlotGeometry::of(200, std::nan(""), 0), (ReflowSlotGeometry{0, true, 0}));
}

// The paged row is 920 wide and centred in 1200, so the first zone starts at 140. A scroll of 400
// moves it to -260, which keeps the zones under the cells.
TEST(ColumnZoneRow, PagedFollowsTheRailAndFlatSharesTheStrip) {
    const std::vector<ColumnSliver> two{{392, 300, 1, 0}, {392, 300, 1, 0}};
    // Three columns, two slivers, paged in 1200 with gap 8: the third gets 120.
    auto z = ColumnZoneRow{3, two, 0.0, 1200.0, 8}.zones(800);
    const double row = 392 + 8 + 392 + 8 + 120;
    ASSERT_EQ(z.size(), 3u);
    EXPECT_DOUBLE_EQ(z[0].x, (1200 - row) / 2);
    EXPECT_DOUBLE_EQ(z[2].width, 120);
    EXPECT_DOUBLE_EQ(z[1].x, z[0].x + 400);
    const auto scrolled = ColumnZoneRow{3, two, 400.0, 1200.0, 8}.zones(800);
    EXPECT_DOUBLE_EQ(scrolled[0].x, z[0].x - 400);
    // Flat: equal parts whatever the slivers say.
    z = ColumnZoneRow{3, two, std::nullopt, std::nullopt, 8}.zones(900);
    // Neither the slivers nor the gap of 8 count here: 900 / 3 = 300 each, side by side.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(z[size_t(i)], (ZoneRect{300.0 * i, 300}));
    EXPECT_TRUE((ColumnZoneRow{0, two, std::nullopt, std::nullopt, 0}.zones(900).empty()));
}

}  // namespace
}  // namespace lintra
