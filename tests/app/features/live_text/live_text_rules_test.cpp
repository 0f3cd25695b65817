// The text diff, the word units and the writing of strokes, in tables and in virtual frames.
#include "app/features/live_text/live_text_state.h"
#include "app/features/live_text/progress_pulse.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

namespace lintra {
namespace {

TEST(LiveTextEdit, Table) {
    struct Case {
        QString from, to;
        LiveTextEditRange edit;
    };
    const Case cases[] = {
        {"I think so", "I thought so", {4, 7, 9}},
        {"aaa", "aa", {2, 3, 2}},         // equal leading clusters come first
        {"Hello ", "Hello world", {6, 6, 11}},
        {"", "abc", {0, 0, 3}},
        {"abc", "", {0, 3, 0}},
        {"abc", "abc", {3, 3, 3}},
        {"e", QStringLiteral("e\u0301"), {1, 1, 2}},  // an append by code units
        {QStringLiteral("ae\u0301b"), "aeb", {1, 3, 2}},  // a cluster is compared whole
    };
    for (const Case& c : cases) EXPECT_EQ(liveTextEdit(c.from, c.to), c.edit) << c.from.toStdString() << " -> " << c.to.toStdString();
}

TEST(LiveTextShift, BandsAroundAnEdit) {
    const LiveTextEditRange thought{4, 7, 9};
    using P = QList<std::pair<int, int>>;
    EXPECT_EQ(liveTextShift(0, 2, thought), (P{{0, 2}}));   // before: unchanged
    EXPECT_EQ(liveTextShift(8, 10, thought), (P{{10, 12}}));  // after the old end: +2
    EXPECT_EQ(liveTextShift(2, 10, thought), (P{{2, 4}, {9, 12}}));  // the replaced part drops out
    EXPECT_EQ(liveTextShift(4, 7, thought), P{});
}

TEST(LiveTextFadeStart, ClusterBoundaryAtOrAfterTheOldEnd) {
    EXPECT_EQ(liveTextFadeStart("e", QStringLiteral("e\u0301")), 2);  // the mark re-writes its cluster
    EXPECT_EQ(liveTextFadeStart("Hello ", "Hello world"), 6);
    EXPECT_EQ(liveTextFadeStart("", "ab"), 0);
    // An emoji sequence grown by a joiner and a second emoji stays one cluster.
    EXPECT_EQ(liveTextFadeStart(QStringLiteral("\U0001F469"), QStringLiteral("\U0001F469\u200D\U0001F4BB")), 5);
}

TEST(Graphemes, NeverSplitMarksSequencesOrConjuncts) {
    EXPECT_EQ(graphemeLengths(QStringLiteral("e\u0301x")), (QList<int>{2, 1}));
    EXPECT_EQ(graphemeLengths(QStringLiteral("\U0001F469\u200D\U0001F4BB!")), (QList<int>{5, 1}));
    EXPECT_EQ(graphemeLengths(QStringLiteral("\U0001F1E9\U0001F1EA")), (QList<int>{4}));  // a flag
}

TEST(InkWordsSplit, LatinChineseJapanese) {
    struct Case {
        QString text;
        bool japanese;
        QList<int> units;
    };
    const Case cases[] = {
        {"Hello, world!", false, {7, 6}},        // trailing punctuation and space join the word
        {"  Hi there", false, {5, 5}},           // leading spaces join the word after
        {"say (hi)", false, {4, 4}},              // an opener starts a unit
        {"a\u00A0b c", false, {4, 1}},            // no-break space is not a split
        {QStringLiteral("我们走吧。"), false, {1, 1, 1, 2}},  // every Han cluster alone
        {QStringLiteral("東京へ行きます。"), true, {2, 1, 1, 4}},  // script changes, kana runs together
        {QStringLiteral("カタカナとひらがな"), true, {4, 5}},
        {QStringLiteral("三ヶ月"), true, {3}},        // a counter sign stays with its kanji
        {QStringLiteral("はい。そうです"), true, {3, 4}},  // Japanese splits after punctuation
        {QStringLiteral("コーヒー"), true, {4}},       // the long vowel mark has no script
    };
    for (const Case& c : cases)
        EXPECT_EQ(InkWords{c.japanese}.split(c.text), c.units) << c.text.toStdString();
}

TEST(InkStrokeSeed, FromMomentAndOffset) {
    EXPECT_EQ(inkStrokeSeed(160'000, 6), 316);
    EXPECT_EQ(inkStrokeSeed(-48'000, 0), 931);
}

TEST(InkEaseOut, CssEaseOut) {
    EXPECT_DOUBLE_EQ(inkEaseOut(0), 0);
    EXPECT_DOUBLE_EQ(inkEaseOut(1), 1);
    EXPECT_NEAR(inkEaseOut(0.5), 0.6846, 1e-3);
    EXPECT_GT(inkEaseOut(0.25), 0.25);
}

// The curve solved the slow sure way (bisection, in long double) at every thousandth of the way,
// at the ends' neighbours and where its slope is flattest: the ink's fade follows it to 1e-12 and
// never turns back.
TEST(InkEaseOut, FollowsTheCurveEverywhere) {
    auto reference = [](long double p) {
        long double lo = 0, hi = 1, s = 0;
        for (int i = 0; i < 200; ++i) {
            s = (lo + hi) / 2;
            ((3 * (1 - s) * s * s * 0.58L + s * s * s) < p ? lo : hi) = s;
        }
        return double(3 * (1 - s) * s * s + s * s * s);
    };
    for (double p : {1e-12, 1e-9, 1e-6, 1 - 1e-6, 1 - 1e-9, 1 - 1e-12}) EXPECT_NEAR(inkEaseOut(p), reference(p), 1e-12) << p;
    double before = 0;
    for (int k = 0; k <= 1000; ++k) {
        const double p = k / 1000.0, y = inkEaseOut(p);
        EXPECT_NEAR(y, k == 0 ? 0.0 : k == 1000 ? 1.0 : reference(p), 1e-12) << p;
        EXPECT_GE(y, before) << p;
        before = y;
    }
    // Out of range: held at the ends.
    EXPECT_EQ(inkEaseOut(-0.5), 0.0);
    EXPECT_EQ(inkEaseOut(1.5), 1.0);
}

struct Writing : ::testing::Test {
    test::FakeScheduler scheduler;
    ManualFrameSource frames;
    std::int64_t nowMs = 10'000;
    int loads = 1;
    TranscriptInkProgram program{scheduler, [this] { return loads != 0; }, [] {}};
    LiveTextState state{frames, [this] { return nowMs; }, &program};

    static LiveTextInputs inked(QString text, TranscriptInk ink = TranscriptInk::fade, bool words = true) {
        LiveTextInputs in;
        in.text = std::move(text);
        in.live = true;
        in.animateAppend = true;
        in.ink = LiveInk{ink, Qt::white, 20, true};
        if (words) in.words = InkWords{};
        return in;
    }
    std::vector<std::int64_t> momentsMs() const {
        std::vector<std::int64_t> out;
        for (const InkBand& b : state.bands()) out.push_back(b.stroke->atUs / 1000);
        return out;
    }
};

TEST_F(Writing, AnAppendedWordGetsOneStrokeAndFadesAlongEaseOut) {
    state.begin(inked("Hello "), true);
    EXPECT_TRUE(state.bands().empty());  // no arrival: shown settled
    state.update(inked("Hello world"), true);
    ASSERT_EQ(state.bands().size(), 1u);
    EXPECT_EQ(state.bands()[0].start, 6);
    EXPECT_EQ(state.bands()[0].end, 11);
    EXPECT_EQ(state.bands()[0].stroke->atUs, 0);
    EXPECT_TRUE(state.ticking());
    frames.frame(225'000);  // half of the plain ink's 450 ms
    auto runs = state.runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, "Hello ");
    EXPECT_EQ(runs[0].alpha, 1.0);
    EXPECT_EQ(runs[1].text, "world");
    EXPECT_NEAR(runs[1].alpha, inkEaseOut(0.5), 1e-9);
    EXPECT_FALSE(runs[1].foreground);  // the plain ink draws no shader
    frames.frame(225'000);
    EXPECT_TRUE(state.bands().empty());
    EXPECT_FALSE(state.ticking());
    EXPECT_EQ(state.runs().size(), 1u);
}

TEST_F(Writing, FiveWordsOnTheSixteenMillisecondGrid) {
    state.begin(inked(""), true);
    state.update(inked("one two three four five"), true);  // old text empty, no arrival: settled
    EXPECT_TRUE(state.bands().empty());
    state.update(inked("one two three four five six seven eight nine ten"), true);
    EXPECT_EQ(momentsMs(), (std::vector<std::int64_t>{0, 16, 32, 48, 64}));
}

TEST_F(Writing, ThirtyLettersCappedAt320WithSharedSlots) {
    state.begin(inked("", TranscriptInk::fade, false), true);
    state.update(inked("x", TranscriptInk::fade, false), true);
    state.update(inked("x", TranscriptInk::fade, false), true);
    LiveTextInputs in = inked("x" + QString(30, 'a'), TranscriptInk::fade, false);
    in.animateAppend = true;
    state.update(in, true);
    const auto m = momentsMs();
    ASSERT_EQ(m.size(), 30u);
    const std::vector<std::int64_t> head(m.begin(), m.begin() + 8);
    EXPECT_EQ(head, (std::vector<std::int64_t>{0, 0, 16, 32, 32, 48, 64, 64}));
    EXPECT_EQ(m[28], 304);
    EXPECT_EQ(m[29], 320);
    // Letters in one slot share a stroke, so they draw as one run.
    EXPECT_EQ(state.bands()[0].stroke, state.bands()[1].stroke);
    EXPECT_NE(state.bands()[1].stroke, state.bands()[2].stroke);
}

TEST_F(Writing, ASecondAppendContinuesAfterTheStrokesInFront) {
    state.begin(inked("go"), true);
    state.update(inked("go a b c d e f g h i j k l m n o p q r s t u v"), true);  // 22 words: 0..320
    state.update(inked("go a b c d e f g h i j k l m n o p q r s t u v w x"), true);
    const auto m = momentsMs();
    // The chain in front already ends 320 ms after this update: the new words share its last moment.
    EXPECT_EQ(m.back(), 320);
    EXPECT_EQ(m[m.size() - 2], 320);
    EXPECT_EQ(state.bands().back().stroke, state.bands()[state.bands().size() - 3].stroke);
}

TEST_F(Writing, AnAppendChainsAfterAStrokeStillQueued) {
    state.begin(inked("go"), true);
    state.update(inked("go on"), true);  // one word at 0 ms
    state.update(inked("go on and on"), true);
    EXPECT_EQ(momentsMs(), (std::vector<std::int64_t>{0, 0, 16}));
}

TEST_F(Writing, EditsRewriteOnlyTheChangedPartWhenAsked) {
    LiveTextInputs in = inked("I think so");
    state.begin(in, true);
    in.text = "I thought so";
    state.update(in, true);
    EXPECT_TRUE(state.bands().empty());  // without animateEdits nothing new is animated
    in.text = "I think so";
    in.animateEdits = true;
    state.update(in, true);
    ASSERT_EQ(state.bands().size(), 1u);
    EXPECT_EQ(state.bands()[0].start, 4);
    EXPECT_EQ(state.bands()[0].end, 7);
    // A second edit behind the first moves the band: "I think so" -> "We think so" shifts by +1.
    in.text = "We think so";
    state.update(in, true);
    ASSERT_GE(state.bands().size(), 2u);
    EXPECT_EQ(state.bands()[0].start, 0);
    EXPECT_EQ(state.bands()[1].start, 5);
    EXPECT_EQ(state.bands()[1].end, 8);
}

TEST_F(Writing, ACombiningMarkStretchesTheBandOverItsCluster) {
    state.begin(inked("e", TranscriptInk::fade, false), true);
    state.update(inked("ex", TranscriptInk::fade, false), true);
    ASSERT_EQ(state.bands().size(), 1u);
    state.update(inked(QStringLiteral("ex\u0301"), TranscriptInk::fade, false), true);
    ASSERT_EQ(state.bands().size(), 1u);  // no new band
    EXPECT_EQ(state.bands()[0].start, 1);
    EXPECT_EQ(state.bands()[0].end, 3);
}

TEST_F(Writing, TheSameTextOrAShorterOneMakesNoNewBand) {
    state.begin(inked("one"), true);
    state.update(inked("one two"), true);
    const auto before = state.bands().size();
    state.update(inked("one two"), true);
    EXPECT_EQ(state.bands().size(), before);
    state.update(inked("one tw"), true);  // removal: surviving bands shifted, none added
    ASSERT_EQ(state.bands().size(), 1u);
    EXPECT_EQ(state.bands()[0].end, 6);
}

TEST_F(Writing, FirstAppearanceContinuesTheWritingSinceArrival) {
    LiveTextInputs in = inked("hello there");
    in.arrivedAtMs = nowMs - 100;
    state.begin(in, true);
    ASSERT_FALSE(state.bands().empty());
    EXPECT_EQ(state.bands()[0].stroke->atUs, -112'000);  // -100 ms on the 16 ms grid
    LiveTextState late{frames, [this] { return nowMs; }, &program};
    in.arrivedAtMs = nowMs - 800;  // not below 450 + 320 ms
    late.begin(in, true);
    EXPECT_TRUE(late.bands().empty());
    LiveTextState still{frames, [this] { return nowMs; }, &program};
    in.arrivedAtMs = nowMs - 100;
    still.begin(in, false);  // motion off
    EXPECT_TRUE(still.bands().empty());
}

TEST_F(Writing, WithoutInkAnAppendFadesAsOneBandOver200ms) {
    LiveTextInputs in;
    in.text = "Hi";
    in.animateAppend = true;
    state.begin(in, true);
    in.text = "Hi there you";
    state.update(in, true);
    ASSERT_EQ(state.bands().size(), 1u);
    EXPECT_EQ(state.bands()[0].start, 2);
    EXPECT_EQ(state.durationUs(), 200'000);
    in.text = "Ho there you";
    state.update(in, true);  // not an append: shows at once
    EXPECT_TRUE(state.bands().empty());
}

TEST_F(Writing, ShadersAreTakenWhileWrittenAndGivenBack) {
    state.begin(inked("a", TranscriptInk::quill), true);
    program.take();  // starts loading
    scheduler.runPending();
    const int before = program.outstanding();
    state.update(inked("a b c", TranscriptInk::quill), true);
    frames.frame(1'000);
    auto runs = state.runs();
    EXPECT_EQ(program.outstanding(), before + 1);  // the stroke at 0 ms; the 16 ms one is not due yet
    ASSERT_GE(runs.size(), 2u);
    EXPECT_TRUE(runs[1].foreground);
    EXPECT_EQ(runs[1].foreground->floats[0], 0.0f);  // the outline phase
    const auto entries = state.decor(true);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(state.decor(false).empty());
    for (int i = 0; i < 70; ++i) frames.frame(16'000);
    EXPECT_TRUE(state.bands().empty());
    EXPECT_EQ(program.outstanding(), before);
}

TEST_F(Writing, MotionOffShowsSettled) {
    state.begin(inked("a"), true);
    state.update(inked("a b"), false);
    EXPECT_TRUE(state.bands().empty());
    EXPECT_FALSE(state.ticking());
}

// A progress mark's look at each step is its curve sampled there, and the cycle repeats.
TEST(ProgressPulse, EachKindSamplesItsCurveAtItsSteps) {
    using Dots = std::array<double, 3>;
    struct Case {
        PulseKind kind;
        std::int64_t step;
        Dots dots;
        double beat;
        double sparkleMs;
    };
    const Case cases[] = {
        {PulseKind::dots, 0, {0.25, 0.25, 0.25}, 1, 0},
        {PulseKind::dots, 1, {0.625, 0.25, 0.25}, 1, 0},
        {PulseKind::dots, 2, {1.0, 0.625, 0.25}, 1, 0},
        {PulseKind::dots, 4, {0.25, 0.625, 1.0}, 1, 0},
        {PulseKind::dots, 6, {0.25, 0.25, 0.25}, 1, 0},  // a 900 ms cycle
        {PulseKind::dots, 7, {0.625, 0.25, 0.25}, 1, 0},
        {PulseKind::beat, 0, {1, 1, 1}, 0.7, 0},
        {PulseKind::beat, 4, {1, 1, 1}, 1.15, 0},
        {PulseKind::beat, 6, {1, 1, 1}, 0.925, 0},
        {PulseKind::beat, 8, {1, 1, 1}, 0.7, 0},  // an 800 ms cycle
        {PulseKind::sparkle, 16, {1, 1, 1}, 1, 1600},
        {PulseKind::sparkle, 17, {1, 1, 1}, 1, 0},  // a 1.7 s cycle
        {PulseKind::none, 5, {1, 1, 1}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.kind) << " step " << c.step);
        const PulseLook look = pulseLookAt(c.kind, c.step);
        for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(look.dots[std::size_t(i)], c.dots[std::size_t(i)]) << "dot " << i;
        EXPECT_DOUBLE_EQ(look.beatScale, c.beat);
        EXPECT_DOUBLE_EQ(look.sparkleMs, c.sparkleMs);
    }
    EXPECT_EQ(pulseStepMs(PulseKind::dots), 150);
    EXPECT_EQ(pulseStepMs(PulseKind::beat), 100);
    EXPECT_EQ(pulseStepMs(PulseKind::none), 0) << "no mark does not move";
    EXPECT_EQ(pulseKindNamed(u"sparkle"), PulseKind::sparkle);
    EXPECT_EQ(pulseKindNamed(u"none"), PulseKind::none);
    EXPECT_EQ(pulseKindNamed(u""), PulseKind::none);
}

// A writing whose frame source went first (an item deleted after its window): it stops, and
// another text neither starts it nor touches the source.
TEST(FrameTicker, AWritingThatOutlivesItsFramesStopsAndStartsNoMore) {
    auto frames = std::make_unique<ManualFrameSource>();
    LiveTextState state(*frames, [] { return std::int64_t(0); });
    LiveTextInputs in = Writing::inked("one");
    state.begin(in, true);
    in.text = "one two";
    state.update(in, true);
    ASSERT_TRUE(state.ticking());
    frames.reset();
    EXPECT_FALSE(state.ticking());
    in.text = "one two three";
    state.update(in, true);
    EXPECT_FALSE(state.ticking());
}

}  // namespace
}  // namespace lintra
