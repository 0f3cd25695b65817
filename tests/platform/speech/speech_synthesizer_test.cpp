/*
 * Checks how language tags are matched to voices, and which notices a synthesizer gives its
 * delegate for speech that starts, finishes, is cancelled or fails. The simulated and the espeak
 * synthesizer take their time from a FakeScheduler, so delays pass only through advance() and can
 * be checked to the millisecond. Cancel notices are queued on that scheduler and arrive with
 * runPending(). The last test alone uses the real espeak engine, and is skipped where that offers
 * no voices.
 */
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
    // The case depends on the kind of subtag: language in lower case, a four-letter script
    // capitalised, a two-letter region in upper case. So sr-cyrl-rs becomes sr-Cyrl-RS, while
    // digits, a longer variant and the empty string stay as they are.
    struct {
        const char* in;
        const char* out;
    } forms[] = {{"en-us", "en-US"}, {"EN", "en"}, {"es-419", "es-419"}, {"cmn-latn-pinyin", "cmn-Latn-pinyin"},
                 {"sr-cyrl-rs", "sr-Cyrl-RS"}, {"", ""}};
    for (const auto& f : forms) EXPECT_EQ(canonicalVoiceLanguage(f.in), QString(f.out)) << f.in;

    // The order matters: bare "en" has no voice of its own here and goes to the first regional
    // one, "a", not to "b".
    const std::vector<Voice> voices{{"a", "en-GB"}, {"b", "en-US"}, {"c", "de-DE"}, {"d", "pt"}};
    struct {
        const char* code;
        std::optional<const char*> voice;
    } lookups[] = {{"en-US", "b"}, {"EN-us", "b"}, {"en", "a"}, {"pt", "d"}, {"pt-BR", std::nullopt},
                   {"xx-YY", std::nullopt}, {"", std::nullopt}, {"e", std::nullopt}};
    // Lookup ignores case and goes from a bare language to a region but not back, so "pt-BR" does
    // not get the "pt" voice. Whole subtags are compared, which is why "e" does not match "en".
    for (const auto& l : lookups) {
        const auto v = voiceForLanguage(voices, l.code);
        EXPECT_EQ(v.has_value(), l.voice.has_value()) << l.code;
        if (v && l.voice) { EXPECT_EQ(v->id, QString(*l.voice)) << l.code; }
    }
}

TEST(VoiceLanguages, EveryDeclaredLanguageGoesToItsPreferredVoice) {
    // As espeak declares them: a voice names its own tag first, then wider ones at a priority.
    const std::vector<DeclaredLanguage> declared{
        {"Caribbean", "en-029", 5}, {"Caribbean", "en", 10},  {"British", "en-gb", 2}, {"British", "en", 2},
        {"Clan", "en-gb-x-gbclan", 5}, {"Clan", "en-gb", 3},  {"American", "en-us", 2}, {"American", "en", 3},
        {"Mandarin", "cmn", 5},       {"Mandarin", "zh", 5},  {"Pinyin", "cmn-latn-pinyin", 5}, {"Pinyin", "zh", 5},
        {"", "de", 5},                {"German", "", 5}};
    // emplace() refuses a key it already holds, so a language returned twice fails the loop's
    // check. The map also makes the comparison independent of the order in which voices are
    // returned.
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
    // Speech is paced at 10 ms a character, so "abc" lasts 30 ms and "defgh" 50 ms.
    SimulatedSynthesizer voice(SimulatedSynthesizer::defaultVoices(), {&sched, 10});
    std::vector<std::string> notices;
    auto name = [](const UtterancePtr& u) { return u->text.toStdString(); };
    // The callbacks are given in the order start, finish, cancel; the fourth, for failure, is left
    // out, as no failure is expected here.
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
    // 20 of the 50 ms of "defgh" have passed, so the stop meets one utterance in progress and one
    // still waiting. Both are cancelled, "ij" without ever having started.
    sched.advance(20);
    voice.stopSpeaking();
    EXPECT_TRUE(notices.size() == 3u);  // told later, not inside stop
    sched.runPending();
    EXPECT_EQ(notices, (std::vector<std::string>{"start abc", "finish abc", "start defgh", "cancel defgh", "cancel ij"}));
    EXPECT_FALSE(voice.isSpeaking());
    // Long enough for a leftover timer of the stopped speech to fire; a late finish would make a
    // sixth notice.
    sched.advance(1000);
    EXPECT_EQ(notices.size(), 5u);
}

// espeak without a working sound output takes the text and is never heard of again: the
// synthesizer gives the queued speech up after the stall time, as a failure rather than a cancel,
// and any sign of life postpones that. espeak itself is stood in for, so nothing its own thread
// does, or how fast, reaches the test.
TEST(EspeakVoice, SpeechWithNoSignOfSoundIsGivenUpAndAnEventPostponesIt) {
    // Accepts each text and numbers the messages 1, 2, 3 in order of arrival. The events sent
    // further down rely on these numbers.
    struct SilentEngine final : EspeakSynthesizer::Engine {
        bool synth(const QString&, const QByteArray& text, unsigned int* message) override {
            texts->push_back(text.toStdString());
            *message = unsigned(texts->size());
            return true;
        }
        void cancel() override { ++*cancels; }
        // Shared, because the engine is moved into the synthesizer while the test goes on reading
        // the texts and the count of cancels.
        std::shared_ptr<std::vector<std::string>> texts = std::make_shared<std::vector<std::string>>();
        std::shared_ptr<int> cancels = std::make_shared<int>(0);
    };
    test::FakeScheduler sched;
    auto engine = std::make_unique<SilentEngine>();
    auto texts = engine->texts;
    auto cancels = engine->cancels;
    auto voice = EspeakSynthesizer::createWith({Voice{"English", "en"}}, std::move(engine), &sched);
    std::vector<std::string> notices;
    auto note = [&](const char* what) {
        return [&notices, what](const UtterancePtr& u) { notices.push_back(std::string(what) + " " + u->text.toStdString()); };
    };
    voice->setDelegate(SynthesizerDelegate{note("start"), note("finish"), note("cancel"), note("gave up")});
    auto say = [&](const char* text) { voice->speak(std::make_shared<const Utterance>(Utterance{text, voice->voices().front()})); };
    say("one");
    say("two");
    // Both texts reach the engine at once; the second is not held back until the first has ended.
    EXPECT_EQ(*texts, (std::vector<std::string>{"one", "two"}));
    sched.advance(EspeakSynthesizer::kStallMs - 1000);
    // An event of no queued message still shows the output thread is alive.
    voice->onEvent(0, espeakEVENT_WORD);
    // The event came 1000 ms before the limit and restarted the watch, so the limit is now a full
    // kStallMs after it. One millisecond short of that nothing may have happened; the next one
    // gives both utterances up.
    sched.advance(EspeakSynthesizer::kStallMs - 1);
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(voice->isSpeaking());
    EXPECT_EQ(*cancels, 0);
    sched.advance(1);
    EXPECT_EQ(notices, (std::vector<std::string>{"gave up one", "gave up two"}));
    EXPECT_FALSE(voice->isSpeaking());
    EXPECT_EQ(*cancels, 1) << "espeak is told to drop what it holds";

    // The next speech is watched afresh; one that sounds and ends is not given up.
    say("three");
    // "three" is the third text the engine took, hence message 3. The sentence event counts as its
    // start, the terminated event below as its finish.
    voice->onEvent(3, espeakEVENT_SENTENCE);
    sched.advance(EspeakSynthesizer::kStallMs - 1);
    voice->onEvent(3, espeakEVENT_MSG_TERMINATED);
    // With nothing left in the queue the watch must be off, so two whole stall times pass without
    // a notice.
    sched.advance(EspeakSynthesizer::kStallMs * 2);
    EXPECT_EQ(notices, (std::vector<std::string>{"gave up one", "gave up two", "start three", "finish three"}));
    say("four");
    sched.advance(EspeakSynthesizer::kStallMs);
    EXPECT_EQ(notices.back(), "gave up four");
    // A stop is a cancel, not a failure.
    say("five");
    voice->stopSpeaking();
    sched.runPending();
    EXPECT_EQ(notices.back(), "cancel five");
}

TEST(EspeakVoice, ListsCanonicalLanguagesWhenItCanSpeak) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    auto voice = EspeakSynthesizer::create();
    const auto voices = voice->voices();
    if (voices.empty()) GTEST_SKIP() << "espeak-ng has no sound output here";
    bool english = false;
    for (const Voice& v : voices) {
        // A tag already in canonical form is unchanged by canonicalising it again, so equality
        // shows that the list holds finished forms.
        EXPECT_EQ(v.language, canonicalVoiceLanguage(v.language));
        english = english || v.language == "en";
    }
    EXPECT_TRUE(english) << "the bare language a voice declares is served too";
    EXPECT_FALSE(voice->isSpeaking());
}
