// Automatic speech on a real room: translations land through the session engine (scripted AI),
// the controller picks the one column that speaks and prepares the clips of the others.

#include "tests/app/features/speech/speech_rig.h"

#include <gtest/gtest.h>

namespace lintra::test {
namespace {

// Columns in order: English (automatic), German (automatic), Japanese (automatic); column 3 speaks.
struct AutoRig : SpeechRig {
    // The defaults give voices for German and English but none for Japanese. The results of
    // speech() and session() are dropped on purpose: the calls matter for having run before the
    // first utterance lands.
    explicit AutoRig(QString method = "OnlineMix", QStringList voices = {"de", "en"})
        : SpeechRig(speechSettings({{"en", true}, {"de", true}, {"ja", true}}, method), std::move(voices)) {
        speech();
        session();
    }
    // Someone speaks Japanese in column 3; its translations land in columns 1 and 2.
    std::int64_t utter(const QString& text) {
        // The growing turn number keeps timestamps distinct when the clock stands still: two
        // utterances at time T get T+1 and T+2. row() finds messages by timestamp alone, so a
        // repeat would return the wrong one.
        const std::int64_t ts = monoClock(c).nowWallMs() + (++turns);
        EXPECT_TRUE(runTask(session().translate(3, text, ts), &sched));
        sched.runPending();
        return ts;
    }
    // Returns a copy, so a result is a snapshot that does not follow later changes to chatList. An
    // unknown column or timestamp gives nullopt.
    std::optional<Message> row(int colN, std::int64_t ts) {
        if (const Column* col = session().live().getColumnById(colN))
            for (const Message& m : col->chatList)
                if (m.timestamp == ts) return m;
        return std::nullopt;
    }
    // Lists languages in request order and keeps duplicates, so comparing the list also checks how
    // many requests were made.
    std::vector<QString> requestedLanguages() const {
        std::vector<QString> out;
        for (const auto& r : gateway.requests) out.push_back(r.language);
        return out;
    }
    int turns = 0;
};

TEST(AutomaticSpeech, OnlyTheFirstOtherLanguageColumnSpeaksAndTheOtherIsPrepared) {
    AutoRig r;
    const std::int64_t ts = r.utter(QStringLiteral("こんにちは"));
    r.sched.advance(200);
    const auto en = r.row(1, ts), de = r.row(2, ts);
    ASSERT_TRUE(en && de);
    EXPECT_FALSE(r.row(3, ts)->sourceMsgId) << "column 3 holds the source";
    auto languages = r.requestedLanguages();
    // Sorted because the order in which the two columns ask for their clips is not part of what is
    // tested.
    std::sort(languages.begin(), languages.end());
    EXPECT_EQ(languages, (std::vector<QString>{"de", "en"})) << "both clips are prepared, Japanese never";
    r.sched.advance(3000);
    EXPECT_TRUE(r.state().spoken.contains(en->id)) << "English is spoken";
    EXPECT_FALSE(r.state().spoken.contains(de->id));
    EXPECT_TRUE(r.state().prepared.contains(de->id)) << "German is marked prepared";
    EXPECT_EQ(r.state().prepared.value(de->id).language, "de");
    EXPECT_EQ(r.countContaining("-SpeechPrepared method=OnlineMix lang=de"), 1);
    EXPECT_EQ(r.countContaining("-SpeechPrepared method=OnlineMix lang=en"), 1);
    int onColumn = 0;
    for (const QString& line : r.lines("Col2-Msg")) onColumn += line.contains("-SpeechPrepared") ? 1 : 0;
    EXPECT_EQ(onColumn, 1) << "on the column's logger, with the message index";
    // Playing English by a fresh request would have made this three.
    EXPECT_EQ(r.gateway.requests.size(), 2u) << "the spoken clip came from its preparation";
    EXPECT_EQ(r.count("Speech-Started"), 1);

    // The German one replays from the cache.
    auto replay = startTask(r.speech().toggle(SpeakTarget{de->id, de->content, "de"}));
    // The replay needs scheduler time to end, so it is started without waiting and finishes during
    // this advance.
    r.sched.advance(3000);
    EXPECT_TRUE(replay.finished());
    EXPECT_EQ(r.gateway.requests.size(), 2u);
}

TEST(AutomaticSpeech, ATranslationLandingWhileSomeoneSpeaksWaitsForSilence) {
    AutoRig r;
    // Column 2 is neither the source nor the column that speaks, so this shows that speech there
    // also holds the voice back.
    r.speaking({2});
    const std::int64_t ts = r.utter(QStringLiteral("おはよう"));
    r.sched.advance(3000);
    EXPECT_EQ(r.count("Speech-Started"), 0);
    // Two translations landed but one is queued: the German row is prepared without waiting for a
    // turn to speak.
    EXPECT_EQ(r.speech().queuedAutomatic(), 1u);
    r.speaking({});
    r.sched.advance(3000);
    EXPECT_TRUE(r.state().spoken.contains(r.row(1, ts)->id));
}

// A speaker's pause between two sentences is no silence to speak into: the voice closes every
// column's input, so it waits until the columns have been quiet for the hold, and speech resuming
// within it holds it again.
TEST(AutomaticSpeech, ATranslationWaitsUntilTheColumnsHaveBeenQuietForTheHold) {
    AutoRig r;
    r.speaking({3});
    const std::int64_t ts = r.utter(QStringLiteral("おはよう"));
    r.sched.advance(200);
    ASSERT_EQ(r.speech().queuedAutomatic(), 1u);
    r.speaking({});  // the take closed
    // Stops 100 ms short of the full hold, so the voice must still be silent when speech resumes.
    r.sched.advance(kAutoSpeechQuietMs - 100);
    EXPECT_EQ(r.count("Speech-Started"), 0) << "spoken inside the speaker's pause";
    r.speaking({3});  // the next sentence
    r.sched.advance(3000);
    EXPECT_EQ(r.count("Speech-Started"), 0) << "spoken over the next sentence";
    r.speaking({});
    // One millisecond short of a hold counted from the second silence. Counted from the first
    // silence, it would have run out long ago and the voice would already have started.
    r.sched.advance(kAutoSpeechQuietMs - 1);
    EXPECT_EQ(r.count("Speech-Started"), 0) << "the hold began again with the second silence";
    r.sched.advance(3000);
    EXPECT_EQ(r.count("Speech-Started"), 1);
    EXPECT_TRUE(r.state().spoken.contains(r.row(1, ts)->id));
}

// The hold counts from the silence, not from the translation: one landing late in it waits only
// for the rest of it, and one landing after it is spoken without waiting.
TEST(AutomaticSpeech, TheHoldCountsFromTheSilenceNotFromTheLanding) {
    // The first case lands with 300 ms of the hold left, the second 500 ms after it has run out.
    for (const std::int64_t landsAfterMs : {kAutoSpeechQuietMs - 300, kAutoSpeechQuietMs + 500}) {
        SCOPED_TRACE(landsAfterMs);
        // A fresh rig for each pass starts the log counts and the silence from nothing.
        AutoRig r;
        r.speaking({3});
        r.sched.advance(100);
        r.speaking({});
        r.sched.advance(landsAfterMs);
        r.utter(QStringLiteral("こんにちは"));
        // Gives 300 in the first case; in the second, -500 is raised to 0. The explicit type lets
        // the int literal and the 64-bit difference share one std::max.
        const std::int64_t left = std::max<std::int64_t>(0, kAutoSpeechQuietMs - landsAfterMs);
        if (left > 0) {
            // With 300 ms left this advances 299, which is exact only as long as utter() itself
            // uses up no scheduler time.
            r.sched.advance(left - 1);
            EXPECT_EQ(r.count("Speech-Started"), 0) << "spoken before the hold ran out";
        }
        r.sched.advance(1000);
        EXPECT_EQ(r.count("Speech-Started"), 1);
    }
}

TEST(AutomaticSpeech, PushToTalkOrTheBackgroundAtLandingMarksTheUtteranceHandledButStillPrepares) {
    AutoRig r;
    // The press has to come before the utterance, because the state at the moment of landing is
    // what decides.
    r.c.read(pttTriggeredProvider).press(1);
    const std::int64_t ts = r.utter(QStringLiteral("こんばんは"));
    r.sched.advance(500);
    // Released well before the long wait, so the silence that follows comes from the decision at
    // landing and not from a key still held down.
    r.c.read(pttTriggeredProvider).release(1);
    r.sched.advance(3000);
    EXPECT_EQ(r.count("Speech-Started"), 0) << "never spoken automatically";
    EXPECT_TRUE(r.state().prepared.contains(r.row(1, ts)->id)) << "its clip is still prepared";

    r.c.read(appLifecycleProvider).host(HostLifecycleState::paused);
    r.utter(QStringLiteral("さようなら"));
    r.sched.advance(500);
    r.c.read(appLifecycleProvider).host(HostLifecycleState::resumed);
    r.sched.advance(3000);
    // The count covers the whole test, so zero here speaks for both the push-to-talk and the
    // background utterance.
    EXPECT_EQ(r.count("Speech-Started"), 0);
}

TEST(AutomaticSpeech, ChangingTheMethodDropsTheQueueAsHandledAndClearsPreparedMarks) {
    AutoRig r;
    // Speech in column 3 keeps the translation queued; otherwise it could be played before the
    // method changes.
    r.speaking({3});
    const std::int64_t ts = r.utter(QStringLiteral("ありがとう"));
    r.sched.advance(500);
    ASSERT_EQ(r.speech().queuedAutomatic(), 1u);
    ASSERT_FALSE(r.state().prepared.isEmpty());
    // Starts from the current settings so that the method is the one thing that differs when they
    // are published.
    Settings next = r.settings().state();
    next.speakMethod = QStringLiteral("OnlineFemale");
    r.settings().publishDirect(next);
    // Checked without advancing the scheduler: the queue and the marks are already cleared when
    // publishDirect returns.
    EXPECT_EQ(r.speech().queuedAutomatic(), 0u);
    EXPECT_TRUE(r.state().prepared.isEmpty());
    r.speaking({});
    r.sched.advance(3000);
    // Silence and ample time do not bring the dropped translation back under the new method.
    EXPECT_FALSE(r.state().spoken.contains(r.row(1, ts)->id));
}

TEST(AutomaticSpeech, WithTheSystemVoiceAndNoVoiceNothingBecomesReady) {
    // With German as the one installed voice, the English column that should speak has none.
    AutoRig r("System", {"de"});
    r.utter(QStringLiteral("すみません"));
    r.sched.advance(3000);
    EXPECT_EQ(r.count("Speech-SpeakFailed"), 1) << "once, for the English translation";
    EXPECT_EQ(r.count("Speech-Started"), 0);
    // A translation that failed leaves the queue, unlike one whose clip is still on its way, which
    // stays and blocks those behind it.
    EXPECT_EQ(r.speech().queuedAutomatic(), 0u);
    EXPECT_EQ(r.state().prepared.size(), 1) << "German has a voice";
}

TEST(AutomaticSpeech, AHeadThatIsNotReadyHoldsTheQueue) {
    AutoRig r;
    // The flag is up just for the first utterance, so the second one's clips can complete while
    // the first one's hang.
    r.gateway.fallback.hang = true;  // the first clip never completes
    const std::int64_t first = r.utter(QStringLiteral("一つ"));
    r.gateway.fallback.hang = false;
    const std::int64_t second = r.utter(QStringLiteral("二つ"));
    r.sched.advance(3000);
    // Both wait although the second is ready: translations are spoken in landing order, and a
    // ready one does not overtake.
    EXPECT_EQ(r.speech().queuedAutomatic(), 2u);
    EXPECT_FALSE(r.state().spoken.contains(r.row(1, second)->id));
    EXPECT_FALSE(r.state().spoken.contains(r.row(1, first)->id));
    r.gateway.finishHung();
    // Long enough for both clips to play one after the other.
    r.sched.advance(6000);
    EXPECT_TRUE(r.state().spoken.contains(r.row(1, first)->id));
    EXPECT_TRUE(r.state().spoken.contains(r.row(1, second)->id));
    EXPECT_EQ(r.count("Speech-Started"), 2);
}

}  // namespace
}  // namespace lintra::test
