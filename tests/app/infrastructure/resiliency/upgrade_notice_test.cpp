/*
 * Checks two notices kept as container state: one raised by a gateway code, the other by a stream
 * of update floors from the host. The fixture records what is logged, so each test checks state
 * and log lines together. Channel events are delivered by running the fake scheduler, so state is
 * read after runPending.
 */
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/resiliency/upgrade_notice.h"
#include "platform/toolkit/channels.h"
#include "tests/support/fake_scheduler.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lintra;

namespace {

class NoticeTest : public ::testing::Test {
protected:
    // Trace level lets info lines through as well. The subscription comes after init, as the tests
    // count records from an empty list.
    void SetUp() override {
        QCoro::waitFor(appLog(c).init("n", LogLevel::trace, {}, dir.path()));
        appLog(c).subscribe([this](const LogRecord& r) { records.push_back(r); });
    }
    // Declared before the container, which is built on it and so must be destroyed first.
    test::FakeScheduler s;
    Container c{s};
    QTemporaryDir dir;
    std::vector<LogRecord> records;
};

TEST_F(NoticeTest, FirstUpgradeRequiredShowsTheNoticeOnce) {
    UpgradeNoticeNotifier& notice = c.read(upgradeNoticeProvider);
    int changes = 0;
    Subscription sub = notice.listen([&](const UpgradeNotice&, const UpgradeNotice&) { ++changes; });

    // Neither another code nor a missing one may raise the notice or log anything.
    noteGatewayCode(c, QString("msg_daily"));
    noteGatewayCode(c, std::nullopt);
    notice.dismissUpgradeNotice();  // nothing to dismiss yet
    EXPECT_EQ(notice.state(), UpgradeNotice::none);
    EXPECT_TRUE(records.empty());

    noteGatewayCode(c, QString("upgrade_required"));
    noteGatewayCode(c, QString("upgrade_required"));
    EXPECT_EQ(notice.state(), UpgradeNotice::shown);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].loggerName, "gateway.upgrade");
    EXPECT_EQ(records[0].level, LogLevel::warn);
    EXPECT_EQ(records[0].message, QString::fromUtf8("gateway answered upgrade_required \u2014 this build is retired"));

    notice.dismissUpgradeNotice();
    // Dismissal is final for this container: the same code neither shows the notice again nor logs
    // a second line.
    noteGatewayCode(c, QString("upgrade_required"));
    EXPECT_EQ(notice.state(), UpgradeNotice::dismissed);
    EXPECT_EQ(records.size(), 1u);
    // One change for none to shown, one for shown to dismissed; the repeated codes and the early
    // dismissal notify nobody.
    EXPECT_EQ(changes, 2);
}

TEST_F(NoticeTest, UpdateFloorFromTheShellChannel) {
    ChannelHub hub(s);
    EventChannel host(hub.host(), "app/macos-update-floor");
    // Filled in by the handler once the app side listens, then used to play the host.
    std::optional<EventSink> sink;
    host.setStreamHandler(StreamHandler{[&](const CodecValue&, EventSink es) { sink = es; }, {}});

    MacOSUpdateSupportNotifier& support = c.read(macOSUpdateSupportProvider);
    support.listenToMacOSUpdateFloor(hub.app());
    s.runPending();
    ASSERT_TRUE(sink);
    EXPECT_EQ(support.state(), (MacOSUpdateSupport{false, std::nullopt}));

    sink->success("14.0");
    s.runPending();
    EXPECT_EQ(support.state(), (MacOSUpdateSupport{false, QString("14.0")}));

    support.dismissMacOSUpdateNotice();
    sink->success("14.0");  // the same floor again leaves it dismissed
    s.runPending();
    EXPECT_EQ(support.state(), (MacOSUpdateSupport{true, QString("14.0")}));

    // Both values go out before one run, so the bad one is shown not to stop the stream. 15.1
    // differs from the dismissed 14.0, which clears the dismissal.
    sink->success(7);  // not a text: ignored, with a warning
    sink->success("15.1");
    s.runPending();
    EXPECT_EQ(support.state(), (MacOSUpdateSupport{false, QString("15.1")}));

    support.dismissMacOSUpdateNotice();
    // A null value means no floor, and it clears the dismissal too.
    sink->success(CodecValue());
    s.runPending();
    EXPECT_EQ(support.state(), (MacOSUpdateSupport{false, std::nullopt}));

    sink->error("feed", "broken");
    s.runPending();
    EXPECT_EQ(support.state(), (MacOSUpdateSupport{false, std::nullopt}));
    // One line for the 7 and one for the stream error; the repeated floor and the null value log
    // nothing.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, LogLevel::warn);
    EXPECT_EQ(records[1].message, "update floor stream failed");
}

}  // namespace

namespace {

// No stream handler is set on the host side, and this is logged as info, not as a warning.
TEST_F(NoticeTest, HostWithoutTheFeedIsNoFailure) {
    ChannelHub hub(s);
    MacOSUpdateSupportNotifier& support = c.read(macOSUpdateSupportProvider);
    support.listenToMacOSUpdateFloor(hub.app());
    s.runPending();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::info);
    EXPECT_EQ(records[0].message, "no update floor feed on this host");
    EXPECT_EQ(support.state(), (MacOSUpdateSupport{false, std::nullopt}));
}

}  // namespace
