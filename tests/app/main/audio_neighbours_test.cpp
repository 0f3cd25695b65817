/*
 * Runs the main window's audio wiring over a listener front in virtual time and checks what passes
 * between neighbouring features: takes, speech output, the assistant, location, the lifecycle and
 * the shell. A test sets a level on the fake port, advances the scheduler and then reads the
 * result from the container's providers. The fixture wires the audio neighbours itself, while the
 * linked feeds, the location hooks and the shell port are set up by the tests that need them.
 */
#include "app/features/assistant/vexa_busy.h"
#include "app/features/lifecycle/app_lifecycle_controller.h"
#include "app/features/assistant/vexa_location_hooks.h"
#include "app/features/audio/engagement/mic_engagement.h"
#include "app/features/audio/mic_projections/mic_projections.h"
#include "app/features/lifecycle/app_lifecycle_controller.h"
#include "app/features/log_upload/wiring/log_upload_wiring.h"
#include "app/features/speech/speech_controller.h"
#include "app/features/speech/speech_neighbours.h"
#include "app/features/vexa_location/vexa_location.h"
#include "app/features/vexa_location/vexa_location_flow.h"
#include "app/binding/shell_seams.h"
#include "app/main/session_wiring.h"
#include "tests/app/features/audio_wiring/listener_front/listener_front_fixture.h"

namespace lintra::test {
namespace {

::testing::Environment* const qtEnv = ::testing::AddGlobalTestEnvironment(new QtApp);

// The path is taken by value, so the coroutine's frame holds its own copy and does not depend on
// the caller's string.
QCoro::Task<QString> folderAt(QString path) { co_return path; }
QCoro::Task<> countUp(int* n) {
    ++*n;
    co_return;
}

// The main window's wiring over the listener front, with the kept takes in a folder of their own.
class AudioNeighboursTest : public ListenerFrontTest {
protected:
    AudioNeighboursTest() {
        // The override goes in before the wiring below, so whatever the wiring builds already
        // finds these kept takes.
        e.c.overrideWith(keptTakesProvider, [this](Container& c) {
            KeptTakes::Parts parts;
            parts.folder = [path = kept.path()]() { return folderAt(path); };
            parts.requestedLogBase = [] { return std::optional<QString>(QStringLiteral("lintra-chat_room7")); };
            // The flag is read at each call rather than copied, so a test can switch the upload on
            // or off after the kept takes exist.
            parts.keeping = [this] { return uploading; };
            parts.rename = [](const QString& from, const QString& to) { return QFile::rename(from, to); };
            parts.nowWallMs = [&c] { return c.read(monoClockProvider).nowWallMs(); };
            return std::make_unique<KeptTakes>(c.read(appLogProvider).get(QStringLiteral("audio.retention")),
                                               std::move(parts));
        });
        wireAudioNeighbours(e.c);
    }

    // One second at level 0.2 and three seconds at 0.0 make one whole take: after these 4000 ms of
    // virtual time the caller has received exactly one call. The front must have been started
    // first.
    void voiceOneTake() {
        port->levels[{kDevice, 0}] = 0.2;
        e.sched.advance(1000);
        port->levels[{kDevice, 0}] = 0.0;
        e.sched.advance(3000);
    }

    std::optional<SpeechHandBack> lease() {
        // The outer optional says whether the lease answered at all, the inner one whether it gave
        // a hand-back. The holder is shared, so a lease that answers after this method has
        // returned still writes into live memory.
        auto held = std::make_shared<std::optional<std::optional<SpeechHandBack>>>();
        spawn(e.sched, [](std::function<QCoro::Task<std::optional<SpeechHandBack>>()> fn,
                          std::shared_ptr<std::optional<std::optional<SpeechHandBack>>> out) -> QCoro::Task<> {
            // The function is a parameter of the coroutine, so it stays alive in the frame while
            // the task it made is awaited.
            auto leasing = fn();
            *out = co_await std::move(leasing);
        }(e.c.read(speechNeighboursProvider).speechOutputLease, held));
        e.sched.advance(100);
        EXPECT_TRUE(held->has_value()) << "the lease did not answer";
        // No answer and an answer without a hand-back both come out as nullopt here, and the
        // expectation above is what tells them apart.
        return held->value_or(std::nullopt);
    }

    // Separate from the folder the takes are recorded in, so the folder of a sent file shows
    // whether the file was claimed.
    QTemporaryDir kept;
    bool uploading = true;
};

TEST_F(AudioNeighboursTest, ATakeIsClaimedIntoTheKeptTakesOnlyWhileUploadIsOn) {
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "upload on" : "upload off");
        uploading = on;
        // Forgets the calls of the round before, so that the single call checked below belongs to
        // this round.
        caller->calls.clear();
        e.c.read(sessionProvider).newChat();
        run(front()->start());
        voiceOneTake();
        ASSERT_EQ(caller->calls.size(), 1u);
        const QFileInfo sent(caller->calls[0].file);
        if (on) {
            EXPECT_EQ(sent.absolutePath(), QDir(kept.path()).absolutePath());
            EXPECT_TRUE(sent.fileName().startsWith(QLatin1String("lintra-chat_room7_take_"))) << sent.fileName().toStdString();
            // Handed back to the upload once the pipeline is done with it.
            EXPECT_FALSE(e.c.read(keptTakesProvider).isClaimed(sent.absoluteFilePath()));
        } else {
            // With the upload off the file is sent from the folder it was recorded in, neither
            // moved nor renamed.
            EXPECT_EQ(sent.absolutePath(), QDir(takes.path()).absolutePath());
        }
        run(front()->stop());
    }
}

TEST_F(AudioNeighboursTest, SpeechOutputsLeaseYieldsTheMicrophoneAndHandsItBack) {
    e.c.read(sessionProvider).newChat();
    run(front()->start());
    // The engine keeps the microphone: nothing to hand back.
    EXPECT_FALSE(lease().has_value());

    int resumed = 0;
    // Giving the port a hand-back makes the next lease yield the microphone. The counter goes up
    // only when that hand-back is called, so it shows the moment of the return.
    port->playback = AudioEnginePort::HandBack([&resumed]() { return countUp(&resumed); });
    port->levels[{kDevice, 0}] = 0.2;
    e.sched.advance(1000);
    // A take must be running before the lease, or there would be nothing to abort.
    ASSERT_EQ(port->started.size(), 1u);
    std::optional<SpeechHandBack> back = lease();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(port->aborted.size(), 1u);  // the running take gives way to the speech
    EXPECT_EQ(resumed, 0);
    // Taking the lease resumes nothing by itself; the microphone comes back when the caller runs
    // the hand-back.
    run((*back)());
    EXPECT_EQ(resumed, 1);
}

TEST_F(AudioNeighboursTest, TheFeedsFollowTheAssistantSpeechOutputAndTheInputHolders) {
    e.c.read(sessionProvider).newChat();
    linkAudioNeighbours(e.c);

    // The microphones read the assistant's floor from its own holder.
    VexaBusyNotifier& busy = e.c.read(vexaBusyProvider);
    MicProjections& mic = e.c.read(micProjectionsProvider);
    busy.answerStarted(1, QStringLiteral("cell-1"));
    EXPECT_TRUE(mic.inputs().assistantBusy);
    busy.answerEnded(QStringLiteral("cell-1"));
    EXPECT_FALSE(mic.inputs().assistantBusy);

    SpeechHoldingFeed& holding = e.c.read(speechHoldingFeedProvider);
    e.c.read(speechProvider).setHolding(true);
    EXPECT_TRUE(holding.state());
    e.c.read(speechProvider).setHolding(false);
    EXPECT_FALSE(holding.state());

    // Speech output hears the presses and the engagement's holds in their own holders: each one
    // stops a voice being prepared, and so does the next one, so it heard the one before end.
    SpeechController& speech = e.c.read(speechProvider);
    PttTriggeredNotifier& pressed = e.c.read(pttTriggeredProvider);
    MicEngagementNotifier& engagement = e.c.read(micEngagementProvider);
    for (const bool hold : {false, false, true, true}) {
        SCOPED_TRACE(hold ? "an engagement hold" : "a press");
        speech.dispatch(speech_event::SpeakPressed{QStringLiteral("cell-1")});
        ASSERT_EQ(speech.current().phase, SpeechPhase::preparing);
        if (hold)
            engagement.holdStart(1, std::nullopt);
        else
            pressed.press(2);
        EXPECT_EQ(speech.current().phase, SpeechPhase::tail) << "the voice did not give way";
        if (hold)
            engagement.holdRelease(1);
        else
            pressed.release(2);
        // The tail lasts exactly this long, and the voice must be idle again before the next round
        // can ask for a new one.
        e.sched.advance(kSpeechTailMs);
        ASSERT_EQ(speech.current().phase, SpeechPhase::idle);
    }
    e.sched.advance(1);

    run(front()->start());
    port->levels[{kDevice, 0}] = 0.2;
    e.sched.advance(1000);
    // Sound on channel 0 of the device shows up as speech in column 1, and the three silent
    // seconds below empty the set again.
    EXPECT_EQ(e.c.read(audioListenerProvider).state().activeSpeechColumnIds, QSet<int>{1});
    port->levels[{kDevice, 0}] = 0.0;
    e.sched.advance(3000);
    EXPECT_TRUE(e.c.read(audioListenerProvider).state().activeSpeechColumnIds.isEmpty());
}

// Going to the background lets go of every press, mute-all hold and voice-activation hold.
TEST_F(AudioNeighboursTest, EnteringTheBackgroundClearsPressesMuteAllAndTheEngagementHold) {
    e.c.read(sessionProvider).newChat();
    linkAudioNeighbours(e.c);
    PttTriggeredNotifier& pressed = e.c.read(pttTriggeredProvider);
    MuteAllHoldNotifier& muteAll = e.c.read(muteAllHoldProvider);
    MicEngagementNotifier& engagement = e.c.read(micEngagementProvider);
    // The press and the hold must be accepted first, otherwise the empty states checked after the
    // pause would prove nothing.
    ASSERT_TRUE(pressed.press(2));
    const HoldRelease muted = muteAll.acquire();
    ASSERT_TRUE(engagement.holdStart(1, std::nullopt));
    ASSERT_TRUE(muteAll.state());

    e.c.read(appLifecycleProvider).host(HostLifecycleState::paused);
    e.sched.advance(1);

    EXPECT_TRUE(pressed.state().isEmpty());
    EXPECT_FALSE(muteAll.state());
    EXPECT_EQ(heldColumn(engagement.state()), std::nullopt);
    muted();  // a late release of a cleared hold changes nothing
    EXPECT_FALSE(muteAll.state());
}

// The main window's location reader exists from the start. The feature is off here, so the
// assistant's hooks can only be shown to run and change nothing; what they reach is not observable.
TEST_F(AudioNeighboursTest, TheLocationReaderStartsWithTheWindowAndTheAssistantsHooksChangeNothing) {
    // Unlike read, peek does not build what is missing, so null here means that nothing has asked
    // for the reader yet.
    EXPECT_EQ(e.c.peek(deviceLocationReaderProvider), nullptr);
    wireAssistantLocation(e.c);
    ASSERT_NE(e.c.peek(deviceLocationReaderProvider), nullptr);
    const LocationFacts before = e.c.read(deviceLocationReaderProvider).state();
    VexaLocationHooks& hooks = e.c.read(vexaLocationHooksProvider);
    hooks.warm();
    hooks.askUnprompted(QStringLiteral("answer"));
    // The flow has been built by now, which is the visible trace that the hooks ran. The second of
    // virtual time that follows gives late work a chance to alter the reader.
    EXPECT_NE(e.c.peek(vexaLocationFlowProvider), nullptr);
    e.sched.advance(1000);
    EXPECT_EQ(e.c.read(deviceLocationReaderProvider).state(), before);
    EXPECT_FALSE(e.c.read(deviceLocationReaderProvider).latestReading().has_value());
}

// What the location flow asks of its neighbours comes from the real holders of the main window
// (the audience display's needs a window engine, which this rig has not).
TEST_F(AudioNeighboursTest, TheLocationSeamsAnswerFromTheLifecycleTheAssistantAndTheMicrophones) {
    wireAssistantLocation(e.c);
    Container& c = e.c;
    // Each seam is handed the container on every call, so it answers from the present state of the
    // holders and not from the moment of wiring.
    VexaLocationSeams& seams = c.read(vexaLocationSeamsProvider);
    EXPECT_TRUE(seams.inForeground(c));
    EXPECT_FALSE(seams.inBackground(c));
    c.read(appLifecycleProvider).host(HostLifecycleState::paused);
    e.sched.advance(1);
    EXPECT_TRUE(seams.inBackground(c));
    EXPECT_FALSE(seams.inForeground(c));
    c.read(appLifecycleProvider).host(HostLifecycleState::resumed);
    e.sched.advance(1);
    EXPECT_TRUE(seams.inForeground(c));

    EXPECT_FALSE(seams.assistantBusy(c));
    c.read(vexaBusyProvider).answerStarted(1, QStringLiteral("cell-1"));
    EXPECT_TRUE(seams.assistantBusy(c));
    c.read(vexaBusyProvider).answerEnded(QStringLiteral("cell-1"));
    EXPECT_FALSE(seams.assistantBusy(c));

    EXPECT_FALSE(seams.anyPushToTalk(c));
    c.read(pttTriggeredProvider).press(2);
    EXPECT_TRUE(seams.anyPushToTalk(c));
    c.read(pttTriggeredProvider).release(2);
    // A voice-activation hold counts as push-to-talk just as a press does. The press is released
    // first, so this answer can come only from the hold.
    c.read(micEngagementProvider).holdStart(1, std::nullopt);
    EXPECT_TRUE(seams.anyPushToTalk(c));
    c.read(micEngagementProvider).holdRelease(1);
    e.sched.advance(1);
    EXPECT_FALSE(seams.anyPushToTalk(c));

    EXPECT_FALSE(seams.anyColumnSpeaking(c));
    run(front()->start());
    port->levels[{kDevice, 0}] = 0.2;
    e.sched.advance(1000);
    EXPECT_TRUE(seams.anyColumnSpeaking(c));
    port->levels[{kDevice, 0}] = 0.0;
    e.sched.advance(3000);
    EXPECT_FALSE(seams.anyColumnSpeaking(c));
}

// The shell's menu reaches the live session, and the shell shows a teach session.
TEST_F(AudioNeighboursTest, TheShellsNewRoomReachesTheSessionAndItShowsATeachSession) {
    wireShellPort(e.c);
    SessionProvider& session = e.c.read(sessionProvider);
    // The id is copied, because the live session behind the reference is replaced by the new chat.
    const QString before = session.live().sessionId();
    e.c.read(shellPortProvider).newChat();
    e.sched.advance(1);
    EXPECT_NE(session.live().sessionId(), before);

    EXPECT_FALSE(e.c.read(shellFlagsProvider).state().teachMode);
    // No virtual time passes between the change and the check, so the shell's flag has to follow
    // within the same call.
    e.c.read(teachModeActiveProvider).setState(true);
    EXPECT_TRUE(e.c.read(shellFlagsProvider).state().teachMode);
    e.c.read(teachModeActiveProvider).setState(false);
    EXPECT_FALSE(e.c.read(shellFlagsProvider).state().teachMode);
}

}  // namespace
}  // namespace lintra::test
