// The status rail's rules in virtual time: the gateway ping's colours, the network toast's grace
// and extension, the battery's segments, colours and samples, and the portal page's address.

#include "app/features/status_indicators/device_status.h"
#include "app/features/status_indicators/gateway_health.h"
#include "app/features/status_indicators/net_toast.h"
#include "app/features/status_indicators/portal_sign_in.h"
#include "app/infrastructure/logging/app_log.h"
#include "platform/toolkit/async.h"
#include "tests/support/fake_gateway/event_pump.h"
#include "tests/support/fake_scheduler.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lintra {
namespace {

using test::FakeScheduler;

// A container on virtual time whose gateway client answers from `answer`, so a test sets both what
// comes back and when. Members stand in order of need: the controller is declared last and so is
// destroyed first, while the container and holders it was built from still exist.
struct HealthRig {
    struct Answer {
        int status = 200;
        std::int64_t afterMs = 0;
        bool fail = false;
    };
    HealthRig() {
        test::ensureQtApp();
        c.overrideWith(gatewayHealthClientProvider, [this](Container&) {
            auto client = std::make_unique<GatewayHealthClient>();
            // The second argument is ignored, so the fake never cuts a slow answer short. The 6000
            // ms case therefore has to be turned red by the code that waits for this client.
            client->get = [this](QUrl url, std::int64_t) -> QCoro::Task<int> {
                asked.push_back(url.toString());
                // Copied when the request begins, so a later change to `answer` reaches only later
                // requests. The test that changes the address in flight depends on this.
                const Answer a = answer;
                // The delay comes before the failure, so a refused connection also arrives only
                // after `afterMs`.
                co_await sleepFor(sched, a.afterMs);
                if (a.fail) throw std::runtime_error("connection refused");
                co_return a.status;
            };
            return client;
        });
    }
    GatewayHealthController& health() {
        // Built on the first call, which lets a test change the network, the address or the answer
        // before the controller sees them. Later calls return the same controller.
        if (!controller) controller = std::make_unique<GatewayHealthController>(c, net, base);
        return *controller;
    }
    FakeScheduler sched;
    Container c{sched};
    StateHolder<Net> net{Net{net::Online{}}};
    StateHolder<QString> base{QStringLiteral("https://gw.example.test/")};
    Answer answer;
    std::vector<QString> asked;
    std::unique_ptr<GatewayHealthController> controller;
};

TEST(GatewayHealth, ColoursFollowTheAnswersTimeAndStatus) {
    // The rows sit on the edges: 800 ms is the last green and 801 ms already yellow, 204 counts as
    // a good answer, 301 does not, and a failure is red even though its status says 200.
    struct Case {
        int status;
        std::int64_t ms;
        bool fail;
        GatewayHealth want;
    } cases[] = {
        {200, 0, false, GatewayHealth::green},   {200, 800, false, GatewayHealth::green},
        {204, 801, false, GatewayHealth::yellow}, {200, 4900, false, GatewayHealth::yellow},
        {301, 10, false, GatewayHealth::red},     {503, 10, false, GatewayHealth::red},
        {200, 10, true, GatewayHealth::red},      {200, 6000, false, GatewayHealth::red},  // the 5 s bound
    };
    for (const Case& k : cases) {
        HealthRig rig;
        rig.answer = {k.status, k.ms, k.fail};
        EXPECT_EQ(rig.health().state(), GatewayHealth::unknown);
        // The first step carries a timely answer in, the second passes the 5 s bound. The longest
        // case ends at 6001 + 5001 = 11002 ms, well short of the 30 s ping, so exactly one request
        // is expected.
        rig.sched.advance(k.ms + 1);
        rig.sched.advance(5001);
        EXPECT_EQ(rig.health().state(), k.want) << k.status << " after " << k.ms << " ms";
        ASSERT_EQ(rig.asked.size(), 1u);
        // The base address ends in a slash here and the path still has only one. The address
        // change test covers a base without a slash.
        EXPECT_EQ(rig.asked[0], QStringLiteral("https://gw.example.test/health"));
    }
}

TEST(GatewayHealth, PingsEveryThirtySecondsAndStopsWhileOffline) {
    HealthRig rig;
    rig.health();
    // One millisecond is enough for the first ping and its answer, which has no delay.
    rig.sched.advance(1);
    EXPECT_EQ(rig.asked.size(), 1u);
    EXPECT_EQ(rig.health().state(), GatewayHealth::green);
    rig.sched.advance(30'000);
    EXPECT_EQ(rig.asked.size(), 2u);

    rig.net.setState(Net{net::Offline{}});
    // Red is expected without moving the clock, so it must come from the network change itself and
    // not from a failed ping.
    EXPECT_EQ(rig.health().state(), GatewayHealth::red);
    EXPECT_FALSE(rig.health().pinging());
    // Two minutes would hold four pings at the 30 s pace, and the count must stay at two.
    rig.sched.advance(120'000);
    EXPECT_EQ(rig.asked.size(), 2u);

    // Back from offline: an immediate ping.
    rig.net.setState(Net{net::Probing{}});
    // Probing is enough to resume: pings stop for Offline, not for every state other than Online.
    rig.sched.advance(1);
    EXPECT_EQ(rig.asked.size(), 3u);
    EXPECT_EQ(rig.health().state(), GatewayHealth::green);
}

TEST(GatewayHealth, OfflineAtStartIsRedWithoutARequestAndAnEmptyAddressStaysUnknown) {
    HealthRig offline;
    // Set before health() builds the controller, so it is offline from its very first look.
    offline.net.setState(Net{net::Offline{}});
    EXPECT_EQ(offline.health().state(), GatewayHealth::red);
    offline.sched.advance(60'000);
    EXPECT_TRUE(offline.asked.empty());

    HealthRig empty;
    empty.base.setState(QString());
    empty.health();
    empty.sched.advance(60'000);
    // Unknown rather than red: with no address there is nothing to ask, and a missing answer is
    // not treated as a fault.
    EXPECT_EQ(empty.health().state(), GatewayHealth::unknown);
    EXPECT_TRUE(empty.asked.empty());
}

TEST(GatewayHealth, AnAnswerFromTheOldAddressIsDroppedAfterTheAddressChanges) {
    HealthRig rig;
    // The old address will answer 503 at about 1000 ms. At 10 ms that request is still waiting
    // with its own copy of the answer, so the new address can be given a quick 200.
    rig.answer = {503, 1000, false};
    rig.health();
    rig.sched.advance(10);
    rig.answer = {200, 0, false};
    rig.base.setState(QStringLiteral("https://other.example.test"));
    // Runs past the moment the old 503 arrives. If that late answer were applied, it would
    // overwrite the green from the new address with red.
    rig.sched.advance(2000);
    EXPECT_EQ(rig.health().state(), GatewayHealth::green);
    ASSERT_EQ(rig.asked.size(), 2u);
    EXPECT_EQ(rig.asked[1], QStringLiteral("https://other.example.test/health"));
}

// --- the network toast ----------------------------------------------------------------------------

struct ToastRig {
    FakeScheduler sched;
    StateHolder<Net> net{Net{net::Online{}}};
    // Declared after the scheduler and the holder because it is constructed from both, and is
    // destroyed before them.
    NetToastController toast{sched, net};
    void go(Net n) { net.setState(n); }
};

TEST(NetToast, TroubleWithinTheGraceShowsOnlyTheReconnectingLine) {
    struct Case {
        Net state;
        NetToastVariant during;
        NetToastVariant after;
    } cases[] = {
        {Net{net::Probing{}}, NetToastVariant::reconnecting, NetToastVariant::none},
        {Net{net::ServerDown{}}, NetToastVariant::none, NetToastVariant::serverDown},
        {Net{net::CaptivePortal{}}, NetToastVariant::none, NetToastVariant::captivePortal},
        {Net{net::Offline{}}, NetToastVariant::none, NetToastVariant::offline},
    };
    for (const Case& k : cases) {
        ToastRig rig;
        rig.go(k.state);
        EXPECT_EQ(rig.toast.state(), k.during) << netName(k.state).toStdString();
        // The two checks enclose the 6 s grace: nothing may change by 5'999 ms, and the remaining
        // 17 ms step reaches 6'016 ms, where the final variant must be in place.
        rig.sched.advance(5'999);
        EXPECT_EQ(rig.toast.state(), k.during) << netName(k.state).toStdString();
        rig.sched.advance(6'016 - 5'999);
        EXPECT_EQ(rig.toast.state(), k.after) << netName(k.state).toStdString();
    }
    // A trouble that ends in time shows nothing afterwards.
    ToastRig brief;
    brief.go(Net{net::ServerDown{}});
    brief.sched.advance(3'000);
    brief.go(Net{net::Online{}});
    // Goes far beyond the point where the grace would have ended, so a timer left over from the
    // short trouble would show itself.
    brief.sched.advance(10'000);
    EXPECT_EQ(brief.toast.state(), NetToastVariant::none);
}

TEST(NetToast, ALongServerOutageTurnsExtendedAtFortyFiveSecondsWithoutAStateChange) {
    ToastRig rig;
    rig.go(Net{net::ServerDown{}});
    rig.sched.advance(6'016);
    EXPECT_EQ(rig.toast.state(), NetToastVariant::serverDown);
    // A retry in between keeps the card and the count.
    rig.go(Net{net::Probing{}});
    EXPECT_EQ(rig.toast.state(), NetToastVariant::serverDown);
    rig.sched.advance(2'000);
    rig.go(Net{net::ServerDown{}});
    // Counts from the start of the outage: 6'016 + 2'000 = 8'016 ms have passed, so this step ends
    // at 44'999 ms, just under the limit. The next one ends at 45'016 ms.
    rig.sched.advance(44'999 - 8'016);
    EXPECT_EQ(rig.toast.state(), NetToastVariant::serverDown);
    rig.sched.advance(1 + 16);
    EXPECT_EQ(rig.toast.state(), NetToastVariant::serverDownExtended);
    rig.sched.advance(5'000);
    EXPECT_EQ(rig.toast.state(), NetToastVariant::serverDownExtended);

    // Online clears everything; a new trouble waits a fresh grace.
    rig.go(Net{net::Online{}});
    EXPECT_EQ(rig.toast.state(), NetToastVariant::none);
    rig.go(Net{net::Offline{}});
    EXPECT_EQ(rig.toast.state(), NetToastVariant::none);
    rig.sched.advance(6'016);
    EXPECT_EQ(rig.toast.state(), NetToastVariant::offline);
    // Offline restarts the outage count: a later outage starts its 45 s again.
    rig.go(Net{net::ServerDown{}});
    // The toast is already visible for Offline, so the card changes at once with no second grace.
    EXPECT_EQ(rig.toast.state(), NetToastVariant::serverDown);
    // Counted from Offline this would be 6'016 + 44'000 = 50'016 ms and already extended. Staying
    // at serverDown shows that the count began with ServerDown.
    rig.sched.advance(44'000);
    EXPECT_EQ(rig.toast.state(), NetToastVariant::serverDown);
    rig.sched.advance(1'100);
    EXPECT_EQ(rig.toast.state(), NetToastVariant::serverDownExtended);
}

// --- the battery ----------------------------------------------------------------------------------

TEST(Battery, SegmentsAndColoursByLevel) {
    // Levels outside 0 to 100 are clamped, a level of 1 still lights one segment, and 15 and 55 go
    // up to 2 and 6. Only an empty or negative level lights none.
    const std::pair<int, int> segments[] = {{0, 0}, {1, 1}, {4, 1}, {15, 2}, {100, 10}, {-5, 0}, {140, 10}, {5, 1}, {55, 6}};
    for (auto [level, want] : segments) EXPECT_EQ(batteryFilledSegments(level), want) << level;

    const QColor low(1, 0, 0), normal(0, 0, 1), mid(0, 1, 0);
    // The arguments go low, normal, mid, and three distinct colours expose a swap. 10 is the last
    // low level and 30 the last mid one.
    const std::pair<int, QColor> colours[] = {{10, low}, {11, mid}, {30, mid}, {31, normal}, {-3, low}, {120, normal}};
    for (const auto& [level, want] : colours) EXPECT_EQ(batteryLevelColor(level, low, normal, mid), want) << level;

    // A maximum of zero gives no bars, half of the maximum gives 2, and a reading above the
    // maximum stops at 4.
    EXPECT_EQ(signalBarsFilled(3, 0), 0);
    EXPECT_EQ(signalBarsFilled(5, 10), 2);
    EXPECT_EQ(signalBarsFilled(20, 10), 4);
    EXPECT_FALSE(currentSignalReading().has_value());
}

TEST(Battery, SamplesAtStartOnChangesAndEveryMinuteAndHidesWhenAReadFails) {
    test::ensureQtApp();
    FakeScheduler sched;
    SimulatedBatterySource source;
    source.set(42, BatteryState::discharging);
    BatteryStatusStream stream(sched, source);
    // No time has passed, so this sample was taken during construction. The source has to be set
    // before that.
    ASSERT_TRUE(stream.state().has_value());
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(*stream.state(), (BatteryStatus{42, false}));

    source.set(43, BatteryState::full);  // a full battery counts as charging
    EXPECT_EQ(*stream.state(), (BatteryStatus{43, true}));

    source.failReads(true);
    sched.advance(60'000);
    // A failed read replaces the last good level with an empty one and clears charging, instead of
    // leaving 43 on show.
    EXPECT_EQ(*stream.state(), (BatteryStatus{std::nullopt, false}));
    source.failReads(false);
    // Counting samples shows that recovery waits for the next minute: nothing is read at 59'999
    // ms, and one more millisecond brings 43 back.
    const int before = stream.samples();
    sched.advance(59'999);
    EXPECT_EQ(stream.samples(), before);
    sched.advance(1);
    EXPECT_EQ(*stream.state(), (BatteryStatus{43, true}));

    // A desktop without a battery: no level, so the gauge shows nothing.
    SimulatedBatterySource none;
    BatteryStatusStream desk(sched, none);
    EXPECT_FALSE(desk.state()->level.has_value());
}

// --- the portal page ------------------------------------------------------------------------------

TEST(PortalSignIn, TheAddressIsPlainHttpOnTheFixedPathAndOddHostsAreRefused) {
    EXPECT_EQ(portalSignInUrl(QStringLiteral("portal.example.test"))->toString(),
              QStringLiteral("http://portal.example.test/hotspot-detect.html"));
    // Each of these would be empty, hold white space, or let part of the host be read as a path, a
    // query or user details.
    for (const char* bad : {"", "a/b", "user@host", "host name", "host\tname", "evil.test/x?y", "a:b@c"})
        EXPECT_FALSE(portalSignInUrl(QString::fromUtf8(bad)).has_value()) << bad;
}

TEST(PortalSignIn, OpensThroughTheDesktopAndLogsADeclineAtWarn) {
    test::ensureQtApp();
    FakeScheduler sched;
    Container c{sched};
    QTemporaryDir logs;
    test::runTask(appLog(c).init(QStringLiteral("portal-test"), LogLevel::trace, {}, logs.path()), &sched);
    std::vector<LogRecord> records;
    const int listener = appLog(c).subscribe([&](const LogRecord& r) { records.push_back(r); });
    std::vector<QUrl> opened;
    bool accept = true;
    c.overrideWith(portalSignInProvider, [&](Container&) {
        auto p = std::make_unique<PortalSignIn>();
        p->host = QStringLiteral("portal.example.test");
        // `accept` is captured by reference, so changing it below makes the next opening count as
        // declined.
        p->open = [&](const QUrl& u) {
            opened.push_back(u);
            return accept;
        };
        return p;
    });
    openPortalSignIn(c);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].scheme(), QStringLiteral("http"));
    EXPECT_EQ(opened[0].path(), QStringLiteral("/hotspot-detect.html"));
    accept = false;
    openPortalSignIn(c);
    bool warned = false;
    // Other records may arrive at trace level, so the loop looks for the level and the message
    // start together.
    for (const LogRecord& r : records)
        if (r.level == LogLevel::warn && r.message.startsWith(QStringLiteral("open portal sign-in failed: "))) warned = true;
    EXPECT_TRUE(warned);
    // The listener writes into `records` by reference, so it is removed while that vector still
    // exists.
    appLog(c).unsubscribe(listener);
}

}  // namespace
}  // namespace lintra
