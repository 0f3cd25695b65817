/*
 * Tests the monotonic clock, deadlines counted in active time, the wake timer and the clock's log
 * events on a fake scheduler, where time moves only when a test moves it. advance lets time pass,
 * while stepWallMs changes the wall time alone, as when someone sets the system clock. The clock
 * comes into being at the first clock() call in a test, and that call fixes the zero point of
 * nowMs().
 */
#include "app/infrastructure/logging/clock_sync.h"
#include "app/domain/clock/mono_clock.h"
#include "app/infrastructure/logging/app_log.h"
#include "tests/support/fake_scheduler.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lintra;

namespace {
class ClockTest : public ::testing::Test {
protected:
    // The start value ends in 456, so an offset that was not cut to whole milliseconds would show
    // up in nowUs() % 1000.
    test::FakeScheduler s{1'700'000'000'123'456};
    // Holds a reference to the scheduler, so it must be declared after s to be built later and
    // destroyed earlier.
    Container c{s};
    MonoClock& clock() { return monoClock(c); }
};
}  // namespace

TEST_F(ClockTest, OffsetIsWholeMillisecondsAndStopwatchStartsAtFirstTouch) {
    // Time passes before the clock is first touched; a stopwatch started along with the scheduler
    // would read 5000 below.
    s.advance(5000);
    MonoClock& m = clock();
    EXPECT_EQ(m.nowMs(), 0);
    EXPECT_EQ(m.nowUs() % 1000, 0);
    s.advanceUs(2500);
    EXPECT_EQ(m.nowMs(), 2);
}

TEST_F(ClockTest, WallSetBackNeverMovesNowBackAndReportsNegativeStep) {
    MonoClock& m = clock();
    s.advance(1000);
    const auto before = m.nowUs();
    s.stepWallMs(-600000);
    // anchor() compares the clock with the wall time and reports the step. A negative step is
    // reported but not applied, so nowUs() does not go back.
    const auto a = m.anchor();
    EXPECT_EQ(a.stepMs, -600000);
    EXPECT_GE(m.nowUs(), before);
    s.advance(1);
    // Time keeps running after the step; the clock does not stand still until the wall time has
    // caught up.
    EXPECT_GT(m.nowUs(), before);
}

TEST_F(ClockTest, WallSetForwardRaisesOffsetButNotMonotonicTime) {
    MonoClock& m = clock();
    s.advance(1000);
    const auto before = m.nowUs();
    s.stepWallMs(90000);
    const auto a = m.anchor();
    EXPECT_EQ(a.stepMs, 90000);
    EXPECT_EQ(a.monoMs, 1000);
    EXPECT_EQ(m.nowMs(), 1000);
    // No time passes between the two readings, so the whole difference is the step of 90 seconds.
    EXPECT_EQ(m.nowUs() - before, 90'000'000);
    EXPECT_EQ(a.wallMs, m.nowUs() / 1000);
}

TEST_F(ClockTest, ActiveDeadlineSkipsPausedTimeAndRearmsForAtLeastASecond) {
    MonoClock& m = clock();
    int firedAt = -1;
    // Due at 5000 ms of active time. Active time stands at 4000 from the pause until the resume at
    // 7000, so the timer finds 1000 ms missing and is armed again. At 8000 the active time reaches
    // 5000 and the callback runs.
    ActiveDeadline d(m, m.activeMs() + 5000, [&] { firedAt = static_cast<int>(m.nowMs()); });
    s.advance(4000);
    m.pauseActive(m.nowMs());
    s.advance(3000);
    m.resumeActive(m.nowMs());
    s.advance(900);
    EXPECT_EQ(firedAt, -1);  // re-armed while paused: 1 s of active time was still missing
    s.advance(100);
    EXPECT_EQ(firedAt, 8000);
    int second = -1;
    // This target has already passed, yet the callback waits for the scheduler and does not run
    // inside the constructor.
    ActiveDeadline late(m, 0, [&] { second = 1; });
    EXPECT_EQ(second, -1);
    s.runPending();
    EXPECT_EQ(second, 1);
}

TEST_F(ClockTest, ActiveDeadlineRearmIsNeverShorterThanOneSecond) {
    MonoClock& m = clock();
    int firedAt = -1;
    ActiveDeadline d(m, 5000, [&] { firedAt = static_cast<int>(m.nowMs()); });
    s.advance(4900);
    m.pauseActive(m.nowMs());
    s.advance(50);
    m.resumeActive(m.nowMs());
    s.advance(60);  // fires at 5000 with 50 ms left: re-armed for 1000
    EXPECT_EQ(firedAt, -1);
    s.advance(1000);
    // The clock now stands at 6010, but the callback saw 6000: the second wait counts from the
    // firing at 5000.
    EXPECT_EQ(firedAt, 6000);
    ActiveDeadline cancelled(m, m.activeMs() + 10, [&] { firedAt = -2; });
    cancelled.cancel();
    s.advance(100);
    EXPECT_EQ(firedAt, 6000);
}

TEST_F(ClockTest, ResumeWithoutPauseChangesNothing) {
    MonoClock& m = clock();
    s.advance(100);
    m.resumeActive(50);
    EXPECT_EQ(m.activeMs(), 100);
}

TEST_F(ClockTest, WakeTimerSameTargetKeepsFirstCallbackNewTargetReplaces) {
    WakeTimer w(s);
    std::vector<int> seen;
    w.arm(100, 0, [&] { seen.push_back(1); });
    // Same target as before, so the call changes nothing: one timer stays pending and the first
    // callback is the one that runs.
    w.arm(100, 50, [&] { seen.push_back(2); });
    EXPECT_EQ(s.pendingCount(), 1u);
    s.advance(100);
    EXPECT_EQ(seen, std::vector<int>{1});
    // Firing clears the target.
    EXPECT_FALSE(w.target());
    w.arm(300, 100, [&] { seen.push_back(3); });
    w.arm(250, 100, [&] { seen.push_back(4); });
    s.advance(500);
    EXPECT_EQ(seen, (std::vector<int>{1, 4}));
    w.arm(1000, 600, [&] { seen.push_back(5); });
    w.cancel();
    s.advance(1000);
    EXPECT_EQ(seen, (std::vector<int>{1, 4}));
}

TEST_F(ClockTest, SyncAndSkewEvents) {
    QTemporaryDir dir;
    AppLog& log = appLog(c);
    QCoro::waitFor(log.init("c", LogLevel::debug, {}, dir.path()));
    std::vector<LogRecord> seen;
    log.subscribe([&](const LogRecord& r) { seen.push_back(r); });
    MonoClock& m = clock();
    syncMonoClock(m, log, "boot");
    s.advance(1300);
    // The request started at 1000 and ends at 1300, so its midpoint lies 150 ms back. A server
    // time equal to that midpoint gives a skew of 0.
    const std::int64_t server = m.nowWallMs() - 150;
    logServerSkew(m, log, 1000, server);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].message.startsWith("Clock-Synced reason=boot wall_ms="));
    EXPECT_TRUE(seen[0].message.endsWith(" mono_ms=0 step_ms=0"));
    EXPECT_EQ(seen[0].loggerName, "evt.clock");
    EXPECT_EQ(seen[1].message, "Clock-Measured skew_ms=0 rtt_ms=300 server_ms=" + QString::number(server));
}
