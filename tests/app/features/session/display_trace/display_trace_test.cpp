/*
 * Checks the trace that logs what a card shows without logging the text itself. painted() notes a
 * cell's state for a card and asks the hook for a callback after the frame; the callback then
 * writes an event with kind, length, keyed hash and two flags. The fixture stands in for the
 * frame: its hook collects the callbacks, endFrame() runs them, and a log subscriber gathers the
 * events in `seen`. A test therefore paints, ends the frame, and only then looks at `seen`.
 */
#include "app/features/session/display_trace/display_trace.h"

#include "app/infrastructure/logging/app_log.h"
#include "tests/support/fake_scheduler.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace lintra {
namespace {

using namespace cell;

// Holds copies of the record's fields, because the checks run after the subscriber has returned
// and its reference to the record may be gone.
struct Seen {
    QString logger;
    LogLevel level;
    QString text;
    QString event;
    LogData data;
};

class DisplayTraceTest : public testing::Test {
protected:
    void SetUp() override {
        QCoro::waitFor(appLog(c).init("trace", LogLevel::trace, {}, dir.path()));
        appLog(c).subscribe([this](const LogRecord& r) {
            // Plain log lines have no event and are dropped here, so the size of `seen` counts
            // events alone.
            if (r.event) seen.push_back({r.loggerName, r.level, r.message, r.event->eventName, r.event->data});
        });
    }
    // Runs what the frame would run after it was drawn.
    void endFrame() {
        // The list is moved out before it is run. A callback that asks for another frame then
        // appends to the emptied member, not to the vector being iterated, and its work waits for
        // the next endFrame().
        auto due = std::move(frameCallbacks);
        frameCallbacks.clear();
        for (auto& fn : due) fn();
    }

    test::FakeScheduler s;
    Container c{s};
    QTemporaryDir dir;
    std::vector<Seen> seen;
    std::vector<std::function<void()>> frameCallbacks;
    // Declared last, so the log and the callback list exist before the trace is built and are
    // still there when it is destroyed.
    DisplayTrace trace{appLog(c), [this](std::function<void()> fn) { frameCallbacks.push_back(std::move(fn)); }};
};

// A translation still being written. It differs from Rendered in kind even when both hold the same
// text, which the kind change test relies on.
Rendering rendering(const QString& text) { return Rendering{text, 1, CellKind::translate, 0, 0, SourceMode::speak, ""}; }

// The event name is built from the column and the message number, here 2 and 5. The card key
// "card-a" is not part of the logged text.
TEST_F(DisplayTraceTest, OneEventPerChangeWithItsFacts) {
    trace.painted(Captured{"hi", 0, SourceMode::speak}, 2, true, "card-a", 5);
    EXPECT_TRUE(seen.empty());  // only after the frame
    endFrame();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].logger, "col2");
    EXPECT_EQ(seen[0].level, LogLevel::info);
    EXPECT_EQ(seen[0].event, "Col2-Msg5-Displayed");
    // Eight hex digits in lower case, padded with zeros: a hash of 0xab would read 000000ab.
    const QString hash = QStringLiteral("%1").arg(trace.hashOf("hi"), 8, 16, QLatin1Char('0'));
    EXPECT_EQ(seen[0].text, "Col2-Msg5-Displayed kind=captured len=2 hash=" + hash + " provisional=true errored=false");
    ASSERT_EQ(seen[0].data.size(), 5u);
    EXPECT_EQ(seen[0].data[0].first, "kind");
    EXPECT_EQ(seen[0].data[1], (std::pair<QString, LogValue>{"len", std::int64_t(2)}));
    EXPECT_EQ(seen[0].data[2].first, "hash");
    EXPECT_EQ(seen[0].data[3], (std::pair<QString, LogValue>{"provisional", true}));
    EXPECT_EQ(seen[0].data[4], (std::pair<QString, LogValue>{"errored", false}));
}

// Fifteen paints over five frames for one card. Neither a repeat within a frame nor one in a later
// frame may log again.
TEST_F(DisplayTraceTest, SameTextRebuiltManyTimesLogsOnce) {
    for (int frame = 0; frame < 5; ++frame) {
        for (int i = 0; i < 3; ++i) trace.painted(Rendered{"same", 1, CellKind::translate, 0, SourceMode::speak}, 1, true, "k", 1);
        endFrame();
    }
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(DisplayTraceTest, ChangesWithinOneFrameGiveOneEventWithTheLastText) {
    trace.painted(rendering("a"), 1, true, "k", 3);
    trace.painted(rendering("ab"), 1, true, "k", 3);
    // The last text counts two units for "ab" and a surrogate pair for the emoji, so len is 2 + 2
    // = 4 although three characters are shown.
    trace.painted(rendering(QString::fromUtf8("ab😀")), 1, true, "k", 3);
    EXPECT_EQ(frameCallbacks.size(), 1u);
    endFrame();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].data[1].second, LogValue(std::int64_t(4)));  // UTF-16 units
    EXPECT_EQ(seen[0].data[2].second,
              LogValue(QStringLiteral("%1").arg(trace.hashOf(QString::fromUtf8("ab😀")), 8, 16, QLatin1Char('0'))));
}

// An event is due when the kind or the text of a card differs from what was reported last.
// Rendering to Rendered with "Hallo" in both therefore gives a second event.
TEST_F(DisplayTraceTest, KindChangeWithSameTextIsReportedFlagsAloneAreNot) {
    trace.painted(rendering("Hallo"), 1, true, "k", 1);
    endFrame();
    trace.painted(Rendered{"Hallo", 1, CellKind::translate, 0, SourceMode::speak}, 1, true, "k", 1);
    endFrame();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].data[0].second, LogValue(QString("rendered")));
    // Same kind and text, other flags: Idle's text and kind stay, nothing new to say.
    trace.painted(Idle{}, 1, true, "i", 2);
    endFrame();
    trace.painted(Idle{"reason"}, 1, true, "i", 2);
    endFrame();
    // Two events come from card k and one from card i; the second Idle, which differs in its
    // reason alone, adds none.
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].data[2].second, LogValue(QStringLiteral("%1").arg(trace.hashOf(""), 8, 16, QLatin1Char('0'))));  // the empty text
}

TEST_F(DisplayTraceTest, SettingOffLogsNothingAndOnAgainReportsEveryCardOnce) {
    trace.painted(rendering("x"), 1, true, "k", 1);
    endFrame();
    trace.painted(rendering("x"), 1, false, "k", 1);
    trace.painted(rendering("y"), 1, false, "k", 1);
    // With the setting off no callback is even requested, so a frame costs nothing for the trace.
    EXPECT_TRUE(frameCallbacks.empty());
    endFrame();
    EXPECT_EQ(seen.size(), 1u);
    trace.painted(rendering("x"), 1, true, "k", 1);
    endFrame();
    // "x" had been reported before the setting went off, and is reported again: the pause must not
    // leave it remembered as already logged.
    EXPECT_EQ(seen.size(), 2u);
}

// The trace can add a callback to the frame but cannot take one back, so reset() leaves the old
// one in the list. That one has to find out by itself that it is outdated, while the paint after
// the reset schedules a new one that reports.
TEST_F(DisplayTraceTest, ResetForgetsCardsAndSilencesCallbacksScheduledBefore) {
    trace.painted(Failed{0, SourceMode::speak}, 4, true, "k", 9);
    trace.reset();
    trace.painted(Failed{0, SourceMode::speak}, 4, true, "k", 9);
    endFrame();
    ASSERT_EQ(seen.size(), 1u);  // not two
    EXPECT_EQ(seen[0].text.contains("errored=true"), true);
    EXPECT_EQ(seen[0].text.contains("kind=failed"), true);
}

// The logged hash is not the plain text's hash: the unkeyed FNV-1a values of these texts never
// appear, and UTF-16 units are hashed whole, not byte by byte.
TEST_F(DisplayTraceTest, TheHashIsKeyedAndOverWholeUtf16Units) {
    EXPECT_NE(trace.hashOf(""), 0x811c9dc5u);
    EXPECT_NE(trace.hashOf("a"), 0xe40c292cu);
    EXPECT_NE(trace.hashOf("foobar"), 0xbf9cf968u);
    // One unit 0x20AC against the two units 0x20 and 0xAC: the same digits, which must not lead to
    // the same hash.
    EXPECT_NE(trace.hashOf(QString(QChar(0x20AC))), trace.hashOf(QString::fromLatin1("\x20\xAC")));
    EXPECT_EQ(DisplayTrace::kindOf(Salvaged{}), "salvaged");
}

// Short utterances are few: an unkeyed hash of one could be looked up in a table of them. The hash
// is keyed per room, so the same text hashes differently in the next room and in another trace.
TEST_F(DisplayTraceTest, TheTextsHashIsKeyedPerRoom) {
    const std::uint32_t first = trace.hashOf("yes");
    EXPECT_EQ(trace.hashOf("yes"), first);
    EXPECT_NE(trace.hashOf("no"), first);
    trace.reset();
    EXPECT_NE(trace.hashOf("yes"), first);
    // It shares the log with `trace` but has a key of its own. Its hook drops the callbacks, as
    // only hashOf() is used.
    DisplayTrace other{appLog(c), [](std::function<void()>) {}};
    EXPECT_NE(other.hashOf("yes"), trace.hashOf("yes"));
    // Off, nothing is written at all.
    trace.painted(rendering("yes"), 1, false, "k", 1);
    endFrame();
    EXPECT_TRUE(seen.empty());
}

// Without a frame hook the provider's trace falls back on the scheduler: nothing is logged inside
// painted(), and the event comes when the pending work runs.
TEST(DisplayTraceProvider, ReportsOnTheNextTurnUntilAFrameHookIsInstalled) {
    test::FakeScheduler s;
    Container c{s};
    QTemporaryDir dir;
    QCoro::waitFor(appLog(c).init("trace", LogLevel::trace, {}, dir.path()));
    int events = 0;
    // The condition adds 1 or 0. Testing r.event first keeps records without an event from being
    // dereferenced.
    appLog(c).subscribe([&](const LogRecord& r) { events += r.event && r.event->eventName.endsWith("Displayed"); });
    displayTrace(c).painted(Listening{0, SourceMode::speak}, 1, true, "k", 1);
    EXPECT_EQ(events, 0);
    s.runPending();
    EXPECT_EQ(events, 1);
}

}  // namespace
}  // namespace lintra
