// The App side of the system voice against a simulated host on the same channel: voice lookup,
// speaking, "no_voice", a speak that answers the pending one, "started" routing, and a failed
// "languages" call that is asked again.

#include "app/features/speech/system_speech.h"
#include "tests/app/features/speech/simulated_system_speech_host.h"
#include "tests/support/fake_gateway/event_pump.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

namespace lintra::test {
namespace {

struct Rig {
    explicit Rig(QStringList voices) : host(sched, hub.host(), std::move(voices)) {}
    FakeScheduler sched;
    ChannelHub hub{sched};
    SimulatedSystemSpeechHost host;
    ChannelSystemSpeech speech{sched, hub.app()};

    template <typename T>
    auto run(QCoro::Task<T> task) {
        return runTask(std::move(task), &sched);
    }
};

TEST(SystemSpeech, VoiceLookupNormalisesAndFallsBackToThePrimarySubtag) {
    const QStringList installed = {"de", "en-GB", "en-US", "pt", "pt-BR", "zh_CN"};
    struct Case {
        const char* language;
        std::optional<QString> voice;
    };
    for (const Case& c : std::vector<Case>{{"pt_BR", "pt-BR"}, {"PT-br", "pt-BR"}, {"pt-PT", "pt"}, {"en", "en-GB"},
                                           {"en_US", "en-US"}, {"zh-cn", "zh_CN"}, {"zh-TW", "zh_CN"}, {"ja", std::nullopt},
                                           {"", std::nullopt}}) {
        EXPECT_EQ(pickVoice(installed, c.language), c.voice) << c.language;
    }
    EXPECT_EQ(pickVoice({"pt-PT", "pt-BR"}, "pt_BR"), "pt-BR") << "the exact tag before the first of its family";
}

TEST(SystemSpeech, ListsTheInstalledLanguagesOnceAndSpeaksEnglish) {
    Rig r({"fr", "en", "de", "en"});
    EXPECT_EQ(r.run(r.speech.voiceFor("en_GB")), "en");
    EXPECT_EQ(r.run(r.speech.voiceFor("sw")), std::nullopt);
    EXPECT_EQ(r.host.languageCalls, 1) << "the answer is kept";

    int started = 0;
    auto speaking = startTask(r.speech.speak("Hello there", "en", [&] { ++started; }));
    r.sched.advance(40);
    EXPECT_EQ(started, 0);
    EXPECT_FALSE(r.run(r.speech.isSpeaking()));
    r.sched.advance(20);
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(r.run(r.speech.isSpeaking()));
    EXPECT_FALSE(speaking.finished());
    r.sched.advance(20 * 11);
    ASSERT_TRUE(speaking.finished());
    EXPECT_NO_THROW(speaking.get());
    ASSERT_EQ(r.host.utterances.size(), 1u);
    EXPECT_EQ(r.host.utterances[0].text, "Hello there") << "plain text, as written";
    EXPECT_TRUE(r.host.utterances[0].finished);
}

TEST(SystemSpeech, ALanguageWithoutAVoiceAnswersNoVoice) {
    Rig r({"en"});
    try {
        r.run(r.speech.speak("Bonjour", "fr", {}));
        FAIL() << "no voice for fr";
    } catch (const PlatformException& e) {
        EXPECT_EQ(e.code(), "no_voice");
        EXPECT_EQ(e.message(), "no installed voice");
        EXPECT_EQ(e.details().at("language"), CodecValue("fr"));
        EXPECT_EQ(e.details().at("text"), CodecValue("Bonjour"));
    }
}

TEST(SystemSpeech, ANewSpeakAnswersThePendingOneAndOnlyItHearsStarted) {
    Rig r({"en"});
    int firstStarted = 0, secondStarted = 0;
    auto first = startTask(r.speech.speak("A long first sentence", "en", [&] { ++firstStarted; }));
    r.sched.advance(10);
    auto second = startTask(r.speech.speak("Second", "en", [&] { ++secondStarted; }));
    r.sched.advance(1);
    EXPECT_TRUE(first.finished()) << "the pending speak is answered with none";
    EXPECT_NO_THROW(first.get());
    EXPECT_TRUE(r.host.utterances[0].cancelled);
    r.sched.advance(60);
    EXPECT_EQ(firstStarted, 0) << "a started call after a newer speak reaches only the newer one";
    EXPECT_EQ(secondStarted, 1);
    auto stopping = startTask(r.speech.stop());
    r.sched.advance(1);
    EXPECT_TRUE(stopping.finished());
    EXPECT_TRUE(second.finished()) << "stop answers the pending speak";
    EXPECT_TRUE(r.host.utterances[1].cancelled);
}

TEST(SystemSpeech, AFailedLanguagesCallIsNotKeptAsIfItWereAnAnswer) {
    Rig r({"en"});
    r.host.failLanguages = "busy";
    EXPECT_THROW(r.run(r.speech.voiceFor("en")), PlatformException);
    r.host.failLanguages.reset();
    EXPECT_EQ(r.run(r.speech.voiceFor("en")), "en") << "asked again after the failure";
    EXPECT_EQ(r.run(r.speech.voiceFor("en")), "en");
    EXPECT_EQ(r.host.languageCalls, 2);
}

TEST(SystemSpeech, WithoutAHostEveryCallFailsAndNoneHangs) {
    FakeScheduler sched;
    ChannelHub hub{sched};
    ChannelSystemSpeech speech{sched, hub.app()};
    EXPECT_THROW(runTask(speech.voiceFor("en"), &sched), MissingHandlerException);
    EXPECT_THROW(runTask(speech.speak("x", "en", {}), &sched), MissingHandlerException);
}

}  // namespace
}  // namespace lintra::test
