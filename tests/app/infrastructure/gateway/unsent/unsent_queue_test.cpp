/*
 * Exercises UnsentQueue by itself on a virtual clock, with no socket. Entries go in through record
 * and are read back through report, which leaves them in place until they are acknowledged, pushed
 * out by newer ones or too old. Refusals and drops are also checked in the captured log, so the
 * fixture subscribes before a test records anything.
 */
#include "app/infrastructure/gateway/unsent/unsent_queue.h"

#include "app/domain/clock/mono_clock.h"
#include "app/infrastructure/logging/app_log.h"
#include "tests/support/fake_gateway/event_pump.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lintra;
using namespace lintra::test;

namespace {

class UnsentQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        runTask(appLog(c).init("unsent", LogLevel::trace, {}, dir.path()), &sched);
        appLog(c).subscribe([this](const LogRecord& r) { lines.push_back(r); });
    }
    std::vector<std::string> actions() {
        std::vector<std::string> out;
        // Entries without a message index show as -1, so "Summary/-1" means the key is absent.
        for (const auto& e : queue.report()) out.push_back(e["action"].get<std::string>() + "/" + std::to_string(e.value("msg_index", -1)));
        return out;
    }
    bool logged(LogLevel level, const QString& text) const {
        for (const auto& r : lines) if (r.level == level && r.message.contains(text)) return true;
        return false;
    }

    FakeScheduler sched;
    Container c{sched};
    QTemporaryDir dir;
    // Built from the container's log and clock, so it has to be declared after the container.
    UnsentQueue queue{appLog(c), monoClock(c)};
    std::vector<LogRecord> lines;
};

TEST_F(UnsentQueueTest, OneEntryPerActionAndMessage) {
    queue.record("translate", UnsentReason::timeout, 4);
    // Same action and message as the entry before: no second entry is made, and the first reason,
    // timeout, stays.
    queue.record("translate", UnsentReason::linkDown, 4);
    queue.record("translate", UnsentReason::timeout, 5);
    queue.record("Summary", UnsentReason::sendFailed, -1);
    EXPECT_EQ(actions(), (std::vector<std::string>{"translate/4", "translate/5", "Summary/-1"}));
    const auto r = queue.report();
    EXPECT_EQ(r[0]["reason"], "timeout");
    EXPECT_FALSE(r[2].contains("msg_index"));
    // Sorted keys would put "action" first, so this also holds the report to its written order.
    EXPECT_EQ(r[0].begin().key(), "id");
}

TEST_F(UnsentQueueTest, BadActionNamesAreRefused) {
    // One case for each rule: a forbidden sign, one character too many, an empty name and a blank.
    for (QString bad : {QString("translate@v1"), QString(41, 'a'), QString(), QString("a b")}) {
        queue.record(bad, UnsentReason::timeout, 1);
    }
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_TRUE(logged(LogLevel::error, "unsent report refused: bad action token"));
    // Forty characters is the longest name taken.
    queue.record(QString(40, 'a'), UnsentReason::timeout, 1);
    EXPECT_EQ(queue.size(), 1u);
}

TEST_F(UnsentQueueTest, TheTwentyFirstPushesOutTheOldestAndCountsRunningTotal) {
    // Indexes 0 to 21 make 22 entries for 20 places, so 0 and 1 are pushed out and 2 becomes the
    // oldest.
    for (int i = 0; i < 22; ++i) queue.record("translate", UnsentReason::timeout, i);
    const auto a = actions();
    ASSERT_EQ(a.size(), 20u);
    EXPECT_EQ(a.front(), "translate/2");
    EXPECT_EQ(queue.dropped(), 2);
    int drops = 0;
    for (const auto& r : lines) if (r.message.contains("UnsentDropped")) ++drops;
    EXPECT_EQ(drops, 2);
    EXPECT_TRUE(lines.back().message.contains("dropped=2")) << lines.back().message.toStdString();
}

TEST_F(UnsentQueueTest, AgeLimitIsInclusiveAndAckForgets) {
    queue.record("a", UnsentReason::timeout, 1);
    sched.advance(1);
    queue.record("b", UnsentReason::timeout, 1);
    // "a" is now one millisecond over the limit and goes; "b" is exactly at it and stays.
    sched.advance(UnsentQueue::kMaxAgeMs);
    const auto r = queue.report();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["action"], "b");
    EXPECT_EQ(r[0]["age_ms"], UnsentQueue::kMaxAgeMs);
    EXPECT_EQ(queue.dropped(), 1);
    // An unknown id is ignored and leaves the other entries alone.
    queue.ack({"not-there"});
    EXPECT_EQ(queue.size(), 1u);
    // Reporting removes nothing by itself.
    EXPECT_EQ(queue.report().size(), 1u);
    queue.ack({QString::fromStdString(r[0]["id"].get<std::string>())});
    EXPECT_EQ(queue.size(), 0u);
}

}  // namespace
