/*
 * Drives the network status machine through its five states, from the bare transition function up
 * to the parts that listen to it. NetRig supplies scripted probes, a scripted gateway check, a
 * simulated link and a lifecycle holder on one virtual clock; the loopback tests put real HTTP
 * requests in their place. A typical test reports an event, advances the clock past the 10 ms
 * probes and the 20 ms gateway check, then reads the state, the retry target or the kept log
 * lines. Scripted answers are picked when a request starts, so they have to be changed before the
 * round meant to see them.
 */
#include "app/features/network_status/net_status_notifier.h"

#include "app/binding/lintra_binding.h"
#include "app/features/audio/input_gate/audio_input_gate.h"
#include "app/infrastructure/gateway/allowance/retry_link_gate.h"
#include "app/infrastructure/gateway/auth/auth_manager.h"
#include "app/features/gateway_wiring/socket_holder/retry_gate_holder.h"
#include "app/features/gateway_wiring/socket_holder/ws_connection_holder.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "platform/toolkit/async.h"
#include "tests/support/fake_gateway/event_pump.h"
#include "tests/support/fake_gateway/fake_http_server.h"
#include "tests/support/fake_scheduler.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace lintra;
using namespace lintra::test;

namespace {

// One scripted probe answer: the status (none: no answer) after a delay of virtual time.
struct ProbeScript {
    std::optional<int> status;
    // Together with the gateway check's 20 ms this makes a full round last at most 30 ms, which is
    // why so many tests advance by 30.
    std::int64_t delayMs = 10;
};

// Takes the script by value: the copy stays in the coroutine, and a change to the rig's map during
// the sleep does not reach a hit already started.
QCoro::Task<std::optional<int>> scriptedHit(FakeScheduler* s, ProbeScript script) {
    co_await sleepFor(*s, script.delayMs);
    co_return script.status;
}

// The reply is chosen by the caller before the delay, so a check in flight keeps the gateway's
// condition from the moment it began.
QCoro::Task<GatewayReply> scriptedHealth(FakeScheduler* s, GatewayReply reply, std::int64_t delayMs) {
    co_await sleepFor(*s, delayMs);
    co_return reply;
}

// The three hosts differ because the rig looks its scripts up by host; two addresses on one host
// would share an answer.
const QList<QUrl> kUrls{QUrl("http://a.test/generate_204"), QUrl("http://b.test/generate_204"),
                        QUrl("http://c.test/captiveportal/generate_204")};

// An engine with the machine on a simulated link, a plain lifecycle holder, scripted probes and
// a scripted gateway check, every "net.fsm" line kept.
struct NetRig {
    FakeScheduler sched;
    Container c{sched};
    QTemporaryDir logDir;
    SimulatedNetworkLink link;
    StateHolder<AppLifecycle> lifecycle{AppLifecycle(Foreground{})};
    std::map<QString, ProbeScript> probes;  // by host
    bool gatewayHealthy = true;
    // An unhealthy gateway whose host still answers (refuses, or answers with an error).
    bool gatewayHostAnswers = false;
    int healthChecks = 0;
    std::optional<std::int64_t> lastHealthTimeout;
    // A fixed seed repeats the same retry waits from run to run. The tests still compare with
    // ranges, so they do not depend on the exact draws.
    std::mt19937 gen{42};
    std::vector<QString> lines;
    int listener = -1;

    // Subscribes after the log is set up and keeps only the machine's own lines, so lines.front()
    // is its first transition or retry message. With all probes at 204 and the gateway healthy, a
    // new rig describes a working network.
    NetRig() {
        ensureQtApp();
        runTask(appLog(c).init(QStringLiteral("net-test"), LogLevel::trace, {}, logDir.path()), &sched);
        listener = appLog(c).subscribe([this](const LogRecord& r) {
            if (r.loggerName == QStringLiteral("net.fsm")) lines.push_back(r.message);
        });
        for (const QUrl& u : kUrls) probes[u.host()] = ProbeScript{204};
    }
    // The kept lines are destroyed before the container, so the listener has to go first, or a
    // record logged during disposal would be written to a dead vector.
    ~NetRig() { appLog(c).unsubscribe(listener); }

    // The functions and pointers in the result refer to this rig, so copies of it must not be used
    // after the rig is gone. Because they read the rig's flags at each call, a test can change the
    // network after the notifier is built.
    NetStatusOptions options() {
        NetStatusOptions o;
        FakeScheduler* s = &sched;
        o.classifier.emplace([this, s](QUrl url) { return scriptedHit(s, probes.at(url.host())); }, kUrls);
        o.gatewayShallowCheck = [this, s](std::optional<std::int64_t> timeout) {
            // Counts checks as they start, so a test can see a check before its answer arrives.
            ++healthChecks;
            lastHealthTimeout = timeout;
            return scriptedHealth(s,
                                  gatewayHealthy       ? GatewayReply::healthy
                                  : gatewayHostAnswers ? GatewayReply::unwell
                                                       : GatewayReply::silent,
                                  20);
        };
        o.link = &link;
        o.clockUs = [s] { return s->elapsedUs(); };
        o.random = [this] { return std::uniform_real_distribution<double>(0.0, 1.0)(gen); };
        o.lifecycle = &lifecycle;
        o.hostProfile = HostProfile{};
        return o;
    }
    // Installs the scripted options at the first call and leaves an existing notifier alone. A
    // test with an override of its own therefore has to read the provider before it calls net() or
    // kind(), or this one replaces it.
    NetStatusNotifier& net() {
        if (!c.peek(netStatusProvider)) {
            auto o = options();
            c.overrideWith(netStatusProvider, [o](Container& cc) { return std::make_unique<NetStatusNotifier>(cc, o); });
        }
        return c.read(netStatusProvider);
    }
    void allProbes(std::optional<int> status) {
        for (auto& [host, p] : probes) p.status = status;
    }
    // No way out at all: neither the public probes nor the gateway answer.
    void cutOff(bool off) {
        allProbes(off ? std::nullopt : std::optional<int>(204));
        gatewayHealthy = !off;
    }
    QString kind() { return netName(net().state()); }
};

// Goes through all 40 pairs of five states and eight events. LinkLost and HealthOk account for 10
// of them, the table for 9, and the other 21 must leave the state as it was.
TEST(NetTransition, TheTableAndEveryPairItLeavesAlone) {
    const std::vector<Net> states{net::Offline{}, net::CaptivePortal{}, net::ServerDown{}, net::Probing{}, net::Online{}};
    const std::vector<Ev> events{ev::LinkLost{}, ev::LinkBack{}, ev::RetryTick{}, ev::ProbeDead{}, ev::ProbePortal{},
                                 ev::ProbeReachable{}, ev::HealthFailed{}, ev::HealthOk{}};
    // Rows: state, event, next. Every pair not listed keeps its state.
    const std::map<std::pair<QString, QString>, QString> changes{
        {{"Online", "HealthFailed"}, "Probing"},   {{"Probing", "ProbeReachable"}, "ServerDown"},
        {{"Probing", "ProbePortal"}, "CaptivePortal"}, {{"Probing", "ProbeDead"}, "Offline"},
        {{"ServerDown", "RetryTick"}, "Probing"},  {{"CaptivePortal", "RetryTick"}, "Probing"},
        {{"CaptivePortal", "LinkBack"}, "Probing"}, {{"Offline", "LinkBack"}, "Probing"},
        {{"Offline", "RetryTick"}, "Probing"},
    };
    for (const Net& s : states) {
        for (const Ev& e : events) {
            QString expected = netName(s);
            // These two events lead to the same state from everywhere, so they are settled before
            // the table is asked.
            if (is<ev::LinkLost>(e)) expected = "Offline";
            else if (is<ev::HealthOk>(e)) expected = "Online";
            else if (auto it = changes.find({netName(s), evName(e)}); it != changes.end()) expected = it->second;
            EXPECT_EQ(netName(transition(s, e)), expected) << netName(s).toStdString() << " + " << evName(e).toStdString();
        }
    }
}

// Real probes and a real health check against loopback servers, the machine in virtual time.
struct LoopbackCase {
    const char* name;
    int probeStatus;   // 0: the probe ports refuse connections
    int healthStatus;  // 0: the gateway's port refuses connections
    QByteArray healthBody;
    const char* expected;
};

class NetLoopback : public ::testing::TestWithParam<LoopbackCase> {};

// A probe hit that counts itself while it runs: the verdict comes before the slower probes end,
// and a probe left waiting past the test keeps its network thread alive into the process's exit.
QCoro::Task<std::optional<int>> countedProbeHit(Scheduler& s, QUrl url, std::shared_ptr<int> running) {
    // Counted before the request starts and released after it ends. The shared pointer held by the
    // coroutine keeps the counter alive for a probe that outlasts the test body.
    ++*running;
    auto hitting = defaultProbeHit(s, std::move(url));
    std::optional<int> status = co_await std::move(hitting);
    --*running;
    co_return status;
}

// Runs the same machine with the real probe and health functions. Each case fixes what the public
// addresses and the gateway answer, and the test checks the state, the event that led there and
// the requests the servers saw.
TEST_P(NetLoopback, ProbesAndTheHealthCheckGiveTheVerdict) {
    const LoopbackCase& tc = GetParam();
    NetRig rig;
    FakeHttpServer portal, gateway, target;
    ASSERT_TRUE(portal.listen() && gateway.listen() && target.listen());
    // A redirect points at a third server that exists only to be left alone: if a probe followed
    // it, the request would show up there.
    portal.setHandler([&](const RecordedRequest&, std::shared_ptr<FakeResponder> r) {
        if (tc.probeStatus == 302)
            r->respond(302, {{"Location", (target.baseUrl() + "/login").toUtf8()}}, "");
        else
            r->respond(tc.probeStatus, {}, "");
    });
    gateway.setHandler([&](const RecordedRequest&, std::shared_ptr<FakeResponder> r) {
        r->respond(tc.healthStatus, {{"Content-Type", "application/json"}}, tc.healthBody);
    });
    // A port that was just free: nothing listens there.
    const auto closedPort = [] {
        // The server takes any free port and gives it up when it goes out of scope, so a
        // connection to the returned number is refused.
        QTcpServer s;
        s.listen(QHostAddress::LocalHost);
        return s.serverPort();
    };
    QList<QUrl> urls;
    if (tc.probeStatus == 0) {
        for (int i = 0; i < 3; ++i) urls << QUrl(QStringLiteral("http://127.0.0.1:%1/generate_204").arg(closedPort()));
    } else {
        urls << QUrl(portal.baseUrl() + "/generate_204") << QUrl(portal.baseUrl() + "/generate_204")
             << QUrl(portal.baseUrl() + "/captiveportal/generate_204");
    }
    NetStatusOptions o = rig.options();
    FakeScheduler* s = &rig.sched;
    auto running = std::make_shared<int>(0);
    o.classifier.emplace([s, running](QUrl url) { return countedProbeHit(*s, std::move(url), running); }, urls);
    // An empty function makes the notifier use its own check, so the gateway address has to be set
    // before the notifier is read below.
    o.gatewayShallowCheck = nullptr;  // the real check on the gateway address in force
    rig.c.read(gatewayEnvironmentProvider)
        .setState(tc.healthStatus == 0 ? QStringLiteral("http://127.0.0.1:%1/").arg(closedPort())
                                       : gateway.baseUrl() + "/");
    rig.c.overrideWith(netStatusProvider, [o](Container& cc) { return std::make_unique<NetStatusNotifier>(cc, o); });
    NetStatusNotifier& n = rig.c.read(netStatusProvider);

    n.reportHealthFailed();
    EXPECT_EQ(rig.kind(), "Probing");
    // Real sockets answer in their own time, so the test pumps until the state moves instead of
    // advancing by a fixed amount.
    ASSERT_TRUE(pumpUntil([&] { return !is<net::Probing>(n.state()); }, &rig.sched)) << tc.name;
    EXPECT_EQ(rig.kind(), tc.expected) << tc.name;
    // Each verdict has one event that leads to it from Probing, so the expected line follows from
    // the expected state: for Offline it is "net: Probing --ProbeDead--> Offline".
    const QString entered = QStringLiteral("net: Probing --%1--> %2")
                                .arg(QString(tc.expected) == "Online" ? "HealthOk"
                                     : QString(tc.expected) == "ServerDown" ? "ProbeReachable"
                                     : QString(tc.expected) == "CaptivePortal" ? "ProbePortal"
                                                                              : "ProbeDead",
                                     tc.expected);
    EXPECT_EQ(rig.lines.front(), "net: Online --HealthFailed--> Probing");
    EXPECT_NE(std::find(rig.lines.begin(), rig.lines.end(), entered), rig.lines.end()) << entered.toStdString();
    if (tc.probeStatus == 302) {
        EXPECT_EQ(target.requests().size(), 0u) << "a redirect must not be followed";
    }
    for (const auto& req : portal.requests()) EXPECT_EQ(req.header("cache-control"), QByteArray("no-cache"));
    // A gateway that refuses connections records no request, and for the portal verdict nothing is
    // claimed about the gateway. The address was set with a trailing slash, yet the path must
    // carry a single one.
    if (tc.healthStatus != 0 && (QString(tc.expected) == "Online" || QString(tc.expected) == "ServerDown")) {
        ASSERT_FALSE(gateway.requests().empty());
        EXPECT_EQ(gateway.requests().back().path, "/health");
    }
    // Lets the probes that the verdict did not wait for reach their time limit, then waits until
    // the last one has ended.
    rig.sched.advance(kProbeTimeoutMs);
    EXPECT_TRUE(pumpUntil([&] { return *running == 0; }, &rig.sched)) << "probes still running";
}

// The case name becomes part of the test's name, for which GoogleTest takes letters, digits and
// underscores, and it has to be unique.
INSTANTIATE_TEST_SUITE_P(
    Verdicts, NetLoopback,
    ::testing::Values(LoopbackCase{"portal", 302, 200, R"({"ok":true})", "CaptivePortal"},
                      // The public addresses unreachable but the gateway's host answering, with
                      // an error or by refusing: the network works, only the gateway is down.
                      LoopbackCase{"refusedGateway503", 0, 503, R"({"ok":false})", "ServerDown"},
                      LoopbackCase{"refusedGatewayRefuses", 0, 0, "", "ServerDown"},
                      // The public addresses blocked, the gateway answering: online all the same.
                      LoopbackCase{"refusedGatewayHealthy", 0, 200, R"({"ok":true})", "Online"},
                      LoopbackCase{"healthy", 204, 200, R"({"ok":true})", "Online"},
                      LoopbackCase{"gateway503", 204, 503, R"({"ok":true})", "ServerDown"},
                      LoopbackCase{"okFalse", 204, 200, R"({"ok":false})", "ServerDown"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NetProbe, AProbeThatHangsGivesNoAnswerAfterThreeSeconds) {
    NetRig rig;
    FakeHttpServer silent;
    ASSERT_TRUE(silent.listen());
    std::vector<std::shared_ptr<FakeResponder>> held;
    // Holding the responder keeps the request open: the server has accepted it and does not
    // answer.
    silent.setHandler([&](const RecordedRequest&, std::shared_ptr<FakeResponder> r) { held.push_back(r); });
    auto hit = startTask(defaultProbeHit(rig.sched, QUrl(silent.baseUrl() + "/generate_204")));
    ASSERT_TRUE(pumpUntil([&] { return !held.empty(); }, &rig.sched));
    // The limit is checked from both sides: one millisecond before it the probe still waits, and
    // at the limit it ends with no status, the same result as for a refused connection.
    rig.sched.advance(kProbeTimeoutMs - 1);
    EXPECT_FALSE(hit.finished());
    rig.sched.advance(1);
    ASSERT_TRUE(pumpUntil([&] { return hit.finished(); }, &rig.sched));
    EXPECT_EQ(hit.get(), std::nullopt);
}

// Status and body both have to be right: a 503 with ok true fails, and so does a 200 with ok as
// the string "true". Further members next to ok do no harm.
TEST(NetHealthAnswer, OnlyA2xxObjectWithOkTrueIsHealthy) {
    const struct {
        int status;
        const char* body;
        bool healthy;
    } cases[] = {
        {200, R"({"ok":true})", true},   {204, R"({"ok":true,"v":1})", true}, {200, R"({"ok":false})", false},
        {200, R"({"ok":"true"})", false}, {200, "[]", false},                 {200, "not json", false},
        {200, "", false},                 {503, R"({"ok":true})", false},      {302, R"({"ok":true})", false},
    };
    for (const auto& tc : cases) EXPECT_EQ(isHealthyAnswer(tc.status, tc.body), tc.healthy) << tc.body;
}

TEST(NetHealthCheck, NoGatewayConfiguredIsNotHealthy) {
    NetRig rig;
    // An empty address counts as a gateway that gives no answer, not as an error.
    EXPECT_EQ(runTask(defaultGatewayShallowCheck(rig.sched, QString(), std::nullopt), &rig.sched), GatewayReply::silent);
    // So a reachable network without a gateway is not reported Online.
    NetStatusOptions o = rig.options();
    o.gatewayShallowCheck = nullptr;
    rig.c.read(gatewayEnvironmentProvider).setState(QString());
    rig.c.overrideWith(netStatusProvider, [o](Container& cc) { return std::make_unique<NetStatusNotifier>(cc, o); });
    NetStatusNotifier& n = rig.c.read(netStatusProvider);
    n.reportHealthFailed();
    // The public probes answer 204 here, so the network counts as reachable and the missing
    // gateway alone makes the verdict ServerDown.
    rig.sched.advance(100);
    EXPECT_EQ(rig.kind(), "ServerDown");
}

// Runs the classifier without a notifier. decidedByMs pins the moment as well as the outcome: not
// finished one millisecond earlier, finished exactly then.
TEST(NetStatus, ClassificationTakesTheFirst204AndPortalOnlyWhenSomethingAnswered) {
    NetRig rig;
    const NetStatusOptions o = rig.options();
    struct Case {
        ProbeScript a, b, c;
        ProbeOutcome expected;
        std::int64_t decidedByMs;
    };
    const Case cases[] = {
        {{std::nullopt, 5}, {std::nullopt, 5}, {204, 30}, ProbeOutcome::reachable, 30},  // a late 204 after two failures
        {{204, 5}, {std::nullopt, 3000}, {std::nullopt, 3000}, ProbeOutcome::reachable, 5},  // the first 204 decides at once
        {{200, 5}, {std::nullopt, 5}, {std::nullopt, 5}, ProbeOutcome::portal, 5},
        {{std::nullopt, 5}, {std::nullopt, 5}, {std::nullopt, 5}, ProbeOutcome::dead, 5},
    };
    for (const Case& tc : cases) {
        rig.probes["a.test"] = tc.a;
        rig.probes["b.test"] = tc.b;
        rig.probes["c.test"] = tc.c;
        auto started = startTask(o.classifier->classify());
        rig.sched.advance(tc.decidedByMs - 1);
        EXPECT_FALSE(started.finished());
        rig.sched.advance(1);
        ASSERT_TRUE(started.finished());
        EXPECT_EQ(started.get(), tc.expected);
        // Lets slower hits run out before the next case; in the second case two of them still
        // sleep until 3000 ms.
        rig.sched.advance(5000);
    }
}

TEST(NetStatus, RetryWaitsGrowThroughTheBackoffBandsAndResetOnlyOnline) {
    NetRig rig;
    rig.gatewayHealthy = false;
    NetStatusNotifier& n = rig.net();
    n.reportHealthFailed();
    // The upper bounds start at 5 s and double up to 60 s, and each lower bound is half the upper
    // one. The fifth would be 80 s and is held at 60 s, giving 30 to 60 s from there on.
    const std::pair<std::int64_t, std::int64_t> bands[] = {
        {2500, 5000}, {5000, 10000}, {10000, 20000}, {20000, 40000}, {30000, 60000}, {30000, 60000}};
    for (int round = 0; round < 6; ++round) {
        rig.sched.advance(30);  // probes and health check
        ASSERT_EQ(rig.kind(), "ServerDown") << round;
        ASSERT_TRUE(n.retryTargetMs());
        // The target is a point on the scheduler's clock, so the time already passed is taken off
        // to get the wait.
        const std::int64_t wait = *n.retryTargetMs() - rig.sched.elapsedMs();
        EXPECT_GE(wait, bands[round].first) << round;
        EXPECT_LE(wait, bands[round].second) << round;
        EXPECT_EQ(n.retryAttempt(), round + 1);
        EXPECT_EQ(rig.lines.back(), QStringLiteral("net: RetryTick in %1ms (attempt %2)").arg(wait).arg(round + 1));
        // Exactly the announced wait: the tick has to fire at its target. The attempt count goes
        // on growing through Probing and returns to 0 only when the state is Online.
        rig.sched.advance(wait);
        EXPECT_EQ(rig.kind(), "Probing");
    }
    rig.gatewayHealthy = true;
    rig.sched.advance(30);
    EXPECT_EQ(rig.kind(), "Online");
    EXPECT_EQ(n.retryAttempt(), 0);
    EXPECT_FALSE(n.retryTargetMs());
}

// Offline reached through failed probes keeps a retry timer, unlike Offline after a lost link,
// because here no link report would announce the end of the outage.
TEST(NetStatus, OfflineFromFailedProbesIsProbedAgainOnTheBackoff) {
    NetRig rig;
    rig.cutOff(true);
    NetStatusNotifier& n = rig.net();
    n.reportHealthFailed();
    rig.sched.advance(30);
    ASSERT_EQ(rig.kind(), "Offline");
    ASSERT_TRUE(n.retryTargetMs()) << "an outage upstream of a steady link must be noticed when it ends";
    // Still down at the first re-probe: Offline again, with a longer wait.
    const std::int64_t first = *n.retryTargetMs() - rig.sched.elapsedMs();
    EXPECT_GE(first, 2500);
    EXPECT_LE(first, 5000);
    rig.sched.advance(first);
    EXPECT_EQ(rig.kind(), "Probing");
    rig.sched.advance(30);
    ASSERT_EQ(rig.kind(), "Offline");
    const std::int64_t second = *n.retryTargetMs() - rig.sched.elapsedMs();
    EXPECT_GE(second, 5000);
    // The outage ends without any link change.
    rig.cutOff(false);
    // The wait plus one 30 ms round: the tick fires, the probes find the way out, and the state is
    // Online without any report from outside.
    rig.sched.advance(second + 30);
    EXPECT_EQ(rig.kind(), "Online");
}

TEST(NetStatus, AGatewayThatAnswersWhileThePublicProbesFailBringsTheLinkBackAtTheNextProbe) {
    NetRig rig;
    rig.cutOff(true);
    NetStatusNotifier& n = rig.net();
    n.reportHealthFailed();
    rig.sched.advance(100);
    ASSERT_EQ(rig.kind(), "Offline");
    // The gateway returns; the public check addresses stay blocked.
    rig.gatewayHealthy = true;
    ASSERT_TRUE(n.retryTargetMs());
    rig.sched.advance(*n.retryTargetMs() - rig.sched.elapsedMs() + 100);
    EXPECT_EQ(rig.kind(), "Online");
    EXPECT_NE(std::find(rig.lines.begin(), rig.lines.end(), "net: Probing --HealthOk--> Online"), rig.lines.end());
}

// The public addresses unreachable (blocked, or no resolver) while the gateway's host refuses: the
// gateway is what is down, and saying the internet is gone would send the user the wrong way.
TEST(NetStatus, AGatewayWhoseHostAnswersIsServerDownWhateverThePublicProbesSay) {
    NetRig rig;
    rig.cutOff(true);
    // cutOff() has just made the gateway unhealthy; this turns its silence into a bad answer.
    rig.gatewayHostAnswers = true;
    NetStatusNotifier& n = rig.net();
    n.reportHealthFailed();
    rig.sched.advance(100);
    ASSERT_EQ(rig.kind(), "ServerDown");
    // The event is the one a successful public probe gives, although none succeeded here: an
    // answer from the gateway's host is proof enough of a working network.
    EXPECT_NE(std::find(rig.lines.begin(), rig.lines.end(), "net: Probing --ProbeReachable--> ServerDown"),
              rig.lines.end());
    // Re-probes keep it there while the gateway stays down, and its return brings the link back.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(n.retryTargetMs());
        // Up to the retry target and 100 ms beyond it, enough for the tick and the whole round
        // that follows.
        rig.sched.advance(*n.retryTargetMs() - rig.sched.elapsedMs() + 100);
        EXPECT_EQ(rig.kind(), "ServerDown") << "re-probe " << i;
    }
    // The gateway's host falls silent as well: now nothing answers, which is a network outage.
    rig.gatewayHostAnswers = false;
    rig.sched.advance(*n.retryTargetMs() - rig.sched.elapsedMs() + 100);
    EXPECT_EQ(rig.kind(), "Offline");
    rig.gatewayHealthy = true;
    rig.sched.advance(*n.retryTargetMs() - rig.sched.elapsedMs() + 100);
    EXPECT_EQ(rig.kind(), "Online");
}

// The session socket's sockets open and die before any answer while the gateway's health check
// and every HTTP answer are fine: the gateway does not answer on the route the session uses, so
// the status is not online, and the retries keep it there; one answered sync brings it back.
TEST(NetStatus, ASocketRouteThatCarriesNoAnswerIsServerDownWhateverElseAnswers) {
    NetRig rig;
    NetStatusNotifier& n = rig.net();
    n.reportHealthOk();
    ASSERT_EQ(rig.kind(), "Online");
    // A good answer this recent would otherwise settle a probe at once, as a later test shows;
    // with the route silent it must not.
    n.reportSocketRoute(false);
    EXPECT_FALSE(n.socketRouteAnswers());
    rig.sched.advance(100);
    EXPECT_EQ(rig.kind(), "ServerDown") << "the health check answered, the moments-old good answer does not count";
    // HTTP answers, held checks and re-probes while the route stays silent: still down.
    for (int i = 0; i < 3; ++i) {
        // Each round offers the three things that otherwise lead back to Online: a reported good
        // answer, a held check and, further down, a re-probe. The 1100 ms also outlast the pause
        // between held checks, so the next round can start a new one.
        n.reportHealthOk();
        n.sendHeld();
        rig.sched.advance(1100);
        EXPECT_EQ(rig.kind(), "ServerDown") << "round " << i;
        ASSERT_TRUE(n.retryTargetMs());
        rig.sched.advance(*n.retryTargetMs() - rig.sched.elapsedMs() + 100);
        EXPECT_EQ(rig.kind(), "ServerDown") << "re-probe " << i;
    }
    // A socket whose sync is answered: online at once.
    n.reportSocketRoute(true);
    EXPECT_EQ(rig.kind(), "Online");
    EXPECT_TRUE(n.socketRouteAnswers());
    // Told while a probe runs: the probe's healthy answer does not make it online.
    rig.sched.advance(kRecentHealthUs / 1000 + 100);
    n.reportHealthFailed();
    ASSERT_EQ(rig.kind(), "Probing");
    n.reportSocketRoute(false);
    rig.sched.advance(100);
    EXPECT_EQ(rig.kind(), "ServerDown");
    // Through the forwarder the session socket reports to the same machine.
    rig.c.read(netHealthReporterProvider).socketRouteAnswers(true);
    EXPECT_EQ(rig.kind(), "Online");
}

// At start a report of no link is believed at once, without the debounce, and then tested with
// probes. If one of them gets any answer, the report is overruled; if none does, the machine stays
// Offline and sets no retry timer.
TEST(NetStatus, StartWithoutNetworkCorroboratesTheSystemsReport) {
    for (const bool anyAnswers : {false, true}) {
        NetRig rig;
        rig.link.report({"none"});
        rig.cutOff(true);
        // A redirect is enough to contradict the report, even from a single address while the
        // other two stay silent.
        if (anyAnswers) rig.probes["b.test"] = ProbeScript{302};
        NetStatusNotifier& n = rig.net();
        rig.sched.runPending();
        EXPECT_EQ(rig.lines.front(), "net: Online --LinkLost--> Offline");
        rig.sched.advance(10);
        if (!anyAnswers) {
            EXPECT_EQ(rig.kind(), "Offline");
            EXPECT_FALSE(n.retryTargetMs()) << "a lost link waits for the link to come back";
        } else {
            // LinkBack from the corroboration, then the probes find the portal.
            rig.sched.advance(10);
            EXPECT_EQ(rig.kind(), "CaptivePortal");
        }
    }
}

// The machine starts out Online, and a link check that fails says nothing about the link, so the
// state stays.
TEST(NetStatus, AFailingInitialCheckIsIgnored) {
    NetRig rig;
    rig.link.failNextCheck();
    rig.net();
    rig.sched.advance(100);
    EXPECT_EQ(rig.kind(), "Online");
}

TEST(NetStatus, LinkReportsThatFlapWithinTheDebounceGiveOneEvent) {
    NetRig rig;
    rig.cutOff(true);  // so the corroboration leaves Offline as it is
    NetStatusNotifier& n = rig.net();
    rig.sched.runPending();
    int verdicts = 0;
    auto sub = n.listenVerdicts([&] { ++verdicts; });
    rig.link.report({"none"});
    rig.sched.advance(200);
    rig.link.report({"wifi"});
    rig.sched.advance(200);
    rig.link.report({});
    // Each report starts the 500 ms again. The last came at 400 ms, so nothing may happen at 899
    // ms, and the change is due at 900 ms.
    rig.sched.advance(499);
    EXPECT_EQ(rig.kind(), "Online");
    rig.sched.advance(1);
    EXPECT_EQ(rig.kind(), "Offline") << "the last report of the burst: an empty report is no link";
    EXPECT_EQ(verdicts, 0);
    rig.sched.advance(100);
    ASSERT_EQ(rig.kind(), "Offline");
    rig.link.report({"wifi"});
    // A source that fails after its report does not cancel it: the link's return still takes
    // effect 500 ms after the report.
    rig.link.failSource("dbus went away");
    rig.sched.advance(499);
    EXPECT_EQ(rig.kind(), "Offline");
    rig.sched.advance(1);
    EXPECT_EQ(rig.kind(), "Probing");
    // The single verdict is the link's return; losing the link counted as none.
    EXPECT_EQ(verdicts, 1);
}

TEST(NetStatus, HealthOkWhileProbingWinsAndTheLateOutcomeIsDropped) {
    NetRig rig;
    rig.cutOff(true);
    NetStatusNotifier& n = rig.net();
    n.reportHealthFailed();
    // Half-way through the 10 ms probes, so the good answer arrives first and their failure comes
    // to a machine already Online, where it is dropped.
    rig.sched.advance(5);
    n.reportHealthOk();
    EXPECT_EQ(rig.kind(), "Online");
    rig.sched.advance(100);
    EXPECT_EQ(rig.kind(), "Online");
    // A good answer within 3 s stands in for the whole probe.
    n.reportHealthFailed();
    EXPECT_EQ(rig.kind(), "Online") << "the recent good answer settles the probe at once";
    rig.sched.advance(3100);
    n.reportHealthFailed();
    EXPECT_EQ(rig.kind(), "Probing");
}

TEST(NetStatus, HealthFailedOutsideOnlineChangesNothing) {
    NetRig rig;
    rig.gatewayHealthy = false;
    NetStatusNotifier& n = rig.net();
    n.reportHealthFailed();
    // The first pass finds the machine in Probing; the 30 ms at its end finish the round, so the
    // second pass finds it in ServerDown. Neither the state nor the epoch may move on a repeated
    // failure.
    for (const char* expected : {"Probing", "ServerDown"}) {
        EXPECT_EQ(rig.kind(), expected);
        const std::int64_t epoch = n.epoch();
        n.reportHealthFailed();
        EXPECT_EQ(rig.kind(), expected);
        EXPECT_EQ(n.epoch(), epoch);
        rig.sched.advance(30);
    }
}

TEST(NetStatus, VerdictsFeedTheRetryGate) {
    NetRig rig;
    rig.gatewayHealthy = false;
    NetStatusNotifier& n = rig.net();
    RetryLinkGate& gate = rig.c.read(retryLinkGateProvider).gate();
    EXPECT_TRUE(gate.isUp());
    n.reportHealthFailed();
    rig.sched.advance(30);
    ASSERT_EQ(rig.kind(), "ServerDown");
    EXPECT_FALSE(gate.isUp());
    // Two kinds of waiting on the closed gate: wait() ends when the link is up, nextVerdict() at
    // the next verdict. The good answer below ends both at once.
    auto parked = startTask(gate.wait());
    auto verdict = startTask(gate.nextVerdict());
    EXPECT_FALSE(parked.finished());
    int verdicts = 0;
    // Attached after the verdict that closed the gate, so the count covers just the three events
    // below: two good answers and one LinkBack.
    auto sub = n.listenVerdicts([&] { ++verdicts; });
    n.reportHealthOk();
    EXPECT_TRUE(verdict.finished());
    ASSERT_TRUE(parked.finished());
    EXPECT_TRUE(std::holds_alternative<LinkUp>(parked.get()));
    // HealthOk in Online: a verdict, no change; LinkBack in Online: a verdict too.
    n.reportHealthOk();
    n.dispatch(ev::LinkBack{});
    EXPECT_EQ(verdicts, 3);
    EXPECT_EQ(rig.kind(), "Online");
}

TEST(NetStatus, NoRetryTimerInTheBackgroundAndTheForegroundRetriesAtOnce) {
    NetRig rig;
    rig.gatewayHealthy = false;
    NetStatusNotifier& n = rig.net();
    n.reportHealthFailed();
    rig.sched.advance(30);
    ASSERT_EQ(rig.kind(), "ServerDown");
    ASSERT_TRUE(n.retryTargetMs());
    rig.lifecycle.setState(AppLifecycle(Background{1, {}}));
    EXPECT_FALSE(n.retryTargetMs());
    // Twice the longest retry wait, so a timer left armed in the background would have fired.
    rig.sched.advance(120000);
    EXPECT_EQ(rig.kind(), "ServerDown");
    rig.lifecycle.setState(AppLifecycle(Foreground{2, std::nullopt}));
    EXPECT_EQ(rig.kind(), "Probing");
    // Foreground in Online: LinkBack keeps the state and adds a verdict.
    rig.gatewayHealthy = true;
    rig.sched.advance(30);
    ASSERT_EQ(rig.kind(), "Online");
    int verdicts = 0;
    auto sub = n.listenVerdicts([&] { ++verdicts; });
    // Hiding adds no verdict; the single one counted comes from returning to the foreground.
    rig.lifecycle.setState(AppLifecycle(Hidden{3, false}));
    rig.lifecycle.setState(AppLifecycle(Foreground{4, std::nullopt}));
    EXPECT_EQ(verdicts, 1);
    EXPECT_EQ(rig.kind(), "Online");
}

TEST(NetStatus, HeldSendsRunOneBoundedCheckAtATimeAndOnlyInServerDown) {
    NetRig rig;
    rig.gatewayHealthy = false;
    NetStatusNotifier& n = rig.net();
    n.sendHeld();
    EXPECT_EQ(rig.healthChecks, 0) << "outside ServerDown a held send does nothing";
    n.reportHealthFailed();
    rig.sched.advance(30);
    ASSERT_EQ(rig.kind(), "ServerDown");
    // The round that led to ServerDown already made a check, so the held ones are counted from
    // here.
    const int before = rig.healthChecks;
    n.sendHeld();
    // The first check is still in flight, so this one starts nothing.
    n.sendHeld();
    EXPECT_EQ(rig.healthChecks, before + 1);
    EXPECT_EQ(rig.lastHealthTimeout, std::optional<std::int64_t>(kHeldCheckTimeoutMs));
    // Ends the check at its 20 ms. The next send then falls into the pause between checks, and the
    // 1000 ms below are longer than the longest pause.
    rig.sched.advance(20);
    n.sendHeld();
    EXPECT_EQ(rig.healthChecks, before + 1) << "the next held check waits 500 to 999 ms";
    rig.sched.advance(1000);
    // Set before the send, because the check takes its answer when it starts.
    rig.gatewayHealthy = true;
    n.sendHeld();
    EXPECT_EQ(rig.healthChecks, before + 2);
    rig.sched.advance(20);
    EXPECT_EQ(rig.kind(), "Online");
}

TEST(NetStatus, AGatewayChangeForgetsTheGoodAnswerAndRechecks) {
    NetRig rig;
    rig.gatewayHealthy = false;
    NetStatusNotifier& n = rig.net();
    n.reportHealthOk();
    // The good answer above is only moments old and would settle the failure below at once, had it
    // not been dropped with the old gateway.
    rig.c.read(gatewayEnvironmentProvider).setState("https://other.test");
    n.reportHealthFailed();
    EXPECT_EQ(rig.kind(), "Probing") << "the good answer belonged to the old gateway";
    rig.sched.advance(30);
    ASSERT_EQ(rig.kind(), "ServerDown");
    rig.gatewayHealthy = true;
    // In ServerDown a new address starts a probe at once, without waiting for the retry timer.
    rig.c.read(gatewayEnvironmentProvider).setState("https://third.test");
    EXPECT_EQ(rig.kind(), "Probing");
    rig.sched.advance(30);
    EXPECT_EQ(rig.kind(), "Online");
}

TEST(NetStatus, DisposalStopsEverything) {
    NetRig rig;
    rig.gatewayHealthy = false;
    NetStatusNotifier& n = rig.net();
    n.reportHealthFailed();
    // Disposed while a round is in flight: its answers are still due within 30 ms and must change
    // nothing, and neither may a report made afterwards.
    n.dispose();
    rig.sched.advance(120000);
    EXPECT_EQ(rig.kind(), "Probing");
    n.reportHealthOk();
    EXPECT_EQ(rig.kind(), "Probing");
}

TEST(NetStatus, TheAudienceEngineHasTheAlwaysOnlineStub) {
    NetRig rig;
    // Has to be set before the first read, which decides which notifier is built.
    rig.c.read(isAudienceEngineProvider).value = true;
    NetStatusNotifier& n = rig.c.read(netStatusProvider);
    EXPECT_NE(dynamic_cast<ExternalNetStatusStub*>(&n), nullptr);
    EXPECT_EQ(rig.kind(), "Online");
    // The stub leaves the link unchecked and puts nothing on the scheduler, so its Online comes
    // from no measurement.
    EXPECT_EQ(rig.link.checks(), 0);
    EXPECT_EQ(rig.sched.pendingCount(), 0u);
}

TEST(NetStatus, TheSessionSocketReportsThroughTheForwarderAndNothingIsCreatedForANudge) {
    NetRig rig;
    rig.cutOff(true);
    rig.net();
    mountNetworkStatus(rig.c);
    const std::shared_ptr<NetHealthReporter> reporter = rig.c.read(wsHealthSeamProvider).reporter;
    reporter->healthFailed();
    EXPECT_EQ(rig.kind(), "Probing");
    reporter->healthOk();
    EXPECT_EQ(rig.kind(), "Online");
    // A link that is back is also a sign for those who wait to reconnect. With no sign-in manager
    // or socket made yet, it must not create them, and peek() can tell because it creates nothing
    // itself.
    rig.c.read(netStatusProvider).dispatch(ev::LinkBack{});
    EXPECT_EQ(rig.c.peek(authManagerProvider), nullptr);
    EXPECT_EQ(rig.c.peek(wsConnectionProvider), nullptr);
}

}  // namespace

// The speech input gate as the engine builds it follows this machine: a lost link pauses input 5 s
// after the machine goes offline, and input opens again as soon as it leaves Offline.
TEST(NetStatus, TheEnginesInputGateFollowsTheMachine) {
    NetRig rig;
    rig.cutOff(true);
    const NetStatusOptions o = rig.options();
    // Replaces the options and not the notifier, so the engine builds the machine in its own way.
    // This has to come before the gate is read.
    rig.c.overrideWith(netStatusOptionsProvider, [o](Container&) { return std::make_unique<NetStatusOptions>(o); });
    AudioInputGateNotifier& gate = rig.c.read(audioInputGateProvider);
    rig.sched.runPending();
    ASSERT_EQ(rig.kind(), "Online");
    EXPECT_EQ(gate.state(), AudioInputGateSnapshot::ready());

    rig.link.report({"none"});
    // The link debounce. The gate's 5 s count from here, when the machine goes Offline, not from
    // the report.
    rig.sched.advance(500);
    ASSERT_EQ(rig.kind(), "Offline");
    // Suspect still accepts input: the state changes at once, but input stops only at the full
    // 5000 ms, as the two steps below show.
    EXPECT_EQ(gate.state(), AudioInputGateSnapshot::networkSuspect());
    rig.sched.advance(4999);
    EXPECT_TRUE(gate.state().accepting);
    rig.sched.advance(1);
    EXPECT_EQ(gate.state(), AudioInputGateSnapshot::networkBlocked());
    EXPECT_EQ(speechInputBlockedLine(gate.state()), "speech input blocked state=networkBlocked reason=network.inputPaused");
    rig.sched.advance(34000);
    EXPECT_FALSE(gate.state().accepting) << "still offline 39 s on";

    // The link returns but nothing answers yet: a probe under way does not reopen input.
    rig.link.report({"wifi"});
    // The debounce again, after which probing starts while the network is still cut off.
    rig.sched.advance(500);
    EXPECT_FALSE(gate.state().accepting) << rig.kind().toStdString();
    // Once a probe finds the way out, input is accepted again.
    rig.cutOff(false);
    // A round already running keeps the failing answers it started with, so a re-probe may be
    // needed; 60 s leave ample room for its wait.
    rig.sched.advance(60000);
    EXPECT_EQ(rig.kind(), "Online");
    EXPECT_EQ(gate.state(), AudioInputGateSnapshot::ready());
}
