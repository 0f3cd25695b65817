/*
 * Drives the input gate through scripted network states and checks when speech input is accepted.
 * An outage first gives networkSuspect, which still accepts input, and turns into networkBlocked
 * once it has lasted 5 s. The first two tests move time through the fake scheduler; the last one
 * supplies its own clock and calls the tick by hand.
 */
#include "app/features/audio/input_gate/audio_input_gate.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lintra {
namespace {

using G = AudioInputGateState;

// Times count from the start of the case, not from the previous step, and must not decrease within
// it.
struct Step {
    std::int64_t atMs;
    std::optional<Net> status;  // none: only time passes
    G expected;
};

struct Case {
    std::string name;
    Net initial;
    std::vector<Step> steps;
};

TEST(AudioInputGateNotifier, OutagesPauseInputOnlyAfterTheGrace) {
    // The grace runs from the first offline report, and a probe neither ends nor restarts it. In
    // the row with failed probes, offline arrives at 0, 2100 and 4100 ms and the block still falls
    // at 5000; counted from the last report it would be 9100. Going online does end it, so the
    // outage starting at 4000 blocks at 9000.
    const Case cases[] = {
        {"offline for 4.9 s and back never blocks",
         Net(net::Online{}),
         {{0, Net(net::Offline{}), G::networkSuspect}, {4900, Net(net::Online{}), G::ready}, {20000, {}, G::ready}}},
        {"staying offline blocks 5 s after the first report",
         Net(net::Online{}),
         {{1000, Net(net::Offline{}), G::networkSuspect}, {5999, {}, G::networkSuspect}, {6000, {}, G::networkBlocked},
          {9000, Net(net::Online{}), G::ready}}},
        {"built while offline, blocks 5 s later",
         Net(net::Offline{}),
         {{0, {}, G::networkSuspect}, {4999, {}, G::networkSuspect}, {5000, {}, G::networkBlocked}}},
        {"a new outage starts its own grace",
         Net(net::Online{}),
         {{0, Net(net::Offline{}), G::networkSuspect}, {3000, Net(net::Online{}), G::ready},
          {4000, Net(net::Offline{}), G::networkSuspect}, {8999, {}, G::networkSuspect}, {9000, {}, G::networkBlocked}}},
        {"failed probes during an outage neither reopen input nor push the block back",
         Net(net::Online{}),
         {{0, Net(net::Offline{}), G::networkSuspect}, {2000, Net(net::Probing{}), G::networkSuspect},
          {2100, Net(net::Offline{}), G::networkSuspect}, {4000, Net(net::Probing{}), G::networkSuspect},
          {4100, Net(net::Offline{}), G::networkSuspect}, {5000, {}, G::networkBlocked},
          {9000, Net(net::Probing{}), G::networkBlocked}, {9050, Net(net::Offline{}), G::networkBlocked},
          {40000, Net(net::Probing{}), G::networkBlocked}, {40050, Net(net::Offline{}), G::networkBlocked}}},
        {"a probe that finds the gateway after an outage reopens input",
         Net(net::Offline{}),
         {{6000, {}, G::networkBlocked}, {7000, Net(net::Probing{}), G::networkBlocked},
          {7100, Net(net::Online{}), G::ready}, {20000, {}, G::ready}}},
        {"a captive portal or a server outage never blocks",
         Net(net::Online{}),
         {{0, Net(net::CaptivePortal{}), G::ready}, {10000, Net(net::ServerDown{}), G::ready}, {60000, {}, G::ready}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeScheduler sched;
        StateHolder<Net> net{net::Online{}};
        // Set before the gate exists, so a case that begins offline tests that the grace starts at
        // construction, without any change being reported.
        net.setState(c.initial);
        AudioInputGateNotifier gate(sched, net);
        for (const Step& step : c.steps) {
            // Time moves before the new status is applied, so a block falling due at this step
            // comes ahead of the status change.
            sched.advance(step.atMs - sched.elapsedMs());
            if (step.status) net.setState(*step.status);
            SCOPED_TRACE(step.atMs);
            EXPECT_EQ(name(gate.state().state), name(step.expected));
            EXPECT_EQ(gate.state().accepting, step.expected != G::networkBlocked);
        }
    }
}

TEST(AudioInputGateNotifier, BlockedSnapshotCarriesItsReason) {
    test::FakeScheduler sched;
    StateHolder<Net> net{net::Online{}};
    AudioInputGateNotifier gate(sched, net);
    net.setState(Net(net::Offline{}));
    // The line can be built for any state; a gate that isn't blocked prints its reason as none.
    EXPECT_EQ(speechInputBlockedLine(gate.state()), "speech input blocked state=networkSuspect reason=none");
    sched.advance(5000);
    EXPECT_EQ(gate.state(), AudioInputGateSnapshot::networkBlocked());
    EXPECT_EQ(gate.state().reason, "network.inputPaused");
    EXPECT_EQ(speechInputBlockedLine(gate.state()), "speech input blocked state=networkBlocked reason=network.inputPaused");
}

TEST(AudioInputGateNotifier, UsesTheInjectedClock) {
    // The grace is measured on the clock, not on the timer: a timer that fires early changes nothing.
    test::FakeScheduler sched;
    StateHolder<Net> net{net::Online{}};
    // Captured by reference and counted in microseconds, so assigning to it moves the gate's time
    // while the scheduler stands still.
    std::int64_t clockUs = 0;
    AudioInputGateNotifier gate(sched, net, AudioInputGate{}, [&clockUs] { return clockUs; });
    net.setState(Net(net::Offline{}));
    // One microsecond short of the grace; the next tick, at exactly 5 s, must already block, so
    // the limit is inclusive.
    clockUs = 4'999'999;
    gate.handleTick();
    EXPECT_EQ(gate.state().state, G::networkSuspect);
    clockUs = 5'000'000;
    gate.handleTick();
    EXPECT_EQ(gate.state().state, G::networkBlocked);
}

}  // namespace
}  // namespace lintra
