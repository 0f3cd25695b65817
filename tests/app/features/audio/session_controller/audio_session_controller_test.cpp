#include "tests/app/features/audio/session_controller/controller_fixture.h"

#include <QRegularExpression>

namespace lintra::test {
namespace {

TEST_F(ControllerTest, VoicedTakeLandsItsTranscriptAndDeletesTheFile) {
    startListening();
    EXPECT_TRUE(controller().state().listening);
    speak(0, 1000);
    ASSERT_EQ(port.started.size(), 1u);
    ASSERT_EQ(messages.rows.size(), 1u);  // the row opens at the onset
    const QString file = port.open.begin()->second;
    EXPECT_TRUE(controller().state().activeSpeechColumnIds.contains(0));

    sched.advance(2000);  // 1.5 s of silence ends the take, then the transcription answers
    ASSERT_EQ(caller.calls.size(), 1u);
    EXPECT_TRUE(caller.calls[0].isFinal);
    EXPECT_EQ(caller.calls[0].language, QStringLiteral("en"));
    ASSERT_EQ(messages.rows.size(), 1u);
    EXPECT_EQ(messages.rows[0].text, QStringLiteral("hello there"));
    EXPECT_TRUE(messages.rows[0].finalText);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(messages.pins, 1);
    EXPECT_EQ(messages.unpinned.size(), 1u);
    EXPECT_FALSE(controller().state().activeSpeechColumnIds.contains(0));
    EXPECT_TRUE(messages.ended.empty());
}

// The window's thread busy while speech comes in (no tick runs, the audio goes on): the tick that
// comes late judges every block it missed at its moment, and the take starts at the onset's frame
// (its row at the onset's moment) whether the speech still goes on, or already ended in that time.
struct LateTick {
    const char* name;
    std::int64_t voicedMs;  // heard while no tick ran
    std::int64_t silentMs;  // heard after it, still with no tick
};

class LateTickTest : public ControllerTest, public ::testing::WithParamInterface<LateTick> {};

TEST_P(LateTickTest, JudgesTheAudioItMissedAndStartsTheTakeAtItsOnset) {
    const LateTick c = GetParam();
    port.keepsBlocks = true;
    startListening();
    port.hear(200, 0.0);
    sched.advance(200);
    const std::uint64_t onset = port.framesNow;
    const std::int64_t busyFrom = clock.nowWallMs();
    port.hear(c.voicedMs, 0.2);
    port.hear(c.silentMs, 0.0);
    sched.stall(c.voicedMs + c.silentMs);
    sched.advance(10);
    ASSERT_EQ(port.started.size(), 1u);
    ASSERT_EQ(port.takeStarts.size(), 1u);
    EXPECT_EQ(port.takeStarts[0], std::optional<std::uint64_t>(onset));
    ASSERT_EQ(messages.rows.size(), 1u);
    EXPECT_NEAR(double(messages.rows[0].ts), double(busyFrom), 20.0) << "the row is at the onset";
    for (int i = 0; i < 40; ++i) {
        port.hear(50, 0.0);
        sched.advance(50);
    }
    ASSERT_EQ(caller.calls.size(), 1u) << "the take was whole and went for transcription";
    EXPECT_EQ(messages.rows[0].text, QStringLiteral("hello there"));
    EXPECT_EQ(messages.rows[0].startLostMs, 0) << "a whole take's row is not marked";
    EXPECT_FALSE(logged(QStringLiteral("take start lost")));
}

INSTANTIATE_TEST_SUITE_P(Busy, LateTickTest,
                         ::testing::Values(LateTick{"SpeechGoesOn", 2000, 0}, LateTick{"SpeechEndedMeanwhile", 1200, 1700}),
                         [](const ::testing::TestParamInfo<LateTick>& info) { return std::string(info.param.name); });

class LateStartTest : public ControllerTest, public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(Inputs, LateStartTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "OpenedForIt" : "NoneOpenedForIt");
});

// The input opened for listening as the speech began, and the busy window ran the start 700 ms
// later: what the open input heard meanwhile is judged, and the take starts at the speech's onset.
// A start that opened no input listens from its own moment only.
TEST_P(LateStartTest, AStartRunLateJudgesWhatItsInputHeardSinceItOpened) {
    const bool opened = GetParam();
    port.keepsBlocks = true;
    const std::int64_t openedAt = clock.nowWallMs();
    const std::uint64_t onset = port.framesNow;
    port.hear(700, 0.2);
    sched.stall(700);
    startListening(opened ? std::optional<std::int64_t>(openedAt) : std::nullopt);
    for (int i = 0; i < 30; ++i) {
        port.hear(50, 0.2);
        sched.advance(50);
    }
    for (int i = 0; i < 50; ++i) {
        port.hear(50, 0.0);
        sched.advance(50);
    }
    ASSERT_EQ(port.takeStarts.size(), 1u);
    ASSERT_TRUE(port.takeStarts[0].has_value());
    if (opened)
        EXPECT_EQ(*port.takeStarts[0], onset) << "the take starts where the speech did";
    else
        EXPECT_GE(*port.takeStarts[0], onset + 700 * 48) << "what came before the start is not judged";
    EXPECT_EQ(caller.calls.size(), 1u);
}

// A start the input no longer holds is said with how much of it is gone, on the take's row too.
TEST_F(ControllerTest, ATakeWhoseStartTheInputNoLongerHoldsSaysHowMuchIsLost) {
    port.keepsBlocks = true;
    port.lostAtStart = 24000;
    startListening();
    port.hear(3000, 0.2);
    sched.stall(3000);
    sched.advance(10);
    ASSERT_EQ(port.started.size(), 1u);
    EXPECT_TRUE(logged(QStringLiteral("take start lost col=1: 500 ms of speech")));
    EXPECT_TRUE(logged(QStringLiteral("Col1-Msg1-TakeStartLost")));
    ASSERT_EQ(messages.rows.size(), 1u);
    EXPECT_EQ(messages.rows[0].startLostMs, 500) << "the row carries what its take lost";
}

TEST_F(ControllerTest, ShortTakeEndsWithTheTooShortNotice) {
    startListening();
    speak(0, 700);
    sched.advance(2000);
    EXPECT_TRUE(caller.calls.empty());
    ASSERT_EQ(messages.ended.size(), 1u);
    EXPECT_EQ(messages.ended[0].notice, UtteranceDiscardReason::tooShort);
    EXPECT_EQ(messages.ended[0].result, TakeEnd::removed);
    EXPECT_EQ(port.aborted.size(), 1u);
    EXPECT_TRUE(logged(QStringLiteral("TakeDiscarded-TooShort")));
}

TEST_F(ControllerTest, ShortTakeWithInterimTextIsKept) {
    startListening();
    level(0, 0.2);
    sched.advance(200);
    ASSERT_EQ(messages.rows.size(), 1u);
    messages.rows[0].text = QStringLiteral("he");  // an interim reached the row
    sched.advance(500);
    level(0, 0.0);
    sched.advance(2000);
    EXPECT_TRUE(logged(QStringLiteral("TakeKept-PreviewHeld")));
    EXPECT_EQ(caller.calls.size(), 1u);
}

TEST_F(ControllerTest, RoomSwitchBeforeTheEndLandsNothingAndKeepsTheAudio) {
    startListening();
    speak(0, 1000);
    const QString file = port.open.begin()->second;
    messages.newRoom();
    controller().onSessionChanged();
    sched.advance(3000);
    EXPECT_TRUE(caller.calls.empty());
    EXPECT_TRUE(messages.rows.empty());
    EXPECT_TRUE(messages.ended.empty());
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(logged(QStringLiteral("SttSessionSwitched col=0")));
}

TEST_F(ControllerTest, ATakeStillBeingTranscribedWhenTheControllerClosesSaysSoAndKeepsTheAudio) {
    caller.script.push_back({TranscriptionResult{QStringLiteral("late"), "en", false}, nullptr, 5000});
    startListening();
    speak(0, 1000);
    sched.advance(1600);
    ASSERT_EQ(caller.calls.size(), 1u);
    const QString file = caller.calls[0].file;
    spawn(sched, controller().dispose());
    sched.advance(6000);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_FALSE(logged(QStringLiteral("SttSessionSwitched"))) << "no room was switched";
    EXPECT_TRUE(logged(QStringLiteral("SttClosing col=0"))) << "the line names the real cause";
    EXPECT_TRUE(messages.rows.empty() || !messages.rows[0].finalText);
}

TEST_F(ControllerTest, RoomSwitchWhileTranscribingLandsNothing) {
    caller.script.push_back({TranscriptionResult{QStringLiteral("late"), "en", false}, nullptr, 1000});
    startListening();
    speak(0, 1000);
    sched.advance(1600);  // the take has ended; its transcription is in flight
    ASSERT_EQ(caller.calls.size(), 1u);
    const QString file = caller.calls[0].file;
    messages.newRoom();
    controller().onSessionChanged();
    sched.advance(2000);
    EXPECT_TRUE(messages.rows.empty());
    EXPECT_TRUE(QFile::exists(file));
}

TEST_F(ControllerTest, TranscriptionOutcomesEndTheRow) {
    struct Case {
        const char* name;
        ScriptedTranscriber::Answer answer;
        std::optional<UtteranceDiscardReason> notice;
        bool failure;
    };
    const Case cases[] = {
        {"empty", {TranscriptionResult{QString(), "en", false}}, UtteranceDiscardReason::noSpeech, false},
        {"no signal", {TranscriptionResult{QString(), "en", true}}, UtteranceDiscardReason::noSignal, false},
        {"fatal", {{}, std::make_exception_ptr(std::runtime_error("bad request"))}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        controller_.reset();
        transcription_.reset();
        messages = RecordingMessages{};
        caller.calls.clear();
        caller.script = {c.answer};
        startListening();
        speak(0, 1000);
        sched.advance(2000);
        ASSERT_EQ(messages.ended.size(), 1u);
        EXPECT_EQ(messages.ended[0].notice, c.notice);
        EXPECT_EQ(messages.ended[0].failure, c.failure);
        EXPECT_FALSE(controller().state().activeSpeechColumnIds.contains(0));
    }
}

TEST_F(ControllerTest, ClosedInputAbortsRunningTakesOnceAndResumes) {
    startListening();
    level(0, 0.2);
    level(1, 0.2);
    sched.advance(300);
    ASSERT_EQ(port.started.size(), 2u);
    input.muteAll = true;
    input.busy = true;
    sched.advance(200);
    EXPECT_EQ(port.aborted.size(), 2u);
    EXPECT_TRUE(controller().state().activeSpeechColumnIds.isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("speech input blocked reason=mute_all")));
    sched.advance(500);
    EXPECT_EQ(port.started.size(), 2u);  // nothing is detected while blocked
    input.muteAll = false;
    input.busy = false;
    sched.advance(100);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), QStringLiteral("speech input resumed")), 1);
    EXPECT_EQ(port.started.size(), 4u);
}

// The voice may be heard as soon as its play starts: the input closes then, not at the next
// tick, and a take the voice cuts is logged with how long it had been heard.
TEST_F(ControllerTest, APlayClosesTheInputAsItStartsAndLogsTheTakeItCut) {
    startListening();
    level(0, 0.2);
    sched.advance(600);
    ASSERT_EQ(port.started.size(), 1u);
    input.playing = true;
    bool yielded = false;
    spawn(sched, [](AudioSessionController& c, bool& done) -> QCoro::Task<> {
        auto yielding = c.yieldForSpeech();
        co_await std::move(yielding);
        done = true;
    }(controller(), yielded));
    sched.runPending();  // no tick runs
    ASSERT_TRUE(yielded);
    EXPECT_EQ(port.aborted.size(), 1u);
    EXPECT_TRUE(logged(QStringLiteral("speech input blocked reason=speak_aloud")));
    std::optional<int> length;
    for (const QString& l : lines) {
        const auto m = QRegularExpression(QStringLiteral("^Col1-Msg\\S*-TakeCutBySpeech length_ms=(\\d+)")).match(l);
        if (m.hasMatch()) length = m.captured(1).toInt();
    }
    ASSERT_TRUE(length) << "no line tells the cut take";
    EXPECT_GT(*length, 300);
    EXPECT_LE(*length, 600);
    sched.advance(500);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), QStringLiteral("speech input blocked reason=speak_aloud")), 1)
        << "said again by the tick";
    EXPECT_EQ(port.started.size(), 1u) << "listened while the voice played";
    input.playing = false;
    sched.advance(300);
    EXPECT_EQ(port.started.size(), 2u);
}

// A question to the assistant is answered, not translated: no column gets a translation row for it.
TEST_F(ControllerTest, InTheAssistantsModeATakeOpensNoTranslation) {
    for (const bool vexa : {false, true}) {
        SCOPED_TRACE(vexa);
        TearDown();
        controller_.reset();
        messages.interims.clear();
        settings.settings.vexaMode = vexa;
        startListening();
        speak(0, 1000);
        sched.advance(2000);
        ASSERT_FALSE(messages.interims.empty());
        for (const auto& interim : messages.interims) EXPECT_EQ(interim.translate, !vexa) << interim.text.toStdString();
    }
}

TEST_F(ControllerTest, SecondColumnOnTheSameChannelIsBusy) {
    ColumnSettingsList cols = settings.settings.columnSettings();
    cols[1].channel = 1;
    settings.settings = settings.settings.withVisibleColumns(cols);
    startListening();
    level(0, 0.2);
    sched.advance(300);
    EXPECT_EQ(port.started.size(), 1u);
    EXPECT_TRUE(logged(QStringLiteral("input busy — drop onset col=2 owner=0")));
}

TEST_F(ControllerTest, PushToTalkStartsOnlyTriggeredColumns) {
    Settings s = settings.settings;
    s.micActivationMode = QStringLiteral("pushToTalk");
    settings.settings = s;
    press(1);
    startListening();
    sched.advance(100);
    ASSERT_EQ(port.started.size(), 1u);
    EXPECT_EQ(port.started[0].second, 1);
    sched.advance(1000);
    release(1);
    sched.advance(100);
    EXPECT_EQ(port.stopped.size(), 1u);  // held for over 500 ms: finalised
    sched.advance(500);
    EXPECT_EQ(caller.calls.size(), 1u);
}

TEST_F(ControllerTest, AnyOtherCaptureFailureIsTheTicksFailureAndMakesNoRow) {
    port.refuseStart = true;
    startListening();
    level(0, 0.2);
    sched.advance(60);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices[0], QStringLiteral("Audio input failed while listening. Select the microphone again to reset audio."));
    EXPECT_TRUE(logged(QStringLiteral("audio input tick failed")));
    EXPECT_TRUE(messages.rows.empty());
}

TEST_F(ControllerTest, AnEngineThatIsNotReadyRefusesTheCaptureAndMakesNoRow) {
    port.notReady = true;
    startListening();
    level(0, 0.2);
    sched.advance(120);
    EXPECT_EQ(refused, (std::vector<QString>{kDevice, kDevice}));  // each onset tries again
    EXPECT_TRUE(messages.rows.empty());
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(logged(QStringLiteral("startCapture skipped: engine not ready device=") + kDevice));
    EXPECT_TRUE(logged(QStringLiteral("engine_not_ready")));
    EXPECT_FALSE(controller().state().activeSpeechColumnIds.contains(0));
}

TEST_F(ControllerTest, NoFileFromTheEngineEndsTheTakeAsTooShort) {
    port.noFile = true;
    startListening();
    speak(0, 1000);
    sched.advance(2000);
    ASSERT_EQ(messages.ended.size(), 1u);
    EXPECT_EQ(messages.ended[0].notice, UtteranceDiscardReason::tooShort);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back(), QStringLiteral("Recording did not produce audio. Try again, or pick a different microphone."));
}

TEST_F(ControllerTest, StopAbortsTakesAndDrainAnswersTrue) {
    startListening();
    level(0, 0.2);
    sched.advance(300);
    bool stopped = false;
    spawn(sched, [](AudioSessionController& c, bool& d) -> QCoro::Task<> {
        auto stopping = c.stop();
        co_await std::move(stopping);
        d = true;
    }(controller(), stopped));
    sched.runPending();
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(controller().state().listening);
    EXPECT_EQ(port.aborted.size(), 1u);
    std::optional<bool> drained;
    spawn(sched, [](AudioSessionController& c, std::optional<bool>& d) -> QCoro::Task<> {
        auto draining = c.drainPendingWork();
        d = co_await std::move(draining);
    }(controller(), drained));
    sched.advance(1);
    EXPECT_EQ(drained, true);
}

TEST_F(ControllerTest, EngineResetAbortsTheTakeAndTheNextStartListensAgain) {
    startListening();
    level(0, 0.2);
    sched.advance(300);
    auto resetting = controller().resetEngine(false);
    spawn(sched, std::move(resetting));
    sched.runPending();
    EXPECT_EQ(port.resets, 1);
    EXPECT_EQ(port.aborted.size(), 1u);
    EXPECT_FALSE(controller().state().listening);
    EXPECT_TRUE(logged(QStringLiteral("Col1-Msg1-Speak")));
    sched.advance(500);
    EXPECT_EQ(port.started.size(), 1u);  // no tick after a reset
    startListening();
    sched.advance(100);
    EXPECT_EQ(port.started.size(), 2u);
}

// After its device went away the engine has finished the take; the stop or the engine reset that
// follows the loss hands it on to transcription instead of throwing it away.
TEST_F(ControllerTest, ATakeTheEngineEndedOnALossLandsThroughTheStopOrResetThatFollows) {
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "stop");
        TearDown();
        controller_.reset();
        transcription_.reset();
        messages = RecordingMessages{};
        caller.calls.clear();
        port.aborted.clear();
        startListening();
        speak(0, 1200);
        ASSERT_EQ(port.open.size(), 1u);
        const QString file = port.open.begin()->second;
        port.endedByEngine.insert(port.open.begin()->first);
        auto halting = reset ? controller().resetEngine(true) : controller().stop();
        spawn(sched, std::move(halting));
        sched.advance(500);
        EXPECT_TRUE(port.aborted.empty());
        ASSERT_EQ(caller.calls.size(), 1u);
        EXPECT_EQ(caller.calls[0].file, file);
        ASSERT_EQ(messages.rows.size(), 1u);
        EXPECT_EQ(messages.rows[0].text, QStringLiteral("hello there"));
        EXPECT_TRUE(messages.rows[0].finalText);
        EXPECT_FALSE(controller().state().listening);
    }
}

// A loss that cut a take shorter than the minimum speech time still discards it.
TEST_F(ControllerTest, ATooShortTakeEndedOnALossIsStillDiscarded) {
    startListening();
    speak(0, 400);
    port.endedByEngine.insert(port.open.begin()->first);
    spawn(sched, controller().stop());
    sched.advance(500);
    EXPECT_TRUE(caller.calls.empty());
    ASSERT_EQ(messages.ended.size(), 1u);
    EXPECT_EQ(messages.ended[0].notice, UtteranceDiscardReason::tooShort);
}

// A column re-pointed to another input while its take records: the take ends on the input it was
// recorded from and lands; the voice on the new input opens the next take there.
TEST_F(ControllerTest, RePointingAColumnMidTakeEndsTheTakeOnItsOwnInputAndLandsIt) {
    startListening();
    level(0, 0.2);
    sched.advance(1200);
    ASSERT_EQ(port.started.size(), 1u);
    const QString file = port.open.begin()->second;
    ColumnSettingsList cols = settings.settings.columnSettings();
    cols[0].channel = 3;
    cols[1].channel = 0;
    settings.settings = settings.settings.withVisibleColumns(cols);
    level(2, 0.2);
    sched.advance(60);
    ASSERT_EQ(port.stopped.size(), 1u);
    EXPECT_EQ(port.stopped[0].second, 0);
    EXPECT_TRUE(port.aborted.empty());
    sched.advance(400);
    ASSERT_EQ(caller.calls.size(), 1u);
    EXPECT_EQ(caller.calls[0].file, file);
    ASSERT_FALSE(messages.rows.empty());
    EXPECT_EQ(messages.rows[0].text, QStringLiteral("hello there"));
    ASSERT_EQ(port.started.size(), 2u);
    EXPECT_EQ(port.started[1].second, 2);
}

// Quitting mid-take: the open take is finished and submitted, not aborted; the audio of a take
// whose transcript landed stays until the room is written, and one that never got its transcript
// stays among the takes.
TEST_F(ControllerTest, QuitFinishesTheOpenTakeAndKeepsTheAudioUntilTheRoomIsWritten) {
    struct Case {
        const char* name;
        std::int64_t answerMs;
        bool drained;
    };
    for (const Case c : {Case{"answered", 100, true}, Case{"unanswered", 60'000, false}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        controller_.reset();
        transcription_.reset();
        messages = RecordingMessages{};
        caller.calls.clear();
        caller.script = {{TranscriptionResult{QStringLiteral("half heard"), "en", false}, nullptr, c.answerMs}};
        port.aborted.clear();
        port.started.clear();
        startListening();
        level(0, 0.2);
        sched.advance(600);  // shorter than the minimum speech time: a quit still keeps it
        const QString file = port.open.begin()->second;
        std::optional<bool> drained;
        spawn(sched, [](AudioSessionController& ctl, std::optional<bool>& d) -> QCoro::Task<> {
            auto finishing = ctl.finishForQuit();
            co_await std::move(finishing);
            auto draining = ctl.drainPendingWork(1200);
            d = co_await std::move(draining);
        }(controller(), drained));
        sched.advance(1300);
        ASSERT_EQ(drained, c.drained);
        EXPECT_TRUE(port.aborted.empty());
        ASSERT_EQ(caller.calls.size(), 1u);
        EXPECT_EQ(caller.calls[0].file, file);
        EXPECT_FALSE(controller().state().listening);
        spawn(sched, controller().start());  // a late start from the settings side changes nothing
        sched.advance(500);
        EXPECT_FALSE(controller().state().listening);
        EXPECT_EQ(port.started.size(), 1u);  // no new take after the quit began
        EXPECT_TRUE(QFile::exists(file));
        controller().releaseLandedTakes();
        EXPECT_EQ(QFile::exists(file), !c.drained);
        if (c.drained) { EXPECT_EQ(messages.rows[0].text, QStringLiteral("half heard")); }
        sched.advance(60'000);  // let the unanswered transcription end before the next case
    }
}

}  // namespace
}  // namespace lintra::test
