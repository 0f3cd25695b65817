// The view's run into and out of focus mode, stepped frame by frame in virtual time.

#include "app/features/conversation/focus_animation.h"

#include <gtest/gtest.h>

#include <vector>

namespace lintra {
namespace {

// Drives a FocusAnimation by hand-fed frames, so a run's progress depends on virtual time alone. A
// flag change starts a run, frames move the linear value, and the curved value is read off it;
// arrival is counted through the settle callback. The cases cover full runs, a turn midway, and
// changes that have no frames or no duration to run on.
struct Rig {
    // Declared before the animation, which is given its address, so it is destroyed after it.
    ManualFrameSource frames;
    FocusAnimation a;
    int changes = 0;
    int settles = 0;
    explicit Rig(bool on) : a(on) {
        a.setFrames(&frames);
        // The callbacks capture this, so a Rig must stay where it was built.
        a.onChanged = [this] { ++changes; };
        a.onSettled = [this] { ++settles; };
    }
    void run(int ms) {
        // Time moves in whole 10 ms steps, given in microseconds; run(25) would advance 30 ms.
        for (int done = 0; done < ms; done += 10) frames.frame(10'000);
    }
};

TEST(FocusAnimation, TheFirstBuildTakesTheFlagAtOnceAndAChangeEasesOutOverTheDuration) {
    for (bool on : {false, true}) {
        Rig r(on);
        EXPECT_DOUBLE_EQ(r.a.curved(), on ? 1 : 0);
        EXPECT_FALSE(r.a.running());
        EXPECT_TRUE(r.frames.idle()) << "nothing runs until the flag changes";
        r.a.setOn(on, 500);
        EXPECT_FALSE(r.a.running()) << "the same flag again starts nothing";
    }

    Rig r(false);
    r.a.setOn(true, 500);
    EXPECT_TRUE(r.a.running());
    struct Step {
        int ms;
        double linear;
    } steps[] = {{100, 0.2}, {250, 0.5}, {450, 0.9}};
    for (const Step& s : steps) {
        // Runs only the time still missing: at 0.2 of 500 ms, 100 have passed, so reaching 250
        // takes 150. Adding 0.5 rounds, so a value a hair under 0.2 doesn't truncate to 99.
        r.run(s.ms - int(r.a.value() * 500 + 0.5));
        SCOPED_TRACE(s.ms);
        EXPECT_NEAR(r.a.value(), s.linear, 1e-9);
        EXPECT_NEAR(r.a.curved(), FocusAnimation::easeOutCubic(s.linear), 1e-9);
    }
    EXPECT_NEAR(FocusAnimation::easeOutCubic(0.5), 0.875, 1e-12);
    EXPECT_EQ(r.settles, 0);
    r.run(100);
    EXPECT_DOUBLE_EQ(r.a.curved(), 1);
    EXPECT_EQ(r.settles, 1);
    EXPECT_TRUE(r.frames.idle()) << "at rest the window asks for no frames";

    // Back from rest: the mirrored curve, falling fast at first.
    r.a.setOn(false, 500);
    r.run(250);
    EXPECT_NEAR(r.a.value(), 0.5, 1e-9);
    // Mirrored, 1 − easeOutCubic(0.5) = 0.125.
    EXPECT_NEAR(r.a.curved(), 0.125, 1e-9);
    r.run(300);
    EXPECT_DOUBLE_EQ(r.a.curved(), 0);
    EXPECT_EQ(r.settles, 2);
}

TEST(FocusAnimation, TurnedRoundItRunsBackFromWhereItIsOnItsCurveAndEndsWithTheLastFlag) {
    Rig r(false);
    r.a.setOn(true, 400);
    r.run(200);
    const double mid = r.a.curved();
    r.a.setOn(false, 400);
    // One microsecond barely moves the value from 0.5, so a switch to the mirrored curve would
    // show as a drop from 0.875 to 0.125.
    r.frames.frame(1);
    EXPECT_NEAR(r.a.curved(), mid, 0.01) << "no jump when it turns round";
    r.run(100);
    EXPECT_NEAR(r.a.value(), 0.25, 1e-4);
    EXPECT_NEAR(r.a.curved(), FocusAnimation::easeOutCubic(0.25), 1e-4) << "the curve it started on";
    // The half-way point back takes half the duration.
    r.run(110);
    EXPECT_DOUBLE_EQ(r.a.curved(), 0);
    EXPECT_EQ(r.settles, 1) << "only the arrival settles";

    // Twice quickly: it ends where the last flag says.
    r.a.setOn(true, 400);
    r.a.setOn(false, 400);
    r.run(500);
    EXPECT_DOUBLE_EQ(r.a.curved(), 0);
    EXPECT_FALSE(r.a.on());
}

TEST(FocusAnimation, WithoutFramesOrDurationAChangeLandsAtOnce) {
    FocusAnimation a(false);
    int settles = 0;
    a.onSettled = [&] { ++settles; };
    a.setOn(true, 500);
    EXPECT_DOUBLE_EQ(a.curved(), 1);
    EXPECT_EQ(settles, 1);

    Rig r(true);
    r.a.setOn(false, 0);
    EXPECT_DOUBLE_EQ(r.a.curved(), 0);
    EXPECT_EQ(r.settles, 1);

    // The frame source goes mid-run: the run lands where it was going.
    Rig gone(false);
    gone.a.setOn(true, 500);
    gone.run(100);
    // Only 100 of 500 ms have run here, so the rest is skipped in one jump.
    gone.a.setFrames(nullptr);
    EXPECT_DOUBLE_EQ(gone.a.curved(), 1);
    EXPECT_EQ(gone.settles, 1);
}

}  // namespace
}  // namespace lintra
