/*
 * Exercises two guards in front of the gateway, both in virtual time. The first hands out a ticket
 * per call and learns from how the ticket is settled: a long allowance refusal closes a meter, and
 * later calls are refused locally until a window ends or a probe succeeds. The second parks
 * retries while the link is down and releases them on link events, deadlines, cancellation or
 * disposal. Time moves only when a test advances the fake scheduler, so limits are checked to the
 * millisecond.
 */
#include "app/infrastructure/gateway/allowance/pass_allowance.h"
#include "app/infrastructure/gateway/allowance/retry_link_gate.h"
#include "app/infrastructure/resiliency/failure_policy.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "platform/toolkit/async.h"
#include "tests/app/infrastructure/resiliency/fake_failures.h"
#include "tests/support/fake_gateway/event_pump.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lintra;
using namespace lintra::test;

namespace {

// Builds the gateway's refusal as a settled call would carry it. Without a window the
// "retry_after_ms" key is left out altogether, which is what makes a refusal windowless; "limit"
// is there so that a test can see the gateway's details survive into the local refusal.
std::exception_ptr refusal(const char* code, std::optional<std::int64_t> windowMs, int status = 429) {
    GatewayMeta meta = {{"limit", 100}};
    if (windowMs) meta["retry_after_ms"] = *windowMs;
    return std::make_exception_ptr(
        FakeBackendFailure(status, QString::fromLatin1(code), GatewayErrorCategory::resourceExhausted, meta));
}

// Gives each test a fresh breaker with its log events collected in order. The scheduler is
// declared before the container, and the container before the breaker, because each is built on
// the one before and must outlive it.
class AllowanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        runTask(appLog(c).init("allowance", LogLevel::trace, {}, dir.path()), &sched);
        // Plain log lines are left out, so a test can compare the whole list of events.
        appLog(c).subscribe([this](const LogRecord& r) {
            if (r.event) events.push_back(r.message);
        });
    }
    // The AllowanceSpent of a refused admission, or none when it was admitted.
    std::optional<AllowanceSpent> refusedAt(const QString& key) {
        // An admitted call is settled as a success at once. That has an effect: if the call was a
        // probe, asking through this helper reopens the meter.
        try {
            breaker.admit(key).settle();
            return std::nullopt;
        } catch (const AllowanceSpent& e) {
            return e;
        }
    }

    FakeScheduler sched;
    Container c{sched};
    QTemporaryDir dir;
    PassAllowance breaker{c};
    std::vector<QString> events;
};

// The version after "@" does not matter, but the name must match in full: "translateInterimX"
// counts as an ordinary call.
TEST(AllowanceMeterTest, InterimWorkIsCountedApart) {
    EXPECT_EQ(allowanceMeterOf("passthrough.interim"), AllowanceMeter::interim);
    EXPECT_EQ(allowanceMeterOf("translateInterim@v1"), AllowanceMeter::interim);
    EXPECT_EQ(allowanceMeterOf("passthrough"), AllowanceMeter::call);
    EXPECT_EQ(allowanceMeterOf("speak"), AllowanceMeter::call);
    EXPECT_EQ(allowanceMeterOf("translate@v1"), AllowanceMeter::call);
    EXPECT_EQ(allowanceMeterOf("translateInterimX"), AllowanceMeter::call);
}

// The breaker's life in virtual time: each step happens at its time after the start.
TEST_F(AllowanceTest, TransitionsInVirtualTime) {
    enum class Do { admitOk, admitFail, refuse };
    // One row of the table. Fields left out mean an admission that is expected to pass.
    struct Step {
        std::int64_t atMs;
        Do what;
        const char* key;
        const char* code = nullptr;                 // refuse: the gateway's code
        std::optional<std::int64_t> window;         // refuse: its window
        bool admitted = true;                       // admit: whether it passes
        std::optional<std::int64_t> retryAfterMs;   // refused locally: the remaining window
    };
    // The refusal at 1'000 with a 120'000 window ends at 121'000, so a call at 11'000 is told
    // 110'000 and one at 30'000 is told 91'000. Probes are allowed 60'000 after the closing:
    // 60'999 is too early, 61'000 passes. The windowless refusal at 130'000 gives probes at
    // 190'000 and, as that one fails, at 250'000, with no remaining time to report.
    const std::vector<Step> steps = {
        {0, Do::admitOk, "translate@v1"},
        {1'000, Do::refuse, "passthrough", "token_budget", 120'000},
        {11'000, Do::admitOk, "passthrough.interim", nullptr, {}, false, 110'000},
        {30'000, Do::admitOk, "translate@v1", nullptr, {}, false, 91'000},
        {60'999, Do::admitOk, "speak", nullptr, {}, false, 60'001},
        {61'000, Do::admitOk, "speak"},  // the minute's probe passes, and succeeds
        {61'500, Do::admitOk, "translate@v1"},
        {62'000, Do::admitFail, "translateInterim@v1"},  // each meter has its own probe; this one fails
        {63'000, Do::admitOk, "translateInterim@v1", nullptr, {}, false, 58'000},
        {121'000, Do::admitOk, "translateInterim@v1"},  // the window is over
        {130'000, Do::refuse, "translate@v1", "msg_daily", std::nullopt},
        {140'000, Do::admitOk, "summary@v1", nullptr, {}, false, std::nullopt},
        {140'000, Do::admitOk, "passthrough.interim"},  // a daily cap closes calls only
        {190'000, Do::admitFail, "summary@v1"},  // a probe that fails otherwise reopens nothing
        {191'000, Do::admitOk, "summary@v1", nullptr, {}, false, std::nullopt},
        {250'000, Do::admitOk, "summary@v1"},  // the next minute's probe succeeds
        {250'001, Do::admitOk, "translate@v1"},
    };
    std::int64_t now = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(::testing::Message() << "step " << i << " at " << step.atMs << " ms: " << step.key);
        // Steps carry absolute times, so the clock moves by the difference; two steps at 140'000
        // share one moment.
        sched.advance(step.atMs - now);
        now = step.atMs;
        if (step.what == Do::refuse) {
            // This admission stands outside the try block, so a refuse step must come when its
            // meter lets calls through.
            breaker.admit(step.key).settle(refusal(step.code, step.window));
            continue;
        }
        try {
            AllowanceTicket t = breaker.admit(step.key);
            EXPECT_TRUE(step.admitted);
            // A timeout stands for a failure that says nothing about the allowance.
            t.settle(step.what == Do::admitFail ? std::make_exception_ptr(TimeoutError(1)) : nullptr);
        } catch (const AllowanceSpent& e) {
            EXPECT_FALSE(step.admitted) << e.what();
            // For a closing without a window both sides are nullopt, so the check also proves that
            // no time is made up.
            EXPECT_EQ(gatewayMetaInt(e, "retry_after_ms"), step.retryAfterMs);
        }
    }
}

TEST_F(AllowanceTest, ATokenBudgetWithALongWindowClosesBothMetersUntilAProbeSucceeds) {
    breaker.admit("passthrough").settle(refusal("token_budget", 120'000));
    EXPECT_TRUE(breaker.isClosed(AllowanceMeter::call));
    EXPECT_TRUE(breaker.isClosed(AllowanceMeter::interim));

    sched.advance(10'000);
    const auto local = refusedAt("passthrough.interim");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->code(), "token_budget");
    // The gateway's own details are kept, and only the window is brought up to date: 120'000 less
    // the 10'000 that have passed.
    EXPECT_EQ(local->meta(), (GatewayMeta{{"limit", 100}, {"retry_after_ms", 110'000}}));
    EXPECT_STREQ(local->what(), "AllowanceSpent: token_budget (not sent)");
    EXPECT_TRUE(local->retriable());
    EXPECT_TRUE(isAllowanceRefusal(*local));
    EXPECT_EQ(classifyError(*local), RetryDecision::fatal);  // the window outlasts the retry hold
    EXPECT_FALSE(failureIsLoud(*local, true));

    sched.advance(51'000);  // 61 s after the refusal: one probe passes
    AllowanceTicket probe = breaker.admit("translate@v1");
    // "speak" shares the call meter with the outstanding probe, so it is refused although the
    // minute is over.
    EXPECT_TRUE(refusedAt("speak"));  // only one per minute
    probe.settle();
    EXPECT_FALSE(breaker.isClosed(AllowanceMeter::call));
    EXPECT_TRUE(breaker.isClosed(AllowanceMeter::interim));
    // Three events in all: the two calls refused locally in between left none.
    EXPECT_EQ(events, (std::vector<QString>{
                          "PassAllowance-Spent code=token_budget meters=call,interim window_ms=120000",
                          "PassAllowance-Probe meter=call code=token_budget",
                          "PassAllowance-Allowed meter=call reason=admitted",
                      }));

    // The window's end reopens the other meter at the next admission.
    sched.advance(59'000);
    // 10 + 51 + 59 s make the full 120 s. No probe event comes first, because the window itself
    // has ended.
    EXPECT_FALSE(refusedAt("passthrough.interim"));
    EXPECT_EQ(events.back(), "PassAllowance-Allowed meter=interim reason=window");
}

TEST_F(AllowanceTest, AWindowlessRefusalClosesCallsForGoodButForOneProbeAMinute) {
    breaker.admit("translate@v1").settle(refusal("msg_hourly", std::nullopt));
    EXPECT_FALSE(breaker.isClosed(AllowanceMeter::interim));
    const auto local = refusedAt("summary@v1");
    ASSERT_TRUE(local);
    // With no window there is no time at which a retry could be worthwhile, unlike the token
    // budget above, which stays retriable.
    EXPECT_FALSE(local->retriable());
    EXPECT_FALSE(local->meta().contains("retry_after_ms"));
    // Each round checks both sides of the limit: 59'999 ms after the closing is refused, one more
    // millisecond lets a probe through. The refused probe starts the next minute, which is why
    // every round can use the same steps.
    for (int minute = 1; minute <= 3; ++minute) {
        sched.advance(59'999);
        EXPECT_TRUE(refusedAt("summary@v1")) << minute;
        sched.advance(1);
        AllowanceTicket probe = breaker.admit("summary@v1");
        EXPECT_TRUE(refusedAt("summary@v1"));
        // The probe is refused again: a new closing, the next probe a minute on.
        const std::int64_t before = breaker.generation();
        probe.settle(refusal("msg_hourly", std::nullopt));
        EXPECT_EQ(breaker.generation(), before + 1);
    }
    EXPECT_TRUE(breaker.isClosed(AllowanceMeter::call));
}

TEST_F(AllowanceTest, ShortWindowsAndOtherFailuresCloseNothing) {
    // A 30 s window is too short to close the meter; the call's own retry can wait it out.
    breaker.admit("passthrough").settle(refusal("msg_daily", 30'000));
    EXPECT_FALSE(breaker.isClosed(AllowanceMeter::call));

    breaker.admit("passthrough").settle(refusal("msg_total", 100'000));
    // The 100 s window still has 40 s to run, so what reopens the meter below is the probe's
    // answer and not the window's end.
    sched.advance(60'000);
    AllowanceTicket probe = breaker.admit("passthrough");
    probe.settle(refusal("msg_total", 45'000));  // a short window reopens a current ticket's meter
    EXPECT_FALSE(breaker.isClosed(AllowanceMeter::call));

    // Neither a server error nor a refusal made locally closes a meter. If the local one did, the
    // breaker would feed on its own refusals.
    breaker.admit("passthrough").settle(std::make_exception_ptr(FakeBackendFailure(503)));
    breaker.admit("passthrough").settle(std::make_exception_ptr(
        AllowanceSpent("token_budget", std::nullopt, GatewayMeta::object(), false)));
    EXPECT_FALSE(breaker.isClosed(AllowanceMeter::call));
    EXPECT_FALSE(breaker.isClosed(AllowanceMeter::interim));
}

// The early ticket was given out before the closing, so its success says nothing about the
// allowance afterwards and must not undo the refusal.
TEST_F(AllowanceTest, ASuccessAdmittedBeforeTheClosingLeavesItClosed) {
    AllowanceTicket early = breaker.admit("translate@v1");
    breaker.admit("translate@v1").settle(refusal("msg_hourly", std::nullopt));
    early.settle();
    EXPECT_TRUE(breaker.isClosed(AllowanceMeter::call));
    early.settle();  // settled once only
    EXPECT_TRUE(breaker.isClosed(AllowanceMeter::call));
}

TEST_F(AllowanceTest, ANewConfigurationStartsWithEveryMeterOpen) {
    auto& holder = c.read(passAllowanceProvider);
    auto first = holder.allowance();
    // Closed without a window, so the open meter below can only come from the new configuration's
    // own breaker.
    first->admit("passthrough").settle(refusal("token_budget", std::nullopt));
    c.read(gatewayEnvironmentProvider).select({"other", "https://other.example.com"});
    EXPECT_NE(holder.allowance(), first);
    EXPECT_FALSE(holder.allowance()->isClosed(AllowanceMeter::call));
}

// Supplies the gate's clock and two ready-made errors. The errors are shared because
// std::exception_ptr compares by identity: an expected result must hold the very pointer that was
// passed in, not another error with the same text.
class GateTest : public ::testing::Test {
protected:
    void SetUp() override { ensureQtApp(); }
    FakeScheduler sched;
    Container c{sched};
    MonoClock& clock = monoClock(c);
    const std::exception_ptr dialFailed = std::make_exception_ptr(std::runtime_error("dial failed"));
    const std::exception_ptr refused = std::make_exception_ptr(std::runtime_error("refused"));
};

TEST_F(GateTest, WaitersParkUntilTheLinkComesBackIsRefusedOrTheyGiveUp) {
    int parks = 0;
    // The link starts down, so waits park. The callback runs once for each waiter that parks.
    RetryLinkGate gate(clock, false, false, [&] { ++parks; });
    auto plain = startTask(gate.wait());
    auto untilFailure = startTask(gate.wait(true));
    auto deadline = startTask(gate.wait(false, clock.activeMs() + 5000));
    auto cancel = std::make_shared<CancelSignal>();
    auto cancelled = startTask(gate.wait(false, std::nullopt, cancel));
    EXPECT_EQ(parks, 4);
    EXPECT_TRUE(gate.parked());

    // A failed dial ends only the wait that asked for it with true; the others go on hoping for
    // the link.
    gate.onLink(false, dialFailed);
    ASSERT_TRUE(untilFailure.finished());
    EXPECT_EQ(untilFailure.get(), LinkWait(LinkRefused{dialFailed}));
    EXPECT_FALSE(plain.finished());

    cancel->cancel();
    EXPECT_EQ(cancelled.get(), LinkWait(WaitCancelled{}));
    // The deadline is exact: one millisecond short of 5000 the wait is still parked.
    sched.advance(4999);
    EXPECT_FALSE(deadline.finished());
    sched.advance(1);
    EXPECT_EQ(deadline.get(), LinkWait(WaitExpired{}));
    EXPECT_FALSE(plain.finished());

    gate.onLink(true);
    EXPECT_EQ(plain.get(), LinkWait(LinkUp{}));
    EXPECT_FALSE(gate.parked());
    // With the link up, a wait returns at once without parking.
    EXPECT_EQ(runTask(gate.wait()), LinkWait(LinkUp{}));
}

TEST_F(GateTest, ARefusalIsRememberedUntilTheNextLinkEvent) {
    RetryLinkGate gate(clock, false);
    auto parked = startTask(gate.wait());
    // A refusal, the third argument, ends even a plain wait, which a failed dial does not.
    gate.onLink(false, nullptr, refused);
    EXPECT_EQ(parked.get(), LinkWait(LinkRefused{refused}));
    EXPECT_EQ(runTask(gate.wait()), LinkWait(LinkRefused{refused}));
    // A further link event without a refusal clears the remembered one, so the next wait parks
    // again.
    gate.onLink(false);
    auto again = startTask(gate.wait());
    EXPECT_FALSE(again.finished());
    // Disposal cancels the parked wait and every wait asked for afterwards, so no retry is left
    // hanging.
    gate.dispose();
    EXPECT_EQ(again.get(), LinkWait(WaitCancelled{}));
    EXPECT_EQ(runTask(gate.wait()), LinkWait(WaitCancelled{}));
}

TEST_F(GateTest, TheDeadlineCountsOnlyActiveTime) {
    RetryLinkGate gate(clock, false);
    auto t = startTask(gate.wait(false, clock.activeMs() + 3000));
    sched.advance(1000);
    // One active second has passed. The ten paused seconds do not count, and two more active ones
    // complete the 3000 ms.
    clock.pauseActive(clock.nowMs());
    sched.advance(10'000);
    EXPECT_FALSE(t.finished());
    clock.resumeActive(clock.nowMs());
    sched.advance(2000);
    EXPECT_TRUE(t.finished());
}

TEST_F(GateTest, WhatTheGateHoldsBack) {
    // With the third argument true the gate holds back passing failures such as a timeout or a
    // 503, but not a 400 and not a spent allowance, which the link's return would not cure.
    RetryLinkGate any(clock, false, true);
    EXPECT_TRUE(any.holds(TimeoutError(100)));
    EXPECT_TRUE(any.holds(FakeBackendFailure(503)));
    EXPECT_FALSE(any.holds(FakeBackendFailure(400)));
    // The lambda turns the exception pointer into an object to pass by reference. It copies the
    // caught error, and the temporary unique_ptr keeps the copy alive until the whole check is
    // done.
    EXPECT_FALSE(any.holds(*[] {
        try {
            std::rethrow_exception(refusal("msg_hourly", 120'000));
        } catch (const FakeBackendFailure& e) {
            return std::make_unique<FakeBackendFailure>(e);
        }
    }()));
    // The marker base alone makes a failure held, even by a gate that lets timeouts pass.
    struct LinkDown : std::runtime_error, GateHeldFailure {
        LinkDown() : std::runtime_error("link down") {}
    };
    RetryLinkGate socketGate(clock, false);
    EXPECT_TRUE(socketGate.holds(LinkDown()));
    EXPECT_FALSE(socketGate.holds(TimeoutError(100)));
    // While the link is up nothing is held, marked or not.
    RetryLinkGate up(clock, true, true);
    EXPECT_FALSE(up.holds(TimeoutError(100)));
    EXPECT_FALSE(up.holds(LinkDown()));
}

TEST_F(GateTest, OneVerdictReleasesEveryoneWaitingForIt) {
    RetryLinkGate gate(clock, false);
    auto a = startTask(gate.nextVerdict());
    auto b = startTask(gate.nextVerdict());
    EXPECT_FALSE(a.finished());
    gate.onVerdict();
    EXPECT_TRUE(a.finished());
    EXPECT_TRUE(b.finished());
    // A verdict is not remembered: a wait that starts after it needs the next one.
    auto later = startTask(gate.nextVerdict());
    EXPECT_FALSE(later.finished());
    gate.onVerdict();
    EXPECT_TRUE(later.finished());
}

// Turns a wait's outcome into the caller's next step: go on, give up quietly, or throw.
// Cancellation throws the error the caller supplied, while a refusal throws its own, which the
// text "refused" tells apart from "call off".
TEST_F(GateTest, ResumingAfterAWait) {
    const auto cancelError = std::make_exception_ptr(std::runtime_error("call off"));
    EXPECT_TRUE(resumes(LinkUp{}, cancelError));
    EXPECT_FALSE(resumes(WaitExpired{}, cancelError));
    EXPECT_THROW(resumes(WaitCancelled{}, cancelError), std::runtime_error);
    try {
        resumes(LinkRefused{refused}, cancelError);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "refused");
    }
}

}  // namespace
