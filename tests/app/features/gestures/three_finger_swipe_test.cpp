/*
 * Drives the three-finger recognizer with made-up finger events and virtual time, and checks which
 * of its callbacks run. The fixture's callbacks write into swipes, holds and holding; a test sends
 * downs, moves and ups, advances sched where time matters, then reads those records. The records
 * belong to the fixture, not to a recognizer, so counts add up across the recognizers built within
 * one test.
 */
#include "app/features/gestures/three_finger_swipe.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

#include <vector>

namespace lintra::test {
namespace {

class ThreeFingerSwipeTest : public ::testing::Test {
protected:
    // The initializer is positional: swipe, hold opener, then the speech-wait flag. The lambdas
    // capture the fixture, so it has to outlive the recognizer.
    ThreeFingerHorizontalSwipe::Actions actions() {
        return {[this] { ++swipes; }, [this](int pointer, QPointF at) { holds.push_back({pointer, at}); },
                [this](bool on) { holding.push_back(on); }};
    }
    void threeDown(ThreeFingerHorizontalSwipe& s) {
        for (int i = 0; i < 3; ++i) s.down(i + 1, start(i));
    }
    // Finger indexes 0 to 2 start at x 100, 130 and 160, while their pointer ids are 1 to 3.
    static QPointF start(int i) { return QPointF(100 + 30 * i, 200); }
    // Moves finger i to its start plus d.
    void moveBy(ThreeFingerHorizontalSwipe& s, int i, QPointF d) { s.move(i + 1, start(i) + d); }

    FakeScheduler sched;
    int swipes = 0;
    std::vector<std::pair<int, QPointF>> holds;
    std::vector<bool> holding;
};

TEST_F(ThreeFingerSwipeTest, ASideSwipeOfAllThreeFiresOnceWhateverTheVerticalTravel) {
    ThreeFingerHorizontalSwipe s(sched, actions());
    threeDown(s);
    // The vertical 60 px exceeds the sideways 45 px, so this fails if the dominant axis decides.
    for (int i = 0; i < 3; ++i) moveBy(s, i, QPointF(45, 60));
    EXPECT_EQ(swipes, 1);
    for (int i = 0; i < 3; ++i) moveBy(s, i, QPointF(120, 60));
    EXPECT_EQ(swipes, 1) << "nothing more until every finger has lifted";
    // Lifting one and putting it back fires nothing either.
    s.up(3);
    s.down(3, start(2));
    moveBy(s, 2, QPointF(60, 0));
    EXPECT_EQ(swipes, 1);
    for (int id : {1, 2, 3}) s.up(id);
    threeDown(s);
    // Leftward travel counts too: -41 is just past the 40 px limit.
    for (int i = 0; i < 3; ++i) moveBy(s, i, QPointF(-41, 0));
    EXPECT_EQ(swipes, 2);
}

TEST_F(ThreeFingerSwipeTest, FingersThatDisagreeOrFallShortFireNothing) {
    struct Case {
        const char* name;
        std::vector<QPointF> travels;
    };
    const std::vector<Case> cases = {
        {"two right, one left", {{45, 0}, {45, 0}, {-45, 0}}},
        {"one short of 40 px", {{45, 0}, {39, 0}, {45, 0}}},
        {"all vertical", {{0, 80}, {0, 80}, {0, 80}}},
    };
    for (const Case& c : cases) {
        // A fresh recognizer for each case keeps one case's fingers out of the next.
        ThreeFingerHorizontalSwipe s(sched, actions());
        threeDown(s);
        for (int i = 0; i < 3; ++i) moveBy(s, i, c.travels[i]);
        EXPECT_EQ(swipes, 0) << c.name;
    }
    // Four fingers down: a swipe needs exactly three.
    ThreeFingerHorizontalSwipe s(sched, actions());
    threeDown(s);
    s.down(4, QPointF(300, 200));
    for (int i = 0; i < 3; ++i) moveBy(s, i, QPointF(50, 0));
    EXPECT_EQ(swipes, 0);
}

TEST_F(ThreeFingerSwipeTest, AStillHoldOfHalfASecondOpensTheMenuUnderTheFirstFinger) {
    ThreeFingerHorizontalSwipe s(sched, actions());
    threeDown(s);
    sched.advance(499);
    EXPECT_TRUE(holds.empty());
    sched.advance(1);
    ASSERT_EQ(holds.size(), 1u);
    EXPECT_EQ(holds[0].first, 1);
    EXPECT_EQ(holds[0].second, start(0));
    for (int i = 0; i < 3; ++i) moveBy(s, i, QPointF(50, 0));
    EXPECT_EQ(swipes, 0) << "a hold that fired ends the set";
}

TEST_F(ThreeFingerSwipeTest, MovingOrLiftingBeforeTheHoldCancelsIt) {
    ThreeFingerHorizontalSwipe s(sched, actions());
    threeDown(s);
    sched.advance(200);
    // 19 px is too short for a swipe, yet enough to end the hold.
    moveBy(s, 1, QPointF(19, 0));
    sched.advance(1000);
    EXPECT_TRUE(holds.empty());
    // Only a finger that makes the count exactly three starts it again.
    s.up(3);
    s.down(3, start(2));
    sched.advance(500);
    EXPECT_EQ(holds.size(), 1u);

    ThreeFingerHorizontalSwipe lifted(sched, actions());
    threeDown(lifted);
    sched.advance(300);
    lifted.up(2);
    sched.advance(1000);
    // Still the one hold from the first recognizer. Its three fingers stayed down for another 1300
    // ms without opening a second.
    EXPECT_EQ(holds.size(), 1u);
}

TEST_F(ThreeFingerSwipeTest, SpeechWaitsFromTheThirdFingerUntilTheLastLifts) {
    auto s = std::make_unique<ThreeFingerHorizontalSwipe>(sched, actions());
    s->down(1, start(0));
    s->down(2, start(1));
    EXPECT_TRUE(holding.empty());
    s->down(3, start(2));
    EXPECT_EQ(holding, std::vector<bool>{true});
    s->up(3);
    s->up(2);
    EXPECT_EQ(holding, std::vector<bool>{true});
    s->up(1);
    EXPECT_EQ(holding, (std::vector<bool>{true, false}));

    // Gone while three are down: speech is let go one turn later.
    threeDown(*s);
    // Destroying the recognizer must not call back at once: the third entry is the true from the
    // new threeDown, and the closing false arrives only when advance(0) runs the deferred turn.
    s.reset();
    EXPECT_EQ(holding.size(), 3u);
    sched.advance(0);
    EXPECT_EQ(holding, (std::vector<bool>{true, false, true, false}));
}

TEST_F(ThreeFingerSwipeTest, WithoutActionsItOnlyWatches) {
    ThreeFingerHorizontalSwipe s(sched, {});
    threeDown(s);
    sched.advance(600);
    // These moves are long enough for a swipe, but with no swipe callback fired() stays false as
    // well.
    for (int i = 0; i < 3; ++i) moveBy(s, i, QPointF(50, 0));
    EXPECT_TRUE(s.threeDown());
    EXPECT_FALSE(s.fired()) << "no hold opener: the hold does not fire";
}

}  // namespace
}  // namespace lintra::test
