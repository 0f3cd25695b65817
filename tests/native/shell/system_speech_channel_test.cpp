// "lintra/system_speech": App's calls against a voice driven by hand.

#include "native/shell/system_speech_channel.h"
#include "tests/native/shell/shell_test_support.h"

#include "platform/shell/shell_channels.h"

#include <gtest/gtest.h>

using namespace lintra;
using namespace lintra::test;

namespace {

// The tests call from App's end of the hub and read the answers after sched.runPending(). The
// voice does nothing by itself: startCurrent(), finishCurrent() and giveUpCurrent() move its
// queue, so a test decides when speech begins and ends.
class SpeechChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The voices are unsorted and en-US appears twice, so the language list has to sort and
        // drop a duplicate. v-gb stands before the two en-US voices, which makes it the match for
        // a bare "en".
        auto v = std::make_unique<speech::SimulatedSynthesizer>(std::vector<speech::Voice>{
            {"v-gb", "en-GB"}, {"v-de", "de-DE"}, {"v-en", "en-US"}, {"v-en2", "en-US"}});
        // The raw pointer is taken before the move, because v is empty afterwards. The synthesizer
        // then belongs to the channel, so voice must not be used once the channel is gone.
        voice = v.get();
        channel = SystemSpeechChannel::create(hub.host(), std::move(v));
        // App's side hears "started".
        setMethodReplyHandler(hub.app(), shell_channels::kSystemSpeech, [this](const MethodCall& c, MethodResult r) {
            // Records each call that the host makes to App by method name, in order of arrival.
            // The success reply completes the call.
            appHeard.push_back(c.method);
            r.success();
        });
    }
    std::shared_ptr<CallResult> speak(CodecValue args) {
        return call(hub.app(), shell_channels::kSystemSpeech, shell_channels::kSpeechSpeak, std::move(args));
    }
    static CodecValue say(const char* text, const char* lang) { return CodecValue::map({{"text", text}, {"language", lang}}); }

    // The hub is built from the scheduler, so sched has to be declared first. Members are
    // destroyed in reverse, which drops the test's hold on the channel before the hub and the
    // scheduler go.
    FakeScheduler sched;
    ChannelHub hub{sched};
    speech::SimulatedSynthesizer* voice = nullptr;
    std::shared_ptr<SystemSpeechChannel> channel;
    std::vector<std::string> appHeard;
};

}  // namespace

TEST_F(SpeechChannelTest, LanguagesAreTheVoicesCodesOnceEachSorted) {
    auto r = call(hub.app(), shell_channels::kSystemSpeech, "languages");
    sched.runPending();
    ASSERT_TRUE(r->done);
    EXPECT_EQ(r->value, CodecValue::list({"de-DE", "en-GB", "en-US"}));

    // A second channel on the same host takes over the name, so the next call reaches the one
    // without voices. It has to stay in a variable until runPending() has delivered that call. The
    // answer is an empty list, not null or an error.
    auto silent = SystemSpeechChannel::create(hub.host(), std::make_unique<speech::SimulatedSynthesizer>(std::vector<speech::Voice>{}));
    auto none = call(hub.app(), shell_channels::kSystemSpeech, "languages");
    sched.runPending();
    EXPECT_EQ(none->value, CodecValue(CodecList{}));
}

TEST_F(SpeechChannelTest, UnusableArgumentsOrAMissingVoiceAnswerNoVoiceAndLeaveTheSpeechAlone) {
    auto first = speak(say("Hallo", "de-DE"));
    sched.runPending();
    voice->startCurrent();
    // In order: a language no voice has, a bare string instead of a map, no language, a text that
    // is not a string, and null.
    for (const CodecValue& bad : {say("Hi", "xx-YY"), CodecValue("Hi"), CodecValue::map({{"text", "Hi"}}),
                                  CodecValue::map({{"text", 3}, {"language", "en-US"}}), CodecValue()}) {
        auto r = speak(bad);
        sched.runPending();
        EXPECT_EQ(r->error, "no_voice") << bad.debugString();
    }
    EXPECT_FALSE(first->done);  // still speaking, still owed
    // One entry means that the five refused calls neither queued anything nor cleared the speech
    // that was running.
    EXPECT_EQ(voice->queue().size(), 1u);
    voice->finishCurrent();
    sched.runPending();
    EXPECT_TRUE(first->done);
    EXPECT_EQ(appHeard, std::vector<std::string>{"started"});
}

TEST_F(SpeechChannelTest, ASecondSpeakAnswersTheFirstAtOnceAndSpeaksAfterIt) {
    // Both calls are sent before the scheduler runs, so the second arrives while the first is
    // still owed its answer. The first is then answered with null, not with an error.
    auto first = speak(say("one", "en-US"));
    auto second = speak(say("two", "en"));  // a bare language finds a voice of it
    sched.runPending();
    EXPECT_TRUE(first->done);
    EXPECT_TRUE(first->value.isNull());
    EXPECT_FALSE(second->done);
    ASSERT_EQ(voice->queue().size(), 2u);  // the first is not stopped
    voice->startCurrent();                 // the first begins: not current any more
    voice->finishCurrent();                // its end is ignored too
    sched.runPending();
    // "started" is sent for the current speak alone. The voice did begin "one", but the second
    // call had already replaced it, so App hears nothing yet.
    EXPECT_TRUE(appHeard.empty());
    EXPECT_FALSE(second->done);
    // "two" is now at the head of the voice's queue and is also the current speak, so its start is
    // reported and its end answers the second call.
    voice->startCurrent();
    sched.runPending();
    EXPECT_EQ(appHeard, std::vector<std::string>{"started"});
    voice->finishCurrent();
    sched.runPending();
    EXPECT_TRUE(second->done);
    ASSERT_EQ(voice->spoken().size(), 2u);
    EXPECT_EQ(voice->spoken()[0].text, "one");
    EXPECT_EQ(voice->spoken()[1].text, "two");
    EXPECT_EQ(voice->spoken()[1].voice.id, "v-gb") << "the first voice of the bare language";
}

TEST_F(SpeechChannelTest, StopAnswersThePendingSpeakOnceBeforeItsOwnAnswer) {
    // Stopping with nothing to stop still succeeds with null, so App need not ask isSpeaking
    // first.
    auto idle = call(hub.app(), shell_channels::kSystemSpeech, "stop");
    sched.runPending();
    EXPECT_TRUE(idle->done);
    EXPECT_TRUE(idle->value.isNull());

    auto s = speak(say("long text", "en-GB"));
    sched.runPending();
    voice->startCurrent();
    auto speaking = call(hub.app(), shell_channels::kSystemSpeech, "isSpeaking");
    sched.runPending();
    EXPECT_EQ(speaking->value, CodecValue(true));
    auto stop = call(hub.app(), shell_channels::kSystemSpeech, "stop");
    sched.runPending();
    ASSERT_TRUE(s->done && stop->done);
    // seq gives the order in which answers arrived. App must see its speak call end before it
    // hears that the stop is done, and the assertion above makes sure both have a number to
    // compare.
    EXPECT_LT(s->seq, stop->seq);
    EXPECT_TRUE(s->value.isNull());
    EXPECT_TRUE(voice->queue().empty());
    auto after = call(hub.app(), shell_channels::kSystemSpeech, "isSpeaking");
    auto other = call(hub.app(), shell_channels::kSystemSpeech, "pause");
    sched.runPending();
    EXPECT_EQ(after->value, CodecValue(false));
    EXPECT_EQ(other->error, "not_implemented");
}

// A voice that gave up without a sign of sound fails its speak call; the next one is served.
TEST_F(SpeechChannelTest, SpeechGivenUpWithoutSoundFailsItsCall) {
    auto s = speak(say("unheard", "en-US"));
    sched.runPending();
    // startCurrent() was not called before this, which is what makes it a failure: the speak call
    // gets "no_sound" and App hears no "started". The single "started" checked at the end belongs
    // to the second text.
    voice->giveUpCurrent();
    sched.runPending();
    ASSERT_TRUE(s->done);
    EXPECT_EQ(s->error, "no_sound");
    auto next = speak(say("heard", "en-US"));
    sched.runPending();
    voice->startCurrent();
    voice->finishCurrent();
    sched.runPending();
    ASSERT_TRUE(next->done);
    EXPECT_TRUE(next->error.empty());
    EXPECT_EQ(appHeard, std::vector<std::string>{"started"});
}

// Making the system voice opens the sound output and reads every voice file, so the main window
// comes up without one; App's first call makes it, once, and calls sent before it existed are
// answered in order.
TEST(SystemSpeechAtLaunch, TheMainWindowMakesNoVoiceUntilAppAsksAndEarlyCallsAreAnsweredInOrder) {
    ShellRig rig;
    rig.launch();
    // The channel object exists right after launch although no synthesizer has been made, so App's
    // calls have a receiver from the start.
    ASSERT_NE(rig.shell->mainWindow().systemSpeech(), nullptr);
    EXPECT_EQ(rig.synthesizersMade, 0);
    const ChannelEndpoint app = rig.mainEngine().channels().app();
    const std::string ch = shell_channels::kSystemSpeech;
    auto unserved = call(app, ch, "pause");
    rig.sched.runPending();
    EXPECT_EQ(unserved->error, "not_implemented");
    EXPECT_EQ(rig.synthesizersMade, 0) << "a call the voice does not serve makes none";

    // Five calls go out without running the scheduler between them, so all of them are waiting
    // when the first one causes the voice to be made.
    auto languages = call(app, ch, "languages");
    auto speak = call(app, ch, "speak", CodecValue::map({{"text", "Hallo"}, {"language", "de-DE"}}));
    auto speaking = call(app, ch, "isSpeaking");
    auto stop = call(app, ch, "stop");
    auto after = call(app, ch, "isSpeaking");
    rig.sched.runPending();
    EXPECT_EQ(rig.synthesizersMade, 1);
    ASSERT_TRUE(languages->done && speak->done && speaking->done && stop->done && after->done);
    EXPECT_EQ(languages->value, CodecValue::list({"de-DE", "en-GB", "en-US"}));
    // Nobody called startCurrent() on this voice, so isSpeaking turns true when a speak is
    // accepted, not when sound begins.
    EXPECT_EQ(speaking->value, CodecValue(true));
    EXPECT_TRUE(speak->error.empty() && speak->value.isNull()) << "the stop answers the speak with none";
    EXPECT_TRUE(stop->error.empty());
    EXPECT_EQ(after->value, CodecValue(false));
    // The answers come in the order of the calls except for speak, which stays open until the stop
    // ends it: languages, isSpeaking, speak, stop, isSpeaking.
    EXPECT_LT(languages->seq, speaking->seq);
    EXPECT_LT(speaking->seq, speak->seq);
    EXPECT_LT(speak->seq, stop->seq);
    EXPECT_LT(stop->seq, after->seq);
    ASSERT_NE(rig.voice, nullptr);
    EXPECT_TRUE(rig.voice->queue().empty());

    auto again = call(app, ch, "languages");
    rig.sched.runPending();
    EXPECT_TRUE(again->done);
    EXPECT_EQ(rig.synthesizersMade, 1);
}

TEST(SystemSpeechAtLaunch, AChannelClosedUnusedMakesNoVoiceAndAFactoryThatGivesNoneServesNoVoice) {
    FakeScheduler sched;
    ChannelHub hub{sched};
    int made = 0;
    // Counts how often the channel asks for a synthesizer and hands back an empty pointer, as on a
    // machine where none can be made.
    auto none = [&made] {
        ++made;
        return std::unique_ptr<speech::SpeechSynthesizer>();
    };
    // The channel is dropped before any call arrives, so its factory must not have run.
    SystemSpeechChannel::create(hub.host(), none).reset();
    EXPECT_EQ(made, 0);

    auto channel = SystemSpeechChannel::create(hub.host(), none);
    const std::string ch = shell_channels::kSystemSpeech;
    auto languages = call(hub.app(), ch, "languages");
    auto speak = call(hub.app(), ch, "speak", CodecValue::map({{"text", "Hi"}, {"language", "en-US"}}));
    auto speaking = call(hub.app(), ch, "isSpeaking");
    auto stop = call(hub.app(), ch, "stop");
    sched.runPending();
    // Four calls but one attempt: the empty result is remembered and the factory is not asked
    // again for each call. The channel then answers as one with no voices, and stop still
    // succeeds.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(languages->value, CodecValue(CodecList{}));
    EXPECT_EQ(speak->error, "no_voice");
    EXPECT_EQ(speaking->value, CodecValue(false));
    EXPECT_TRUE(stop->done && stop->error.empty());
}
