/*
 * Checks what becomes of a take whose transcription fails. With the link plainly down it is parked
 * and its row stays open; with the link refused or up it ends as a failure, unless a thaw window
 * is still running. A parked take is submitted again when the link returns, and is given up on
 * expiry, stop or a room switch. The tests script failures and link changes, move time with
 * sched.advance, then read the log, the calls made and the rows. The audio file tells the outcomes
 * apart: it is gone once the transcript has landed and still there while the take is parked or
 * after it was given up.
 */
#include "tests/app/features/audio/session_controller/controller_fixture.h"

namespace lintra::test {
namespace {

// Adds nothing to its base; it only gives these tests a suite name of their own.
class ParkedTakesTest : public LinkDownTest {};

TEST_F(ParkedTakesTest, LinkDownParksTheTakeAndItLandsWhenTheLinkReturns) {
    const QString file = parkOneTake();
    ASSERT_FALSE(file.isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("— link down, holding the take for 10min")));
    EXPECT_TRUE(logged(QStringLiteral("SttParked col=0 ts=")));
    EXPECT_TRUE(messages.ended.empty());  // the row stays while the take is parked
    EXPECT_TRUE(QFile::exists(file));
    ASSERT_EQ(messages.rows.size(), 1u);
    EXPECT_FALSE(messages.rows[0].finalText);

    linkGate->onLink(true);
    sched.advance(1000);
    EXPECT_TRUE(logged(QStringLiteral("SttParkedRetry col=0")));
    EXPECT_TRUE(logged(QStringLiteral("SttParkedRecovered col=0")));
    EXPECT_EQ(messages.rows[0].text, QStringLiteral("hello there"));
    EXPECT_TRUE(messages.rows[0].finalText);
    EXPECT_FALSE(QFile::exists(file));
    // Landing unpins the row exactly once; a second entry here would mean it was released twice.
    EXPECT_EQ(messages.unpinned.size(), 1u);
}

TEST_F(ParkedTakesTest, ATakeRunningWhenTheOutageBlocksInputIsKeptAndLandsWhenTheLinkReturns) {
    // The take opens in the grace and is still running when the gate closes: its speech must not be thrown away.
    failWhileDown(1);
    startListening();
    level(0, 0.2);
    sched.advance(1500);
    ASSERT_EQ(port.started.size(), 1u);
    // The level is still 0.2 when the gate closes, so the take is open at that moment. The checks
    // below want it submitted once, not aborted.
    input.gate = AudioInputGateSnapshot::networkBlocked();
    sched.advance(100);
    level(0, 0.0);
    EXPECT_TRUE(port.aborted.empty());
    EXPECT_TRUE(logged(QStringLiteral("speech input blocked state=networkBlocked reason=network.inputPaused")));
    ASSERT_EQ(caller.calls.size(), 1u);
    const QString file = caller.calls[0].file;
    // Runs past the service's whole patience, because the take is expected to be parked only after
    // that is used up.
    sched.advance(OrderedTranscriptionService::kPatienceMs + 1000);
    EXPECT_TRUE(logged(QStringLiteral("SttParked col=0 ts=")));
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(port.started.size(), 1u);  // nothing new opens while blocked

    input.gate = AudioInputGateSnapshot::ready();
    linkGate->onLink(true);
    sched.advance(1000);
    ASSERT_EQ(messages.rows.size(), 1u);
    EXPECT_EQ(messages.rows[0].text, QStringLiteral("hello there"));
    EXPECT_TRUE(messages.rows[0].finalText);
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(ParkedTakesTest, ARefusedLinkRetriesTheParkedTakeOncePerVerdictNotInALoop) {
    const QString file = parkOneTake();
    ASSERT_FALSE(file.isEmpty());
    // Parking may already have made calls, so the later checks compare with this count instead of
    // a fixed number.
    const std::size_t calls = caller.calls.size();
    // Down with an error means refused. That change alone must not submit the take; the verdict
    // below does, and a full second then adds just one call.
    linkGate->onLink(false, nullptr, std::make_exception_ptr(std::runtime_error("upgrade refused")));
    sched.advance(1000);
    EXPECT_EQ(caller.calls.size(), calls);
    EXPECT_FALSE(logged(QStringLiteral("SttParkedRetry col=0")));

    linkGate->onVerdict();
    sched.advance(1000);
    EXPECT_TRUE(logged(QStringLiteral("SttParkedRetry col=0")));
    EXPECT_EQ(caller.calls.size(), calls + 1);
}

TEST_F(ParkedTakesTest, ATakeThatFailsWhileTheLinkIsRefusedEndsWithItsFailureInsteadOfParking) {
    linkGate->onLink(false, nullptr, std::make_exception_ptr(std::runtime_error("upgrade refused")));
    failWhileDown(6);
    startListening();
    speak(0, 1000);
    // Waiting beyond the patience matters: checked earlier, the missing SttParked line would prove
    // nothing.
    sched.advance(1600 + OrderedTranscriptionService::kPatienceMs + 1000);
    EXPECT_FALSE(logged(QStringLiteral("SttParked")));
    ASSERT_EQ(messages.ended.size(), 1u);
    EXPECT_TRUE(messages.ended[0].failure);
    EXPECT_EQ(messages.unpinned.size(), 1u);
}

TEST_F(ParkedTakesTest, ParkedTakeExpiresAfterTenMinutesOfActiveTime) {
    failWhileDown(50);
    const QString file = parkOneTake();
    // Time in the background does not count.
    clock.pauseActive(clock.nowMs());
    sched.advance(AudioSessionController::kParkExpiryMs);
    EXPECT_FALSE(logged(QStringLiteral("SttParkExpired")));
    clock.resumeActive(clock.nowMs());
    // The paused span used up none of the parked time, so the full expiry has to pass again after
    // the resume; the extra 2000 ms is margin.
    sched.advance(AudioSessionController::kParkExpiryMs + 2000);
    EXPECT_TRUE(logged(QStringLiteral("the link never returned; no transcript, audio kept")));
    ASSERT_EQ(messages.ended.size(), 1u);
    EXPECT_TRUE(QFile::exists(file));
    // An expired take is no longer parked, so the returning link finds nothing to retry although
    // the file still exists.
    linkGate->onLink(true);
    sched.advance(1000);
    EXPECT_FALSE(logged(QStringLiteral("SttParkedRetry")));
}

TEST_F(ParkedTakesTest, LinkUpOutsideTheThawWindowDoesNotPark) {
    linkGate->onLink(true);
    caller.script.push_back({{}, std::make_exception_ptr(std::runtime_error("bad request")), 10});
    startListening();
    speak(0, 1000);
    sched.advance(2000);
    EXPECT_FALSE(logged(QStringLiteral("SttParked")));
    ASSERT_EQ(messages.ended.size(), 1u);
    EXPECT_TRUE(messages.ended[0].failure);
}

TEST_F(ParkedTakesTest, FailureJustAfterAThawParksForOneRetryAtTheWindowEnd) {
    linkGate->onLink(true);
    thawLeftMs = 3000;
    caller.script.push_back({{}, std::make_exception_ptr(std::runtime_error("bad request")), 10});
    startListening();
    speak(0, 1000);
    // The failure falls within these 1600 ms, so its 3000 ms window is over at most 3000 ms after
    // them. The 3500 ms below cover that, and as only one failure is scripted, the retry lands.
    sched.advance(1600);
    EXPECT_TRUE(logged(QStringLiteral("SttThawParked col=0")));
    EXPECT_TRUE(logged(QStringLiteral("left_ms=3000")));
    sched.advance(3500);
    EXPECT_TRUE(logged(QStringLiteral("SttParkedRecovered col=0")));
    EXPECT_TRUE(messages.rows[0].finalText);
}

// Stopping ends the parked rows of the same room; a room switch leaves the new room alone. Either
// way the audio stays and the returning link retries nothing.
TEST_F(ParkedTakesTest, StopEndsParkedRowsAndKeepsTheAudio) {
    const QString file = parkOneTake();
    auto stopping = controller().stop();
    // The stop is a coroutine, so it is spawned on the scheduler and given 10 ms to finish before
    // the checks.
    spawn(sched, std::move(stopping));
    sched.advance(10);
    EXPECT_TRUE(logged(QStringLiteral("SttParkDiscarded n=1")));
    EXPECT_EQ(messages.ended.size(), 1u);
    EXPECT_TRUE(QFile::exists(file));
    linkGate->onLink(true);
    sched.advance(1000);
    EXPECT_FALSE(logged(QStringLiteral("SttParkedRetry")));
}

TEST_F(ParkedTakesTest, RoomSwitchDropsParkedTakesWithoutTouchingTheNewRoom) {
    const QString file = parkOneTake();
    // The rows are already the new room's when the controller hears of the change, so ending or
    // unpinning the old take's row now would hit the wrong room.
    messages.newRoom();
    controller().onSessionChanged();
    sched.advance(10);
    EXPECT_TRUE(logged(QStringLiteral("SttParkDiscarded n=1")));
    EXPECT_TRUE(messages.ended.empty());
    EXPECT_TRUE(messages.unpinned.empty());
    EXPECT_TRUE(QFile::exists(file));
    linkGate->onLink(true);
    sched.advance(1000);
    EXPECT_FALSE(logged(QStringLiteral("SttParkedRetry")));
    EXPECT_TRUE(messages.rows.empty());
}

}  // namespace
}  // namespace lintra::test
