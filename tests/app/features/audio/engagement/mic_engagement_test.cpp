/*
 * Checks the bookkeeping of microphone holds: which column may press push-to-talk, how long
 * mute-all lasts, and where voice activation goes while a column is held. Two small helpers build
 * the settings from which the push-to-talk notifier works out each column's source, so columns
 * that resolve to the same device and channel compete for one input. Acquisitions hand back a
 * callable that ends them, and the tests run these late, twice, or after the notifier is gone. The
 * last test joins three notifiers through clearMicHolds, which empties them in one call.
 */
#include "app/domain/clock/mono_clock.h"
#include "app/features/audio/engagement/mic_engagement.h"
#include "app/infrastructure/logging/app_log.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>

namespace lintra {
namespace {

ColumnSetting column(int id, int channel, const QString& device = {}) {
    ColumnSetting c;
    c.id = id;
    c.channel = channel;
    c.sourceDeviceId = device;
    return c;
}

// The default primary id is bare, and columns without a device of their own fall back to it.
Settings settingsWith(const ColumnSettingsList& columns, const QString& primary = "mic") {
    Settings s;
    s.audioDeviceId = primary;
    s.allColumns = columns;
    return s;
}

TEST(ColumnSource, ResolvesChannelAndDevice) {
    const Settings s = settingsWith({}, "abc");
    // Column channels count from 1 and source channels from 0, so channel 2 becomes 1. The bare
    // primary id gains the coreaudio-uid: prefix, while an appcap: id is used as it stands.
    EXPECT_EQ(resolveColumnSource(column(1, 2), s), (ColumnSource{"coreaudio-uid:abc", 1}));
    EXPECT_EQ(resolveColumnSource(column(1, 1, "appcap:player"), s), (ColumnSource{"appcap:player", 0}));
    // Channel 0 means no input, so there is no source even though a primary device is set.
    EXPECT_EQ(resolveColumnSource(column(1, 0), s), std::nullopt);
    EXPECT_EQ(resolveColumnSource(column(1, 1), settingsWith({}, "")), std::nullopt);
}

TEST(PttTriggeredNotifier, ASharedChannelIsRefusedUntilReleased) {
    // Columns 1 and 2 share channel 1 of the primary device; column 3 is on channel 2; 4 has no input.
    const Settings s = settingsWith({column(1, 1), column(2, 1, "coreaudio-uid:mic"), column(3, 2), column(4, 0)});
    // The callback reads s by reference, so s has to outlive the notifier.
    PttTriggeredNotifier ptt([&s] { return s; });
    int publishes = 0;
    auto sub = ptt.listen([&](const auto&, const auto&) { ++publishes; });

    EXPECT_TRUE(ptt.press(1));
    EXPECT_FALSE(ptt.press(2));
    EXPECT_EQ(ptt.state(), (QSet<int>{1}));
    EXPECT_TRUE(ptt.press(3));  // another channel of the same device
    EXPECT_TRUE(ptt.press(4));  // no source: never refused
    EXPECT_TRUE(ptt.press(1));  // already pressed: no change
    // The presses of 1, 3 and 4 each publish once. The refused press of 2 and the repeated press
    // of 1 leave the set as it was and publish nothing.
    EXPECT_EQ(publishes, 3);
    // A column is not blocked by its own press, though its channel is in use.
    EXPECT_FALSE(pttInputTaken(ptt.state(), 1, s));

    ptt.release(1);
    EXPECT_FALSE(ptt.holds(1));
    EXPECT_TRUE(ptt.press(2));
    EXPECT_TRUE(ptt.holds(2));
    // Columns 2, 3 and 4 are all still pressed here, and one call drops them together.
    ptt.clear();
    EXPECT_TRUE(ptt.state().isEmpty());
}

TEST(PttTriggeredNotifier, AcquisitionsAreTokens) {
    const Settings s = settingsWith({column(1, 1), column(3, 2)});
    // Held by pointer so that the notifier can be destroyed below while a token is still alive.
    auto ptt = std::make_unique<PttTriggeredNotifier>([&s] { return s; });
    ptt->press(1);
    EXPECT_FALSE(ptt->acquire(1).has_value());  // pressed by someone else

    auto first = ptt->acquire(3);
    ASSERT_TRUE(first.has_value());
    ptt->release(3);  // another caller lets go
    // This acquisition needs a token of its own. If a token knew just its column, running the
    // first one would end this hold.
    auto second = ptt->acquire(3);
    ASSERT_TRUE(second.has_value());
    (*first)();  // stale: does nothing
    EXPECT_TRUE(ptt->holds(3));
    (*second)();
    EXPECT_FALSE(ptt->holds(3));

    auto third = ptt->acquire(3);
    ptt.reset();
    (*third)();  // the holder is gone
}

TEST(PttRefusedNotifier, MarksAndClears) {
    PttRefusedNotifier refused;
    refused.mark(2);
    // Marking is idempotent, and clearing column 5, which was never marked, is harmless.
    refused.mark(2);
    EXPECT_EQ(refused.state(), (QSet<int>{2}));
    refused.clear(2);
    refused.clear(5);
    EXPECT_TRUE(refused.state().isEmpty());
}

// The member order matters: the clock is built on sched and the log on the clock, so each must be
// declared after what it uses.
class MuteAllTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "audio_engagement_test";
        // QCoreApplication keeps references to argc and argv for its whole life, hence the
        // statics.
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
    void SetUp() override {
        QCoro::waitFor(log.init(QStringLiteral("engagement-test"), LogLevel::trace, {}, dir.path()));
        log.subscribe([this](const LogRecord& r) {
            // Other log events are dropped here, so the tests can compare the list exactly.
            if (r.event && r.event->eventName.startsWith("MuteAll")) events.push_back(r.event->eventName);
        });
    }
    test::FakeScheduler sched;
    MonoClock clock{sched};
    QTemporaryDir dir;
    AppLog log{clock};
    QStringList events;
};

TEST_F(MuteAllTest, LogsStartAndEndOnceEach) {
    MuteAllHoldNotifier muteAll(log);
    const HoldRelease a = muteAll.acquire();
    const HoldRelease b = muteAll.acquire();
    EXPECT_TRUE(muteAll.state());
    a();
    // Each release counts once. If the second call counted too, it would end the hold that b still
    // has.
    a();  // twice: nothing more
    EXPECT_TRUE(muteAll.state());
    b();
    EXPECT_FALSE(muteAll.state());
    EXPECT_EQ(events, (QStringList{"MuteAll-Started", "MuteAll-Ended"}));

    const HoldRelease c = muteAll.acquire();
    muteAll.clear();
    c();
    EXPECT_FALSE(muteAll.state());
    // The second hold adds one start and one end, 2 + 2 = 4. The end comes from clear, and the
    // late c() must not log a fifth event.
    EXPECT_EQ(events.size(), 4);
}

TEST(ReduceMicEngagement, TransitionTable) {
    const MicEngagement held = PttHeld{2, 1};
    struct Row {
        const char* name;
        MicEngagement state;
        MicEngagementEvent event;
        MicEngagement next;
        std::vector<MicEffect> effects;
    };
    // PttHeld{2, 1} holds column 2 and remembers column 1, where voice activation returns on
    // release. Without a remembered column, a release changes the state but has no effect to carry
    // out.
    const Row rows[] = {
        {"hold starts", VadEngaged{}, HoldStarted{2, 1}, held, {RouteVadToColumn{2}}},
        {"the first hold wins", held, HoldStarted{4, std::nullopt}, held, {}},
        {"release of the held column resumes", held, HoldReleased{2}, VadEngaged{}, {RouteVadToColumn{1}}},
        {"release without resume column", PttHeld{2, std::nullopt}, HoldReleased{2}, VadEngaged{}, {}},
        {"release of another column", held, HoldReleased{4}, held, {}},
        {"release while engaged", VadEngaged{}, HoldReleased{2}, VadEngaged{}, {}},
    };
    for (const Row& r : rows) {
        const auto [next, effects] = reduceMicEngagement(r.state, r.event);
        EXPECT_EQ(next, r.next) << r.name;
        EXPECT_EQ(effects, r.effects) << r.name;
    }
}

TEST(MicEngagementNotifier, RoutesVoiceActivationAndClearsOnBackground) {
    std::vector<int> routed;
    MicEngagementNotifier engagement([&routed](int c) { routed.push_back(c); });
    EXPECT_TRUE(engagement.holdStart(2, std::nullopt));
    EXPECT_FALSE(engagement.holdStart(4, std::nullopt));
    engagement.holdRelease(4);
    EXPECT_EQ(heldColumn(engagement.state()), 2);
    engagement.holdRelease(2);
    EXPECT_EQ(engagement.state(), MicEngagement{VadEngaged{}});
    // The refused hold of column 4 routed nothing, and the release of 2 had no column to return
    // to.
    EXPECT_EQ(routed, (std::vector<int>{2}));

    const Settings s = settingsWith({column(1, 1), column(2, 2)});
    PttTriggeredNotifier ptt([&s] { return s; });
    test::FakeScheduler sched;
    MonoClock clock{sched};
    AppLog log{clock};
    MuteAllHoldNotifier muteAll(log);
    ptt.press(1);
    const HoldRelease hold = muteAll.acquire();
    routed.clear();
    engagement.holdStart(2, 1);
    clearMicHolds(ptt, muteAll, engagement);
    EXPECT_TRUE(ptt.state().isEmpty());
    EXPECT_FALSE(muteAll.state());
    EXPECT_EQ(engagement.state(), MicEngagement{VadEngaged{}});
    // The hold routes to 2, and clearing it behaves like a release: voice activation goes back to
    // the remembered column 1.
    EXPECT_EQ(routed, (std::vector<int>{2, 1}));
}

}  // namespace
}  // namespace lintra
