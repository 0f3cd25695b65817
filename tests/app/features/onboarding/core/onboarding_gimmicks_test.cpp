/*
 * Drives the interactive decorations of the onboarding styles without a window: comic words,
 * draggable letters, a swelling sun, a bouncing ball and the synth controls. Each test acts as the
 * frame loop, giving a size where one is needed, passing presses and moves, and calling step with
 * a frame time in seconds. Fixed seeds and plain arithmetic make the results repeatable, so
 * positions and timings can be compared with numbers. Reduced motion is tested as a state of its
 * own, in which objects rest or stand still.
 */
#include "app/features/onboarding/core/boing_ball.h"
#include "app/features/onboarding/core/kids_physics.h"
#include "app/features/onboarding/core/manga_sfx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace lintra {
namespace {

TEST(MangaSfx, FirstLayoutSpawnsTheSeededWordsInTheMargins) {
    MangaSfxField f;
    f.step(0.016);
    EXPECT_TRUE(f.ambient().empty());  // nothing before the first layout
    f.setSize({1000, 800});
    f.step(0.016);
    // This has to be an ASSERT, since the lines below index into the list.
    ASSERT_EQ(f.ambient().size(), 6u);
    // The first two words, worked out from the seed by reference code.
    const Sfx& a = f.ambient()[0];
    EXPECT_EQ(a.text, QStringLiteral("Chhan"));
    EXPECT_FALSE(a.jp);
    EXPECT_EQ(a.colour, 0);
    EXPECT_NEAR(a.position.x(), 918.7971563450992, 1e-9);
    EXPECT_NEAR(a.position.y(), 447.3677622154355, 1e-9);
    EXPECT_NEAR(a.targetScale, 1.0276682224241085, 1e-12);
    EXPECT_NEAR(a.rotation, 0.08604434276930989, 1e-12);
    EXPECT_NEAR(a.drift, 3.805831932462752, 1e-12);
    // The first step after layout already counts down: 0.3244 - 0.016 leaves about 0.3084 s. The
    // step taken before layout used up none of the delay.
    EXPECT_NEAR(a.timeLeft, 0.32442751489114013 - 0.016, 1e-12);
    EXPECT_EQ(f.ambient()[1].text, QStringLiteral("Ktik"));
    EXPECT_EQ(f.ambient()[1].colour, 3);
    for (const auto& s : f.ambient()) {
        EXPECT_GE(s.position.x(), 8);
        EXPECT_LE(s.position.x(), 992);
        EXPECT_GE(s.position.y(), 8);
        EXPECT_LE(s.position.y(), 792);
    }
}

TEST(MangaSfx, WordsRunThroughTheirPhasesAndSlotsAreReused) {
    MangaSfxField f;
    f.setSize({800, 600});
    f.step(0.01);
    const QString first = f.ambient()[0].text;
    bool sawPop = false, sawHold = false, sawDissolve = false, overshoot = false;
    int rearmed = 0;
    SfxPhase last = f.ambient()[0].phase;
    // 400 frames of 0.016 s cover 6.4 s, long enough for slot 0 to finish a word and be armed
    // again.
    for (int i = 0; i < 400; ++i) {
        f.step(0.016);
        const Sfx& s = f.ambient()[0];
        sawPop |= s.phase == SfxPhase::pop;
        sawHold |= s.phase == SfxPhase::hold;
        sawDissolve |= s.phase == SfxPhase::dissolve;
        // The 1% margin keeps a scale that merely reaches its target from counting as overshoot.
        overshoot |= s.scale > s.targetScale * 1.01;
        // A finished word goes from dissolve back to idle in the same slot, which is why the list
        // stays at six.
        if (last == SfxPhase::dissolve && s.phase == SfxPhase::idle) ++rearmed;
        last = s.phase;
        ASSERT_EQ(f.ambient().size(), 6u);
    }
    EXPECT_TRUE(sawPop && sawHold && sawDissolve && overshoot);
    EXPECT_GE(rearmed, 1);
    // A stalled frame advances by 0.05 s only.
    MangaSfxField g;
    g.setSize({800, 600});
    g.step(10);
    // The starting delay equals that of the 1000 by 800 test, so it doesn't depend on the layout
    // size.
    EXPECT_NEAR(g.ambient()[0].timeLeft, 0.32442751489114013 - 0.05, 1e-9);
    (void)first;
}

TEST(MangaSfx, TapsAreDeterministicPlacedExactlyAndRemovedWhenDone) {
    MangaSfxField a, b;
    a.setSize({400, 300});
    b.setSize({400, 300});
    EXPECT_TRUE(a.popAt({-5, 2}));
    EXPECT_TRUE(b.popAt({100, 100}));
    ASSERT_EQ(a.pops().size(), 1u);
    // The two taps land in different places yet give the same word, colour and scale: the choice
    // follows the seed, not the position.
    EXPECT_EQ(a.pops()[0].text, b.pops()[0].text);
    EXPECT_EQ(a.pops()[0].colour, b.pops()[0].colour);
    EXPECT_DOUBLE_EQ(a.pops()[0].targetScale, b.pops()[0].targetScale);
    EXPECT_EQ(a.pops()[0].position, QPointF(-5, 2));  // no margin rule for taps
    EXPECT_EQ(a.pops()[0].phase, SfxPhase::pop);
    // 3.2 s of frames is enough for a tapped word to play out. Unlike an ambient slot, it is then
    // erased.
    for (int i = 0; i < 200; ++i) a.step(0.016);
    EXPECT_TRUE(a.pops().empty());
    MangaSfxField none;
    EXPECT_FALSE(none.popAt({1, 1}));  // before the first layout
}

// With animations disabled no frame runs, so a tapped word could never play or be removed.
TEST(MangaSfx, ReducedMotionShowsTwoStillWordsAndIgnoresTaps) {
    MangaSfxField f;
    f.setSize({1000, 500});
    f.popAt({10, 10});
    // The result is false when motion stops and true when it resumes.
    EXPECT_FALSE(f.setReducedMotion(true));
    ASSERT_EQ(f.ambient().size(), 2u);
    EXPECT_EQ(f.ambient()[0].text, QStringLiteral("ゴゴゴゴ"));
    EXPECT_EQ(f.ambient()[0].position, QPointF(160, 90));
    EXPECT_EQ(f.ambient()[1].text, QStringLiteral("Pow!"));
    EXPECT_EQ(f.ambient()[1].position, QPointF(800, 410));
    EXPECT_TRUE(f.pops().empty());
    for (int i = 0; i < 1000; ++i) EXPECT_FALSE(f.popAt({double(i % 900), 50}));
    EXPECT_TRUE(f.pops().empty());
    f.setSize({500, 1000});
    // The still words sit at fractions of the layer, so a resize moves them without a step: 0.8 *
    // 500 = 400 and 0.82 * 1000 = 820.
    EXPECT_EQ(f.ambient()[1].position, QPointF(400, 820));
    // Turned back on: the fixed words go and the ambient cycle restarts.
    EXPECT_TRUE(f.setReducedMotion(false));
    EXPECT_TRUE(f.ambient().empty());
    f.step(0.016);
    EXPECT_EQ(f.ambient().size(), 6u);
    EXPECT_TRUE(f.popAt({3, 3}));
}

TEST(MangaSfx, OutlineAndEasing) {
    const auto& c = mangaSfxColours();
    EXPECT_EQ(mangaOutlineFor(c[0]), QColor::fromRgba(0xFF0D0D0D));
    EXPECT_EQ(mangaOutlineFor(c[1]), QColor::fromRgba(0xFF0D0D0D));
    EXPECT_EQ(mangaOutlineFor(c[2]), QColor(Qt::white));
    EXPECT_EQ(mangaOutlineFor(c[3]), QColor(Qt::white));
    EXPECT_NEAR(easeOutBack(0), 0, 1e-9);
    EXPECT_NEAR(easeOutBack(1), 1, 1e-9);
    double peak = 0;
    // The curve must pass its end value on the way, so the peak is searched between the two ends.
    for (double p = 0; p <= 1; p += 0.01) peak = std::max(peak, easeOutBack(p));
    EXPECT_GT(peak, 1.05);
    EXPECT_EQ(mangaJapaneseWords().size(), 44u);
    EXPECT_EQ(mangaWorldWords().size(), 230u);
}

TEST(KidsLetters, DragPullsNeighboursAndTheChainSettlesBack) {
    KidsLetters l(6, 100);
    // Homes start at 0.31 of the letter size and are 0.68 apart, so letter 2 of size 100 sits at
    // 167.
    EXPECT_NEAR(l.sims()[2].homeX, (0.31 + 0.68 * 2) * 100, 1e-9);
    EXPECT_NEAR(l.boxWidth(), 6 * 68, 1e-9);
    ASSERT_TRUE(l.press({l.sims()[2].homeX, 105}));
    EXPECT_EQ(l.grabbed(), 2);
    // move takes a displacement, not a position. From the press at y 105, an absolute 80 would be
    // upwards, yet the neighbours are pulled down.
    l.move({0, 80});
    for (int i = 0; i < 30; ++i) l.step(0.016);
    EXPECT_GT(l.sims()[1].y, 1);
    EXPECT_GT(l.sims()[3].y, 1);
    // The held letter stops dancing while one two places away keeps its full dance, so the weight
    // is kept per letter.
    EXPECT_LT(l.sims()[2].danceWeight, 0.01);
    EXPECT_GT(l.sims()[0].danceWeight, 0.99);
    l.release(false);
    for (int i = 0; i < 600; ++i) l.step(0.016);
    for (const auto& s : l.sims()) EXPECT_LT(std::abs(s.y), 0.5);
}

TEST(KidsLetters, HitTestAndReducedMotionFreeze) {
    KidsLetters l(6, 100);
    EXPECT_EQ(l.letterAt({l.sims()[0].homeX + 34, 105}), 0);   // nearer letter 0 than 1
    // x is 331, still inside the 408 wide row, so it is the height alone that makes this a miss.
    EXPECT_EQ(l.letterAt({l.sims()[0].homeX + 300, 400}), -1);  // below the letters
    EXPECT_FALSE(l.press({10, 400}));
    EXPECT_EQ(l.dance(1, true).dy, 0);
    ASSERT_TRUE(l.press({l.sims()[4].homeX, 105}));
    l.move({30, -20});
    l.release(true);
    EXPECT_TRUE(l.settling());
    bool frozen = false;
    for (int i = 0; i < 2000 && !frozen; ++i) {
        l.step(0.016);
        // Call this after each step: it reports true once the letters have come to rest.
        frozen = l.settleThenFreeze();
    }
    ASSERT_TRUE(frozen);
    // Comparing with exactly zero works because the freeze sets the values; a spring on its own
    // only comes close.
    for (const auto& s : l.sims()) EXPECT_TRUE(s.x == 0 && s.y == 0 && s.vx == 0 && s.tilt == 0);
}

TEST(KidsSun, SwellsWhileHeldAndTakesAboutTwentySecondsToShrinkBack) {
    KidsSun sun;
    sun.press();
    for (int i = 0; i < 300; ++i) sun.step(0.016, false);  // 4.8 s
    EXPECT_GT(sun.scale(), 59.0);
    EXPECT_LE(sun.scale(), 60);
    sun.release();
    // t adds up the shrinking time, and its limit of 60 s ends the loop if the scale never gets to
    // 1. Steps of 0.05 are the longest the sun takes in full, so t matches the time it has really
    // moved.
    double t = 0;
    while (sun.scale() != 1 && t < 60) sun.step(0.05, false), t += 0.05;
    EXPECT_NEAR(t, 18.7, 1.5);
    // The scale must land on 1 exactly, since the loop above waits for that very value.
    EXPECT_EQ(sun.scale(), 1);
    // One turn takes 22 s, whether held or not. With t near 18.7 the total is about 23.5 s, so the
    // angle has wrapped once and stands about 1.5 s into its second turn.
    EXPECT_NEAR(sun.angle(), std::fmod((300 * 0.016 + t) * 2 * M_PI / 22, 2 * M_PI), 1e-6);
    // A stalled frame moves it by 0.05 s only.
    KidsSun s2;
    s2.step(3, false);
    EXPECT_NEAR(s2.angle(), 0.05 * 2 * M_PI / 22, 1e-12);
    KidsSun still;
    still.step(0.016, true);
    EXPECT_EQ(still.angle(), 0);
}

TEST(A500BoingBall, FallsFromItsPlaceAndBouncesBackToTheSameHeight) {
    A500BoingBall b(92);
    b.layout({1000, 700});
    EXPECT_EQ(b.position(), QPointF(320, 54));
    // The apex of each bounce: the steps lose nothing, so every apex is the same height.
    std::vector<double> apexes;
    double prevVy = 0;
    for (int i = 0; i < 60 * 20; ++i) {
        b.step(1.0 / 60, false);
        // y grows downwards, so a negative speed is a rise and the change of sign marks the top.
        // prevVy starts at 0, which keeps the release itself from counting as an apex.
        if (prevVy < 0 && b.velocity().y() >= 0) apexes.push_back(b.position().y());
        prevVy = b.velocity().y();
        ASSERT_GE(b.position().x(), 46);
        // The centre stays one radius inside the walls: 1000 - 46 = 954, and 700 - 46 = 654 for
        // the floor.
        ASSERT_LE(b.position().x(), 954);
        ASSERT_LE(b.position().y(), 654);
        // Walls turn the sideways speed round but never slow it.
        ASSERT_DOUBLE_EQ(std::abs(b.velocity().x()), 130);
    }
    ASSERT_GE(apexes.size(), 5u);
    // Sampled at 60 frames a second the apex lands on or just below the release height, never
    // drifting down bounce after bounce.
    const double top = *std::min_element(apexes.begin(), apexes.end());
    EXPECT_NEAR(top, 54, 1);
    // The last three bounces are checked apart, because the overall minimum could come from an
    // early one and hide a slow loss of height.
    EXPECT_NEAR(*std::min_element(apexes.end() - 3, apexes.end()), 54, 1);
    for (double a : apexes) EXPECT_LT(a, 80);
    // A layer smaller than the ball pins the centre at r.
    A500BoingBall small(92);
    // At width 60 the right limit would be 60 - 46 = 14, left of the left limit 46, so the left
    // limit has to win.
    small.layout({60, 700});
    small.step(0.016, false);
    EXPECT_EQ(small.position().x(), 46);
}

TEST(A500BoingBall, GrabFlingAndReach) {
    A500BoingBall b(92);
    b.layout({1000, 700});
    // The ball can be caught slightly outside its edge: 52 from the centre still counts with a
    // radius of 46, and 53 does not.
    EXPECT_FALSE(b.press({320 + 53, 54}));
    ASSERT_TRUE(b.press({320 + 52, 54}));
    EXPECT_FALSE(b.press({320, 54}));  // a second finger
    b.move({200, -100});
    b.release(false);
    // Each axis is capped at 1600 separately, so the 2 to 1 drag leaves at 45 degrees.
    EXPECT_EQ(b.velocity(), QPointF(1600, -1600));
    ASSERT_TRUE(b.press(b.position()));
    b.release(false);
    // Catching the ball drops its old speed, so letting go without a move leaves it at rest.
    EXPECT_EQ(b.velocity(), QPointF(0, 0));
    ASSERT_TRUE(b.press(b.position()));
    b.move({5, 5});
    // Under reduced motion the drag still works, but the fling is discarded.
    b.release(true);
    EXPECT_EQ(b.velocity(), QPointF(0, 0));
}

TEST(A500BoingBall, ChequerShowsOnlyTheFrontPatches) {
    const auto patches = boingPatches({100, 100}, 46, 0);
    EXPECT_GT(patches.size(), 40u);
    EXPECT_LT(patches.size(), 100u);
    for (const auto& p : patches)
        for (const auto& c : p.corners) EXPECT_LE(std::hypot(c.x() - 100, c.y() - 100), 46.0001);
}

TEST(SynthDeck, SweepAndFaderFractions) {
    for (double t = 0; t < 4; t += 0.01) {
        EXPECT_GE(synthAmpSweep(t), 50);
        EXPECT_LE(synthAmpSweep(t), 150);
    }
    EXPECT_DOUBLE_EQ(synthAmpSweep(0), 100);
    EXPECT_NEAR(synthAmpSweep(30.0 / 67), 150, 1e-9);
    // The track is inset at both ends: 10 still gives 0 and 112 of 120 already gives 1. Positions
    // beyond the ends are clamped. A width of 20 leaves the knob no travel, and the result must
    // then be 0, not a division by zero.
    struct Case {
        double x, w, f;
    } cases[] = {{5, 120, 0}, {-50, 120, 0}, {10, 120, 0}, {60, 120, 0.5}, {112, 120, 1}, {500, 120, 1}, {10, 20, 0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(faderFraction(c.x, c.w), c.f) << c.x << " " << c.w;
}

}  // namespace
}  // namespace lintra
