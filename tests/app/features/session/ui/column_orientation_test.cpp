#include "app/features/session/ui/column_orientation.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

#include <numbers>

namespace lintra {
namespace {

constexpr double pi = std::numbers::pi;

TEST(OrientedColumnPart, RestsUpsideDownWithRotateAndSettlesTheShortWay) {
    OrientedColumnPart spin(true);
    EXPECT_DOUBLE_EQ(spin.spin(), pi);
    // Clearing rotate animates back to upright; from exactly half a turn it carries on forward.
    EXPECT_EQ(spin.update(false, 0), (OrientedColumnPart::Step{2 * pi, true}));
    // Unchanged input changes nothing.
    EXPECT_EQ(spin.update(false, 0), (OrientedColumnPart::Step{2 * pi, false}));
}

TEST(OrientedColumnPart, LiveTurnFollowsFromWhereItBeganAndEndsOnTheNearestRest) {
    OrientedColumnPart spin(false);
    EXPECT_EQ(spin.update(false, 0.3), (OrientedColumnPart::Step{0.3, false}));
    EXPECT_EQ(spin.update(false, 3 * pi / 2), (OrientedColumnPart::Step{3 * pi / 2, false}));
    // Cleared at 3π/2 without rotate: one full turn on, not back through 0.
    EXPECT_EQ(spin.update(false, 0), (OrientedColumnPart::Step{2 * pi, true}));
    // A second turn starts from 2π.
    EXPECT_DOUBLE_EQ(spin.update(false, 0.5).spin, 2 * pi + 0.5);
    // A release past 90° flips rotate: the turn ends at the nearest upside-down rest.
    const auto end = spin.update(true, 0);
    EXPECT_DOUBLE_EQ(end.spin, 3 * pi);
    EXPECT_TRUE(end.animate);
}

TEST(OrientedColumnPart, NearestRestTable) {
    struct Case { double spin, rest, expected; };
    const Case cases[] = {
        {0.2, 0, 0}, {pi - 0.1, 0, 0}, {pi + 0.1, 0, 2 * pi}, {-3 * pi / 2, 0, -2 * pi},
        {0.2, pi, pi}, {-0.2, pi, -pi}, {3.9 * pi, pi, 3 * pi}, {4 * pi, pi, 5 * pi},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(OrientedColumnPart::nearestRest(c.spin, c.rest), c.expected) << c.spin;
}

TEST(ColumnTurnNotifier, SetsAndClearsEntries) {
    ColumnTurnNotifier turns;
    int changes = 0;
    auto sub = turns.listen([&](auto&, auto&) { ++changes; });
    turns.clear(3);  // absent: nothing
    EXPECT_EQ(changes, 0);
    turns.set(3, 0.0);
    turns.set(3, 1.2);
    EXPECT_DOUBLE_EQ(turns.angleOf(3), 1.2);
    EXPECT_DOUBLE_EQ(turns.angleOf(4), 0.0);
    turns.clear(3);
    EXPECT_TRUE(turns.state().empty());
    EXPECT_EQ(changes, 3);
}

}  // namespace
}  // namespace lintra
