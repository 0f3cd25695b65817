#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/logging/event_log.h"
#include "tests/support/fake_scheduler.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lintra;

namespace {
struct Captured {
    QString logger;
    LogLevel level;
    QString text;
    QString event;
};

class EventLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        QCoro::waitFor(appLog(c).init("e", LogLevel::trace, {}, dir.path()));
        appLog(c).subscribe([this](const LogRecord& r) {
            seen.push_back({r.loggerName, r.level, r.message, r.event ? r.event->eventName : QString()});
        });
    }
    test::FakeScheduler s;
    Container c{s};
    QTemporaryDir dir;
    std::vector<Captured> seen;
};
}  // namespace

TEST_F(EventLogTest, EventTexts) {
    AppLog& log = appLog(c);
    EventLog::named(log, "SubMenu-Advanced").info("Opened");
    EventLog::named(log, "Audio").warn("Gone", {{"x", nullptr}});
    EventLog::named(log, "Audio").info("Note", {}, "");
    EventLog::named(log, "Audio").info("Note", {}, "why");
    EventLog::named(log, "Audio").info("Pair", {{"a", logValue(1)}, {"b", 2.5}, {"c", true}}, "n");
    EventLog::col(log, 3, 7).debug("Step");
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0].logger, "evt.submenu-advanced");
    EXPECT_EQ(seen[0].event, "SubMenu-Advanced-Opened");
    EXPECT_EQ(seen[1].text, "Audio-Gone");
    EXPECT_EQ(seen[1].level, LogLevel::warn);
    EXPECT_EQ(seen[2].text, "Audio-Note");
    EXPECT_EQ(seen[3].text, QString::fromUtf8("Audio-Note \u2014 why"));
    EXPECT_EQ(seen[4].text, QString::fromUtf8("Audio-Pair a=1 b=2.5 c=true \u2014 n"));
    EXPECT_EQ(seen[5].logger, "col3");
    EXPECT_EQ(seen[5].text, "Col3-Msg7-Step");
}

TEST_F(EventLogTest, MessageSteps) {
    AppLog& log = appLog(c);
    MessageLog t = MessageLog::translate(log, 0, 7);
    EXPECT_EQ(t.prefix(), "Col1-Msg7-Translate");
    t.start(MsgTrigger::incomingMsg(""));
    t.transient(2, "Retrying", {{"a", logValue(1)}, {"b", logValue(2)}});
    t.terminal(MsgClosure::streamCompleted(), "Failed", {{"attempt", logValue(3)}, {"code", QString("timeout")}}, "gave up");
    t.complete(MsgClosure::vadClosed(), {}, true);
    MessageLog::speak(log, 1, 2).terminal("VadClosed", "SomethingNew");
    MessageLog::vexa(log, 2, 1).transient(1, "Superseded");
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0].logger, "col1.translate");
    EXPECT_EQ(seen[0].text, "Col1-Msg7-Translate-1Start-IncomingMsg-Unknown");
    EXPECT_EQ(seen[0].level, LogLevel::info);
    EXPECT_EQ(seen[1].text, QString::fromUtf8("Col1-Msg7-Translate-2Transient-Seq2-Retrying \u2014 a=1 b=2"));
    EXPECT_EQ(seen[1].level, LogLevel::warn);
    EXPECT_EQ(seen[2].text,
              QString::fromUtf8("Col1-Msg7-Translate-3StreamCompleted-Failed \u2014 attempt=3 code=timeout \u2014 gave up"));
    EXPECT_EQ(seen[2].level, LogLevel::error);
    EXPECT_EQ(seen[3].text, "Col1-Msg7-Translate-3VadClosed-Polished-Mutated-Complete");
    EXPECT_EQ(seen[4].logger, "col2.speak");
    EXPECT_EQ(seen[4].level, LogLevel::error);
    EXPECT_EQ(seen[5].logger, "col3.vexa");
    EXPECT_EQ(seen[5].level, LogLevel::debug);
}

TEST_F(EventLogTest, InfoAndDebugBelowThresholdBuildNothing) {
    test::FakeScheduler s2;
    Container c2{s2};
    QCoro::waitFor(appLog(c2).init("q", LogLevel::warn, {}, dir.path()));
    int n = 0;
    appLog(c2).subscribe([&](const LogRecord&) { ++n; });
    EventLog e = EventLog::named(appLog(c2), "X");
    e.info("a");
    e.debug("b");
    e.warn("c");
    EXPECT_EQ(n, 1);
}

TEST(ColLog, Names) {
    test::FakeScheduler s;
    Container c{s};
    EXPECT_EQ(ColLog::of(appLog(c), 4).name(), "col4");
    EXPECT_EQ(ColLog::of(appLog(c), 4, "http").name(), "col4.http");
}
