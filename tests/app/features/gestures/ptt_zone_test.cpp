/*
 * Feeds pointer ids and positions straight into the push-to-talk layer of a column, without a
 * window, and reads the outcome from the engine's holders. A typical test puts a finger down,
 * advances the virtual clock past the 250 ms hold, checks the pressed or refused columns and then
 * lifts. Nothing happens between these steps unless the clock is advanced, so the times are exact.
 * The layers work on the engine's state, so they are created after it and destroyed before it. The
 * last fixture repeats the hold in the voice-activated mode, where it borrows the microphone
 * instead of pressing the column.
 */
#include "app/design/controls/anchored_toast.h"
#include "app/design/controls/touch_feedback.h"
#include "app/features/gestures/column_ptt_layer.h"
#include "app/features/gestures/column_two_finger_layer.h"
#include "app/features/guides/ptt_guidance.h"
#include "tests/app/features/gestures/gesture_fixture.h"

namespace lintra::test {
namespace {

const QPointF kAt(200, 300);

class PttZoneTest : public ::testing::Test {
protected:
    // Takes the settings as a parameter so that a derived fixture can start the engine in another
    // microphone mode.
    explicit PttZoneTest(const Settings& s = gestureSettings()) : e(s) {}
    void advance(std::int64_t ms) { e.env.sched.advance(ms); }
    QSet<int> pressed() { return e.ptt().state(); }
    QSet<int> refused() { return e.c().read(pttRefusedProvider).state(); }
    // The number of touch rings currently held as feedback. A fresh press adds one and its release
    // another, so zero after a hold means that the hold started no press of its own.
    int rings() { return int(e.c().read(touchFeedbackProvider).state().size()); }

    GestureEngine e;
};

TEST_F(PttZoneTest, AHoldOfAQuarterSecondPressesAndLiftingReleases) {
    ColumnPttLayer z(e.c(), 1);
    z.pointerDown(1, kAt);
    // 249 ms and then 1 ms pin the threshold exactly: the press comes at 250 ms, not before.
    advance(249);
    EXPECT_TRUE(pressed().isEmpty()) << "249 ms is a tap";
    advance(1);
    EXPECT_EQ(pressed(), QSet<int>{1});
    EXPECT_EQ(e.events(QStringLiteral("Col1"), LogLevel::info), 1);
    const LogRecord* log = e.event(QStringLiteral("Col1"));
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->message.contains(QStringLiteral("PttPressed"))) << log->message.toStdString();
    EXPECT_TRUE(log->message.contains(QStringLiteral("area"))) << log->message.toStdString();
    EXPECT_EQ(rings(), 1);
    z.pointerUp(1, kAt);
    EXPECT_TRUE(pressed().isEmpty());
    // The press is logged at info level and the release at debug level, so each is counted by its
    // own level.
    EXPECT_EQ(e.events(QStringLiteral("Col1"), LogLevel::debug), 1);
    EXPECT_EQ(rings(), 2) << "the release ring";

    // A tap shorter than the hold presses nothing, and its lift releases nothing.
    z.pointerDown(2, kAt);
    advance(100);
    z.pointerUp(2, kAt);
    advance(500);
    EXPECT_TRUE(pressed().isEmpty());
}

TEST_F(PttZoneTest, TheLastFingerToLiftReleasesAndAScrollIsNoHold) {
    ColumnPttLayer z(e.c(), 3);
    z.pointerDown(1, kAt);
    advance(300);
    // The second finger lands after the press has begun, so it joins the hold. Lifting the first
    // one must not end it while the second is still down.
    z.pointerDown(2, kAt + QPointF(40, 0));
    z.pointerUp(1, kAt);
    EXPECT_EQ(pressed(), QSet<int>{3});
    z.pointerUp(2, kAt);
    EXPECT_TRUE(pressed().isEmpty());

    // A finger that travels before the hold is scrolling the list.
    z.pointerDown(3, kAt);
    advance(100);
    // 30 px of travel after 100 ms cancels the pending hold. The clock then runs on to 400 ms to
    // show that it does not come back.
    z.pointerMoved(3, kAt + QPointF(0, 30));
    advance(300);
    EXPECT_TRUE(pressed().isEmpty());
    z.pointerUp(3, kAt);
}

TEST_F(PttZoneTest, TwoFingersWithinTheHoldStartAPairInsteadOfAPress) {
    ColumnPttLayer ptt(e.c(), 1);
    ColumnTwoFingerLayer pair(1, {e.machine(), e.turns(), e.settings(), nullptr, std::nullopt});
    // Both layers see both fingers at the same virtual moment, as they would over a real column.
    // The second finger arrives before the 250 ms are up, so the pair takes over and the press
    // never comes.
    for (auto [id, at] : {std::pair{1, kAt}, std::pair{2, kAt + QPointF(100, 0)}}) {
        ptt.pointerDown(id, at);
        pair.down(id, at);
    }
    advance(400);
    EXPECT_TRUE(pressed().isEmpty());
    EXPECT_EQ(e.machine().state().phase, ColumnGesturePhase::pairPending);
}

TEST_F(PttZoneTest, AZoneOverAColumnAKeyHoldsLeavesTheKeysHoldAlone) {
    std::optional<HoldRelease> key = e.ptt().acquire(1);
    ASSERT_TRUE(key);
    ColumnPttLayer z(e.c(), 1);
    z.pointerDown(1, kAt);
    advance(300);
    // The layer counts itself as pressing although the key pressed the column first. It knows the
    // press is not its own, so lifting the finger leaves the key's hold in place.
    EXPECT_TRUE(z.pressing());
    EXPECT_EQ(rings(), 0) << "not a fresh press: no feedback";
    z.pointerUp(1, kAt);
    EXPECT_EQ(pressed(), QSet<int>{1}) << "the key still holds its push-to-talk";
    (*key)();
    EXPECT_TRUE(pressed().isEmpty());
}

TEST_F(PttZoneTest, AZoneOverAColumnTheButtonPressedReleasesItOnLift) {
    // Unlike acquire, press gives back no release function, so nobody else is holding the column.
    // That is why lifting the finger ends this press, while it left the key's press alone in the
    // test above.
    ASSERT_TRUE(e.ptt().press(1));  // the microphone button presses without a hold of its own
    ColumnPttLayer z(e.c(), 1);
    z.pointerDown(1, kAt);
    advance(300);
    EXPECT_EQ(rings(), 0);
    z.pointerUp(1, kAt);
    EXPECT_TRUE(pressed().isEmpty());
}

TEST_F(PttZoneTest, AFreshHoldTeachesThePushToTalkAreaAndAPressedColumnDoesNot) {
    PttGuidanceController& guidance = e.c().read(pttGuidanceProvider);
    ASSERT_TRUE(e.ptt().press(1));  // the button holds column 1: a hold there is no lesson
    // Moves the guidance on to the hint, the state that the hold on the already pressed column
    // must leave unchanged.
    guidance.buttonPressed();
    {
        ColumnPttLayer z(e.c(), 1);
        z.pointerDown(1, kAt);
        advance(300);
        EXPECT_EQ(guidance.state(), PttGuidance::hint);
        z.pointerUp(1, kAt);
    }
    // Column 3 listens to a channel of its own, so this hold can start a fresh press, and that is
    // what completes the lesson.
    ColumnPttLayer z(e.c(), 3);
    z.pointerDown(1, kAt);
    advance(300);
    EXPECT_EQ(guidance.state(), PttGuidance::learned);
    z.pointerUp(1, kAt);
}

TEST_F(PttZoneTest, AColumnWhoseInputIsTakenIsMarkedRefusedUntilTheFingerLifts) {
    ASSERT_TRUE(e.ptt().press(1));
    ColumnPttLayer z(e.c(), 2);  // the same channel as column 1
    z.pointerDown(1, kAt);
    // Columns 1 and 2 share channel 1, so column 2 cannot be pressed while column 1 is. The
    // refusal mark lasts as long as the finger is down, and column 1 stays pressed throughout.
    advance(300);
    EXPECT_EQ(pressed(), QSet<int>{1});
    EXPECT_EQ(refused(), QSet<int>{2});
    z.pointerUp(1, kAt);
    EXPECT_TRUE(refused().isEmpty());
    EXPECT_EQ(pressed(), QSet<int>{1});
}

TEST_F(PttZoneTest, NoPressWhileSpeechHoldsTheMicrophoneOrAPairIsOnTheColumn) {
    ColumnPttLayer z(e.c(), 1);
    e.c().read(speechHoldingFeedProvider).setState(true);
    z.pointerDown(1, kAt);  // not armed while speech holds
    advance(300);
    z.pointerUp(1, kAt);
    e.c().read(speechHoldingFeedProvider).setState(false);

    z.pointerDown(2, kAt);
    // Here the finger is already down when a turn is set on the column. Even an angle of 0 counts
    // as a pair being there, and the hold must neither press nor be marked as refused.
    e.turns().set(1, 0);
    advance(300);
    z.pointerUp(2, kAt);
    EXPECT_TRUE(pressed().isEmpty());
    EXPECT_TRUE(refused().isEmpty());
}

TEST_F(PttZoneTest, WhileTheAssistantAnswersAHoldShowsTheWaitNotice) {
    e.c().read(vexaBusyProvider).answerStarted(1, QStringLiteral("cell-1"));
    // Checks the precondition: if the column were not waiting for the assistant, the hold would
    // simply press it.
    ASSERT_EQ(e.c().read(micProjectionsProvider).pttButtonState(1).state(), PttButtonState::vexaWaiting);
    AnchoredToast::Overlay overlay(e.c().read(anchoredToastProvider));
    ColumnPttLayer z(e.c(), 1);
    z.pointerDown(1, kAt);
    advance(300);
    EXPECT_TRUE(pressed().isEmpty());
    const auto& toast = e.c().read(anchoredToastProvider).state();
    ASSERT_TRUE(toast.has_value());
    EXPECT_EQ(toast->text, QStringLiteral("Please wait for Vexa-Response to complete."));
}

TEST_F(PttZoneTest, AZoneGoneMidPressReleasesAfterwards) {
    auto z = std::make_unique<ColumnPttLayer>(e.c(), 3);
    z->pointerDown(1, kAt);
    advance(300);
    ASSERT_EQ(pressed(), QSet<int>{3});
    z.reset();
    EXPECT_EQ(pressed(), QSet<int>{3}) << "let go in a later task";
    // Advancing by 0 ms runs the tasks that are already due without moving the clock. The
    // destroyed layer leaves its release to such a task, so the column is still pressed until this
    // call.
    advance(0);
    EXPECT_TRUE(pressed().isEmpty());
}

class VoicePttZoneTest : public PttZoneTest {
protected:
    VoicePttZoneTest() : PttZoneTest(voice()) {}
    // Static because it runs before the base fixture is constructed. The voice starts on column 3
    // and the test holds column 1, so both the handover and the return can be seen.
    static Settings voice() {
        Settings s = gestureSettings(MicActivationMode::talkMute.toString());
        s.stopVadFollowingPtt = true;
        s.microphoneMode = MicrophoneMode::uniMic;
        s.vadActiveColumn = 3;
        return s;
    }
};

TEST_F(VoicePttZoneTest, InTheVoiceModeAHoldTakesTheMicrophoneAndHandsItBack) {
    ASSERT_TRUE(e.c().read(micProjectionsProvider).areaPttArmed(1).state());
    const int voiceColumn = e.settings().state().resolvedVadActiveColumn();
    ColumnPttLayer z(e.c(), 1);
    z.pointerDown(1, kAt);
    advance(300);
    // The pointer looks into the holder's current state, so it is used only before the lift below
    // changes that state. The voice-mode hold is recorded here, together with the column to go
    // back to, and the pressed set stays empty.
    const auto* held = std::get_if<PttHeld>(&e.c().read(micEngagementProvider).state());
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->heldColumn, 1);
    EXPECT_EQ(held->resumeVadColumn, std::optional<int>(voiceColumn));
    EXPECT_EQ(e.settings().state().resolvedVadActiveColumn(), 1) << "the voice follows the held column";
    EXPECT_TRUE(pressed().isEmpty());
    EXPECT_EQ(e.c().read(pttGuidanceProvider).state(), PttGuidance::visible) << "the lesson is for push-to-talk only";
    z.pointerUp(1, kAt);
    EXPECT_TRUE(std::holds_alternative<VadEngaged>(e.c().read(micEngagementProvider).state()));
    EXPECT_EQ(e.settings().state().resolvedVadActiveColumn(), voiceColumn);
}

}  // namespace
}  // namespace lintra::test
