/*
 * Checks the link state machine by feeding it events one at a time and comparing the resulting
 * state, timer and list of effects. No socket or real clock takes part. Driver holds the link,
 * passes it through stepLink and keeps the state and effects that come back, so a test reads as a
 * script of demands, token results, dial results and closes. Time moves when a test sets it or
 * fires a wake. Answers carry an attempt number, which scripts usually read back from the link
 * after the step that started that attempt.
 */
#include "app/infrastructure/gateway/link/link_machine.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace lintra;

namespace {

// Token times are on the wall clock while the machine's holds are on a clock starting at 0. The
// large offset makes a mix-up of the two show as a wildly wrong timer.
constexpr std::int64_t kWallBase = 1'700'000'000'000;

// The refresh time is an hour away and the last time a minute after it, beyond what these scripts
// reach, so no refresh timer disturbs tests that are about something else.
Tok longTok(const QString& jwt) { return Tok{jwt, kWallBase + 3'600'000, kWallBase + 3'660'000}; }

// Drives the machine in virtual time: every step happens at the time last set with at().
struct Driver {
    Link link;
    std::int64_t now = 0;
    double rand = 0.5;
    std::vector<LinkEffect> effects;

    // Both clocks advance together: at now = 1000 the pair is 1000 and kWallBase + 1000.
    ClockPair clock() const { return {now, kWallBase + now}; }
    Driver& at(std::int64_t t) {
        now = t;
        return *this;
    }
    Driver& step(const LinkEvent& e) {
        auto s = stepLink(link, e, clock(), rand);
        link = s.link;
        // Effects are replaced, not appended, so an expectation sees just those of the latest
        // step.
        effects = s.effects;
        return *this;
    }
    // Fires the wake timer when it is due by `t`.
    Driver& wakeBy(std::int64_t t, bool wanted = false) {
        auto when = timerOf(link, clock());
        EXPECT_TRUE(when.has_value());
        EXPECT_LE(*when, t);
        // Time lands on the due moment, not on `t`, which is an upper bound. A wait ending at
        // 1,000 leaves now at 1,000 even after wakeBy(2'000), so later times are best written
        // relative to d.now.
        at(*when);
        return step(wanted ? LinkCtl::wakeWanted : LinkCtl::wake);
    }
    std::int64_t attempt() const { return link.attempt; }
    QString name() const { return linkStateName(link.state); }
    // Demand, token, dial: up at `t` on `tok`.
    Driver& upAt(std::int64_t t, Tok tok = longTok("t1")) {
        at(t).step(LinkSignal::demand);
        // Read after the demand, because the demand starts the attempt that the token and dial
        // answers must name.
        const auto n = attempt();
        step(TokenOk{n, tok}).step(DialOk{n});
        EXPECT_EQ(name(), "Up");
        return *this;
    }
    // Throws std::bad_variant_access when the link is in another state. The reference points into
    // the link, so use it before the next step replaces the state.
    const Waiting& waiting() const { return std::get<Waiting>(link.state); }
};

std::exception_ptr err() { return std::make_exception_ptr(std::runtime_error("x")); }

// Socket closes: code, age of the socket, whether it had answered.
struct CloseCase {
    const char* what;
    std::optional<int> code;
    std::int64_t ageMs;
    bool answered;
    QString state;
    std::vector<LinkEffect> effectsHead;  // the drop (and a reject) before anything else
    // Compared only when the link ends up Waiting; in the LinkIdle row it has no effect.
    std::int64_t minHold;
    bool rejectsToken;
};

class LinkCloseTest : public ::testing::TestWithParam<CloseCase> {};

TEST_P(LinkCloseTest, CloseCodeSteersTheLink) {
    const auto& c = GetParam();
    Driver d;
    d.upAt(1000);
    const auto n = d.attempt();
    if (c.answered) d.step(Answered{n});
    // The socket opened at 1000, so adding that to ageMs makes the row's value the true age.
    d.at(1000 + c.ageMs).step(SocketLost{n, c.code, err()});
    EXPECT_EQ(d.name(), c.state) << c.what;
    // Stops the test here if effects are missing, since the loop below would otherwise index past
    // the end.
    ASSERT_GE(d.effects.size(), c.effectsHead.size()) << c.what;
    for (std::size_t i = 0; i < c.effectsHead.size(); ++i) EXPECT_EQ(d.effects[i], c.effectsHead[i]) << c.what;
    // Together with the loop this demands an exact match: an extra effect after the listed ones
    // fails too.
    EXPECT_EQ(d.effects.size(), c.effectsHead.size()) << c.what;
    if (auto* w = std::get_if<Waiting>(&d.link.state)) { EXPECT_EQ(w->hold.minMs, c.minHold) << c.what; }
}

// Must name the same token as the default of upAt, or the 4401 row cannot match.
const Reject kRejectT1{"t1"};

// Several rows differ in one input to pin what decides the outcome. For 4401 it is whether the
// socket had answered; for 4409 and a missing code it is age, with 9,999 ms still young and 12,000
// ms mature. In the rows that wait, refused and status hold for at least 5000 ms, while lost has
// no minimum.
INSTANTIATE_TEST_SUITE_P(
    Table, LinkCloseTest,
    ::testing::Values(
        CloseCase{"4401 before any answer rejects the token", 4401, 20'000, false, "Waiting refused",
                  {DropSocket::lost, kRejectT1}, 5000, true},
        CloseCase{"4401 after answers is a plain loss", 4401, 20'000, true, "Waiting lost", {DropSocket::lost}, 0, false},
        CloseCase{"4403 refuses", 4403, 20'000, true, "Waiting refused", {DropSocket::lost}, 5000, false},
        CloseCase{"4409 on a mature socket goes idle", 4409, 12'000, true, "LinkIdle", {DropSocket::lost}, 0, false},
        CloseCase{"4409 on a young socket refuses", 4409, 3'000, true, "Waiting refused", {DropSocket::lost}, 5000, false},
        CloseCase{"4413 drops as too big", 4413, 20'000, true, "Waiting lost", {DropSocket::tooBig}, 0, false},
        CloseCase{"no code on a mature socket", std::nullopt, 20'000, true, "Waiting lost", {DropSocket::lost}, 0, false},
        CloseCase{"no code on a young socket", std::nullopt, 9'999, true, "Waiting status", {DropSocket::lost}, 5000, false},
        CloseCase{"1006 on a young socket", 1006, 100, false, "Waiting status", {DropSocket::lost}, 5000, false}));

TEST(LinkMachineTest, MatureLossRedialsAfterASpreadEvenUnasked) {
    Driver d;
    d.upAt(0);
    d.rand = 0.25;
    d.at(20'000).step(SocketLost{d.attempt(), std::nullopt, nullptr});
    const auto& w = d.waiting();
    // Lost at 20,000 with rand at 0.25, the hold ends 250 ms later.
    EXPECT_EQ(w.hold.untilMs, 20'250);
    // Already wanted without a demand, which is why the plain wake below is enough to dial.
    EXPECT_TRUE(w.hold.wanted);
    EXPECT_EQ(d.link.ep, Episode{});
    d.wakeBy(20'250);
    EXPECT_EQ(d.name(), "Dialling");
    EXPECT_EQ(d.effects, std::vector<LinkEffect>{AskToken{d.attempt()}});
}

TEST(LinkMachineTest, IdleCloseThenQuietDemandStartsAFreshEpisode) {
    Driver d;
    // One failure first so the episode is not empty.
    d.at(0).step(LinkSignal::demand);
    d.step(TokenOk{1, longTok("t1")}).step(DialFailed{1, std::nullopt, err()});
    EXPECT_EQ(d.link.ep.failures, 1);
    d.wakeBy(2'000, true);
    const auto n = d.attempt();
    d.step(TokenOk{n, longTok("t1")}).step(DialOk{n});
    // The socket is 12,000 ms old, enough for 4409 to go idle, but it never answered, so the
    // earlier failure stays counted.
    d.at(d.now + 12'000).step(SocketLost{n, 4409, err()});
    EXPECT_EQ(d.name(), "LinkIdle");
    EXPECT_FALSE(timerOf(d.link, d.clock()).has_value());
    EXPECT_EQ(d.link.ep.failures, 1);
    // The episode is dropped by the demand after 31 s of quiet, not by the close itself, which
    // left failures at 1.
    d.at(d.now + 31'000).step(LinkSignal::demand);
    EXPECT_EQ(d.name(), "Dialling");
    EXPECT_EQ(d.link.ep, Episode{});
}

TEST(LinkMachineTest, Second401CountsAsARefusalAndSurvivesTheWait) {
    Driver d;
    d.at(0).step(LinkSignal::demand);
    d.step(TokenOk{1, longTok("a")}).step(DialFailed{1, 401, err()});
    // The first 401 rejects the token and asks for another within the same step, moving on to
    // attempt 2 with no wait. The after401 flag is what makes the next 401 a refusal.
    EXPECT_EQ(d.effects, (std::vector<LinkEffect>{Reject{"a"}, AskToken{2}}));
    EXPECT_TRUE(std::get<Dialling>(d.link.state).after401);

    d.step(TokenOk{2, longTok("b")}).step(DialFailed{2, 401, err()});
    EXPECT_EQ(d.effects, std::vector<LinkEffect>{Reject{"b"}});
    EXPECT_EQ(d.name(), "Waiting refused");
    EXPECT_EQ(d.waiting().hold.minMs, 5000);
    EXPECT_TRUE(d.waiting().after401);

    // A demand only marks the refusal wanted; at its end the dial keeps the flag.
    d.at(100).step(LinkSignal::demand);
    EXPECT_EQ(d.name(), "Waiting refused");
    EXPECT_TRUE(d.waiting().hold.wanted);
    d.wakeBy(10'000);
    EXPECT_TRUE(std::get<Dialling>(d.link.state).after401);
}

TEST(LinkMachineTest, UpgradeAnswersAreClassified) {
    struct Row {
        std::optional<int> status;
        QString state;
    } rows[] = {{std::nullopt, "Waiting noReply"}, {302, "Waiting status"}, {503, "Waiting status"},
                {403, "Waiting refused"}, {426, "Waiting refused"}};
    for (const auto& r : rows) {
        Driver d;
        d.at(0).step(LinkSignal::demand).step(TokenOk{1, longTok("a")}).step(DialFailed{1, r.status, err()});
        EXPECT_EQ(d.name(), r.state) << (r.status ? *r.status : -1);
        // Unlike a 401, none of these answers rejects the token.
        EXPECT_TRUE(d.effects.empty());
    }
}

TEST(LinkMachineTest, DemandPullsALossWaitNoEarlierThanItsMinimum) {
    Driver d;
    d.at(0).step(LinkSignal::demand).step(TokenOk{1, longTok("a")}).step(DialFailed{1, std::nullopt, err()});
    // A minute of failures, so the back-off cap rises above the minimum hold.
    while (d.now < 61'000) {
        d.wakeBy(10'000'000, true);
        d.step(TokenOk{d.attempt(), longTok("a")}).step(DialFailed{d.attempt(), std::nullopt, err()});
    }
    const auto since = d.waiting().hold.sinceMs;
    // The wait has to be longer than its minimum, or the pull below would have nothing to shorten.
    ASSERT_GT(d.waiting().hold.untilMs, since + 1000);
    d.at(since + 200).step(LinkSignal::demand);
    // Asked at since + 200, the end moves to since + 1000 and not to the present moment. A demand
    // at exactly since + 1000 then dials, so the limit is inclusive.
    EXPECT_EQ(d.waiting().hold.untilMs, since + 1000);
    d.at(since + 1000).step(LinkSignal::demand);
    EXPECT_EQ(d.name(), "Dialling");
}

TEST(LinkMachineTest, GatewayBackRedialsOncePerEpisode) {
    Driver d;
    // The signal arrives while attempt 1 is still dialling and is remembered: the 503 then leads
    // straight to attempt 2. Once opened is set, a second signal in the same episode no longer
    // spares the link its wait.
    d.at(0).step(LinkSignal::demand).step(LinkSignal::gatewayBack);
    d.step(TokenOk{1, longTok("a")}).step(DialFailed{1, 503, err()});
    EXPECT_EQ(d.name(), "Dialling");
    EXPECT_TRUE(d.link.ep.opened);
    EXPECT_EQ(d.effects, std::vector<LinkEffect>{AskToken{2}});
    d.step(LinkSignal::gatewayBack).step(TokenOk{2, longTok("a")}).step(DialFailed{2, 503, err()});
    EXPECT_EQ(d.name(), "Waiting status");
}

TEST(LinkMachineTest, TokenFailureWithARetryTimeWaitsExactlyThatLong) {
    Driver d;
    d.at(0).step(LinkSignal::demand).step(TokenFailed{1, err(), 7'777});
    EXPECT_EQ(d.name(), "Waiting token");
    EXPECT_EQ(d.waiting().hold.untilMs, 7'777);
    // A failed token request is not counted as a failure of the link, and rand adds no spread to
    // the given time.
    EXPECT_EQ(d.link.ep, Episode{});
    EXPECT_EQ(timerOf(d.link, d.clock()), 7'777);
}

TEST(LinkMachineTest, DialPhaseTimesOutAndDiscards) {
    Driver d;
    d.at(0).step(LinkSignal::demand).step(TokenOk{1, longTok("a")});
    // Demand and token both come at 0, so the dial has 15,000 ms to answer.
    EXPECT_EQ(timerOf(d.link, d.clock()), 15'000);
    d.wakeBy(15'000);
    EXPECT_EQ(d.name(), "Waiting noReply");
    EXPECT_EQ(d.effects, std::vector<LinkEffect>{LinkCmd::discard});
}

TEST(LinkMachineTest, RejectedStampsShareOneRekeyAndTheLastRejectionFollows) {
    Driver d;
    d.upAt(0);
    const auto sock = d.attempt();
    d.at(100).step(StampRejected{sock, std::nullopt});
    // With no token named, the rekey uses the one the link holds, t1. Rekeys draw numbers from the
    // attempt counter: if the socket is 1, this is 2 and the next one 3.
    EXPECT_EQ(d.effects, (std::vector<LinkEffect>{Rekey{sock + 1, QString("t1")}}));
    d.step(StampRejected{sock, QString("t9")});
    // A rekey is already running, so t9 is kept and goes out when that rekey ends.
    EXPECT_TRUE(d.effects.empty());
    d.step(RekeyEnded{sock, sock + 1, longTok("t2")});
    EXPECT_EQ(d.effects, (std::vector<LinkEffect>{Rekey{sock + 2, QString("t9")}}));
    EXPECT_EQ(std::get<Up>(d.link.state).tok.jwt, "t2");
    // Events of an older socket change nothing.
    const auto before = d.link;
    d.step(SocketLost{sock - 1, std::nullopt, nullptr});
    EXPECT_EQ(d.link, before);
}

TEST(LinkMachineTest, UnansweredRekeyFailsAndArmsNothing) {
    Driver d;
    // Refresh due 1 s after the socket opens.
    d.upAt(0, Tok{"t1", kWallBase + 1000, kWallBase + 60'000});
    EXPECT_EQ(timerOf(d.link, d.clock()), 1000);
    d.wakeBy(1000);
    ASSERT_EQ(d.effects.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Rekey>(d.effects[0]));
    // The rekey began at 1000, so it must be given up within 15 s.
    d.wakeBy(16'000);
    const Rk& rk = std::get<Up>(d.link.state).rk;
    ASSERT_TRUE(std::holds_alternative<RkIdle>(rk));
    EXPECT_EQ(std::get<RkIdle>(rk), RkIdle::failed);
    // The refresh time has passed by now; a timer armed from it would be due at once and could
    // repeat the failing rekey without pause.
    EXPECT_FALSE(timerOf(d.link, d.clock()).has_value());
    // A fresh token then retries the rekey.
    d.step(LinkSignal::tokenArrived);
    ASSERT_EQ(d.effects.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Rekey>(d.effects[0]));
}

TEST(LinkMachineTest, IdentityMismatchRedialsAtOnceOnlyOnAMatureSocket) {
    Driver young;
    // Since C++17 the object expression is evaluated before the arguments, so attempt() is read
    // after upAt has dialled.
    young.upAt(0).at(2000).step(IdentityMismatch{young.attempt(), err()});
    EXPECT_EQ(young.name(), "Waiting refused");
    Driver mature;
    mature.upAt(0).at(20'000).step(IdentityMismatch{mature.attempt(), err()});
    EXPECT_EQ(mature.name(), "Dialling");
    // The attempt is read after the step, so AskToken is expected to carry the new number, not
    // that of the dropped socket.
    EXPECT_EQ(mature.effects, (std::vector<LinkEffect>{DropSocket::lost, AskToken{mature.attempt()}}));
}

TEST(LinkMachineTest, CloseIsFinalAndSendsFollowTheWait) {
    Driver d;
    EXPECT_TRUE(acceptsSendIn(d.link.state));
    d.upAt(0).step(LinkCtl::close);
    EXPECT_EQ(d.effects, std::vector<LinkEffect>{DropSocket::closed});
    d.step(LinkSignal::demand);
    EXPECT_EQ(d.name(), "LinkClosed");
    EXPECT_FALSE(acceptsSendIn(d.link.state));
    EXPECT_TRUE(acceptsSendIn(Waiting{{}, WaitKind::noReply}));
    EXPECT_FALSE(acceptsSendIn(Waiting{{}, WaitKind::refused}));
}

TEST(LinkMachineTest, AnswerOfAMatureSocketClearsTheEpisode) {
    Driver d;
    d.at(0).step(LinkSignal::demand).step(TokenOk{1, longTok("a")}).step(DialFailed{1, std::nullopt, err()});
    d.wakeBy(5000, true);
    d.step(TokenOk{d.attempt(), longTok("a")}).step(DialOk{d.attempt()});
    d.at(d.now + 500).step(Answered{d.attempt()});
    // An answer at age 500 ms clears nothing; the one at 10,500 ms does. Both an answer and enough
    // age are needed.
    EXPECT_EQ(d.link.ep.failures, 1);
    d.at(d.now + 10'000).step(Answered{d.attempt()});
    EXPECT_EQ(d.link.ep, Episode{});
}

}  // namespace
