#include "app/features/audio_wiring/listener_front/press_feed.h"

#include "app/features/audio/engagement/mic_engagement.h"
#include "app/features/settings/state/setting_provider.h"
#include "tests/app/features/audio_wiring/listener_front/listener_front_fixture.h"

#include <gtest/gtest.h>

namespace lintra::test {
namespace {

::testing::Environment* const qtEnv = ::testing::AddGlobalTestEnvironment(new QtApp);

struct Holders {
    PttTriggeredNotifier& presses;
    MicEngagementNotifier& engagement;
    // A neighbour listening before the feed, for a case to keep.
    Subscription earlier;
};

std::string describe(const PushToTalkEvent& event) {
    if (const auto* press = std::get_if<PttPress>(&event))
        return "press " + std::to_string(press->colN) + (press->down ? " down" : " up");
    const auto& hold = std::get<PttHold>(event);
    return hold.column ? "hold " + std::to_string(*hold.column) : std::string("hold none");
}

std::vector<std::string> described(const std::vector<PushToTalkEvent>& events) {
    std::vector<std::string> out;
    for (const PushToTalkEvent& e : events) out.push_back(describe(e));
    return out;
}

// What the holders say before the feed is made comes first, then each change as it happens.
TEST(PressFeed, SendsTheStateItFindsThenEveryChange) {
    struct Case {
        const char* name;
        std::function<void(Holders&)> before;
        std::function<void(Holders&)> after;
        std::vector<std::string> sent;
    };
    const auto none = [](Holders&) {};
    const std::vector<Case> cases{
        {"nothing pressed or held sends nothing", none, none, {}},
        {"presses and a hold found are sent first, in column order",
         [](Holders& h) {
             h.presses.press(3);
             h.presses.press(1);
             h.engagement.holdStart(2, std::nullopt);
         },
         none,
         {"press 1 down", "press 3 down", "hold 2"}},
        {"a press and its release", none,
         [](Holders& h) {
             h.presses.press(1);
             h.presses.release(1);
         },
         {"press 1 down", "press 1 up"}},
        {"a press of a pressed column and a release of a free one send nothing more", none,
         [](Holders& h) {
             h.presses.press(1);
             h.presses.press(1);
             h.presses.release(2);
         },
         {"press 1 down"}},
        // What the lifecycle does entering the background.
        {"a clear releases every pressed column",
         [](Holders& h) {
             h.presses.press(2);
             h.presses.press(1);
         },
         [](Holders& h) { h.presses.clear(); },
         {"press 1 down", "press 2 down", "press 1 up", "press 2 up"}},
        {"a hold starts and ends", none,
         [](Holders& h) {
             h.engagement.holdStart(2, std::nullopt);
             h.engagement.holdRelease(2);
         },
         {"hold 2", "hold none"}},
        {"a second hold while one holds changes nothing", none,
         [](Holders& h) {
             h.engagement.holdStart(2, std::nullopt);
             h.engagement.holdStart(3, std::nullopt);
             h.engagement.holdRelease(3);
         },
         {"hold 2"}},
        // The neighbour's release is the latest state when the press is announced: the feed says
        // what a read of the holder would have seen then, never the press.
        {"a press a neighbour undoes while it is announced is never sent",
         [](Holders& h) {
             h.earlier = h.presses.listen([&h](const QSet<int>&, const QSet<int>& now) {
                 if (now.contains(1)) h.presses.release(1);
             });
         },
         [](Holders& h) {
             h.presses.press(1);
             h.presses.press(2);
         },
         {"press 2 down"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsEngine e;
        e.startWith(withLiveColumns(3));
        e.started();
        Holders h{e.c.read(pttTriggeredProvider), e.c.read(micEngagementProvider), {}};
        c.before(h);
        std::vector<PushToTalkEvent> sent;
        PressFeed feed(e.c, [&sent](const PushToTalkEvent& event) { sent.push_back(event); });
        c.after(h);
        EXPECT_EQ(described(sent), c.sent);
    }
}

TEST(PressFeed, AFeedGoneSendsNothingMore) {
    SettingsEngine e;
    e.startWith(withLiveColumns(2));
    e.started();
    std::vector<PushToTalkEvent> sent;
    auto feed = std::make_unique<PressFeed>(e.c, [&sent](const PushToTalkEvent& event) { sent.push_back(event); });
    feed.reset();
    e.c.read(pttTriggeredProvider).press(1);
    e.c.read(micEngagementProvider).holdStart(2, std::nullopt);
    EXPECT_TRUE(sent.empty());
}

class PressRoadTest : public ListenerFrontTest {
protected:
    int firstColumn() { return e.c.read(settingProvider).state().columnSettings().front().id; }
};

// In push-to-talk mode the listener front's controller records only while the column is pressed
// in its holder, and the holder's clear ends the take.
TEST_F(PressRoadTest, APushToTalkPressInTheHolderOpensTheTakeAndItsClearEndsIt) {
    e.c.read(settingProvider).changeMicActivationMode(QStringLiteral("pushToTalk"));
    e.c.read(sessionProvider).newChat();
    run(front()->start());
    port->levels[{kDevice, 0}] = 0.2;
    e.sched.advance(1000);
    EXPECT_TRUE(port->started.empty()) << "recorded a column nobody pressed";
    ASSERT_TRUE(e.c.read(pttTriggeredProvider).press(firstColumn()));
    e.sched.advance(300);
    ASSERT_EQ(port->started.size(), 1u);
    e.sched.advance(1000);
    e.c.read(pttTriggeredProvider).clear();
    e.sched.advance(100);
    EXPECT_EQ(port->stopped.size(), 1u);
}

// A voice-activation hold keeps the column's take through a silence that would end it, and its
// release ends the take.
TEST_F(PressRoadTest, AHoldInTheEngagementHolderKeepsTheTakeThroughSilenceUntilItsRelease) {
    e.c.read(sessionProvider).newChat();
    run(front()->start());
    const int colN = firstColumn();
    ASSERT_TRUE(e.c.read(micEngagementProvider).holdStart(colN, std::nullopt));
    port->levels[{kDevice, 0}] = 0.2;
    e.sched.advance(1000);
    ASSERT_EQ(port->started.size(), 1u);
    port->levels[{kDevice, 0}] = 0.0;
    e.sched.advance(3000);
    EXPECT_TRUE(port->stopped.empty()) << "the silence ended a held take";
    e.c.read(micEngagementProvider).holdRelease(colN);
    e.sched.advance(100);
    EXPECT_EQ(port->stopped.size(), 1u);
}

}  // namespace
}  // namespace lintra::test
