/*
 * Checks how a motion profile becomes a duration and a slide curve, and how a backdrop frame rate
 * is picked from a setting and the display's refresh rate. The curve formula is checked by worked
 * values and then against the QEasingCurve built from it. At run time motionTimingProvider holds
 * the timing for one container: apply changes it, and animationDuration and
 * columnReorderSlideCurve read it back. The frame rate rule is a plain function of its two
 * arguments.
 */
#include "app/design/theme/backdrop_fps.h"
#include "app/design/theme/motion.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lintra {
namespace {

TEST(Motion, ProfileMapsToDurationAndCurve) {
    struct Row {
        MotionProfile profile;
        int ms;
        SlideCurve::Kind kind;
        double strength;
    };
    // Strength matters for overshoot curves; ease-out cubic carries 0.
    for (const Row& r : {Row{MotionProfile::calm, 620, SlideCurve::Kind::easeOutCubic, 0.0},
                         Row{MotionProfile::standard, 500, SlideCurve::Kind::overshoot, 1.9},
                         Row{MotionProfile::bouncy, 440, SlideCurve::Kind::overshoot, 2.8},
                         // A profile past the third counts as the third.
                         Row{static_cast<MotionProfile>(5), 440, SlideCurve::Kind::overshoot, 2.8}}) {
        const auto m = motionTimingFor(r.profile);
        EXPECT_EQ(m.animationDurationMs, r.ms);
        EXPECT_EQ(m.columnReorderSlideCurve.kind, r.kind);
        EXPECT_DOUBLE_EQ(m.columnReorderSlideCurve.strength, r.strength);
    }
}

TEST(Motion, CurveValues) {
    struct Row {
        SlideCurve curve;
        double t;
        double value;
    };
    // With u = t - 1 and strength s, overshoot is (s + 1)u³ + su² + 1, and ease-out cubic is u³ +
    // 1. At t = 0.5, u is -0.5, so the cubic gives 1 - 0.125 = 0.875. At t = 0 the overshoot terms
    // cancel to 0 for any strength.
    const SlideCurve o19{SlideCurve::Kind::overshoot, 1.9}, o28{SlideCurve::Kind::overshoot, 2.8},
        cubic{SlideCurve::Kind::easeOutCubic, 0};
    for (const Row& r : {Row{o19, 0.0, 0.0}, Row{o19, 1.0, 1.0},
                         Row{o19, 0.5, 1.1125},  // 2.9 * -0.125 + 1.9 * 0.25 + 1
                         Row{o28, 0.5, 1.2250},  // 3.8 * -0.125 + 2.8 * 0.25 + 1
                         Row{o28, 0.25, 3.8 * -0.421875 + 2.8 * 0.5625 + 1},
                         Row{cubic, 0.0, 0.0}, Row{cubic, 0.5, 0.875}, Row{cubic, 1.0, 1.0}}) {
        EXPECT_NEAR(r.curve.valueAt(r.t), r.value, 1e-12) << r.t;
    }
    // Overshoot curves pass their end before settling; ease-out cubic never does.
    double peak19 = 0, peakCubic = 0;
    // The scan includes t = 1, where the cubic reaches its highest value, exactly 1. The 1.9
    // overshoot peaks at about 1.12 near t = 0.56, well above the 1.05 asked for.
    for (int i = 0; i <= 100; ++i) {
        peak19 = std::max(peak19, o19.valueAt(i / 100.0));
        peakCubic = std::max(peakCubic, cubic.valueAt(i / 100.0));
    }
    EXPECT_GT(peak19, 1.05);
    EXPECT_DOUBLE_EQ(peakCubic, 1.0);
}

TEST(Motion, QtCurveMatchesOurs) {
    for (const SlideCurve& c : {SlideCurve{SlideCurve::Kind::overshoot, 1.9}, SlideCurve{SlideCurve::Kind::overshoot, 2.8},
                                SlideCurve{SlideCurve::Kind::easeOutCubic, 0}}) {
        const QEasingCurve q = c.toEasingCurve();
        // Compares 21 points including both ends, so the Qt curve and valueAt can stand in for
        // each other.
        for (int i = 0; i <= 20; ++i) {
            const double t = i / 20.0;
            EXPECT_NEAR(q.valueForProgress(t), c.valueAt(t), 1e-9) << c.strength << " at " << t;
        }
    }
}

TEST(Motion, EngineTimingStartsAtStandardAndFollowsTheProfile) {
    test::FakeScheduler s;
    Container engine(s);
    EXPECT_EQ(animationDuration(engine), 500);
    EXPECT_EQ(columnReorderSlideCurve(engine), (SlideCurve{SlideCurve::Kind::overshoot, 1.9}));
    int heard = 0;
    auto sub = engine.read(motionTimingProvider).listen([&](const MotionTiming&, const MotionTiming&) { ++heard; });
    engine.read(motionTimingProvider).apply(MotionProfile::calm);
    EXPECT_EQ(animationDuration(engine), 620);
    // Applying the profile already in force must not notify: heard stays at 1. It also shows that
    // listening does not call back at once with the current value.
    engine.read(motionTimingProvider).apply(MotionProfile::calm);
    EXPECT_EQ(heard, 1);

    // Another engine keeps its own timing.
    Container other(s);
    // Both containers share a scheduler, yet the calm profile applied to the first leaves the
    // second at 500.
    EXPECT_EQ(animationDuration(other), 500);
}

TEST(BackdropFps, FrameRateRule) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* setting;
        std::optional<double> refresh;
        const char* fps;
    };
    // A fixed rate ignores the display, so "120" holds even at 30 Hz. Otherwise the refresh rate
    // is rounded and the highest of 60, 90 and 120 not above it is taken: 89.4 rounds to 89 and
    // gives 60, 89.5 rounds to 90 and gives 90. Slower, zero, negative, NaN or absent rates end at
    // 60. Settings match exactly, so " 60" with its leading space follows the display.
    for (const Row& r : {Row{"24", 144.0, "24"}, Row{"60", 144.0, "60"}, Row{"90", 60.0, "90"}, Row{"120", 30.0, "120"},
                         Row{"native", 59.6, "60"}, Row{"native", 60.0, "60"}, Row{"native", 89.4, "60"},
                         Row{"native", 89.5, "90"}, Row{"native", 100.0, "90"}, Row{"native", 119.5, "120"},
                         Row{"native", 143.9, "120"}, Row{"native", 240.0, "120"}, Row{"native", 50.0, "60"},
                         Row{"native", 0.0, "60"}, Row{"native", 0.5, "60"}, Row{"native", -60.0, "60"},
                         Row{"native", nan, "60"}, Row{"native", std::nullopt, "60"},
                         // Anything but the four rates follows the display, as "native" does.
                         Row{"30", 90.0, "90"}, Row{"", 120.0, "120"}, Row{" 60", 90.0, "90"}}) {
        EXPECT_EQ(resolveBackdropFps(QString::fromUtf8(r.setting), r.refresh), QString::fromUtf8(r.fps))
            << r.setting << " " << r.refresh.value_or(-1);
    }
}

}  // namespace
}  // namespace lintra
