/*
 * Runs the bubble placement over a table of rectangles and checks both the rectangle and the side
 * it picks. Each row sets the two options on a fresh layout, calls place, compares the result with
 * worked numbers and then checks the margins to the safe area. The width limit also has a test of
 * its own.
 */
#include "app/design/controls/bubble_layout.h"

#include <gtest/gtest.h>

namespace lintra {
namespace {

struct Case {
    const char* name;
    QRectF anchor;
    QSizeF bubble;
    QRectF safe;
    bool preferAbove;
    bool centred;
    QRectF want;
    bool above;
};

TEST(AnchoredBubbleLayout, PlacesTheBubbleNextToItsAnchorInsideTheSafeArea) {
    const QRectF window(0, 0, 800, 600);
    // The numbers follow from a gap of 6 to the anchor and a margin of 12 to the safe edges: an
    // anchor ending at y 140 puts the bubble at 146. Where neither side fits, an anchor from 250
    // to 290 leaves 12 to 244 above (232) and 296 to 588 below (292), so below wins and the height
    // is cut to 292.
    const Case cases[] = {
        {"below, left edges aligned", {100, 100, 40, 40}, {200, 50}, window, false, false, {100, 146, 200, 50}, false},
        {"centred below", {100, 100, 40, 40}, {200, 50}, window, false, true, {20, 146, 200, 50}, false},
        {"flipped above when below does not fit", {100, 520, 40, 40}, {200, 60}, window, false, false, {100, 454, 200, 60}, true},
        {"above by preference", {100, 300, 40, 40}, {200, 60}, window, true, false, {100, 234, 200, 60}, true},
        {"preference yields when above does not fit", {100, 30, 40, 40}, {200, 60}, window, true, false, {100, 76, 200, 60}, false},
        {"clamped at the left edge", {2, 100, 40, 40}, {200, 50}, window, false, false, {12, 146, 200, 50}, false},
        {"clamped at the right edge", {760, 100, 40, 40}, {200, 50}, window, false, false, {588, 146, 200, 50}, false},
        {"clamped at the top edge when the anchor is above the window", {100, -80, 40, 40}, {200, 50}, window, false, false, {100, 12, 200, 50}, false},
        {"clamped at the bottom when neither side fits: the larger side, cut", {100, 250, 40, 40}, {200, 400}, window, false, false, {100, 296, 200, 292}, false},
        {"the larger side above when neither fits", {100, 350, 40, 40}, {200, 400}, window, false, false, {100, 12, 200, 332}, true},
        {"a narrow window caps the width at the safe width less 24", {10, 100, 40, 40}, {400, 50}, {0, 0, 300, 600}, false, false, {12, 146, 276, 50}, false},
        {"a window narrower than the margins leaves no width", {0, 100, 10, 10}, {100, 20}, {0, 0, 20, 600}, false, false, {12, 116, 0, 20}, false},
        {"a safe area inset from the window", {0, 0, 40, 40}, {100, 50}, {30, 40, 500, 500}, false, false, {42, 52, 100, 50}, false},
    };
    for (const Case& c : cases) {
        AnchoredBubbleLayout layout;
        layout.preferAbove = c.preferAbove;
        layout.centred = c.centred;
        const auto got = layout.place(c.anchor, c.bubble, c.safe);
        EXPECT_EQ(got.rect, c.want) << c.name << ": got " << got.rect.x() << "," << got.rect.y() << " "
                                    << got.rect.width() << "x" << got.rect.height();
        EXPECT_EQ(got.above, c.above) << c.name;
        // Whatever the case, the bubble keeps 12 from every safe edge.
        EXPECT_GE(got.rect.left(), c.safe.left() + 12) << c.name;
        EXPECT_GE(got.rect.top(), c.safe.top() + 12) << c.name;
        // Under a width of 24 the two margins cross. At 20 the bubble starts at 12 with no width
        // while the right limit would be 8, so only the left margin can hold.
        if (c.safe.width() >= 24) {
            EXPECT_LE(got.rect.right(), c.safe.right() - 12) << c.name;
        }
        EXPECT_LE(got.rect.bottom(), c.safe.bottom() - 12) << c.name;
    }
}

TEST(AnchoredBubbleLayout, MaxWidthIsTheSafeWidthLessTwentyFour) {
    AnchoredBubbleLayout layout;
    EXPECT_EQ(layout.maxWidth(800), 776);
    // At 24 the margins use up the whole width; below that the result stays at 0 instead of going
    // negative, as 10 - 24 would.
    EXPECT_EQ(layout.maxWidth(24), 0);
    EXPECT_EQ(layout.maxWidth(10), 0);
}

}  // namespace
}  // namespace lintra
