/*
 * Checks how microphone and push-to-talk looks are derived from settings, device states, presses,
 * the session and a few flags. The fixture wires one `MicProjections` to holders that the tests
 * change, and each expectation reads a projection again after such a change. Most tests build a
 * situation up step by step, so earlier presses and edits still count in later checks unless they
 * are undone. The last test skips the holders and feeds the deriving functions directly.
 */
#include "app/domain/session/session.h"
#include "app/domain/settings/mic_activation_mode.h"
#include "app/features/audio/mic_projections/mic_projections.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace lintra {
namespace {

// The key under which device states are published. The settings and the device itself use the bare
// id "mic", so the projections have to match the two forms.
const QString kMic = QStringLiteral("coreaudio-uid:mic");

ColumnSetting column(int id, int channel, const QString& language = QStringLiteral("en")) {
    ColumnSetting c = ColumnSetting::withLanguage(id, language);
    c.channel = channel;
    c.displayN = id;
    return c;
}

AudioDevice mic() {
    AudioDevice d;
    d.id = QStringLiteral("mic");
    d.name = QStringLiteral("Mic");
    d.channels = 4;
    return d;
}

// The real push-to-talk holders and device map; the other inputs are plain holders the test sets.
struct Fixture {
    // Starts in push-to-talk with one microphone per column and a ready device. Columns 1 and 2
    // share channel 1 and column 3 has channel 2, which gives both a contested and a free input.
    Fixture() {
        Settings s;
        s.audioDeviceId = QStringLiteral("mic");
        s.microphoneMode = MicrophoneMode::perColumn;
        s.micActivationMode = MicActivationMode::pushToTalk.toString();
        s.allColumns = {column(1, 1), column(2, 1), column(3, 2)};
        settings.setState(s);
        devices.emitState(kMic, AudioReady{mic(), std::nullopt});
    }
    // Changes a copy and publishes it whole, so the projections see one finished change and not
    // the steps of `f`.
    void edit(const std::function<void(Settings&)>& f) {
        Settings s = settings.state();
        f(s);
        settings.setState(s);
    }
    // Column colN's room with one source row, or none.
    void room(int colN, std::optional<QString> text, bool completed) {
        // Builds a new session each time, so text from an earlier call does not carry over. The
        // clock is fixed at 1000, which keeps the rows independent of real time.
        auto r = std::make_shared<Session>(SessionEnv::standard([] { return std::int64_t(1000); }));
        r->addColumn(1, QStringLiteral("uuid"), colN, colN, QStringLiteral("en"), QStringLiteral("c"));
        if (text) r->updateSource(colN, *text, 1000);
        // Closes the row without any transcriber, giving the finished text that the button states
        // depend on.
        if (completed) r->terminalizeStaleCellsOnLoad();
        session.setState(r);
    }

    StateHolder<Settings> settings;
    // Reads the settings at the time of the call, so a press follows the latest `edit`.
    PttTriggeredNotifier ptt{[this] { return settings.state(); }};
    PttRefusedNotifier refused;
    StateHolder<bool> muteAll{false};
    StateHolder<MicEngagement> engagement{VadEngaged{}};
    AudioDeviceStatesNotifier devices;
    StateHolder<AudioInputGateSnapshot> gate{AudioInputGateSnapshot::ready()};
    StateHolder<AudioSessionState> audioSession;
    StateHolder<PublishedSession> session;
    StateHolder<bool> busy{false};
    StateHolder<bool> holding{false};
    // Takes the holders above as its inputs, so it must stay last: members are built in order and
    // destroyed in reverse, and the inputs then exist for its whole life.
    MicProjections p{{settings, ptt, refused, muteAll, engagement, devices, gate, audioSession, session, busy, holding}};
};

TEST(MicProjections, ADeviceStillActivatingWaits) {
    Fixture f;
    f.devices.emitState(kMic, AudioWaiting{mic()});
    EXPECT_EQ(f.p.inputState(1).state(), InputLiveness::waiting);
    EXPECT_EQ(f.p.pttButtonState(1).state(), PttButtonState::disabled);
    EXPECT_EQ(f.p.micState(1).state(), MicState::waiting);

    // Ready, but the engine does not capture that channel yet.
    f.devices.emitState(kMic, AudioReady{mic(), QSet<int>{1}});
    EXPECT_EQ(f.p.inputState(1).state(), InputLiveness::waiting);
    EXPECT_EQ(f.p.inputState(3).state(), InputLiveness::live);
    // Index 2 is column 3. Channel 0 means that no input is chosen, and the next check shows that
    // a column that does not exist reads the same.
    f.edit([](Settings& s) { s.allColumns[2].channel = 0; });
    EXPECT_EQ(f.p.inputState(3).state(), InputLiveness::noInput);
    EXPECT_EQ(f.p.inputState(9).state(), InputLiveness::noInput);
    EXPECT_EQ(textForm(InputLiveness::noInput), QStringLiteral("InputLiveness.noInput"));
}

TEST(MicProjections, PushToTalkFollowsTheTakeThroughItsStates) {
    Fixture f;
    EXPECT_EQ(f.p.pttButtonState(1).state(), PttButtonState::idle);
    ASSERT_TRUE(f.ptt.press(1));
    // Blank text counts as nothing said yet, so the button stays at `preRecording` until real
    // words arrive.
    f.room(1, QStringLiteral(" "), false);
    EXPECT_EQ(f.p.pttButtonState(1).state(), PttButtonState::preRecording);
    EXPECT_EQ(f.p.micState(1).state(), MicState::transcribing);
    EXPECT_TRUE(f.p.pttHeld(1).state());
    f.room(1, QStringLiteral("hello"), false);
    EXPECT_EQ(f.p.pttButtonState(1).state(), PttButtonState::sending);
    // Letting go with an unfinished row moves the button to `processing`; once the same text is
    // complete it returns to `idle`.
    f.ptt.release(1);
    EXPECT_EQ(f.p.pttButtonState(1).state(), PttButtonState::processing);
    EXPECT_EQ(f.p.micState(1).state(), MicState::finalising);
    EXPECT_FALSE(f.p.pttHeld(1).state());
    f.room(1, QStringLiteral("hello"), true);
    EXPECT_EQ(f.p.pttButtonState(1).state(), PttButtonState::idle);
    EXPECT_EQ(f.p.micState(1).state(), MicState::listening);

    // A network outage disables the button; the area is armed no more.
    EXPECT_TRUE(f.p.areaPttArmed(1).state());
    f.gate.setState(AudioInputGateSnapshot::networkBlocked());
    EXPECT_EQ(f.p.pttButtonState(1).state(), PttButtonState::disabled);
    EXPECT_FALSE(f.p.areaPttArmed(1).state());
}

TEST(MicProjections, ARefusedPressShowsInputTakenUntilTheOtherColumnLetsGo) {
    Fixture f;  // columns 1 and 2 share channel 1
    ASSERT_TRUE(f.ptt.press(1));
    ASSERT_FALSE(f.ptt.press(2));
    // The failed press and the refusal mark live in separate holders, so the test sets the mark
    // itself.
    f.refused.mark(2);
    EXPECT_EQ(f.p.pttButtonState(2).state(), PttButtonState::inputTaken);
    EXPECT_EQ(f.p.micState(2).state(), MicState::listening);
    f.ptt.release(1);
    // The mark is still there after column 1 lets go. The button turns idle because the input is
    // free again, not because the mark was cleared.
    EXPECT_TRUE(f.refused.state().contains(2));
    EXPECT_EQ(f.p.pttButtonState(2).state(), PttButtonState::idle);
}

TEST(MicProjections, MuteAllAssistantAndLanguageOverrideTheButton) {
    Fixture f;
    f.ptt.press(1);
    f.muteAll.setState(true);
    // Column 1 is held and the other two are not, yet all three show the mute. The per-column
    // button state and the microphone state below ignore it and still show the running take.
    for (int c : {1, 2, 3}) EXPECT_EQ(f.p.pttButtonState(c).state(), PttButtonState::allMuted) << c;
    EXPECT_EQ(f.p.columnPttButtonState(1).state(), PttButtonState::preRecording);
    EXPECT_EQ(f.p.micState(1).state(), MicState::transcribing);
    EXPECT_FALSE(f.p.areaPttArmed(1).state());
    f.muteAll.setState(false);

    f.edit([](Settings& s) { s.vexaMode = true; });
    AudioSessionState speaking;
    // Speech in column 2 makes columns 1 and 3 wait but not column 2 itself. The busy flag set
    // further down blocks column 2 as well.
    speaking.activeSpeechColumnIds = {2};
    f.audioSession.setState(speaking);
    EXPECT_EQ(f.p.pttButtonState(1).state(), PttButtonState::vexaWaiting);
    EXPECT_EQ(f.p.pttButtonState(3).state(), PttButtonState::vexaWaiting);
    EXPECT_NE(f.p.pttButtonState(2).state(), PttButtonState::vexaWaiting);
    // Cleared first so that the wait checked next can come from `busy` alone.
    f.audioSession.setState({});
    f.busy.setState(true);
    EXPECT_EQ(f.p.pttButtonState(2).state(), PttButtonState::vexaWaiting);
    f.busy.setState(false);

    f.edit([](Settings& s) { s.allColumns[2].language = QStringLiteral("km"); });
    EXPECT_EQ(f.p.pttButtonState(3).state(), PttButtonState::unsupportedLanguage);
    EXPECT_EQ(f.p.micState(3).state(), MicState::disabled);
    EXPECT_FALSE(f.p.areaPttArmed(3).state());
}

TEST(MicProjections, VoiceActivationLooks) {
    Fixture f;
    f.edit([](Settings& s) {
        s.micActivationMode = MicActivationMode::talkMute.toString();
        s.allColumns[0].mute = true;
    });
    // Outside push-to-talk there is nothing to press, so the button is disabled whether or not the
    // column is muted.
    EXPECT_EQ(f.p.pttButtonState(1).state(), PttButtonState::disabled);
    EXPECT_EQ(f.p.micState(1).state(), MicState::paused);
    EXPECT_EQ(f.p.micChrome(1).state(), (MicChrome{false, true, true}));
    EXPECT_EQ(f.p.micState(3).state(), MicState::listening);  // unmuted, live, nothing said yet
    EXPECT_FALSE(f.p.uniMicVad().state());

    // One input for every column: only the voice-activated column looks active.
    f.edit([](Settings& s) {
        s.microphoneMode = MicrophoneMode::uniMic;
        s.allColumns[0].mute = false;
        s.vadActiveColumn = 2;
    });
    // Confirms that the requested column is the one the settings resolve to; the looks checked
    // below would mean little otherwise.
    ASSERT_EQ(f.settings.state().resolvedVadActiveColumn(), 2);
    EXPECT_TRUE(f.p.uniMicMode().state());
    EXPECT_TRUE(f.p.uniMicVad().state());
    EXPECT_EQ(f.p.micChrome(2).state(), (MicChrome{false, true, true}));
    EXPECT_EQ(f.p.micChrome(1).state(), (MicChrome{false, false, false}));
    EXPECT_TRUE(f.p.areaPttArmed(1).state());

    // A held push-to-talk on column 3 unarms every other area.
    f.engagement.setState(PttHeld{3, 2});
    EXPECT_TRUE(f.p.pttHeld(3).state());
    EXPECT_FALSE(f.p.areaPttArmed(1).state());
    EXPECT_TRUE(f.p.areaPttArmed(3).state());
    // Disarms even the area whose push-to-talk is held.
    f.holding.setState(true);  // speech output holds the microphones
    EXPECT_FALSE(f.p.areaPttArmed(3).state());
}

TEST(MicProjections, ButtonlessPushToTalkHasNoButtonLook) {
    Fixture f;
    f.edit([](Settings& s) { s.micActivationMode = MicActivationMode::pttNoButton.toString(); });
    EXPECT_FALSE(f.p.micChrome(1).state().pushToTalkMode);
    f.edit([](Settings& s) { s.micActivationMode = MicActivationMode::pushToTalk.toString(); });
    EXPECT_TRUE(f.p.micChrome(1).state().pushToTalkMode);
}

// Rows are ordered by precedence. The first three each drop the winner of the row before: waiting,
// then unsupported language, then disabled. The rest have none of these and turn on whether the
// take is live, whether the input is taken, and what the last source row holds.
TEST(DerivePttButtonState, FirstMatchWins) {
    const LastSource pending{QStringLiteral("hi"), false};
    const LastSource done{QStringLiteral("hi"), true};
    struct Row {
        std::optional<LastSource> last;
        // Same order as the function's arguments after `last`; with five bools in a row the
        // compiler would not notice a swap.
        bool disabled, taken, waiting, notLive, unsupported;
        PttButtonState expected;
    };
    // While live, the text alone decides: no row gives `preRecording`, and a row gives `sending`
    // even if the input is marked taken. Once not live, a taken input wins over an unfinished row,
    // which in turn gives `processing`, and a finished row gives `idle`.
    const Row rows[] = {
        {pending, true, true, true, true, true, PttButtonState::vexaWaiting},
        {pending, true, true, false, true, true, PttButtonState::unsupportedLanguage},
        {pending, true, true, false, true, false, PttButtonState::disabled},
        {std::nullopt, false, false, false, false, false, PttButtonState::preRecording},
        {done, false, true, false, false, false, PttButtonState::sending},
        {pending, false, true, false, true, false, PttButtonState::inputTaken},
        {pending, false, false, false, true, false, PttButtonState::processing},
        {done, false, false, false, true, false, PttButtonState::idle},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        EXPECT_EQ(derivePttButtonState(r.last, r.disabled, r.taken, r.waiting, r.notLive, r.unsupported), r.expected) << i;
    }
    EXPECT_FALSE(canEngageMic(true, InputLiveness::waiting, QStringLiteral("pushToTalk")));
    // This call and the next differ just in the mode: a live input engages under push-to-talk but
    // not under talk/mute.
    EXPECT_FALSE(canEngageMic(false, InputLiveness::live, QStringLiteral("talk/mute")));
    EXPECT_TRUE(canEngageMic(false, InputLiveness::live, QStringLiteral("pushToTalk")));
}

}  // namespace
}  // namespace lintra
