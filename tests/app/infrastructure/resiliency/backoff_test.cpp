#include "app/infrastructure/resiliency/backoff.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace lintra;

namespace {

TEST(BackoffWaitTest, EqualJitterBounds) {
    const struct {
        int attempt;
        std::int64_t cap;
        double rand;
        std::int64_t from;
        std::int64_t want;
    } cases[] = {
        {1, 5000, 0.0, 100, 50},       // b = 100: half 50, no jitter
        {1, 5000, 0.999, 100, 100},    // the whole rest
        {2, 5000, 0.0, 100, 100},      // b = 200
        {7, 5000, 0.0, 100, 2500},     // b capped at 5000
        {7, 5000, 0.999, 100, 4998},  // 2500 + floor(0.999 * 2501)
        {7, 5000, 0.9999, 100, 5000},
        {2, 12000, 0.0, 5000, 5000},   // b = 10000
        {2, 12000, 0.9999, 5000, 10000},
        {3, 12000, 0.5, 5000, 9000},   // b = 12000: 6000 + floor(0.5 * 6001)
        {40, 1000, 0.0, 100, 500},     // the exponent stops at 20
        {1, 5000, 1.5, 100, 100},      // a value outside [0, 1) cannot overshoot
        {1, 5000, -0.5, 100, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.attempt << " cap " << c.cap << " rand " << c.rand);
        EXPECT_EQ(Backoff::waitMs(c.attempt, c.cap, c.rand, c.from), c.want);
    }
    EXPECT_THROW(Backoff::waitMs(0, 5000, 0.0), std::invalid_argument);
}

TEST(EpisodeTest, CapGrowsAfterTheFirstMinute) {
    Episode ep;
    std::int64_t now = 1000;
    auto [first, w1] = ep.fail(BackoffProfile::ordinary(), now, 0.0);
    EXPECT_EQ(w1, 50);
    EXPECT_EQ(first, (Episode{1, 1000, 1050, false, false}));

    // Within the first minute the cap stays 1000 however many failures.
    ep = first;
    for (int i = 0; i < 6; ++i) {
        now = ep.nextAtMs;
        std::tie(ep, w1) = ep.fail(BackoffProfile::ordinary(), now, 0.0);
    }
    EXPECT_EQ(ep.failures, 7);
    EXPECT_EQ(w1, 500);  // attempt 7: min(1000, 6400) halved
    EXPECT_EQ(ep.firstFailMs, 1000);

    // A minute after the first failure it is 5000.
    now = 1000 + 60'000;
    auto [later, w2] = Episode{7, 1000, now - 1000, false, false}.fail(BackoffProfile::ordinary(), now, 0.0);
    EXPECT_EQ(w2, 2500);  // attempt 8: min(5000, 12800) halved
    EXPECT_EQ(later.failures, 8);
    EXPECT_EQ(later.nextAtMs, now + 2500);
}

TEST(EpisodeTest, QuietSpellStartsAFreshEpisodeUnlessSlow) {
    const Episode stale{4, 0, 10'000, false, true};
    auto [fresh, w] = stale.fail(BackoffProfile::ordinary(), 40'001, 0.0);
    EXPECT_EQ(fresh.failures, 1);
    EXPECT_EQ(fresh.firstFailMs, 40'001);
    EXPECT_FALSE(fresh.opened);  // the replaced episode had failures
    EXPECT_EQ(w, 50);

    // Exactly 30 s after the planned attempt is not yet quiet.
    auto [same, w2] = stale.fail(BackoffProfile::ordinary(), 40'000, 0.0);
    EXPECT_EQ(same.failures, 5);
    EXPECT_TRUE(same.opened);

    // An empty but opened episode keeps its flag through the restart.
    auto [kept, w3] = Episode{0, 0, 0, false, true}.fail(BackoffProfile::ordinary(), 100'000, 0.0);
    EXPECT_TRUE(kept.opened);
    EXPECT_EQ(kept.failures, 1);

    // Once a refusal made it slow it stays slow, and quiet spells no longer reset it.
    auto [slow, w4] = Episode{}.fail(BackoffProfile::refusal(), 0, 0.0);
    EXPECT_TRUE(slow.slow);
    auto [still, w5] = slow.fail(BackoffProfile::ordinary(), 500'000, 0.0);
    EXPECT_TRUE(still.slow);
    EXPECT_EQ(still.failures, 2);
    EXPECT_EQ(w5, 100);  // attempt 2: b = 200
    (void)w3;
    (void)w4;
}

TEST(EpisodeTest, OpenMarksTheImmediateRetry) {
    const Episode e = Episode{2, 5, 6, false, false}.open();
    EXPECT_TRUE(e.opened);
    EXPECT_EQ(e.failures, 2);
}

TEST(HoldTest, PullNeverEndsBeforeTheMinimum) {
    const Hold h{10'000, 0, 5'000, false};
    EXPECT_EQ(h.pull(1'000), (Hold{5'000, 0, 5'000, true}));
    EXPECT_EQ(h.pull(7'000), (Hold{7'000, 0, 5'000, true}));
    EXPECT_EQ(h.pull(20'000), (Hold{10'000, 0, 5'000, true}));
    EXPECT_EQ(h.want(), (Hold{10'000, 0, 5'000, true}));
}

}  // namespace
