/*
 * Links a main window and an audience window over a bridge and checks what crosses between them:
 * settings, room, audio and scroll signals, plus the ready and error reports that steer the link.
 * Both sides run on one scheduler that the tests advance by hand, so debounces, throttles and
 * deadlines are checked to the millisecond. A typical test links first, changes a provider of the
 * main container, advances time, then looks at what the bridge delivered or at what the audience's
 * own providers hold. Failures are judged by the resulting state and the captured log records.
 */
#include "tests/app/features/audience/two_engine_bridge.h"

#include "app/domain/clock/mono_clock.h"
#include "app/features/audience/codec_json.h"
#include "app/features/audience/external_display_toggle.h"
#include "app/features/audience/received_state.h"
#include "app/features/audio_error_notice/audio_error_notice.h"
#include "app/features/audio/listener/audio_listener.h"
#include "app/features/session/state/session_provider.h"
#include "app/features/conversation/card_look.h"

#include <gtest/gtest.h>

using namespace lintra;
using namespace lintra::test;

namespace {

using namespace external_display;

// Lists the ids column by column, so comparing two results also compares the order of the
// messages.
QStringList messageIds(const Session& s) {
    QStringList ids;
    for (const Column& col : s.chatColumns())
        for (const Message& m : col.chatList) ids << m.id;
    return ids;
}

// Opens the audience window through the settings switch and lets it link.
void openAndLink(TwoEngineBridge& b) {
    ExternalDisplayToggle toggle(b.main);
    toggle.setOn(true);
    // Nothing happens until the scheduler runs; these 10 ms cover creating the window, connecting
    // and both ready reports.
    b.sched.advance(10);
}

TEST(AudienceLink, TheToggleOpensTheWindowAndTheRoomReachesTheAudienceWithItsIds) {
    TwoEngineBridge b;
    ExternalDisplayNotifier& d = b.controller();
    SessionProvider& mainSession = b.main.read(sessionProvider);
    const std::int64_t ts = monoClock(b.main).nowWallMs() + 1;
    mainSession.addInterim(0, QStringLiteral("good morning"), ts, false);
    mainSession.addInterim(1, QStringLiteral("guten Morgen"), ts + 5, false);
    // The session publishes its changes after 50 ms, so 60 ms puts both rows into the live room
    // before the window is opened.
    b.sched.advance(60);
    ASSERT_EQ(messageIds(mainSession.live()).size(), 2);

    ExternalDisplayToggle toggle(b.main);
    EXPECT_FALSE(toggle.isOn());
    std::vector<QString> seen;
    bool heldWhileConnecting = false;
    bool activeWhileConnecting = false;
    // Connecting is already over when advance(10) returns, so the switch has to be sampled from
    // inside the state change.
    auto sub = d.listen([&](const ExternalDisplayState&, const ExternalDisplayState& next) {
        seen.push_back(externalDisplayStateName(next));
        if (std::holds_alternative<Connecting>(next)) {
            heldWhileConnecting = toggle.isOn() && !toggle.isEnabled();
            activeWhileConnecting = b.main.read(externalDisplayActiveProvider).state();
        }
    });
    toggle.setOn(true);
    b.sched.advance(10);
    EXPECT_EQ(b.calls.front(), "createWindow");
    ASSERT_TRUE(d.isLinked());
    EXPECT_EQ(seen.front(), "Connecting");
    EXPECT_TRUE(heldWhileConnecting) << "the switch is on and held while the window starts";
    EXPECT_TRUE(activeWhileConnecting);
    EXPECT_TRUE(toggle.isEnabled());

    // Both ready reports (the bridge's answer and "external_ready") push everything, forced.
    EXPECT_EQ(b.deliveredOf("settings").size(), 2u);
    EXPECT_EQ(b.deliveredOf("multichat").size(), 2u);
    EXPECT_EQ(b.deliveredOf("audio").size(), 2u);
    Container* audience = b.audience();
    ASSERT_NE(audience, nullptr);
    const Session& shown = audience->read(sessionProvider).live();
    EXPECT_EQ(messageIds(shown), messageIds(mainSession.live()));
    // Messages and session keep their ids on the way: the audience shows the same room, not a copy
    // under new ids.
    EXPECT_EQ(shown.sessionId(), mainSession.live().sessionId());
    // transcriptionAnimation is off by default: no baseline flag.
    EXPECT_EQ(b.deliveredOf("multichat").back().value.find("inkBaseline"), nullptr);
    EXPECT_TRUE(b.deliveredOf("multichat").back().value.find("inkMarks") != nullptr);

    // Switching it off closes the window; the state follows the plug status.
    toggle.setOn(false);
    // Switching off merely requests the close, so the state still says linked until the scheduler
    // has run.
    EXPECT_TRUE(d.isLinked());
    b.sched.advance(10);
    EXPECT_TRUE(d.isUnplugged());
    EXPECT_EQ(b.count("destroyWindow"), 1);
    EXPECT_FALSE(b.main.read(externalDisplayActiveProvider).state());
}

TEST(AudienceLink, AWindowThatNeverReportsReadyIsRestartedOnceThenGivenUp) {
    TwoEngineBridge b;
    // The audience view never starts and so never reports ready, which leaves the deadline as the
    // one way out of Connecting.
    b.audienceBoots = false;
    ExternalDisplayNotifier& d = b.controller();
    d.openExternalWindow(QStringLiteral("Lintra — External Display"));
    b.sched.advance(10);
    ASSERT_TRUE(std::holds_alternative<Connecting>(d.state()));
    EXPECT_EQ(d.attempt(), 1);

    // 10 + 29'980 ms is 10 ms short of the 30 s deadline, and the next 20 ms carry the clock past
    // it.
    b.sched.advance(29'980);
    EXPECT_EQ(d.attempt(), 1);
    b.sched.advance(20);
    // Attempt 2 on a fresh engine: the old one released, a new window requested.
    EXPECT_EQ(d.attempt(), 2);
    b.sched.advance(10);
    EXPECT_EQ(b.count("disconnect"), 1);
    EXPECT_EQ(b.count("createWindow"), 2);
    EXPECT_EQ(b.enginesCreated, 2);
    EXPECT_TRUE(std::holds_alternative<Connecting>(d.state()));
    EXPECT_EQ(d.restartPhase(), ExternalDisplayNotifier::Restart::none);
    // The display counts as active throughout the restart, so the switch does not flicker off
    // between the attempts.
    EXPECT_TRUE(b.main.read(externalDisplayActiveProvider).state());

    // The second attempt gets 30 s of its own. It began at about 30 s and the clock now passes 60
    // s, which ends it for good.
    b.sched.advance(30'000);
    EXPECT_TRUE(d.isUnplugged());
    const auto notice = b.main.read(audioErrorNoticeProvider).state();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text, "The external display window did not start and was closed.");
    // The state turns to unplugged first and the window is released afterwards, so the second
    // disconnect needs a little more time.
    b.sched.advance(10);
    EXPECT_EQ(b.count("disconnect"), 2) << "giving up releases the window";
    EXPECT_FALSE(b.hasWindow());

    const auto errors = b.mainLogs.messages("external.display");
    EXPECT_NE(std::find(errors.begin(), errors.end(), "external display did not start (attempt 1 of 2): starting it again"),
              errors.end());
    EXPECT_NE(std::find(errors.begin(), errors.end(), "external display did not start (attempt 2 of 2)"), errors.end());
    // Finds the whole record and not just its message, because the error attached to it is checked
    // as well.
    const auto timeout = std::find_if(b.mainLogs.records.begin(), b.mainLogs.records.end(), [](const LogRecord& r) {
        return r.message == "external display did not start (attempt 1 of 2): starting it again";
    });
    ASSERT_NE(timeout, b.mainLogs.records.end());
    ASSERT_TRUE(timeout->error);
    EXPECT_EQ(timeout->error->text,
              "ExternalDisplayStartTimeout: no ready from the audience view in 30 s (attempt 1 of 2)");
}

TEST(AudienceLink, DuringARestartTheOldViewsReadyIsIgnoredAndTheDeadlineGivesUpAtOnce) {
    TwoEngineBridge b;
    b.audienceBoots = false;
    // Releasing the old window takes 40 s, longer than the 30 s of an attempt, so the second
    // attempt runs out before it can ask for a window.
    b.disconnectDelayMs = 40'000;
    ExternalDisplayNotifier& d = b.controller();
    d.openExternalWindow(QStringLiteral("t"));
    b.sched.advance(10);
    b.sched.advance(30'000);
    ASSERT_EQ(d.attempt(), 2);
    // The deadline passed at about 30 s, and the release now lasts until about 70 s.
    EXPECT_EQ(d.restartPhase(), ExternalDisplayNotifier::Restart::releasing);
    // The old view reports ready while it is being released.
    b.audienceSends(kActionExternalReady, true);
    b.sched.advance(10);
    EXPECT_TRUE(std::holds_alternative<Connecting>(d.state()));
    const auto logged = b.mainLogs.messages("external.display");
    EXPECT_NE(std::find(logged.begin(), logged.end(), "external display ready from the audience view being replaced: ignored"),
              logged.end());
    // The restart's 30 s cover the release too.
    b.sched.advance(30'000);
    EXPECT_TRUE(d.isUnplugged());
    EXPECT_TRUE(b.main.read(audioErrorNoticeProvider).state());
    // The slow release ends after the give-up: nothing is opened again.
    b.sched.advance(60'000);
    EXPECT_EQ(b.count("createWindow"), 1);
    EXPECT_TRUE(d.isUnplugged());
}

TEST(AudienceLink, AConnectAnswerWithIntegerSizesFailsTheAttempt) {
    TwoEngineBridge b;
    // The bridge answers the connect with integers, which is not accepted as a valid answer and
    // ends the attempt without waiting for ready.
    b.connectAnswersIntegers = true;
    b.audienceBoots = false;
    ExternalDisplayNotifier& d = b.controller();
    d.openExternalWindow(QStringLiteral("t"));
    // Both attempts fit into these 10 ms, since a failed connect does not use up the 30 s
    // deadline.
    b.sched.advance(10);
    // Each connect fails at once: a restart, then the give-up, long before any deadline.
    EXPECT_EQ(d.attempt(), 2);
    EXPECT_TRUE(d.isUnplugged());
    EXPECT_EQ(b.count("connect"), 2);
    EXPECT_EQ(b.count("disconnect"), 2);
    EXPECT_TRUE(b.main.read(audioErrorNoticeProvider).state());
}

TEST(AudienceLink, AReadyReportWhileUnpluggedIsIgnored) {
    TwoEngineBridge b;
    ExternalDisplayNotifier& d = b.controller();
    openAndLink(b);
    ASSERT_TRUE(d.isLinked());
    // Counts the messages of all actions, so the check at the end notices a push of any kind.
    const std::size_t before = b.delivered.size();
    b.userClosesWindow();
    b.sched.runPending();
    ASSERT_TRUE(d.isUnplugged());
    // A report that was still on its way when the window closed must not bring the link back or
    // push anything into the closed window.
    b.audienceSends(kActionExternalReady, true);
    b.sched.advance(10);
    EXPECT_TRUE(d.isUnplugged());
    EXPECT_EQ(b.delivered.size(), before);
    const auto warns = b.mainLogs.messages("external.display");
    EXPECT_NE(std::find(warns.begin(), warns.end(), "external display ready with its window closed: ignored"), warns.end());
}

TEST(AudienceLink, TwoSettingsChangesGiveOneSendAfterTheSecondAndAnUnchangedTextNone) {
    TwoEngineBridge b;
    openAndLink(b);
    SettingProvider& settings = b.main.read(settingProvider);
    // The new values are set relative to the current one, so each of them is a real change
    // whatever the default is.
    const double was = settings.state().whisperDuration;
    const std::size_t before = b.deliveredOf("settings").size();
    const std::size_t roomsBefore = b.deliveredOf("multichat").size();
    const std::int64_t t0 = b.sched.elapsedMs();
    settings.setWhisperDuration(was + 1.0);
    b.sched.advance(100);
    settings.setWhisperDuration(was + 2.0);
    // Each change starts the 150 ms anew: the second one came at 100 ms, so the send is due at 250
    // ms, and this stops at 249 ms.
    b.sched.advance(149);
    EXPECT_EQ(b.deliveredOf("settings").size(), before);
    b.sched.advance(1);
    // Runs what is due at the present moment without moving the clock, so the send keeps the time
    // t0 + 250.
    b.sched.runPending();
    const auto sent = b.deliveredOf("settings");
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().atMs, t0 + 250);
    EXPECT_EQ(jsonOfCodec(sent.back().value)["whisperDuration"].get<double>(), was + 2.0);
    // Changed and changed back within the debounce: the text equals the last one sent.
    settings.setWhisperDuration(was);
    // 50 ms is shorter than the debounce, so the value in between is not sent. When the debounce
    // ends, the text equals the last one sent and the send is left out.
    b.sched.advance(50);
    settings.setWhisperDuration(was + 2.0);
    b.sched.advance(300);
    EXPECT_EQ(b.deliveredOf("settings").size(), before + 1);
    EXPECT_EQ(b.deliveredOf("multichat").size(), roomsBefore) << "an unchanged room is not sent again";
}

TEST(AudienceLink, AStreamingRoomReachesTheAudienceAtLeastEvery150Ms) {
    TwoEngineBridge b;
    openAndLink(b);
    SessionProvider& session = b.main.read(sessionProvider);
    const std::size_t before = b.deliveredOf("multichat").size();
    const std::int64_t start = b.sched.elapsedMs();
    const std::int64_t ts = monoClock(b.main).nowWallMs() + 1;
    QString text;
    // The changes come 25 ms apart, closer than the 150 ms wait, so a plain debounce would hold
    // everything back until the stream ends.
    for (int i = 0; i < 24; ++i) {  // a delta every 25 ms for 600 ms
        text += QStringLiteral(" word%1").arg(i);
        session.addInterim(0, text, ts, false);
        b.sched.advance(25);
    }
    b.sched.advance(400);
    const auto sent = b.deliveredOf("multichat");
    ASSERT_GT(sent.size(), before);
    // Starting at the beginning of the stream puts the same bound on the delay of the first send.
    std::int64_t last = start;
    for (std::size_t i = before; i < sent.size(); ++i) {
        EXPECT_LE(sent[i].atMs - last, 250) << "publication (50 ms) plus at most 150 ms";
        last = sent[i].atMs;
    }
    // 600 ms of streaming with a send at least every 150 ms makes four or more.
    EXPECT_GE(sent.size() - before, 4u);
    const Session& shown = b.audience()->read(sessionProvider).live();
    ASSERT_FALSE(shown.chatColumns().isEmpty());
    // The last send has to carry the complete text, so a delta that arrives after the previous
    // send is not lost.
    EXPECT_EQ(shown.chatColumns()[0].chatList.back().content, text);
}

TEST(AudienceLink, AudioChangesAreThrottledAndQuietOnesNotSent) {
    TwoEngineBridge b;
    openAndLink(b);
    AudioListenerNotifier& audio = b.main.read(audioListenerProvider);
    const std::size_t before = b.deliveredOf("audio").size();
    const std::int64_t t0 = b.sched.elapsedMs();
    audio.setState(AudioSessionState{true});
    b.sched.advance(30);
    audio.setState(AudioSessionState{false});
    b.sched.advance(30);
    audio.setState(AudioSessionState{true});
    // The changes came at 0, 30 and 60 ms, and the clock now stands at 99 ms. Unlike the settings
    // debounce, the 100 ms run from the first change and are not restarted by later ones.
    b.sched.advance(39);
    EXPECT_EQ(b.deliveredOf("audio").size(), before);
    b.sched.advance(1);
    b.sched.runPending();
    auto sent = b.deliveredOf("audio");
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().atMs, t0 + 100);
    // One send carries the state at the moment of sending: listening is true again, and the brief
    // false in between is not seen by the audience.
    EXPECT_EQ(jsonTextOfCodec(sent.back().value), R"({"listening":true,"sampleRate":48000,"activeSpeechColumnIds":[]})");
    EXPECT_TRUE(b.audience()->read(audioListenerProvider).state().listening);
    // The change that turns listening off is sent.
    audio.setState(AudioSessionState{false});
    b.sched.advance(150);
    EXPECT_EQ(b.deliveredOf("audio").size(), before + 2);
    EXPECT_FALSE(b.audience()->read(audioListenerProvider).state().listening);
}

TEST(AudienceLink, ScrollSignalsTravelBothWaysAndOwnAnchorsAreRelayed) {
    TwoEngineBridge b;
    openAndLink(b);
    ExternalDisplayNotifier& d = b.controller();
    Container& audience = *b.audience();

    ExternalScrollAnchor anchor;
    anchor.columnId = 1;
    anchor.messageId = QStringLiteral("m1");
    d.sendScrollAnchor(anchor);
    // The stamp is the time in milliseconds, so without this step both sends would carry the same
    // text and the second would be dropped as unchanged.
    b.sched.advance(1);
    d.sendScrollAnchor(anchor);  // no createdAt: stamped anew at each send
    ExternalScrollAnchor stamped = anchor;
    stamped.createdAt = 5;
    d.sendScrollAnchor(stamped);
    d.sendScrollAnchor(stamped);  // a stamped anchor whose text did not change is not sent again
    d.sendScrollDelta(-12.0);
    d.sendScrollToBottom();
    b.sched.advance(10);
    // Four sends, three deliveries: two stamped by the sender at different times, one with the
    // stamp 5, and its repetition left out.
    EXPECT_EQ(b.deliveredOf("scroll_anchor").size(), 3u);
    ASSERT_TRUE(audience.read(externalScrollAnchorProvider).value());
    EXPECT_EQ(audience.read(externalScrollAnchorProvider).value()->messageId, "m1");
    ASSERT_TRUE(audience.read(externalScrollDeltaProvider).value());
    EXPECT_EQ(audience.read(externalScrollDeltaProvider).value()->delta, -12.0);
    EXPECT_EQ(audience.read(externalScrollToBottomSignalProvider).state(), 1);
    // Two jumps in one millisecond carry one value: the second is a duplicate.
    d.sendScrollToBottom();
    b.sched.advance(10);
    EXPECT_EQ(audience.read(externalScrollToBottomSignalProvider).state(), 2);
    // Nothing moves the clock between these two calls, so they carry the same time and the counter
    // goes from 2 to 3, not to 4.
    d.sendScrollToBottom();
    d.sendScrollToBottom();
    b.sched.advance(10);
    EXPECT_EQ(audience.read(externalScrollToBottomSignalProvider).state(), 3);
    // The main window takes a jump from the audience window too.
    b.audienceSends(kActionScrollToBottom, CodecValue());
    b.sched.advance(10);
    EXPECT_EQ(b.main.read(externalScrollToBottomSignalProvider).state(), 1);

    // The audience window's own scrolling goes back to the main window; the phone's does not.
    EXPECT_EQ(b.main.read(externalScrollAnchorProvider).value(), std::nullopt);
    ExternalScrollAnchor own;
    own.columnId = 2;
    // The source is what lets an anchor travel back: it marks scrolling done in the audience
    // window itself.
    own.source = kAnchorSourceExternalUser;
    audience.read(externalScrollAnchorProvider).set(own);
    b.sched.advance(10);
    ASSERT_TRUE(b.main.read(externalScrollAnchorProvider).value());
    EXPECT_EQ(b.main.read(externalScrollAnchorProvider).value()->columnId, 2);

    // A playhead reaches the audience holder; the audience-shown flag only from a boolean.
    BackdropPlayhead p{QStringLiteral("https://cdn.test/bg-60hz.mp4"), 1500, 3};
    d.sendBackdropPlayhead(p);
    b.sched.advance(10);
    EXPECT_EQ(audience.read(externalBackdropPlayheadProvider).state(), std::optional<BackdropPlayhead>(p));
}

// Throws for the first room it is given, then adopts rooms as the holders do.
class FlakySinks final : public AudienceSinks {
public:
    explicit FlakySinks(Container& c) : inner_(c) {}
    void applySettings(Settings s) override { inner_.applySettings(std::move(s)); }
    void applyRoom(std::unique_ptr<Session> room, bool baseline, QSet<QString> marks) override {
        // The counter rises on each room offered, thrown or not: the first call sees 0 and throws,
        // the second sees 1 and is applied. After two rooms it therefore stands at 2.
        if (failures++ == 0) throw std::runtime_error("the audience view was not ready for a room");
        ++applied;
        inner_.applyRoom(std::move(room), baseline, std::move(marks));
    }
    void applyAudio(const AudioSnapshot& a) override { inner_.applyAudio(a); }
    int failures = 0;
    int applied = 0;

private:
    // Does the real work, so a room that gets through ends up in the providers of the audience
    // container.
    HolderAudienceSinks inner_;
};

TEST(AudienceLink, AValueThatFailedIsAppliedWhenItComesAgainAndItsTextIsNeverLogged) {
    TwoEngineBridge b;
    FlakySinks* sinks = nullptr;
    // Set before the window is opened, since the audience container does not exist until then. The
    // container owns the sinks; the test keeps a plain pointer for reading the counters.
    b.configureAudience = [&sinks](Container& c) {
        c.overrideWith(audienceSinksProvider, [&sinks](Container& cc) {
            auto s = std::make_unique<FlakySinks>(cc);
            sinks = s.get();
            return s;
        });
    };
    SessionProvider& session = b.main.read(sessionProvider);
    session.addInterim(0, QStringLiteral("a secret plan"), monoClock(b.main).nowWallMs() + 1, false);
    // The row must be published before linking, so that both forced pushes contain it.
    b.sched.advance(60);
    openAndLink(b);
    ASSERT_NE(sinks, nullptr);
    // The two forced pushes carry the same room: the first failed, the second is applied.
    EXPECT_EQ(sinks->failures, 2);
    EXPECT_EQ(sinks->applied, 1);
    // The second push has the same content as the failed one. Had the failed one been remembered
    // as received, it would be skipped as a duplicate and the room would stay empty.
    EXPECT_EQ(messageIds(b.audience()->read(sessionProvider).live()), messageIds(session.live()));
    bool logged = false;
    for (const LogRecord& r : b.audienceLogs.records) {
        if (r.message != "onParam error") continue;
        logged = true;
        EXPECT_EQ(r.loggerName, "ui.external");
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->type, "std::runtime_error");
        // The log names the action and the size of the value. That is enough to trace a failure
        // without writing spoken text to the log.
        EXPECT_TRUE(r.error->text.startsWith("action=multichat size=")) << r.error->text.toStdString();
        EXPECT_FALSE(r.error->text.contains("secret"));
    }
    EXPECT_TRUE(logged);
}

TEST(AudienceLink, BadValuesAreDroppedAndThePluginErrorIsLoggedWithoutItsText) {
    TwoEngineBridge b;
    openAndLink(b);
    Container& audience = *b.audience();
    const std::int64_t before = audience.read(externalScrollToBottomSignalProvider).state();
    // Strictly read records of the wrong kind fail the message; unknown actions and wrong kinds
    // are ignored; the link keeps working.
    b.main.read(externalDisplayPortProvider).sendParameters(kActionAudio, CodecValue::map({{"listening", "yes"}}));
    b.main.read(externalDisplayPortProvider).sendParameters(kActionSettings, CodecValue("not a map"));
    b.main.read(externalDisplayPortProvider).sendParameters(QStringLiteral("unknown"), CodecValue(1));
    b.main.read(externalDisplayPortProvider).sendParameters(kActionScrollToBottom, CodecValue(5));
    b.sched.advance(10);
    // A jump is a bare signal, so the payload 5 does no harm and the message still counts.
    EXPECT_EQ(audience.read(externalScrollToBottomSignalProvider).state(), before + 1);
    const auto errors = b.audienceLogs.messages("ui.external");
    // Of the four messages just one is an error; the others are ignored or, for the jump, carried
    // out.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "onParam error"), 1);

    // The error text comes from outside and may quote the room, so the log may show that the
    // plugin failed but not the words it sent.
    b.audienceSends(kActionExternalDisplayError, CodecValue("the room text was: hello Bob"));
    b.audienceSends(kActionScrollAnchor, CodecValue("not a map"));
    b.sched.advance(10);
    const auto failed = std::find_if(b.mainLogs.records.begin(), b.mainLogs.records.end(),
                                     [](const LogRecord& r) { return r.message == "external display: the plugin failed"; });
    ASSERT_NE(failed, b.mainLogs.records.end());
    EXPECT_EQ(failed->level, LogLevel::error);
    ASSERT_TRUE(failed->error);
    EXPECT_FALSE(failed->error->text.contains("Bob"));
    EXPECT_TRUE(failed->error->text.startsWith("ExternalDisplayPluginError: "));
    // The malformed anchor is dropped and leaves the holder empty, with no half-read position to
    // scroll to.
    EXPECT_EQ(b.main.read(externalScrollAnchorProvider).value(), std::nullopt);
    EXPECT_TRUE(b.controller().isLinked());
}

TEST(AudienceLink, TheForcedPushMarksTheInkBaselineOnlyWithAnimationOn) {
    TwoEngineBridge b;
    SettingProvider& settings = b.main.read(settingProvider);
    Settings s = settings.state();
    s.transcriptionAnimation = true;
    // Applied before the window opens, because the forced pushes at linking are the ones that
    // carry the flag.
    settings.applyExternalSettings(s);
    openAndLink(b);
    const auto rooms = b.deliveredOf("multichat");
    ASSERT_FALSE(rooms.empty());
    // find() gives null for a missing entry, so presence is checked before the value is compared.
    const CodecValue* baseline = rooms.back().value.find("inkBaseline");
    ASSERT_NE(baseline, nullptr);
    EXPECT_EQ(*baseline, CodecValue(true));
}

}  // namespace

namespace {

// What each window shows of each row, column by column: hidden, or the card's look. Read the way
// the conversation model reads it: the cell of the row's message, Idle when it has none, and
// whether the column's speaker is talking.
std::vector<std::string> shownCells(Container& c) {
    // Reads nothing but the given container's own room and audio state, so one function can
    // describe either window and the results can be compared as text.
    const Session& room = c.read(sessionProvider).live();
    const QSet<int> talking = c.read(audioListenerProvider).state().activeSpeechColumnIds;
    std::vector<std::string> out;
    for (const Column& col : room.chatColumns()) {
        for (const Message& m : col.chatList) {
            const cell::CellState state = room.cellOf(m.id).value_or(cell::idle());
            const CardLook look = cardLookFor(state, talking.contains(col.colN), QStringLiteral("Full"));
            std::string line = "col" + std::to_string(col.colN) + " ts" + std::to_string(m.timestamp) + ": ";
            // A hidden row is written without its cell state: windows that both hide it agree,
            // even if their cells differ underneath.
            if (look.hidden) {
                line += "hidden";
            } else {
                line += cell::className(state).toStdString() + " mark=" + std::to_string(int(look.mark)) +
                        " text=" + cell::textOf(state).toStdString() + (look.correctionNote ? " warned" : "");
            }
            out.push_back(line);
        }
    }
    return out;
}

}  // namespace

// The audience window derives its cells from the room it is sent; the main window from the live
// cells. A reading column's row waits hidden while its speaker is still listening, and both
// windows must agree on that and on every later step of the sentence.
TEST(AudienceLink, BothWindowsShowTheSameCellsThroughASpokenSentence) {
    TwoEngineBridge b;
    openAndLink(b);
    SessionProvider& session = b.main.read(sessionProvider);
    AudioListenerNotifier& audio = b.main.read(audioListenerProvider);
    const std::int64_t ts = monoClock(b.main).nowWallMs() + 1;
    auto compare = [&](const char* step) {
        // 400 ms outlast the publication, the room's 150 ms and the audio's 100 ms, so both
        // windows have settled before they are compared.
        b.sched.advance(400);
        Container* audience = b.audience();
        ASSERT_NE(audience, nullptr);
        const auto mainShows = shownCells(b.main);
        // Two empty lists would be equal as well, so at least one row must be there for the
        // comparison to mean anything.
        EXPECT_FALSE(mainShows.empty()) << step;
        EXPECT_EQ(shownCells(*audience), mainShows) << step;
    };
    // Who talks, as the main window's listener hears it.
    auto talk = [&](QSet<int> columns) {
        AudioSessionState state{true};
        // Replaces the whole set: talk({}) silences all columns while listening stays on.
        state.activeSpeechColumnIds = columns;
        audio.setState(state);
    };
    talk({0});
    // The empty text stands for a sentence that has begun without a word yet. The later calls use
    // the same column and ts, so they update this row and do not add new ones.
    session.addInterim(0, QString(), ts, true);
    compare("listening");
    session.addInterim(0, QStringLiteral("good"), ts, true);
    compare("first word");
    session.addInterim(0, QStringLiteral("good morning"), ts, true);
    compare("second word");
    // The speaker falls silent before the take ends, so the windows are also compared in the state
    // between the two.
    talk({});
    compare("speaker quiet");
    session.endTake(0, ts);
    compare("take ended");
}
