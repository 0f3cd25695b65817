#include "tests/app/features/audio_wiring/listener_front/listener_front_fixture.h"

#include "app/features/assistant/vexa_busy.h"
#include "app/features/lifecycle/lifecycle_neighbours.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/features/audio/engagement/mic_engagement.h"
#include "app/features/speech/speech_controller.h"
#include "app/features/audio_error_notice/audio_error_notice.h"
#include "app/i18n/locale_settings.h"

namespace lintra::test {
namespace {

::testing::Environment* const qtEnv = ::testing::AddGlobalTestEnvironment(new QtApp);

TEST_F(ListenerFrontTest, AVoicedTakeLandsInTheLiveSessionThroughTheSessionHolder) {
    ASSERT_NE(front(), nullptr);
    e.c.read(sessionProvider).newChat();
    run(front()->start());
    EXPECT_TRUE(front()->listening());
    port->levels[{kDevice, 0}] = 0.2;
    e.sched.advance(1000);
    port->levels[{kDevice, 0}] = 0.0;
    e.sched.advance(3000);
    ASSERT_EQ(caller->calls.size(), 1u);
    const Session& live = e.c.read(sessionProvider).live();
    QStringList texts;
    for (const Column& column : live.chatColumns())
        if (column.colN == 1)
            for (const Message& m : column.chatList) texts << m.content;
    EXPECT_EQ(texts, QStringList{QStringLiteral("hello there")});

}

TEST_F(ListenerFrontTest, ACutSplitsTheRunningTakeAndTheVoiceGoesOnInANewTake) {
    e.c.read(sessionProvider).newChat();
    run(front()->start());
    port->levels[{kDevice, 0}] = 0.2;
    e.sched.advance(2000);
    run(e.c.read(cutSplitPortProvider).forceSplitActiveSpeech());
    EXPECT_EQ(port->stopped.size(), 1u);
    e.sched.advance(500);
    EXPECT_EQ(port->started.size(), 2u);  // the next take opened on the next voiced tick
    bool resumed = false;
    for (const LogRecord& r : e.records) resumed = resumed || r.message.contains(QLatin1String("CutResumed"));
    EXPECT_TRUE(resumed);
    EXPECT_EQ(caller->calls.size(), 1u);
}

// A device list the engine cannot give is logged and told on screen in the window's language,
// and the caller gets an empty list rather than the failure.
TEST_F(ListenerFrontTest, AFailedDeviceListingIsToldInTheInterfaceLanguage) {
    const struct {
        AppLocale locale;
        QString text;
    } cases[] = {
        {AppLocale::en, QStringLiteral("Audio input devices could not be listed. Check microphone permission or "
                                       "reconnect the USB device.")},
        {AppLocale::ar, QStringLiteral("تعذّر عرض قائمة أجهزة إدخال الصوت. تحقّق من إذن الميكروفون أو أعد توصيل جهاز USB.")},
    };
    AudioListenerFront* listener = front();  // makes the engine port
    ASSERT_NE(listener, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.name());
        localeSettings(e.c).setLocaleSync(c.locale);
        port->enumerationBroken = true;
        const std::size_t logged = e.records.size();
        std::optional<AudioDeviceList> listed;
        spawn(e.sched, [](AudioListenerFront* f, std::optional<AudioDeviceList>& out) -> QCoro::Task<> {
            out = co_await f->getDevices();
        }(listener, listed));
        e.sched.advance(1);
        ASSERT_TRUE(listed.has_value()) << "the failure reached the caller";
        EXPECT_TRUE(listed->empty());
        const auto& notice = e.c.read(audioErrorNoticeProvider).state();
        ASSERT_TRUE(notice.has_value());
        EXPECT_EQ(notice->text.toStdString(), c.text.toStdString());
        bool failureLogged = false;
        for (std::size_t i = logged; i < e.records.size(); ++i)
            failureLogged = failureLogged || e.records[i].message.contains(QLatin1String("DevicesEnumerateFailed"));
        EXPECT_TRUE(failureLogged);
    }
}

QStringList columnTexts(Container& c, int colN) {
    QStringList texts;
    for (const Column& column : c.read(sessionProvider).live().chatColumns())
        if (column.colN == colN)
            for (const Message& m : column.chatList) texts << m.content;
    return texts;
}

// The column's input is changed in the settings while its take records: the take ends on the
// input it was recorded from and lands in the room.
TEST_F(ListenerFrontTest, AColumnRePointedMidTakeLandsItsTake) {
    e.c.read(sessionProvider).newChat();
    run(front()->start());
    port->levels[{kDevice, 0}] = 0.2;
    e.sched.advance(1500);
    ASSERT_EQ(port->started.size(), 1u);
    ColumnSetting column = e.c.read(settingProvider).state().getColumnSetting(1);
    column.channel = 2;
    run(e.c.read(settingProvider).applyColumnInput(column));
    e.sched.advance(100);
    ASSERT_EQ(port->stopped.size(), 1u);
    EXPECT_TRUE(port->aborted.empty());
    e.sched.advance(500);
    ASSERT_EQ(caller->calls.size(), 1u);
    EXPECT_EQ(columnTexts(e.c, 1), QStringList{QStringLiteral("hello there")});
}

// A quit mid-sentence through the lifecycle's hook: the open take is finished, transcribed and in
// the room before the hook answers.
TEST_F(ListenerFrontTest, TheQuitHookLandsTheOpenTakeBeforeItAnswers) {
    e.c.read(sessionProvider).newChat();
    run(front()->start());
    port->levels[{kDevice, 0}] = 0.2;
    e.sched.advance(1200);
    std::optional<bool> drained;
    spawn(e.sched, [](Container& c, std::optional<bool>& d) -> QCoro::Task<> {
        d = co_await c.read(lifecycleNeighboursProvider).finishTakesForQuit(1000);
    }(e.c, drained));
    e.sched.advance(1000);
    ASSERT_EQ(drained, true);
    EXPECT_TRUE(port->aborted.empty());
    EXPECT_EQ(columnTexts(e.c, 1), QStringList{QStringLiteral("hello there")});
    EXPECT_FALSE(front()->listening());
}

TEST_F(ListenerFrontTest, ANewRoomIsASessionChangeForTheController) {
    run(front()->start());
    port->levels[{kDevice, 0}] = 0.2;
    e.sched.advance(1000);
    e.c.read(sessionProvider).newChat();
    port->levels[{kDevice, 0}] = 0.0;
    e.sched.advance(3000);
    EXPECT_TRUE(caller->calls.empty());
    for (const Column& column : e.c.read(sessionProvider).live().chatColumns()) EXPECT_TRUE(column.chatList.isEmpty());
}

TEST_F(ListenerFrontTest, RecoverableErrorsOfThePrimaryAreBrakedForThirtySeconds) {
    front();
    e.c.read(provisioningStatusProvider).set(ProvisioningStatus::ready);
    AudioDevice device;
    device.id = kDevice;
    e.c.read(primaryAudioStateProvider).setState(AudioReady{device, std::nullopt});
    const auto error = media::VexaError::fromCode(0);  // no device: the primary's
    front()->onRecoverableError(error);
    e.sched.advance(10'000);
    front()->onRecoverableError(error);
    e.sched.advance(21'000);
    front()->onRecoverableError(error);
    EXPECT_EQ(audio->calls, (std::vector<QString>{QStringLiteral("refresh"), QStringLiteral("notReady:%1:brake").arg(kDevice),
                                                  QStringLiteral("refresh")}));
}

// A recording the storage refuses is no fault of the primary: however often it comes, the device is
// neither re-resolved nor demoted, so the takes go on once space returns.
TEST_F(ListenerFrontTest, StorageErrorsNeverReResolveOrBrakeThePrimary) {
    front();
    e.c.read(provisioningStatusProvider).set(ProvisioningStatus::ready);
    AudioDevice device;
    device.id = kDevice;
    e.c.read(primaryAudioStateProvider).setState(AudioReady{device, std::nullopt});
    for (const char* member : {"errStorageFull", "errFileOpenFailed", "errFileWriteFailed"}) {
        SCOPED_TRACE(member);
        const auto error = media::VexaError::fromCode(media::VexaErrorCode::byMember(member).code);  // the primary's
        for (int i = 0; i < 3; ++i) {
            front()->onRecoverableError(error);
            e.sched.advance(1000);
        }
    }
    EXPECT_TRUE(audio->calls.empty());
    // A device error after them is still braked as before.
    front()->onRecoverableError(media::VexaError::fromCode(0));
    EXPECT_EQ(audio->calls, (std::vector<QString>{QStringLiteral("refresh")}));
}

// An engine error of another input than the primary, as the engine reports it while listening,
// starts that input's recovery when it lost its stream or its device, and leaves the primary alone
// whatever the error.
TEST_F(ListenerFrontTest, AnotherInputsLossStartsThatInputsRecoveryAndLeavesThePrimaryAlone) {
    run(front()->start());
    e.c.read(provisioningStatusProvider).set(ProvisioningStatus::ready);
    AudioDevice device;
    device.id = kDevice;
    e.c.read(primaryAudioStateProvider).setState(AudioReady{device, std::nullopt});
    const struct {
        const char* member;
        std::vector<QString> calls;
    } cases[] = {
        {"errDeviceRemoved", {QStringLiteral("recover:coreaudio-uid:usb")}},
        {"errStreamInterrupted", {QStringLiteral("recover:coreaudio-uid:usb")}},
        {"errXrunOverflow", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        audio->calls.clear();
        const int code = media::VexaErrorCode::byMember(c.member).code;
        ASSERT_NE(code, 0);
        port->recoverableErrors().publish(media::VexaError::fromCode(code, std::string("coreaudio-uid:usb")));
        EXPECT_EQ(audio->calls, c.calls);
    }
}

TEST_F(ListenerFrontTest, TheAssistantsAnswerAbortsTheRunningTakeAndKeepsTheInputClosedUntilItEnds) {
    e.c.read(sessionProvider).newChat();
    run(front()->start());
    port->levels[{kDevice, 0}] = 0.2;
    e.sched.advance(1000);
    ASSERT_EQ(port->started.size(), 1u);
    VexaBusyNotifier& busy = e.c.read(vexaBusyProvider);
    busy.answerStarted(2, QStringLiteral("cell-1"));
    e.sched.advance(1000);
    EXPECT_EQ(port->aborted.size(), 1u);
    EXPECT_EQ(port->started.size(), 1u);  // the voice goes on, but no take opens
    port->levels[{kDevice, 0}] = 0.0;
    e.sched.advance(3000);
    EXPECT_TRUE(caller->calls.empty());
    busy.answerEnded(QStringLiteral("cell-1"));
    port->levels[{kDevice, 0}] = 0.2;
    e.sched.advance(1000);
    EXPECT_EQ(port->started.size(), 2u);
}

TEST_F(ListenerFrontTest, SpeechOutputHoldingTheMicrophonesKeepsTheInputClosed) {
    e.c.read(sessionProvider).newChat();
    run(front()->start());
    SpeechController& speech = e.c.read(speechProvider);
    speech.setHolding(true);
    port->levels[{kDevice, 0}] = 0.2;
    e.sched.advance(1000);
    EXPECT_TRUE(port->started.empty());
    speech.setHolding(false);
    e.sched.advance(1000);
    EXPECT_EQ(port->started.size(), 1u);
}

// A push-to-talk press during a play stops the voice at once, and its speaker is heard from the
// press: the tail after the stopped voice no longer keeps the input closed while the press holds.
TEST_F(ListenerFrontTest, APressDuringAPlayIsHeardFromThePressNotAfterTheTail) {
    e.c.read(sessionProvider).newChat();
    run(front()->start());
    SpeechController& speech = e.c.read(speechProvider);
    speech.dispatch(speech_event::SpeakPressed{QStringLiteral("cell-1")});  // a play being prepared
    port->levels[{kDevice, 0}] = 0.2;
    e.sched.advance(1000);
    EXPECT_TRUE(port->started.empty()) << "listened while the voice played";
    const int colN = e.c.read(settingProvider).state().columnSettings().front().id;
    ASSERT_TRUE(e.c.read(pttTriggeredProvider).press(colN));
    EXPECT_EQ(speech.current().phase, SpeechPhase::tail) << "the press did not stop the voice";
    e.sched.advance(kSpeechTailMs / 2);
    EXPECT_EQ(port->started.size(), 1u) << "the press's first words went to the tail";
    e.c.read(pttTriggeredProvider).release(colN);
}

TEST_F(ListenerFrontTest, AVexaTakeClaimsTheAssistantsFloorUntilTheAnswerTakesIt) {
    e.c.read(settingProvider).setVexaMode(true);
    e.c.read(sessionProvider).newChat();
    run(front()->start());
    VexaBusyNotifier& busy = e.c.read(vexaBusyProvider);
    std::vector<std::optional<VexaBusy>> seen;
    Subscription watching = busy.listen([&seen](const auto&, const std::optional<VexaBusy>& now) { seen.push_back(now); });
    port->levels[{kDevice, 0}] = 0.2;
    e.sched.advance(1000);
    port->levels[{kDevice, 0}] = 0.0;
    e.sched.advance(3000);
    ASSERT_GE(seen.size(), 2u);
    ASSERT_TRUE(seen[0].has_value());
    EXPECT_EQ(seen[0]->kind, VexaBusy::Kind::floorClaim);
    EXPECT_EQ(seen[0]->colN, 1);
    ASSERT_TRUE(seen[1].has_value());
    EXPECT_EQ(seen[1]->kind, VexaBusy::Kind::answer);
    bool blocked = false;
    for (const LogRecord& r : e.records) blocked = blocked || r.message == QLatin1String("speech input blocked reason=vexa_generating");
    EXPECT_TRUE(blocked);
}

TEST_F(ListenerFrontTest, ARoomChangeReleasesAPendingFloorClaimRightAfterTheStep) {
    e.c.read(settingProvider).setVexaMode(true);
    e.c.read(sessionProvider).newChat();
    caller->script.push_back({TranscriptionResult{QStringLiteral("hello there"), "en", false}, nullptr, 10'000});
    run(front()->start());
    port->levels[{kDevice, 0}] = 0.2;
    e.sched.advance(1000);
    port->levels[{kDevice, 0}] = 0.0;
    e.sched.advance(3000);
    VexaBusyNotifier& busy = e.c.read(vexaBusyProvider);
    ASSERT_TRUE(busy.state().has_value());
    EXPECT_EQ(busy.state()->kind, VexaBusy::Kind::floorClaim);

    e.c.read(sessionProvider).newChat();
    EXPECT_TRUE(busy.state().has_value());  // not inside the change itself
    e.sched.advance(1);
    EXPECT_FALSE(busy.state().has_value());
}

class AudienceListenerTest : public ListenerFrontTest {
protected:
    AudienceListenerTest() : ListenerFrontTest(AppRuntimeRole::externalDisplay) {}
};

TEST_F(AudienceListenerTest, TheAudienceWindowBuildsNothing) {
    EXPECT_EQ(front(), nullptr);
    EXPECT_EQ(port, nullptr);
    auto& listener = e.c.read(audioListenerProvider);
    EXPECT_EQ(listener.enginePort(), nullptr);
}

}  // namespace
}  // namespace lintra::test
