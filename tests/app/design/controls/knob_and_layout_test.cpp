/*
 * Checks the number rules behind several controls: how a knob turns drags into values, when a
 * height is worth reporting, where width classes change, how a child covers an area, how a corner
 * is stepped and how wide dialogs become. Most tests run a table of inputs, but the knob and the
 * size reporter carry state from one step to the next, so the order of their steps matters.
 */
#include "app/design/controls/layout_rules.h"
#include "app/design/controls/rotary_gain_knob.h"
#include "app/design/dialogs/dialog_look.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace lintra {
namespace {

TEST(RotaryGainKnob, DragsAQuarterPerPixelUpwardAndClampsReportingOnlyChanges) {
    struct Step {
        const char* what;
        // NaN compares unequal even to itself, so the loop has to recognise it with isnan.
        double dy;         // NaN: double tap
        double value;
        bool reported;
    };
    const double tap = std::nan("");
    // From 0 in [-12, 12].
    const Step steps[] = {
        {"40 px up", -40, 10, true},
        {"10 px up runs into the top", -10, 12, true},
        {"more up at the top changes nothing", -20, 12, false},
        {"8 px down", 8, 10, true},
        {"no movement", 0, 10, false},
        {"100 px down runs into the bottom", 100, -12, true},
        {"double tap back to 0", tap, 0, true},
        {"double tap at 0 again", tap, 0, false},
        {"a fraction of a pixel", -0.5, 0.125, true},
    };
    std::vector<double> reports;
    RotaryGainKnobModel knob(0, -12, 12, [&](double v) { reports.push_back(v); });
    // All steps share one knob and each starts where the last one ended. 10 px up from 10 would
    // give 12.5 and is held at 12; 8 px down then gives 10, with the overshoot forgotten.
    for (const Step& s : steps) {
        const std::size_t before = reports.size();
        if (std::isnan(s.dy)) knob.doubleTap();
        else knob.dragBy(s.dy);
        EXPECT_DOUBLE_EQ(knob.value(), s.value) << s.what;
        // A wrong count has to stop the test here, because the next check calls reports.back(),
        // which is undefined on an empty vector.
        ASSERT_EQ(reports.size(), before + (s.reported ? 1 : 0)) << s.what;
        if (s.reported) {
            EXPECT_DOUBLE_EQ(reports.back(), s.value) << s.what;
        }
    }
}

TEST(RotaryGainKnob, DoubleTapGoesToZeroClampedIntoTheRange) {
    struct Case {
        double min, max, start, afterTap;
    };
    // 0 lies outside the last two ranges, so the tap lands on the nearest end: 3 in 3..9 and -3 in
    // -9..-3.
    for (const Case& c : {Case{-12, 12, 6, 0}, Case{3, 9, 8, 3}, Case{-9, -3, -8, -3}}) {
        RotaryGainKnobModel knob(c.start, c.min, c.max);
        knob.doubleTap();
        EXPECT_DOUBLE_EQ(knob.value(), c.afterTap) << c.min << ".." << c.max;
    }
}

TEST(RotaryGainKnob, TheCallersValueIsClampedAndNotReportedBack) {
    int reports = 0;
    RotaryGainKnobModel knob(50, -12, 12, [&](double) { ++reports; });
    EXPECT_DOUBLE_EQ(knob.value(), 12);
    knob.setValue(-40);
    EXPECT_DOUBLE_EQ(knob.value(), -12);
    // NaN is neither below nor above a limit, so a plain clamp would not stop it; the knob has to
    // keep its old value.
    knob.setValue(std::nan(""));
    EXPECT_DOUBLE_EQ(knob.value(), -12);
    // The new range starts above the current -12, so the value moves up to 0. That is the lower
    // end, hence the fraction of 0.
    knob.setRange(0, 6);
    EXPECT_DOUBLE_EQ(knob.value(), 0);
    EXPECT_DOUBLE_EQ(knob.fraction(), 0);
    EXPECT_EQ(reports, 0);
}

TEST(SizeReporter, ReportsTheFirstHeightThenOnlyMovesOfMoreThanHalfAPixel) {
    struct Step {
        double height;
        bool reported;
    };
    SizeReporter r;
    // A height is measured against the last one reported, not the last one offered. 101 is only
    // 0.5 from the 100.5 before it but 1 from the reported 100, so it counts; 100.49 is 0.51 from
    // the reported 101.
    for (const Step& s : {Step{100, true}, Step{100.4, false}, Step{100.5, false}, Step{101, true}, Step{100.6, false},
                          Step{100.49, true}, Step{0, true}}) {
        EXPECT_EQ(r.offer(s.height), s.reported) << s.height;
    }
    EXPECT_EQ(r.lastReported(), 0.0);
    SizeReporter first;
    EXPECT_TRUE(first.offer(0)) << "the first height is reported even when it is 0";
}

TEST(Responsive, WidthClassesChangeAt600And1100) {
    struct Case {
        double width;
        ResponsiveSize size;
    };
    for (const Case& c : {Case{0, ResponsiveSize::small}, Case{599.9, ResponsiveSize::small}, Case{600, ResponsiveSize::medium},
                          Case{1099.9, ResponsiveSize::medium}, Case{1100, ResponsiveSize::large}, Case{4000, ResponsiveSize::large}}) {
        EXPECT_EQ(Responsive::getResponsiveSize(c.width), c.size) << c.width;
    }
}

TEST(FitToFill, CoversTheAreaCentredAndGivesNothingForEmptySizes) {
    // A wide child in a square is scaled to the height and cut at both sides.
    auto wide = fitToFill({100, 100}, {200, 100});
    ASSERT_TRUE(wide);
    EXPECT_DOUBLE_EQ(wide->scale, 1.0);
    EXPECT_EQ(wide->offset, QPointF(-50, 0));
    // A small tall child in a wide area is scaled up to the width.
    auto tall = fitToFill({300, 100}, {30, 60});
    ASSERT_TRUE(tall);
    // The scale is the larger of 300/30 = 10 and 100/60. The child becomes 300 by 600, and (100 -
    // 600) / 2 = -250 centres the overhang.
    EXPECT_DOUBLE_EQ(tall->scale, 10.0);
    EXPECT_EQ(tall->size, QSizeF(300, 600));
    EXPECT_EQ(tall->offset, QPointF(0, -250));
    for (const auto& [area, child] : {std::pair{QSizeF(0, 100), QSizeF(10, 10)}, std::pair{QSizeF(100, 100), QSizeF(0, 10)},
                                      std::pair{QSizeF(-5, 100), QSizeF(10, 10)}, std::pair{QSizeF(100, 100), QSizeF(10, -1)}}) {
        EXPECT_FALSE(fitToFill(area, child)) << area.width() << "x" << area.height();
    }
}

}  // namespace
}  // namespace lintra

namespace lintra {
namespace {

TEST(PixelCornerOutline, StepsTheCornersInWholePixelsAndStaysARectangleWithoutThem) {
    const QPolygonF plain({QPointF(0, 0), QPointF(40, 0), QPointF(40, 30), QPointF(0, 30)});
    // Polygons compare point by point, so the start at the top left, the clockwise order and the
    // absence of a closing point are all part of the expected result.
    EXPECT_EQ(pixelCornerOutline(40, 30, 12, 0), plain);
    EXPECT_EQ(pixelCornerOutline(40, 30, 3, 4), plain) << "a corner smaller than one pixel has no step";

    // Corners of 12 in pixels of 4: three rows indented by 8, 4 and 0.
    const QPolygonF stepped = pixelCornerOutline(40, 40, 12, 4);
    struct Probe {
        QPointF at;
        bool inside;
    };
    // In the top row the indent of 8 leaves out x 2 and 6 and lets in 10. In the second, an indent
    // of 4 leaves out 2 and lets in 6. The third has its full width, so 2 is inside.
    for (const Probe& p : {Probe{{2, 2}, false}, Probe{{6, 2}, false}, Probe{{10, 2}, true}, Probe{{2, 6}, false},
                           Probe{{6, 6}, true}, Probe{{2, 10}, true}, Probe{{38, 2}, false}, Probe{{38, 38}, false},
                           Probe{{2, 38}, false}, Probe{{20, 20}, true}, Probe{{30, 2}, true}}) {
        EXPECT_EQ(stepped.containsPoint(p.at, Qt::OddEvenFill), p.inside) << p.at.x() << "," << p.at.y();
    }
    // A corner larger than half the side is held to half of it.
    const QPolygonF small = pixelCornerOutline(16, 16, 40, 4);
    EXPECT_TRUE(small.containsPoint(QPointF(8, 8), Qt::OddEvenFill));
    EXPECT_FALSE(small.containsPoint(QPointF(1, 1), Qt::OddEvenFill));
}

}  // namespace
}  // namespace lintra

namespace lintra {
namespace {

TEST(DialogWidths, AlertsFollowTheirContentWithinBoundsAndSettingsDialogsTakeTheirWidth) {
    struct Case {
        double window, content, want;
    };
    // Alerts: content width within [280, 560], never nearer than 40 to the window's sides.
    for (const Case& c : {Case{1200, 100, 280}, Case{1200, 400, 400}, Case{1200, 900, 560}, Case{500, 400, 400},
                          Case{400, 400, 320}, Case{60, 400, 0}}) {
        // The window limit beats the lower bound of 280: a window of 400 leaves 400 - 80 = 320,
        // and one of 60 would leave -20, which becomes 0.
        EXPECT_DOUBLE_EQ(AlertDialogLook::widthIn(c.window, c.content), c.want) << c.window << " " << c.content;
    }
    // Settings dialogs: exactly their width, less only where the window is narrower than it and the insets.
    for (const Case& c : {Case{1200, 0, 420}, Case{460, 0, 420}, Case{400, 0, 360}, Case{30, 0, 0}}) {
        // The insets take 40 in all: a window of 460 still allows the full 420, 400 leaves 360 and
        // 30 leaves 0. The content column plays no part.
        EXPECT_DOUBLE_EQ(SettingsDialogLook::widthIn(c.window), c.want) << c.window;
    }
}

}  // namespace
}  // namespace lintra
