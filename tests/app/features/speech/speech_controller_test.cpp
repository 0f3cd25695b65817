// The speech controller over the real clip player on the simulated device, in virtual time:
// plays with their log lines, the cache, stops, the tail and the microphone hand-back, the
// system voice, room switches, and the stall checks in and after the background.

#include "app/features/lifecycle/lifecycle_neighbours.h"
#include "tests/app/features/speech/speech_rig.h"

#include <gtest/gtest.h>

namespace lintra::test {
namespace {

// These tests press cells through toggle() and follow one play through the controller's phases:
// preparing, speaking, tail, idle. The state shows the phase, cell, generation and spoken set; the
// log lines, the gateway's requests and the device probe show what happened outside it. A play's
// task can finish while the phase is still tail, so tests that need idle advance past the 300 ms
// tail as well. Unless a test queues a script, the gateway's fallback script supplies the stream,
// at 10 ms of sound per byte.
const SpeakTarget kHello{"cell-1", "Hello **world**", "en"};
// A different cell id and a different text, so it shares neither the spoken mark nor the cached
// clip of the first target.
const SpeakTarget kOther{"cell-2", "Another line", "en"};

TEST(SpeechController, AStreamedClipPlaysWithItsLinesThenReplaysFromTheCache) {
    SpeechRig r(speechSettings({{"ja", false}, {"en", false}}));
    auto done = startTask(r.speech().toggle(kHello));
    r.sched.runPending();
    EXPECT_EQ(r.state().phase, SpeechPhase::preparing);
    ASSERT_EQ(r.gateway.requests.size(), 1u);
    const SpeakRequest& sent = r.gateway.requests[0];
    EXPECT_EQ(sent.text, "Hello world") << "markers removed";
    EXPECT_EQ(sent.voice, "male") << "the room's voice, drawn once";
    EXPECT_EQ(sent.msgId, "cell-1");
    EXPECT_EQ(sent.language, "en");
    EXPECT_EQ(sent.readingMode, "kana_only");
    EXPECT_EQ(sent.sessionId, r.session().live().sessionId());
    EXPECT_EQ(r.session().live().speakVoice(), "male") << "stored in the room";

    r.sched.advance(400);
    EXPECT_EQ(r.state().phase, SpeechPhase::speaking);
    EXPECT_EQ(r.count("Speech-Yield"), 1);
    EXPECT_EQ(r.count("Speech-Started"), 1);
    EXPECT_EQ(r.speech().yields(), 1);
    // The fallback clip is 60 bytes, or 600 ms of sound, so 1400 ms in total covers both the clip
    // and the tail after it.
    r.sched.advance(1000);
    ASSERT_TRUE(done.finished());
    EXPECT_NO_THROW(done.get());
    ASSERT_EQ(r.count("Speech-Ended"), 1);
    EXPECT_NE(r.lines("Speech-Ended")[0].indexOf("end=finished"), -1) << r.lines("Speech-Ended")[0].toStdString();
    EXPECT_NE(r.lines("Speech-Ended")[0].indexOf("bytes=60"), -1);
    EXPECT_EQ(r.state().phase, SpeechPhase::idle);
    EXPECT_TRUE(r.state().spoken.contains("cell-1"));
    EXPECT_EQ(r.handBacks, 1);
    EXPECT_EQ(r.speech().yields(), 0);
    EXPECT_FALSE(r.probe->open) << "the last hand-back frees the device";
    EXPECT_EQ(r.count("Speech-Restored"), 1);

    auto again = startTask(r.speech().toggle(kHello));
    r.sched.advance(2000);
    ASSERT_TRUE(again.finished());
    EXPECT_EQ(r.gateway.requests.size(), 1u) << "a replay needs no second request";
    const auto speaks = r.lines("Speech-Speak");
    ASSERT_EQ(speaks.size(), 2u);
    EXPECT_NE(speaks[1].indexOf("cached=true"), -1);
    EXPECT_EQ(r.count("Speech-Started"), 2);
    EXPECT_EQ(r.count("Speech-Ended"), 1) << "a cached clip has no stream to report";
    // Both plays sounded in full: 60 bytes are 600 ms, at 48 samples per millisecond, twice.
    EXPECT_EQ(r.probe->sounded.size(), 2u * 600 * 48);
}

TEST(SpeechController, PressingThePlayingCellStopsItAndTheTailWaitsForTheHandBack) {
    SpeechRig r(speechSettings({{"en", false}}));
    // Three seconds of sound, so the press at 500 ms surely lands in the middle of the clip.
    r.gateway.fallback.bytes = 300;
    auto first = startTask(r.speech().toggle(kHello));
    r.sched.advance(500);
    ASSERT_EQ(r.state().phase, SpeechPhase::speaking);
    const std::int64_t g = r.state().generation;
    auto stop = startTask(r.speech().toggle(kHello));
    EXPECT_TRUE(stop.finished()) << "a stop answers at once";
    EXPECT_EQ(r.state().phase, SpeechPhase::tail);
    // A stop stays in the generation of the play it ends; only a new play moves the number on.
    EXPECT_EQ(r.state().generation, g);
    r.sched.advance(299);
    EXPECT_EQ(r.state().phase, SpeechPhase::tail);
    r.sched.advance(20);
    EXPECT_EQ(r.state().phase, SpeechPhase::idle);
    EXPECT_TRUE(first.finished());
    EXPECT_EQ(r.handBacks, 1);
    EXPECT_FALSE(r.state().spoken.contains("cell-1")) << "a stopped play was not heard in full";
    EXPECT_GE(r.gateway.cancelled, 1) << "the stream is hung up";
}

TEST(SpeechController, TextOfMarkersOnlyStartsNothing) {
    SpeechRig r(speechSettings({{"en", false}}));
    // The whole state is compared afterwards, so a press with nothing to say may not even use up a
    // generation.
    const SpeechState before = r.state();
    auto t = startTask(r.speech().toggle(SpeakTarget{"c", " ** ** ", "en"}));
    r.sched.advance(10);
    EXPECT_TRUE(t.finished());
    EXPECT_EQ(r.state(), before);
    EXPECT_TRUE(r.gateway.requests.empty());
}

TEST(SpeechController, AnotherCellStopsTheFirstAndPlaysUnderTheNextGeneration) {
    SpeechRig r(speechSettings({{"en", false}}));
    r.gateway.fallback.bytes = 300;
    auto first = startTask(r.speech().toggle(kHello));
    r.sched.advance(500);
    const std::int64_t g = r.state().generation;
    auto second = startTask(r.speech().toggle(kOther));
    // Checked before the clock moves: the new play owns the state at once, while the first is
    // still winding down. The generation is what tells the first's late end apart from the current
    // play.
    EXPECT_EQ(r.state().generation, g + 1);
    EXPECT_EQ(r.state().cell, "cell-2");
    r.sched.advance(100);
    EXPECT_TRUE(first.finished());
    EXPECT_EQ(r.state().cell, "cell-2") << "the first's end is not dispatched as current";
    // Two plays yielded the microphone and the first has handed it back, so one yield is left. The
    // device is freed only when the count reaches zero, or the first's end would cut off the
    // second.
    EXPECT_EQ(r.speech().yields(), 1);
    EXPECT_TRUE(r.probe->open) << "the first hand-back was not the last";
    r.sched.advance(5000);
    EXPECT_TRUE(second.finished());
    EXPECT_TRUE(r.state().spoken.contains("cell-2"));
    EXPECT_FALSE(r.state().spoken.contains("cell-1"));
    EXPECT_EQ(r.handBacks, 2);
    EXPECT_FALSE(r.probe->open);
}

TEST(SpeechController, WithoutAMicrophoneToYieldTheTailStillLasts300Ms) {
    SpeechRig r(speechSettings({{"en", false}}));
    r.yieldMic = false;
    auto t = startTask(r.speech().toggle(kHello));
    // Steps of 5 ms find the play's end at most 5 ms late. The tail is then at most 5 ms old, so
    // 290 ms later it is still under 300, and after 305 ms it must be over.
    for (int i = 0; i < 300 && !t.finished(); ++i) r.sched.advance(5);
    ASSERT_TRUE(t.finished());
    EXPECT_EQ(r.state().phase, SpeechPhase::tail);
    EXPECT_EQ(r.count("Speech-Yield"), 0);
    EXPECT_EQ(r.speech().yields(), 0);
    r.sched.advance(290);
    EXPECT_EQ(r.state().phase, SpeechPhase::tail);
    r.sched.advance(15);
    EXPECT_EQ(r.state().phase, SpeechPhase::idle);
    EXPECT_EQ(r.handBacks, 0);
}

TEST(SpeechController, TheSystemVoiceSpeaksAndALanguageWithoutOneFails) {
    SpeechRig r(speechSettings({{"en", false}, {"sw", false}}, "System"), {"en-US"});
    auto spoken = startTask(r.speech().toggle(kHello));
    r.sched.advance(100);
    EXPECT_EQ(r.state().phase, SpeechPhase::speaking) << "the host's started call";
    // "Hello world" has 11 characters, and the simulated voice is allowed 20 ms for each, with 100
    // ms to spare.
    r.sched.advance(20 * 11 + 100);
    ASSERT_TRUE(spoken.finished());
    EXPECT_NO_THROW(spoken.get());
    ASSERT_EQ(r.host.voice->spoken().size(), 1u);
    EXPECT_EQ(r.host.voice->spoken()[0].voice.language, "en-US");
    EXPECT_EQ(r.host.voice->spoken()[0].text, "Hello world");
    r.sched.advance(400);
    EXPECT_EQ(r.state().phase, SpeechPhase::idle);

    auto failed = startTask(r.speech().toggle(SpeakTarget{"c-sw", "Habari", "sw"}));
    r.sched.advance(20);
    ASSERT_TRUE(failed.finished());
    EXPECT_THROW(failed.get(), SpeechLanguageUnavailable);
    EXPECT_EQ(r.count("Speech-SpeakFailed"), 1);
    // A failed play goes through the tail like any other, so the phase is not idle straight after
    // the error.
    EXPECT_EQ(r.state().phase, SpeechPhase::tail);
    r.sched.advance(400);
    EXPECT_EQ(r.state().phase, SpeechPhase::idle);

    // A voice that gave up without a sign of sound failed the play: nobody heard the cell.
    auto unheard = startTask(r.speech().toggle(SpeakTarget{"c-en-2", "Nobody hears this", "en"}));
    // Short enough that the voice has the text queued but has not yet reported a start; giving up
    // later would be a different case, with some of the text heard.
    r.sched.advance(5);
    ASSERT_EQ(r.host.voice->queue().size(), 1u);
    r.host.voice->giveUpCurrent();
    r.sched.advance(20);
    ASSERT_TRUE(unheard.finished());
    EXPECT_ANY_THROW(unheard.get());
    EXPECT_EQ(r.count("Speech-SpeakFailed"), 2);
    EXPECT_FALSE(r.state().spoken.contains("c-en-2"));
    EXPECT_TRUE(r.state().spoken.contains(kHello.cellId));
}

TEST(SpeechController, AGatewayFailureOrSilenceEndsThePlayStoppedWithItsError) {
    SpeechRig r(speechSettings({{"en", false}}));
    // Two chunks of 10 bytes arrive and then the stream fails, so some sound was already available
    // when the error came. The script is used for this play in place of the fallback.
    r.gateway.scripts.push_back(ClipScript{20, 10, 20, std::make_exception_ptr(std::runtime_error("gateway said no"))});
    auto failed = startTask(r.speech().toggle(kHello));
    r.sched.advance(200);
    ASSERT_TRUE(failed.finished());
    EXPECT_THROW(failed.get(), std::runtime_error);
    EXPECT_EQ(r.count("Speech-SpeakFailed"), 1);
    r.sched.advance(400);
    EXPECT_EQ(r.state().phase, SpeechPhase::idle);
    // The key has to be built from the same parts the controller uses: voice, design, language,
    // reading mode and the text without its markers. With any part different the check would pass
    // whatever the cache held.
    EXPECT_FALSE(r.c.read(speechAudioProvider).audio->has(speechClipKey("male", r.c.read(themeSelectionProvider).state().design,
                                                                        "en", "kana_only", "Hello world")))
        << "a failed clip is not kept";
}

TEST(SpeechController, ARoomSwitchStopsTheClipEmptiesTheRoomsSetsAndEndsIdle) {
    SpeechRig r(speechSettings({{"en", false}}));
    auto heard = startTask(r.speech().toggle(kOther));
    r.sched.advance(2000);
    ASSERT_TRUE(heard.finished());
    // The cast is needed for cachedBytes() and relies on the rig's provider holding a
    // PlaybackSpeechAudio; with another player behind it the cast would be undefined behaviour.
    auto* audio = static_cast<PlaybackSpeechAudio*>(r.c.read(speechAudioProvider).audio.get());
    ASSERT_GT(audio->cachedBytes(), 0);
    ASSERT_TRUE(r.state().spoken.contains("cell-2"));

    r.gateway.fallback.bytes = 300;
    auto t = startTask(r.speech().toggle(kHello));
    r.sched.advance(500);
    ASSERT_EQ(r.state().phase, SpeechPhase::speaking);
    // Dispatched by hand, with no preparation run, so that the prepared set has an entry for the
    // room switch to remove.
    r.speech().dispatch(speech_event::ClipPrepared{"x", "t", "en"});
    r.session().newChat();
    r.sched.advance(100);
    EXPECT_EQ(r.state().phase, SpeechPhase::tail);
    EXPECT_TRUE(r.state().prepared.isEmpty());
    EXPECT_TRUE(r.state().spoken.isEmpty());
    EXPECT_EQ(audio->cachedBytes(), 0) << "the room's clips are gone";
    // With the 100 ms above this makes 500 ms since the switch, past the tail. The tail is kept
    // even though the room's sets were emptied at once.
    r.sched.advance(400);
    EXPECT_EQ(r.state().phase, SpeechPhase::idle);
    EXPECT_TRUE(t.finished());
}

TEST(SpeechController, InTheBackgroundAClipThatStopsMovingIsStoppedAsStalled) {
    SpeechRig r(speechSettings({{"en", false}}));
    r.gateway.fallback.bytes = 3000;  // 30 s
    // The whole clip comes as one chunk, so a pause in movement can only come from the device and
    // never from a slow stream.
    r.gateway.fallback.chunkBytes = 3000;
    auto t = startTask(r.speech().toggle(kHello));
    r.sched.advance(500);
    ASSERT_EQ(r.state().phase, SpeechPhase::speaking);
    r.speech().onAppBackgrounded();
    EXPECT_EQ(r.state().phase, SpeechPhase::speaking) << "an audible voice keeps playing";
    r.sched.advance(10'000);
    EXPECT_EQ(r.count("Speech-Stalled"), 0) << "it moved";
    r.probe->frozen = true;
    // The clip is only 20.5 s into its 30 s here, so it cannot have ended by itself; leaving the
    // speaking phase must come from the stall check.
    r.sched.advance(10'000);
    EXPECT_EQ(r.count("Speech-Stalled"), 1);
    // Only "not speaking" is checked, because the stop may fall anywhere in these 10 s and the
    // tail may already be over.
    EXPECT_NE(r.state().phase, SpeechPhase::speaking);
}

TEST(SpeechController, AfterComingBackAClipThatDidNotMoveInOneSecondIsStopped) {
    SpeechRig r(speechSettings({{"en", false}}));
    r.gateway.fallback.bytes = 3000;
    r.gateway.fallback.chunkBytes = 3000;
    auto t = startTask(r.speech().toggle(kHello));
    r.sched.advance(500);
    r.speech().onAppReturned();
    r.sched.advance(1000);
    EXPECT_EQ(r.count("Speech-Stalled"), 0);
    r.probe->frozen = true;
    // Each return starts a fresh check of one second. The first saw the clip move and let it play
    // on; this one starts with the device frozen and finds no movement.
    r.speech().onAppReturned();
    r.sched.advance(1000);
    EXPECT_EQ(r.count("Speech-Stalled"), 1);
    EXPECT_EQ(r.state().phase, SpeechPhase::tail);
}

TEST(SpeechController, PushToTalkBargesInAndHoldsAreKept) {
    SpeechRig r(speechSettings({{"en", false}}));
    r.gateway.fallback.bytes = 300;
    auto t = startTask(r.speech().toggle(kHello));
    r.sched.advance(500);
    r.c.read(pttTriggeredProvider).press(1);
    EXPECT_EQ(r.state().phase, SpeechPhase::tail);
    // Set during the tail on purpose: the later change to idle must leave the flag alone, since it
    // belongs to the user's hold and not to the play.
    r.speech().setHolding(true);
    EXPECT_TRUE(r.state().holding);
    r.sched.advance(1000);
    EXPECT_EQ(r.state().phase, SpeechPhase::idle);
    EXPECT_TRUE(r.state().holding);
}

}  // namespace
}  // namespace lintra::test

namespace lintra::test {
namespace {

TEST(SpeechOutputWiring, TheLifecycleReachesSpeechAndAnAutomaticColumnMakesTheControllerAtStart) {
    SpeechRig r(speechSettings({{"ja", false}, {"en", true}}));
    // peek() looks without creating, so this proves that building the rig made no controller and
    // that the registration below did.
    ASSERT_EQ(r.c.peek(speechProvider), nullptr);
    registerSpeechOutput(r.c);
    ASSERT_NE(r.c.peek(speechProvider), nullptr) << "made before the first translation lands";

    // At 100 ms only a byte or two has come, too little to start, so the pause arrives while the
    // play is still preparing. A play already audible would go on in the background.
    r.gateway.fallback = ClipScript{30, 1, 100};  // slow: it stays preparing for 300 ms
    auto t = startTask(r.speech().toggle(kHello));
    r.sched.advance(100);
    ASSERT_EQ(r.state().phase, SpeechPhase::preparing);
    EXPECT_EQ(r.c.read(lifecycleNeighboursProvider).activePlaybacks(), 1) << "a voice is owed";
    r.c.read(appLifecycleProvider).host(HostLifecycleState::paused);
    EXPECT_EQ(r.state().phase, SpeechPhase::tail) << "a play still preparing is stopped in the background";
    // Goes in through the lifecycle's side rather than the controller, to show that the two are
    // connected.
    r.c.read(lifecycleNeighboursProvider).setHolding(true);
    EXPECT_TRUE(r.state().holding);
    r.sched.advance(1000);
    EXPECT_TRUE(t.finished());
}

TEST(SpeechOutputWiring, TheSystemVoiceLanguagesAreTheColumnsLanguagesItServes) {
    SpeechRig r(speechSettings({{"ja", false}, {"en", false}, {"pt_BR", false}, {"en", true}}), {"en-GB", "pt"});
    auto& languages = r.c.read(systemSpeechLanguagesProvider);
    r.sched.advance(10);
    // No voice serves ja, so it is left out; pt serves pt_BR, which keeps the column's own
    // spelling; the second en column adds no duplicate.
    EXPECT_EQ(languages.state(), (QStringList{"en", "pt_BR"}));
    Settings next = r.settings().state();
    // The first column changes from ja, which had no voice, to pt, which has one. It then leads
    // the list, because the order follows the columns and not the voices.
    next.allColumns[0].language = QStringLiteral("pt");
    r.settings().publishDirect(next);
    r.sched.advance(10);
    EXPECT_EQ(languages.state(), (QStringList{"pt", "en", "pt_BR"}));
}

}  // namespace
}  // namespace lintra::test
