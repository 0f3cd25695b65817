#include "platform/speech/espeak_synthesizer.h"
#include "platform/speech/simulated_synthesizer.h"
#include "tests/support/fake_scheduler.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace lintra;
using namespace lintra::speech;

TEST(VoiceLanguages, CanonicalFormAndLookup) {
    struct {
        const char* in;
        const char* out;
    } forms[] = {{"en-us", "en-US"}, {"EN", "en"}, {"es-419", "es-419"}, {"cmn-latn-pinyin", "cmn-Latn-pinyin"},
                 {"sr-cyrl-rs", "sr-Cyrl-RS"}, {"", ""}};
    for (const auto& f : forms) EXPECT_EQ(canonicalVoiceLanguage(f.in), QString(f.out)) << f.in;

    const std::vector<Voice> voices{{"a", "en-GB"}, {"b", "en-US"}, {"c", "de-DE"}, {"d", "pt"}};
    struct {
        const char* code;
        std::optional<const char*> voice;
    } lookups[] = {{"en-US", "b"}, {"EN-us", "b"}, {"en", "a"}, {"pt", "d"}, {"pt-BR", std::nullopt},
                   {"xx-YY", std::nullopt}, {"", std::nullopt}, {"e", std::nullopt}};
    for (const auto& l : lookups) {
        const auto v = voiceForLanguage(voices, l.code);
        EXPECT_EQ(v.has_value(), l.voice.has_value()) << l.code;
        if (v && l.voice) EXPECT_EQ(v->id, QString(*l.voice)) << l.code;
    }
}

TEST(SimulatedVoice, PacedUtterancesStartInTurnAndLastByTheirLength) {
    test::FakeScheduler sched;
    SimulatedSynthesizer voice(SimulatedSynthesizer::defaultVoices(), {&sched, 10});
    std::vector<std::string> notices;
    auto name = [](const UtterancePtr& u) { return u->text.toStdString(); };
    voice.setDelegate({[&](const UtterancePtr& u) { notices.push_back("start " + name(u)); },
                       [&](const UtterancePtr& u) { notices.push_back("finish " + name(u)); },
                       [&](const UtterancePtr& u) { notices.push_back("cancel " + name(u)); }});
    const Voice en{"sim-en", "en-US"};
    voice.speak(std::make_shared<const Utterance>(Utterance{"abc", en}));
    voice.speak(std::make_shared<const Utterance>(Utterance{"defgh", en}));
    EXPECT_TRUE(voice.isSpeaking());
    sched.advance(30);
    EXPECT_EQ(notices, (std::vector<std::string>{"start abc", "finish abc", "start defgh"}));
    voice.speak(std::make_shared<const Utterance>(Utterance{"ij", en}));
    sched.advance(20);
    voice.stopSpeaking();
    EXPECT_TRUE(notices.size() == 3u);  // told later, not inside stop
    sched.runPending();
    EXPECT_EQ(notices, (std::vector<std::string>{"start abc", "finish abc", "start defgh", "cancel defgh", "cancel ij"}));
    EXPECT_FALSE(voice.isSpeaking());
    sched.advance(1000);
    EXPECT_EQ(notices.size(), 5u);
}

TEST(EspeakVoice, ListsCanonicalLanguagesWhenItCanSpeak) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    auto voice = EspeakSynthesizer::create();
    const auto voices = voice->voices();
    if (voices.empty()) GTEST_SKIP() << "espeak-ng has no sound output here";
    bool english = false;
    for (const Voice& v : voices) {
        EXPECT_EQ(v.language, canonicalVoiceLanguage(v.language));
        english = english || v.language.startsWith("en");
    }
    EXPECT_TRUE(english);
    EXPECT_FALSE(voice->isSpeaking());
}
