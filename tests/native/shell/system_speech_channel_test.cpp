// "lintra/system_speech": App's calls against a voice driven by hand.

#include "native/shell/system_speech_channel.h"
#include "tests/native/shell/shell_test_support.h"

#include "platform/shell/shell_channels.h"

#include <gtest/gtest.h>

using namespace lintra;
using namespace lintra::test;

namespace {

class SpeechChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto v = std::make_unique<speech::SimulatedSynthesizer>(std::vector<speech::Voice>{
            {"v-gb", "en-GB"}, {"v-de", "de-DE"}, {"v-en", "en-US"}, {"v-en2", "en-US"}});
        voice = v.get();
        channel = SystemSpeechChannel::create(hub.host(), std::move(v));
        // App's side hears "started".
        setMethodReplyHandler(hub.app(), shell_channels::kSystemSpeech, [this](const MethodCall& c, MethodResult r) {
            appHeard.push_back(c.method);
            r.success();
        });
    }
    std::shared_ptr<CallResult> speak(CodecValue args) {
        return call(hub.app(), shell_channels::kSystemSpeech, shell_channels::kSpeechSpeak, std::move(args));
    }
    static CodecValue say(const char* text, const char* lang) { return CodecValue::map({{"text", text}, {"language", lang}}); }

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

    auto silent = SystemSpeechChannel::create(hub.host(), std::make_unique<speech::SimulatedSynthesizer>(std::vector<speech::Voice>{}));
    auto none = call(hub.app(), shell_channels::kSystemSpeech, "languages");
    sched.runPending();
    EXPECT_EQ(none->value, CodecValue(CodecList{}));
}

TEST_F(SpeechChannelTest, UnusableArgumentsOrAMissingVoiceAnswerNoVoiceAndLeaveTheSpeechAlone) {
    auto first = speak(say("Hallo", "de-DE"));
    sched.runPending();
    voice->startCurrent();
    for (const CodecValue& bad : {say("Hi", "xx-YY"), CodecValue("Hi"), CodecValue::map({{"text", "Hi"}}),
                                  CodecValue::map({{"text", 3}, {"language", "en-US"}}), CodecValue()}) {
        auto r = speak(bad);
        sched.runPending();
        EXPECT_EQ(r->error, "no_voice") << bad.debugString();
    }
    EXPECT_FALSE(first->done);  // still speaking, still owed
    EXPECT_EQ(voice->queue().size(), 1u);
    voice->finishCurrent();
    sched.runPending();
    EXPECT_TRUE(first->done);
    EXPECT_EQ(appHeard, std::vector<std::string>{"started"});
}

TEST_F(SpeechChannelTest, ASecondSpeakAnswersTheFirstAtOnceAndSpeaksAfterIt) {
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
    EXPECT_TRUE(appHeard.empty());
    EXPECT_FALSE(second->done);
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
