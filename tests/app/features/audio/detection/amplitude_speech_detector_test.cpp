#include "app/features/audio/detection/amplitude_speech_detector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lintra {
namespace {

constexpr double kThreshold = 0.1;
constexpr double kLoud = 0.5;
constexpr double kQuiet = 0.01;

using S = DetectState;

struct Tick {
    std::int64_t t;
    double level;
    bool hold = false;
    bool forceEnd = false;
};

// Voice on every 50 ms tick from `from` to `to`, then quiet ticks up to `quietTo`.
std::vector<Tick> voicedThenQuiet(std::int64_t from, std::int64_t to, std::int64_t quietTo) {
    std::vector<Tick> ticks;
    for (std::int64_t t = from; t <= to; t += 50) ticks.push_back({t, kLoud});
    for (std::int64_t t = to + 50; t <= quietTo; t += 50) ticks.push_back({t, kQuiet});
    return ticks;
}

struct Case {
    std::string name;
    std::vector<Tick> ticks;
    // The states of the results, run-length: {state, how many ticks in a row}.
    std::vector<std::pair<S, int>> expected;
    bool lastShortSpeech;
    std::int64_t lastUpdateTime;
};

std::vector<Case> cases() {
    std::vector<Case> out;
    // 700 ms of voice: short; silence is tolerated for 800 ms after the last voiced tick (1500), then discarded.
    out.push_back({"short take is discarded", voicedThenQuiet(0, 700, 1550),
                   {{S::start, 1}, {S::minSpeech, 14}, {S::silent, 16}, {S::endSilent, 1}}, true, 1550});
    // 1000 ms of voice: startSpeech once at the first voiced tick 800 ms past the start.
    out.push_back({"long take ends", voicedThenQuiet(0, 1000, 1850),
                   {{S::start, 1}, {S::minSpeech, 15}, {S::startSpeech, 1}, {S::speech, 4}, {S::silent, 16}, {S::end, 1}},
                   false, 1850});
    // A pause of exactly the silence time is still silent; one millisecond more ends it.
    out.push_back({"pause of exactly the silence time",
                   {{0, kLoud}, {900, kLoud}, {1700, kQuiet}, {1701, kQuiet}},
                   {{S::start, 1}, {S::startSpeech, 1}, {S::silent, 1}, {S::end, 1}}, false, 1701});
    // A level equal to the threshold is not voice: no take ever starts.
    out.push_back({"level at the threshold", {{0, kThreshold}, {50, kThreshold}}, {{S::none, 2}}, true, 0});
    // Held push-to-talk: every tick is voice, released after 400 ms: too early.
    out.push_back({"hold released early",
                   {{100, kQuiet, true}, {150, kQuiet, true}, {500, kQuiet, true, true}},
                   {{S::start, 1}, {S::speech, 1}, {S::endSilent, 1}}, true, 150});
    out.push_back({"hold released at 500 ms",
                   {{100, kQuiet, true}, {150, kQuiet, true}, {600, kQuiet, true, true}},
                   {{S::start, 1}, {S::speech, 1}, {S::end, 1}}, false, 150});
    // Forced end without hold: a short take ends silent, described at its last voiced moment.
    out.push_back({"forced end of a short voiced take",
                   {{0, kLoud}, {300, kQuiet}, {400, kQuiet, false, true}},
                   {{S::start, 1}, {S::silent, 1}, {S::endSilent, 1}}, true, 0});
    out.push_back({"forced end of a long voiced take",
                   {{0, kLoud}, {900, kLoud}, {1000, kQuiet, false, true}},
                   {{S::start, 1}, {S::startSpeech, 1}, {S::end, 1}}, false, 900});
    // Forced end with no take gives none.
    out.push_back({"forced end without a take", {{0, kQuiet, false, true}}, {{S::none, 1}}, true, 0});
    return out;
}

TEST(AmplitudeSpeechDetector, LevelSeriesGiveTheirResults) {
    ColumnSetting column;
    column.id = 3;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        AmplitudeSpeechDetector d;
        std::vector<S> states;
        DetectResult last;
        for (const Tick& tick : c.ticks) {
            last = d.detect(tick.t, column, tick.forceEnd, tick.hold, tick.level, kThreshold, {.columnNumber = 2});
            states.push_back(last.state);
        }
        std::vector<S> expected;
        for (auto [state, n] : c.expected) expected.insert(expected.end(), n, state);
        ASSERT_EQ(states.size(), expected.size());
        for (std::size_t i = 0; i < states.size(); ++i)
            EXPECT_EQ(textForm(states[i]), textForm(expected[i])) << "tick " << i << " at " << c.ticks[i].t;
        EXPECT_EQ(last.shortSpeech, c.lastShortSpeech);
        if (last.state != S::none) { EXPECT_EQ(last.updateTime, c.lastUpdateTime); }
        EXPECT_FALSE(d.hasTake()) << "every series ends idle";
    }
}

TEST(AmplitudeSpeechDetector, IdleResultIsReusedWhileSilent) {
    AmplitudeSpeechDetector d;
    ColumnSetting column;
    const DetectResult first = d.detect(0, column, false, false, kQuiet, kThreshold);
    for (int t = 50; t < 500; t += 50) {
        const DetectResult r = d.detect(t, column, false, false, kQuiet, kThreshold);
        EXPECT_EQ(r, first);
        EXPECT_EQ(r.detectCount, 0);
        EXPECT_EQ(r.state, S::none);
    }
    EXPECT_EQ(first.column.id, -1);
    EXPECT_EQ(first.column.channel, -1);
}

TEST(AmplitudeSpeechDetector, ResultsOfOneTakeShareAnIdAndCount) {
    AmplitudeSpeechDetector d;
    ColumnSetting column;
    column.id = 7;
    std::vector<DetectResult> take;
    for (const Tick& tick : voicedThenQuiet(1000, 2000, 2850))
        take.push_back(d.detect(tick.t, column, false, false, tick.level, kThreshold, {.columnNumber = 4}));
    ASSERT_EQ(take.back().state, S::end);
    for (std::size_t i = 0; i < take.size(); ++i) {
        EXPECT_EQ(take[i].detectId, take.front().detectId);
        EXPECT_EQ(take[i].detectCount, static_cast<int>(i) + 1);
        EXPECT_EQ(take[i].detectTime, 1000);
        EXPECT_EQ(take[i].column.id, 7);
        EXPECT_EQ(take[i].columnNumber, 4);
        if (i > 0) { EXPECT_EQ(take[i].beforeState, take[i - 1].state); }
    }
    EXPECT_DOUBLE_EQ(take.back().peakRms, kLoud);
    EXPECT_TRUE(takeHadVoice(take.back()));
    DetectResult quiet = take.back();
    quiet.peakRms = column.speechDetectThreshold / 32768.0;
    EXPECT_FALSE(takeHadVoice(quiet));

    const DetectResult next = d.detect(5000, column, false, false, kLoud, kThreshold);
    EXPECT_EQ(next.state, S::start);
    EXPECT_NE(next.detectId, take.front().detectId);
    EXPECT_EQ(next.detectCount, 1);
    EXPECT_EQ(next.columnNumber, 0);  // none given
}

TEST(AmplitudeSpeechDetector, ForcedEndWithoutVoiceIsDiscardedAndTellsOnlyTheLengthRule) {
    // A held take (below the threshold all along) later closed by a forced end without hold.
    AmplitudeSpeechDetector d;
    ColumnSetting column;
    d.detect(0, column, false, true, kQuiet, kThreshold);
    d.detect(1000, column, false, true, kQuiet, kThreshold);
    const DetectResult r = d.detect(1200, column, true, false, kQuiet, kThreshold);
    EXPECT_EQ(r.state, S::endSilent);
    EXPECT_FALSE(r.shortSpeech);  // 1000 ms long: only the missing voice discards it
    EXPECT_EQ(r.updateTime, 1000);
    EXPECT_EQ(r.detectTime, 0);
}

TEST(AmplitudeSpeechDetector, ExplicitForceEndIgnoresVoiceAndTheEarlyRule) {
    AmplitudeSpeechDetector d;
    ColumnSetting column;
    d.detect(100, column, false, false, kLoud, kThreshold);
    const DetectResult r = d.forceEnd(150, 800);
    EXPECT_EQ(r.state, S::end);
    EXPECT_EQ(r.detectTime, 100);
    EXPECT_EQ(r.updateTime, 150);
    EXPECT_TRUE(r.shortSpeech);
    EXPECT_FALSE(d.hasTake());
}

TEST(DetectResult, TextFormsAndDiscardReasons) {
    DetectResult r;
    r.detectId = "id-1";
    const QString text = textForm(r);
    EXPECT_TRUE(text.startsWith("DetectResult(detectId: id-1, detectTime: 0, updateTime: 0, state: DetectState.none, "
                                "beforeState: DetectState.none, shortSpeech: true, column: "))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(", detectCount: 0, columnNumber: 0, peakRms: 0)")) << text.toStdString();
    DetectResult copy = r;
    EXPECT_EQ(qHash(copy), qHash(r));
    copy.peakRms = 0.2;
    EXPECT_NE(copy, r);
    EXPECT_EQ(logText(UtteranceDiscardReason::tooShort), "short_utterance");
    EXPECT_EQ(logText(UtteranceDiscardReason::noSpeech), "no_speech");
    EXPECT_EQ(logText(UtteranceDiscardReason::noSignal), "no_signal");
}

}  // namespace
}  // namespace lintra
