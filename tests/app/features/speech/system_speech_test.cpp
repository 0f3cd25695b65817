// The App side of the system voice against the shell's own channel over a simulated voice: voice
// lookup, speaking, "no_voice", a speak that answers the pending one, "started" routing, and a
// "languages" call without a host that is asked again.

#include "app/features/speech/system_speech.h"
#include "tests/app/features/speech/system_voice_host.h"
#include "tests/support/fake_gateway/event_pump.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

namespace lintra::test {
namespace {

// The host is built from sched and hub, so both must be declared before it. It is held by pointer
// so that a test can take it away and put another in its place on the same hub.
struct Rig {
    explicit Rig(const QStringList& voices) : host(std::make_unique<SystemVoiceHost>(sched, hub.host(), voices)) {}
    FakeScheduler sched;
    ChannelHub hub{sched};
    std::unique_ptr<SystemVoiceHost> host;
    ChannelSystemSpeech speech{sched, hub.app()};

    template <typename T>
    auto run(QCoro::Task<T> task) {
        return runTask(std::move(task), &sched);
    }
    // Read from the present host's voice, so texts spoken by a host that was replaced are not in
    // it.
    std::vector<QString> spoken() const {
        std::vector<QString> out;
        for (const auto& u : host->voice->spoken()) out.push_back(u.text);
        return out;
    }
};

TEST(SystemSpeech, VoiceLookupNormalisesAndFallsBackToThePrimarySubtag) {
    // Mixed separators on purpose: the lookup ignores case and the kind of separator, but returns
    // the tag as it is spelt here, so zh-cn finds zh_CN.
    const QStringList installed = {"de", "en-GB", "en-US", "pt", "pt-BR", "zh_CN"};
    struct Case {
        const char* language;
        std::optional<QString> voice;
    };
    // With no exact match the primary subtag decides: en has no bare entry and takes en-GB, the
    // first of its family, and zh-TW takes zh_CN. An empty language finds nothing.
    for (const Case& c : std::vector<Case>{{"pt_BR", "pt-BR"}, {"PT-br", "pt-BR"}, {"pt-PT", "pt"}, {"en", "en-GB"},
                                           {"en_US", "en-US"}, {"zh-cn", "zh_CN"}, {"zh-TW", "zh_CN"}, {"ja", std::nullopt},
                                           {"", std::nullopt}}) {
        EXPECT_EQ(pickVoice(installed, c.language), c.voice) << c.language;
    }
    EXPECT_EQ(pickVoice({"pt-PT", "pt-BR"}, "pt_BR"), "pt-BR") << "the exact tag before the first of its family";
}

TEST(SystemSpeech, ListsTheInstalledLanguagesOnceAndSpeaksEnglish) {
    Rig r({"fr", "en-US", "en", "de"});
    // The answer is the bare en although en-US is named first above, because the host sends its
    // list sorted, which puts en ahead of en-US.
    EXPECT_EQ(r.run(r.speech.voiceFor("en_GB")), "en");
    EXPECT_EQ(r.run(r.speech.voiceFor("en_us")), "en-US");
    EXPECT_EQ(r.run(r.speech.voiceFor("sw")), std::nullopt);
    // A host with other voices now: the first answer is kept for the object's life.
    r.host.reset();
    // The reset above matters: assigning directly would build the second host while the first was
    // still on the endpoint.
    r.host = std::make_unique<SystemVoiceHost>(r.sched, r.hub.host(), QStringList{"en", "sw"});
    EXPECT_EQ(r.run(r.speech.voiceFor("sw")), std::nullopt) << "the answer is kept";

    int started = 0;
    auto speaking = startTask(r.speech.speak("Hello there", "en", [&] { ++started; }));
    EXPECT_EQ(started, 0);
    r.sched.advance(1);
    EXPECT_EQ(started, 1) << "the host's started call";
    EXPECT_TRUE(r.run(r.speech.isSpeaking()));
    EXPECT_FALSE(speaking.finished());
    // Eleven characters at 20 ms each last 220 ms. The 1 ms above and these 210 make 211, just
    // short of the end; the next 20 pass it.
    r.sched.advance(20 * 11 - 10);
    EXPECT_FALSE(speaking.finished()) << "answered when spoken, not before";
    r.sched.advance(20);
    ASSERT_TRUE(speaking.finished());
    EXPECT_NO_THROW(speaking.get());
    EXPECT_EQ(r.spoken(), std::vector<QString>{"Hello there"}) << "plain text, as written";
    EXPECT_FALSE(r.run(r.speech.isSpeaking()));
    EXPECT_EQ(started, 1);
}

TEST(SystemSpeech, ALanguageWithoutAVoiceAnswersNoVoiceAndLeavesTheSpeechAlone) {
    Rig r({"en"});
    auto speaking = startTask(r.speech.speak("Hello", "en", {}));
    r.sched.advance(1);
    try {
        // Refused while Hello, 100 ms long, is still sounding. The refusal must neither answer
        // that speak nor reach the voice, as the list of spoken texts shows at the end.
        r.run(r.speech.speak("Bonjour", "fr", {}));
        FAIL() << "no voice for fr";
    } catch (const PlatformException& e) {
        EXPECT_EQ(e.code(), "no_voice");
        EXPECT_EQ(e.message(), "no installed voice");
        EXPECT_EQ(e.details().at("language"), CodecValue("fr"));
        EXPECT_EQ(e.details().at("text"), CodecValue("Bonjour"));
    }
    EXPECT_FALSE(speaking.finished()) << "the speech in progress is still owed its answer";
    r.sched.advance(200);
    ASSERT_TRUE(speaking.finished());
    EXPECT_NO_THROW(speaking.get());
    EXPECT_EQ(r.spoken(), std::vector<QString>{"Hello"});
}

TEST(SystemSpeech, ANewSpeakAnswersThePendingOneAndOnlyItHearsStarted) {
    Rig r({"en"});
    int firstStarted = 0, secondStarted = 0;
    // Twenty-one characters, so 420 ms of speech. The advances of 10, 1 and 420 ms end at 431,
    // when this sentence is over and Second, 120 ms long, has begun but not finished; that is why
    // the stop below still finds a speak to answer.
    auto first = startTask(r.speech.speak("A long first sentence", "en", [&] { ++firstStarted; }));
    r.sched.advance(10);
    EXPECT_EQ(firstStarted, 1);
    auto second = startTask(r.speech.speak("Second", "en", [&] { ++secondStarted; }));
    r.sched.advance(1);
    EXPECT_TRUE(first.finished()) << "the pending speak is answered with none";
    EXPECT_NO_THROW(first.get());
    EXPECT_FALSE(second.finished());
    // The first utterance is not cut: the second sounds after it, and only its start is told.
    r.sched.advance(20 * 21);
    EXPECT_EQ(r.spoken(), (std::vector<QString>{"A long first sentence", "Second"}));
    EXPECT_EQ(firstStarted, 1) << "a started call after a newer speak reaches only the newer one";
    EXPECT_EQ(secondStarted, 1);
    auto stopping = startTask(r.speech.stop());
    r.sched.advance(1);
    EXPECT_TRUE(stopping.finished());
    EXPECT_TRUE(second.finished()) << "stop answers the pending speak";
    EXPECT_TRUE(r.host->voice->queue().empty());
    EXPECT_FALSE(r.run(r.speech.isSpeaking()));
}

TEST(SystemSpeech, ALanguagesCallThatFailedIsAskedAgain) {
    FakeScheduler sched;
    ChannelHub hub{sched};
    ChannelSystemSpeech speech{sched, hub.app()};
    EXPECT_THROW(runTask(speech.voiceFor("en"), &sched), MissingHandlerException) << "no host yet";
    EXPECT_THROW(runTask(speech.speak("x", "en", {}), &sched), MissingHandlerException);
    // Joins the same hub after both failures, and the same speech object then gets its answer
    // without being rebuilt.
    SystemVoiceHost host(sched, hub.host(), {"en"});
    EXPECT_EQ(runTask(speech.voiceFor("en"), &sched), "en") << "the failure was not kept";
}

}  // namespace
}  // namespace lintra::test
