/*
 * Checks timers, deadlines and spawned coroutines against a virtual clock, with no real waiting. A
 * test schedules or spawns first, then moves the clock with advance, which runs what falls due on
 * the way, and compares what the callbacks recorded in its locals.
 */
#include "platform/toolkit/async.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using lintra::sleepFor;
using lintra::TimeoutError;
using lintra::Timer;
using lintra::withTimeout;
using lintra::test::FakeScheduler;

TEST(FakeScheduler, FiresTimersInDueOrderThenCreationOrder) {
    FakeScheduler s;
    std::vector<std::string> seen;
    // A callback sees its own due time, not the end of the advance: a and b record 10 although the
    // clock stops at 25.
    s.schedule(30, [&] { seen.push_back("c@" + std::to_string(s.elapsedMs())); });
    s.schedule(10, [&] { seen.push_back("a@" + std::to_string(s.elapsedMs())); });
    s.schedule(10, [&] { seen.push_back("b@" + std::to_string(s.elapsedMs())); });
    const auto cancelled = s.schedule(20, [&] { seen.push_back("never"); });
    EXPECT_TRUE(s.cancel(cancelled));
    EXPECT_FALSE(s.cancel(cancelled));
    s.advance(25);
    EXPECT_EQ(seen, (std::vector<std::string>{"a@10", "b@10"}));
    EXPECT_EQ(s.elapsedMs(), 25);
    s.advance(5);
    EXPECT_EQ(seen.back(), "c@30");
}

TEST(FakeScheduler, TimerScheduledFromTimerRunsWithinSameAdvance) {
    FakeScheduler s;
    int fired = 0;
    // The inner delay counts from the outer callback's time, 10 + 10 = 20, so one advance must
    // also pick up timers added while it runs.
    s.schedule(10, [&] { s.schedule(10, [&] { fired = static_cast<int>(s.elapsedMs()); }); });
    s.advance(20);
    EXPECT_EQ(fired, 20);
}

TEST(Timer, RestartReplacesAndDestructionCancels) {
    FakeScheduler s;
    // Each callback adds a different power of ten, so the sum tells which of them ran.
    int runs = 0;
    {
        Timer t(s);
        t.start(100, [&] { runs += 1; });
        s.advance(50);
        t.start(100, [&] { runs += 10; });
        // The clock is now at 110, past the first due time of 100; the restart at 50 moved it to
        // 150, which the next 40 reach.
        s.advance(60);
        EXPECT_EQ(runs, 0);
        s.advance(40);
        EXPECT_EQ(runs, 10);
        EXPECT_FALSE(t.isActive());
        t.start(10, [&] { runs += 100; });
    }
    s.advance(100);
    EXPECT_EQ(runs, 10);
    EXPECT_EQ(s.pendingCount(), 0u);
}

namespace {
QCoro::Task<int> slowValue(FakeScheduler& s, std::int64_t ms, int v) {
    co_await sleepFor(s, ms);
    co_return v;
}
QCoro::Task<> raceInto(FakeScheduler& s, std::int64_t work, std::int64_t limit, std::string& out) {
    try {
        const int v = co_await withTimeout(s, slowValue(s, work, 7), limit);
        out = "value " + std::to_string(v) + " at " + std::to_string(s.elapsedMs());
    } catch (const TimeoutError& e) {
        out = "timeout at " + std::to_string(s.elapsedMs());
    }
}
}  // namespace

TEST(Deadline, CoroutineSleepsAndDeadlinesRunInVirtualTime) {
    struct Case { std::int64_t work, limit; const char* expected; };
    for (const Case c : {Case{100, 2000, "value 7 at 100"}, Case{3000, 2000, "timeout at 2000"}}) {
        FakeScheduler s;
        std::string out;
        // The returned task is dropped: the coroutine has already run to its first wait and goes
        // on from the scheduler's timers, so s and out must outlive it.
        raceInto(s, c.work, c.limit, out);
        EXPECT_EQ(out, "");
        s.advance(5000);
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(s.pendingCount(), 0u);
    }
}

TEST(Spawn, FailureOfUnawaitedTaskReachesHandler) {
    FakeScheduler s;
    std::string error;
    // The scheduler is a parameter, not a capture: captures live in the lambda object, a temporary
    // gone before the coroutine resumes.
    lintra::spawn([](FakeScheduler& s) -> QCoro::Task<> {
        co_await sleepFor(s, 10);
        throw std::runtime_error("late failure");
    }(s), [&](std::exception_ptr e) {
        try { std::rethrow_exception(e); } catch (const std::exception& x) { error = x.what(); }
    });
    EXPECT_EQ(error, "");
    s.advance(10);
    EXPECT_EQ(error, "late failure");
}

TEST(Scheduler, FailingCallbackGoesToUncaughtHandlerAndLaterTimersStillRun) {
    FakeScheduler s;
    std::vector<std::string> seen;
    s.setUncaughtHandler([&](std::exception_ptr e) {
        try { std::rethrow_exception(e); } catch (const std::exception& x) { seen.push_back(x.what()); }
    });
    s.schedule(1, [] { throw std::runtime_error("tick failed"); });
    s.schedule(2, [&] { seen.push_back("next"); });
    // Given the scheduler instead of a handler, spawn sends the task's failure to the scheduler's
    // uncaught handler, as for a throwing timer.
    lintra::spawn(s, [](FakeScheduler& s) -> QCoro::Task<> {
        co_await sleepFor(s, 3);
        throw std::runtime_error("task failed");
    }(s));
    s.advance(5);
    EXPECT_EQ(seen, (std::vector<std::string>{"tick failed", "next", "task failed"}));
}
