#include "app/features/gestures/column_two_finger_layer.h"
#include "tests/app/features/gestures/gesture_fixture.h"

#include <cmath>
#include <numbers>

namespace lintra::test {
namespace {

::testing::Environment* const qtEnv = ::testing::AddGlobalTestEnvironment(new QtApp);

constexpr double kDeg = std::numbers::pi / 180;
const QPointF kCentre(400, 300);

class TwoFingerZoneTest : public ::testing::Test {
protected:
    std::unique_ptr<ColumnTwoFingerLayer> zone(int colN, bool paged = false) {
        ColumnTwoFingerLayer::Parts parts{e.machine(), e.turns(), e.settings(), &e.c().read(pinchFocusProvider), std::nullopt};
        if (paged) parts.railScrolling = [this] { return railScrolling; };
        return std::make_unique<ColumnTwoFingerLayer>(colN, std::move(parts));
    }
    // The pair's two points: around the centre at the given angle and distance.
    static std::pair<QPointF, QPointF> pair(double degrees, double distance, QPointF shift = {}) {
        const QPointF half(std::cos(degrees * kDeg) * distance / 2, std::sin(degrees * kDeg) * distance / 2);
        return {kCentre + shift - half, kCentre + shift + half};
    }
    // Two fingers down, then turned to `degrees` and spread by `spread` in small steps.
    void gesture(ColumnTwoFingerLayer& z, double degrees, double spread, QPointF shift = {}, int steps = 40) {
        auto [a, b] = pair(0, 100);
        z.down(1, a);
        z.down(2, b);
        if (steps == 1) {
            // One move of the second finger alone (no shift), so the zone measures the whole change at once.
            const QPointF span(std::cos(degrees * kDeg) * 100 * spread, std::sin(degrees * kDeg) * 100 * spread);
            z.move(2, a + span);
            return;
        }
        for (int i = 1; i <= steps; ++i) {
            const double t = double(i) / steps;
            auto [p, q] = pair(degrees * t, 100 * (1 + (spread - 1) * t), shift * t);
            z.move(1, p);
            z.move(2, q);
        }
    }
    void lift(ColumnTwoFingerLayer& z) {
        z.up(1);
        z.up(2);
    }
    bool rotated(int colN) { return e.settings().state().getColumnSetting(colN).rotate; }

    GestureEngine e;
    bool railScrolling = false;
};

TEST_F(TwoFingerZoneTest, ATurnReleasedPastAQuarterTurnFlipsTheColumn) {
    struct Case {
        double degrees;
        bool toggles;
    };
    for (const Case& c : {Case{100, true}, Case{80, false}, Case{-100, true}, Case{200, true}, Case{-200, true}}) {
        const bool before = rotated(1);
        auto z = zone(1);
        gesture(*z, c.degrees, 1.0);
        EXPECT_EQ(e.machine().state().phase, ColumnGesturePhase::turning) << c.degrees;
        // The live angle follows the accumulated turn: 200° is not read as −160°.
        EXPECT_NEAR(e.turns().angleOf(1), c.degrees * kDeg, 1e-9) << c.degrees;
        lift(*z);
        EXPECT_EQ(rotated(1), c.toggles ? !before : before) << c.degrees;
        EXPECT_EQ(e.machine().state().phase, ColumnGesturePhase::idle);
        EXPECT_FALSE(e.turns().state().count(1)) << "the column springs to its rest angle";
    }
}

TEST_F(TwoFingerZoneTest, TheTurnTestComesFirstThenThePinch) {
    struct Case {
        double degrees, spread;
        ColumnGesturePhase phase;
    };
    for (const Case& c : {Case{14, 1.2, ColumnGesturePhase::pinching}, Case{16, 1.3, ColumnGesturePhase::turning},
                          Case{10, 1.1, ColumnGesturePhase::pairPending}, Case{5, 0.85, ColumnGesturePhase::pinching}}) {
        auto z = zone(2);
        gesture(*z, c.degrees, c.spread, {}, 1);  // one step, so both tests see the whole change
        EXPECT_EQ(e.machine().state().phase, c.phase) << c.degrees << "° × " << c.spread;
        lift(*z);
    }
}

TEST_F(TwoFingerZoneTest, APinchScalesTheInterfaceWithinItsBounds) {
    struct Case {
        double spread, scale;
    };
    for (const Case& c : {Case{2.0, 2.0}, Case{4.0, 3.0}, Case{0.3, 0.5}, Case{0.8, 0.8}}) {
        e.settings().setUiSizeScaler(1.0);
        auto z = zone(1);
        gesture(*z, 0, c.spread);
        EXPECT_NEAR(e.settings().state().uiSizeScaler, c.scale, 1e-9) << c.spread;
        lift(*z);
        EXPECT_FALSE(rotated(1));
    }
    // A pinch grows from the scale in force when it began.
    e.settings().setUiSizeScaler(1.5);
    auto z = zone(1);
    gesture(*z, 0, 1.5);
    EXPECT_NEAR(e.settings().state().uiSizeScaler, 2.25, 1e-9);
}

TEST_F(TwoFingerZoneTest, AMovedPairIsAbandonedOnlyInThePagedLayouts) {
    auto flat = zone(1);
    gesture(*flat, 0, 1.0, QPointF(50, 0));
    EXPECT_EQ(e.machine().state().phase, ColumnGesturePhase::pairPending);
    lift(*flat);

    auto paged = zone(1, true);
    gesture(*paged, 0, 1.0, QPointF(50, 0));
    EXPECT_EQ(e.machine().state().phase, ColumnGesturePhase::abandoned);
    EXPECT_FALSE(e.turns().state().count(1));
    lift(*paged);
    EXPECT_EQ(e.machine().state().phase, ColumnGesturePhase::idle);

    // Moved 20 px while the span changed by more (a turn and a spread each just under their
    // slops): the pair is still undecided.
    auto spreading = zone(1, true);
    gesture(*spreading, 14, 1.14, QPointF(20, 0));
    EXPECT_EQ(e.machine().state().phase, ColumnGesturePhase::pairPending);
}

TEST_F(TwoFingerZoneTest, AThirdFingerOrACancelEndsATurnWithoutFlipping) {
    auto z = zone(1);
    gesture(*z, 120, 1.0);
    z->down(3, kCentre);
    EXPECT_EQ(e.machine().state().phase, ColumnGesturePhase::settling);
    EXPECT_FALSE(e.turns().state().count(1));
    z->move(1, kCentre);  // nothing more happens until every finger is up
    z->up(1);
    z->up(3);
    EXPECT_EQ(e.machine().state().phase, ColumnGesturePhase::settling);
    z->up(2);
    EXPECT_EQ(e.machine().state().phase, ColumnGesturePhase::idle);
    EXPECT_FALSE(rotated(1));

    gesture(*z, 120, 1.0);
    z->up(2, true);
    EXPECT_EQ(e.machine().state().phase, ColumnGesturePhase::settling);
    z->up(1);
    EXPECT_EQ(e.machine().state().phase, ColumnGesturePhase::idle);
    EXPECT_FALSE(rotated(1));
}

TEST_F(TwoFingerZoneTest, OnlyOneColumnOwnsAPairAndNoneWhileTheRailSlides) {
    auto one = zone(1);
    auto two = zone(2);
    gesture(*one, 0, 1.0);
    gesture(*two, 120, 1.0);
    EXPECT_EQ(e.machine().state(), (ColumnGestureState{ColumnGesturePhase::pairPending, 1, true}));
    EXPECT_TRUE(two->blocked());
    EXPECT_FALSE(e.turns().state().count(2));
    lift(*two);
    lift(*one);

    // A slide going on keeps pairs out; a stale one (the rail is at rest) is cleared first.
    auto paged = zone(3, true);
    e.machine().railSlide(true);
    railScrolling = true;
    gesture(*paged, 30, 1.0);
    EXPECT_EQ(e.machine().state().phase, ColumnGesturePhase::sliding);
    lift(*paged);
    railScrolling = false;
    gesture(*paged, 30, 1.0);
    EXPECT_EQ(e.machine().state(), (ColumnGestureState{ColumnGesturePhase::turning, 3, true}));
}

TEST_F(TwoFingerZoneTest, WithGesturesSwitchedOffAPairOnlyWaits) {
    Settings s = e.settings().state();
    s.gesturesEnabled = false;
    e.settings().setState(s);
    EXPECT_FALSE(e.machine().state().enabled);
    auto z = zone(1);
    gesture(*z, 120, 2.0);
    EXPECT_EQ(e.machine().state().phase, ColumnGesturePhase::pairPending);
    EXPECT_EQ(e.turns().angleOf(1), 0.0);
    EXPECT_EQ(e.settings().state().uiSizeScaler, 1.0);
    lift(*z);
    EXPECT_FALSE(rotated(1));
}

TEST_F(TwoFingerZoneTest, ATouchpadPinchAndRotateReachTheSameDecisions) {
    auto z = zone(2);
    z->trackpadStart();
    EXPECT_EQ(e.machine().state().phase, ColumnGesturePhase::pairPending);
    EXPECT_FALSE(e.turns().state().count(2)) << "a touchpad turn has no entry before it turns";
    z->trackpadUpdate(kCentre, {}, 1.5, 0);
    EXPECT_EQ(e.machine().state().phase, ColumnGesturePhase::pinching);
    z->trackpadUpdate(kCentre, {}, 5.0, 0);
    EXPECT_EQ(e.settings().state().uiSizeScaler, 3.0);
    z->trackpadEnd();
    EXPECT_EQ(e.machine().state().phase, ColumnGesturePhase::idle);

    z->trackpadStart();
    z->trackpadUpdate(kCentre, {}, 1.0, 100 * kDeg);
    EXPECT_NEAR(e.turns().angleOf(2), 100 * kDeg, 1e-9);
    z->trackpadEnd();
    EXPECT_TRUE(rotated(2));
    EXPECT_EQ(e.machine().state().phase, ColumnGesturePhase::idle);
}

TEST_F(TwoFingerZoneTest, AZoneDisposedMidGestureFreesTheMachine) {
    auto z = zone(1);
    gesture(*z, 120, 1.0);
    z.reset();
    EXPECT_FALSE(e.turns().state().count(1));
    e.env.sched.advance(0);
    EXPECT_EQ(e.machine().state().phase, ColumnGesturePhase::idle);
}

// The scroll runtime's side of the hook, reduced to what the pinch needs of it: a list of rows
// whose heights follow the interface scale, and the row under the fingers at the pinch's start
// held there by the offset it asks for.
class RowListAnchor final : public PinchFocusTarget {
public:
    explicit RowListAnchor(SettingProvider& settings) : settings_(settings) {}
    static constexpr double kRowHeight = 80;  // at scale 1

    double rowTop(int row) const { return row * kRowHeight * settings_.state().uiSizeScaler - offset; }
    // Lays the list out at the current scale, moving the offset so the anchored point stays.
    void layout() {
        if (anchored && active) {
            const double h = kRowHeight * settings_.state().uiSizeScaler;
            offset = *anchored * h + ratio * h - focalY;
        }
    }
    void focusAt(QPointF focal) override {
        ++steps;
        focalY = focal.y();
        if (active && anchored) return;
        active = true;
        const double h = kRowHeight * settings_.state().uiSizeScaler;
        const int row = int(std::floor((focalY + offset) / h));
        anchored = row;
        ratio = (focalY + offset - row * h) / h;
    }
    void release() override {
        active = false;
        anchored.reset();
        ++releases;
    }

    double offset = 1000;
    bool active = false;
    std::optional<int> anchored;
    double ratio = 0, focalY = 0;
    int steps = 0, releases = 0;

private:
    SettingProvider& settings_;
};

TEST_F(TwoFingerZoneTest, APinchHoldsTheAnchoredRowUnderTheFingers) {
    RowListAnchor list(e.settings());
    PinchFocusHook& hook = e.c().read(pinchFocusProvider);
    hook.setTarget(&list);
    auto ends = releasePinchWhenItEnds(e.machine(), hook);
    auto relayout = e.settings().listen([&](const Settings&, const Settings&) { list.layout(); });

    // The fingers' centre is at y 300: row 16 of the list at offset 1000 (1000 + 300 = 1300 px).
    const double underBefore = 300 - list.rowTop(16);
    auto z = zone(1);
    gesture(*z, 0, 2.0);
    ASSERT_EQ(list.anchored, std::optional<int>(16));
    EXPECT_GT(list.steps, 1);
    EXPECT_NEAR(e.settings().state().uiSizeScaler, 2.0, 1e-9);
    // The same point of row 16 is under the fingers, though the row is now twice as tall.
    EXPECT_NEAR((300 - list.rowTop(16)) / (RowListAnchor::kRowHeight * 2.0), underBefore / RowListAnchor::kRowHeight,
                1e-9);
    lift(*z);
    EXPECT_EQ(list.releases, 1);
    EXPECT_FALSE(list.active);
    hook.unsetTarget(&list);
}

}  // namespace
}  // namespace lintra::test
