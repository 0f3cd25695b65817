/*
 * Checks how connectivity reports, which are lists of link names, are judged and delivered. The
 * simulated link both signals a new report and returns it from check(), an asynchronous call that
 * runTask runs to its result; the system link is only held to answering or throwing its own error
 * type.
 */
#include "platform/network_link/network_link.h"

#include "tests/support/fake_gateway/event_pump.h"

#include <gtest/gtest.h>

using namespace lintra;
using namespace lintra::test;

namespace {

TEST(NetworkLink, OnlyReportsOfNothingButNoneMeanNoLink) {
    // An empty report counts as no link, while one name other than "none" is enough for a link.
    EXPECT_TRUE(reportsNoLink({}));
    EXPECT_TRUE(reportsNoLink({"none"}));
    EXPECT_TRUE(reportsNoLink({"none", "none"}));
    EXPECT_FALSE(reportsNoLink({"wifi"}));
    EXPECT_FALSE(reportsNoLink({"none", "ethernet"}));
}

TEST(NetworkLink, TheSimulatedLinkAnnouncesReportsAndFailsChecksOnRequest) {
    ensureQtApp();
    SimulatedNetworkLink link({"ethernet"});
    std::vector<ConnectivityReport> seen;
    QObject::connect(&link, &NetworkLink::changed, [&](const ConnectivityReport& r) { seen.push_back(r); });
    link.report({"none"});
    EXPECT_EQ(seen, std::vector<ConnectivityReport>{ConnectivityReport{"none"}});
    EXPECT_EQ(runTask(link.check()), ConnectivityReport{"none"});
    link.failNextCheck("no backend");
    EXPECT_THROW(runTask(link.check()), NetworkLinkError);
    // The injected failure was used up by one check, and the report set before it is still there.
    EXPECT_EQ(runTask(link.check()), ConnectivityReport{"none"});
    // The failed check is counted too.
    EXPECT_EQ(link.checks(), 3);
}

TEST(NetworkLink, TheSystemLinkAnswersOrFailsCleanly) {
    ensureQtApp();
    auto link = makeSystemNetworkLink();
    // Whatever this machine offers: a report, or a clear failure when no backend can tell.
    try {
        const ConnectivityReport r = runTask(link->check());
        EXPECT_FALSE(r.isEmpty());
    } catch (const NetworkLinkError&) {
        SUCCEED();
    }
}

}  // namespace
