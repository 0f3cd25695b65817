/*
 * Drives a controller through takes on a fake clock and checks where interim text comes from and
 * how a take's realtime turn ends. With the lane on, published Ogg pages reach it under the take's
 * message index and its transcripts fill the interim row; in the legacy mode the text comes from
 * transcribing snapshots of the running take. Settings and withLane are set before
 * startListening() in each test.
 */
#include "tests/app/features/audio/session_controller/controller_fixture.h"

namespace lintra::test {
namespace {

media::OggPageDelta page(int channel) { return media::OggPageDelta{kDevice.toStdString(), channel, {'O', 'g', 'g', 'S'}}; }

TEST_F(ControllerTest, RealtimeLaneStreamsInterimTextIntoTheTakesRow) {
    withLane = true;
    startListening();
    level(0, 0.2);
    sched.advance(60);
    ASSERT_EQ(port.started.size(), 1u);
    port.oggPages().publish(page(0));  // shipped from the onset on, before any prewarm
    EXPECT_EQ(lane.pagesFor.size(), 1u);
    EXPECT_TRUE(lane.prewarms.empty());
    sched.advance(1500);
    ASSERT_EQ(lane.prewarms.size(), 1u);  // once per take
    const int msg = lane.prewarms[0].first;
    port.oggPages().publish(page(0));
    port.oggPages().publish(page(1));  // no take on channel 2
    // The page sent before the prewarm is filed under the same index as the one after it, and the
    // page on channel 1 adds no entry.
    EXPECT_EQ(lane.pagesFor, (std::vector<int>{msg, msg}));

    lane.transcripts.publish({msg, QStringLiteral("hello")});
    sched.advance(500);
    lane.transcripts.publish({msg, QStringLiteral("hello there")});
    // An index that belongs to no take must add no interim, which the count of 3 below confirms.
    lane.transcripts.publish({msg + 7, QStringLiteral("nobody's")});
    lane.translations.publish({false, QStringLiteral("de"), msg, QStringLiteral("hallo")});
    sched.runPending();
    ASSERT_EQ(messages.interims.size(), 3u);  // the empty row at the onset, then two interims
    EXPECT_EQ(messages.interims[1].text, QStringLiteral("hello"));
    EXPECT_TRUE(messages.interims[1].translate);
    EXPECT_FALSE(messages.interims[2].translate);  // inside the interval: text only
    EXPECT_EQ(messages.realtimeTranslations, (std::vector<QString>{QStringLiteral("de:hallo")}));

    level(0, 0.0);
    sched.advance(2000);
    EXPECT_TRUE(lane.aborts.empty());  // a finalised take's turn ends with its final submission
    EXPECT_EQ(messages.rows[0].text, QStringLiteral("hello there"));
    EXPECT_TRUE(messages.rows[0].finalText);
}

TEST_F(ControllerTest, DiscardedTakeAbortsItsRealtimeTurn) {
    withLane = true;
    startListening();
    // 700 ms of speech is too little to keep, so no final submission ends the turn and the abort
    // has to.
    speak(0, 700);
    sched.advance(2000);
    EXPECT_EQ(lane.aborts.size(), 1u);
}

TEST_F(ControllerTest, WithoutTheRealtimeModeInterimsComeFromSnapshotsOfTheGrowingTake) {
    Settings s = settings.settings;
    s.sttMode = QStringLiteral("FullSendLegacy");
    s.whisperDuration = 1;  // raised to the 2 s floor
    settings.settings = s;
    caller.script.push_back({TranscriptionResult{QStringLiteral("so far"), "en", false}, nullptr, 50});
    caller.script.push_back({TranscriptionResult{QStringLiteral("so far more"), "en", false}, nullptr, 50});
    startListening();
    speak(0, 4500);
    std::vector<bool> finals;
    for (const auto& c : caller.calls) finals.push_back(c.isFinal);
    // With the 2 s floor the next snapshot would fall at about 4.9 s, past the 4.5 s of speech, so
    // there are two.
    EXPECT_EQ(finals, (std::vector<bool>{false, false}));  // at ~0.9 s and ~2.9 s
    ASSERT_GE(messages.interims.size(), 2u);
    EXPECT_EQ(messages.interims[1].text, QStringLiteral("so far"));
    sched.advance(2000);
    ASSERT_EQ(caller.calls.size(), 3u);
    EXPECT_TRUE(caller.calls[2].isFinal);
    // Snapshot copies are deleted once transcribed.
    EXPECT_FALSE(QFile::exists(caller.calls[0].file));
}

TEST_F(ControllerTest, NoSnapshotsWhenTheInterimIntervalIsZero) {
    Settings s = settings.settings;
    s.sttMode = QStringLiteral("FullSendLegacy");
    s.whisperDuration = 0;
    settings.settings = s;
    startListening();
    // Long enough for the snapshot that the previous test sees at about 0.9 s.
    speak(0, 3000);
    EXPECT_TRUE(caller.calls.empty());
    EXPECT_EQ(port.snapshots, 0);
}

}  // namespace
}  // namespace lintra::test
