#include "platform/speech/espeak_synthesizer.h"
#include "platform/speech/simulated_synthesizer.h"
#include "tests/support/fake_scheduler.h"

#include <espeak-ng/speak_lib.h>

#include <QCoreApplication>

#include <cstdlib>
#include <map>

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

TEST(VoiceLanguages, EveryDeclaredLanguageGoesToItsPreferredVoice) {
    // As espeak declares them: a voice names its own tag first, then wider ones at a priority.
    const std::vector<DeclaredLanguage> declared{
        {"Caribbean", "en-029", 5}, {"Caribbean", "en", 10},  {"British", "en-gb", 2}, {"British", "en", 2},
        {"Clan", "en-gb-x-gbclan", 5}, {"Clan", "en-gb", 3},  {"American", "en-us", 2}, {"American", "en", 3},
        {"Mandarin", "cmn", 5},       {"Mandarin", "zh", 5},  {"Pinyin", "cmn-latn-pinyin", 5}, {"Pinyin", "zh", 5},
        {"", "de", 5},                {"German", "", 5}};
    std::map<QString, QString> got;
    for (const Voice& v : voicesOfLanguages(declared)) {
        EXPECT_TRUE(got.emplace(v.language, v.id).second) << "once: " << v.language.toStdString();
    }
    const std::map<QString, QString> want{{"en-029", "Caribbean"}, {"en", "British"},   {"en-GB", "British"},
                                          {"en-GB-x-gbclan", "Clan"}, {"en-US", "American"}, {"cmn", "Mandarin"},
                                          {"zh", "Mandarin"},         {"cmn-Latn-pinyin", "Pinyin"}};
    EXPECT_EQ(got, want) << "the lowest priority wins, the first voice on a tie, nameless entries dropped";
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

// espeak without a sound output takes the text and never answers: the synthesizer gives it up
// after the stall time, and a sign of life postpones that. Defined before any other espeak test,
// since espeak opens its output once per process.
TEST(EspeakVoice, SpeechWithNoSignOfSoundIsGivenUpAndAnEventPostponesIt) {
    ::setenv("PULSE_SERVER", "unix:/nonexistent/lintra-no-sound", 1);
    ::setenv("ALSA_CONFIG_PATH", "/dev/null", 1);
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    test::FakeScheduler sched;
    auto voice = EspeakSynthesizer::create(&sched);
    const auto voices = voice->voices();
    if (voices.empty()) GTEST_SKIP() << "espeak-ng has no voice data here";
    std::vector<std::string> notices;
    voice->setDelegate(SynthesizerDelegate{[&](const UtterancePtr& u) { notices.push_back("start " + u->text.toStdString()); },
                                           [&](const UtterancePtr& u) { notices.push_back("finish " + u->text.toStdString()); },
                                           [&](const UtterancePtr& u) { notices.push_back("cancel " + u->text.toStdString()); }});
    auto say = [&](const char* text) {
        voice->speak(std::make_shared<const Utterance>(Utterance{text, voices.front()}));
    };
    say("one");
    say("two");
    sched.advance(EspeakSynthesizer::kStallMs - 1000);
    // An event of no queued message still shows the output thread is alive.
    auto* espeak = dynamic_cast<EspeakSynthesizer*>(voice.get());
    ASSERT_NE(espeak, nullptr);
    espeak->onEvent(0, espeakEVENT_WORD);
    sched.advance(EspeakSynthesizer::kStallMs - 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(voice->isSpeaking());
    sched.advance(1);
    EXPECT_EQ(notices, (std::vector<std::string>{"cancel one", "cancel two"}));
    EXPECT_FALSE(voice->isSpeaking());
    // The next speech is watched afresh.
    say("three");
    sched.advance(EspeakSynthesizer::kStallMs);
    EXPECT_EQ(notices.back(), "cancel three");
    EXPECT_FALSE(voice->isSpeaking());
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
        english = english || v.language == "en";
    }
    EXPECT_TRUE(english) << "the bare language a voice declares is served too";
    EXPECT_FALSE(voice->isSpeaking());
}
