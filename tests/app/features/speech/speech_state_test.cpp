// The speech reducer, transition by transition, and its state's equality and text form.

#include "app/features/speech/speech_state.h"

#include <gtest/gtest.h>

namespace lintra {
namespace {

namespace ev = speech_event;
namespace fx = speech_effect;

// Sets the three fields that tell plays apart and leaves the others at their defaults, so a row
// that expects such a state also expects nothing spoken, prepared or held beyond those defaults.
SpeechState at(SpeechPhase phase, std::optional<QString> cell, std::int64_t g) {
    SpeechState s;
    s.phase = phase;
    s.cell = std::move(cell);
    s.generation = g;
    return s;
}

// All four constants carry generation 4, which lets the rows use 3 for an event of an older play
// and expect 5 where a new play begins. The idle one has no cell, the other three have c1.
const SpeechState kIdle = at(SpeechPhase::idle, std::nullopt, 4);
const SpeechState kPreparing = at(SpeechPhase::preparing, QStringLiteral("c1"), 4);
const SpeechState kSpeaking = at(SpeechPhase::speaking, QStringLiteral("c1"), 4);
const SpeechState kTail = at(SpeechPhase::tail, QStringLiteral("c1"), 4);

// Works on its own copy, so the shared constants stay as they are.
SpeechState with(SpeechState s, const std::function<void(SpeechState&)>& change) {
    change(s);
    return s;
}

// Fills both collections with entries that no event in the table names, so a row can tell whether
// its event kept them or cleared them.
SpeechState withHistory(SpeechState s) {
    s.spoken = {QStringLiteral("old")};
    s.prepared.insert(QStringLiteral("p1"), PreparedClip{QStringLiteral("de"), QStringLiteral("Hallo")});
    return s;
}

struct Row {
    const char* name;
    SpeechState before;
    SpeechEvent event;
    SpeechState after;
    std::vector<SpeechEffect> effects;
};

TEST(SpeechReducer, EveryTransitionGivesItsStateAndEffectsInOrder) {
    // Changes the phase alone: cell, generation, spoken and prepared are all expected to survive
    // the step into the tail.
    const auto tail = [](SpeechState s) { return with(s, [](SpeechState& x) { x.phase = SpeechPhase::tail; }); };
    // The player is stopped before the tail starts, and the tail carries the unchanged generation
    // 4. Stopping does not raise the number, because the TailElapsed that later ends this play has
    // to match it.
    const std::vector<SpeechEffect> stop = {fx::StopPlayer{}, fx::StartTail{4}};
    // Two things raise the generation here: a press that begins a play, and a room switch while
    // idle. Pressing c1 in its own tail gives generation 5, so the TailElapsed of the earlier
    // tail, still numbered 4, no longer matches. A room switch during a play keeps 4, as the tail
    // of that play is still to be ended by its number; spoken and prepared are emptied all the
    // same.
    const std::vector<Row> rows = {
        {"speak from idle", kIdle, ev::SpeakPressed{"c1"}, at(SpeechPhase::preparing, QStringLiteral("c1"), 5),
         {fx::StartPlay{5}}},
        {"speak the preparing cell stops it", kPreparing, ev::SpeakPressed{"c1"}, tail(kPreparing), stop},
        {"speak the audible cell stops it", kSpeaking, ev::SpeakPressed{"c1"}, tail(kSpeaking), stop},
        {"speak another cell while audible", kSpeaking, ev::SpeakPressed{"c2"},
         at(SpeechPhase::preparing, QStringLiteral("c2"), 5), {fx::StopPlayer{}, fx::StartPlay{5}}},
        {"speak the same cell in its tail plays again", kTail, ev::SpeakPressed{"c1"},
         at(SpeechPhase::preparing, QStringLiteral("c1"), 5), {fx::StartPlay{5}}},
        {"started", kPreparing, ev::PlayStarted{4}, kSpeaking, {}},
        {"started of an older play", kPreparing, ev::PlayStarted{3}, kPreparing, {}},
        {"started while speaking", kSpeaking, ev::PlayStarted{4}, kSpeaking, {}},
        {"finished joins spoken", kSpeaking, ev::PlayEnded{4, play_end::Finished{}},
         with(tail(kSpeaking), [](SpeechState& s) { s.spoken = {QStringLiteral("c1")}; }), {fx::StartTail{4}}},
        {"cut leaves spoken", kSpeaking, ev::PlayEnded{4, play_end::Cut{1200, 900}}, tail(kSpeaking), {fx::StartTail{4}}},
        {"stopped leaves spoken", kPreparing, ev::PlayEnded{4, play_end::Stopped{}}, tail(kPreparing), {fx::StartTail{4}}},
        {"ended of an older play", kSpeaking, ev::PlayEnded{3, play_end::Finished{}}, kSpeaking, {}},
        {"ended in the tail", kTail, ev::PlayEnded{4, play_end::Finished{}}, kTail, {}},
        {"stall while speaking", kSpeaking, ev::PlayStalled{4}, tail(kSpeaking), stop},
        {"stall while preparing", kPreparing, ev::PlayStalled{4}, kPreparing, {}},
        {"stall of an older play", kSpeaking, ev::PlayStalled{3}, kSpeaking, {}},
        {"tail elapsed", kTail, ev::TailElapsed{4}, kIdle, {}},
        {"tail of an older play", kTail, ev::TailElapsed{3}, kTail, {}},
        {"tail elapsed while speaking", kSpeaking, ev::TailElapsed{4}, kSpeaking, {}},
        {"hold begins", kIdle, ev::HoldChanged{true}, with(kIdle, [](SpeechState& s) { s.holding = true; }), {}},
        {"hold unchanged", kIdle, ev::HoldChanged{false}, kIdle, {}},
        {"background while preparing stops", kPreparing, ev::AppBackgrounded{}, tail(kPreparing), stop},
        {"background keeps an audible voice", kSpeaking, ev::AppBackgrounded{}, kSpeaking, {}},
        {"room switch while idle", with(withHistory(kIdle), [](SpeechState& s) { s.holding = true; }),
         ev::SessionSwitched{}, with(at(SpeechPhase::idle, std::nullopt, 5), [](SpeechState& s) { s.holding = true; }),
         {fx::StopPlayer{}, fx::ClearClips{}}},
        {"room switch while audible", withHistory(kSpeaking), ev::SessionSwitched{}, tail(kSpeaking),
         {fx::StopPlayer{}, fx::ClearClips{}, fx::StartTail{4}}},
        {"room switch in the tail starts no second tail", withHistory(kTail), ev::SessionSwitched{}, kTail,
         {fx::StopPlayer{}, fx::ClearClips{}}},
        {"clip prepared", kIdle, ev::ClipPrepared{"c9", "Hello", "en"},
         with(kIdle, [](SpeechState& s) { s.prepared.insert("c9", PreparedClip{"en", "Hello"}); }), {}},
        {"clip prepared again replaces", with(kIdle, [](SpeechState& s) { s.prepared.insert("c9", {"en", "Old"}); }),
         ev::ClipPrepared{"c9", "New", "en"},
         with(kIdle, [](SpeechState& s) { s.prepared.insert("c9", PreparedClip{"en", "New"}); }), {}},
        {"prepared cleared", withHistory(kSpeaking), ev::PreparedCleared{},
         with(withHistory(kSpeaking), [](SpeechState& s) { s.prepared.clear(); }), {}},
        {"barge-in while preparing", kPreparing, ev::BargeIn{}, tail(kPreparing), stop},
        {"barge-in while speaking", kSpeaking, ev::BargeIn{}, tail(kSpeaking), stop},
        {"barge-in in the tail", kTail, ev::BargeIn{}, kTail, {}},
        {"barge-in while idle", kIdle, ev::BargeIn{}, kIdle, {}},
    };
    for (const Row& r : rows) {
        const SpeechStep step = reduceSpeech(r.before, r.event);
        // The state's text form is printed on a mismatch, but it does not show spoken or prepared;
        // if the two states read alike, the difference lies there.
        EXPECT_EQ(step.state, r.after) << r.name << ": " << step.state.text().toStdString();
        EXPECT_EQ(step.effects, r.effects) << r.name;
        // A rule across the whole table, checked apart from the expected values: a cell is present
        // exactly when the phase is not idle. A new row with an inconsistent expected state fails
        // here as well.
        EXPECT_EQ(step.state.cell.has_value(), step.state.phase != SpeechPhase::idle) << r.name;
    }
}

// Each switch counts even though no play is there to be stopped, taking 4 to 5 and then 6, so work
// begun before either switch carries an outdated number.
TEST(SpeechReducer, TwoRoomSwitchesWhileIdleRaiseTheGenerationByTwo) {
    // Begins with entries in both collections; starting from the bare idle state, the isEmpty
    // checks at the end would prove nothing.
    SpeechState s = withHistory(kIdle);
    for (int i = 0; i < 2; ++i) {
        const SpeechStep step = reduceSpeech(s, ev::SessionSwitched{});
        EXPECT_EQ(step.effects, (std::vector<SpeechEffect>{fx::StopPlayer{}, fx::ClearClips{}}));
        s = step.state;
    }
    EXPECT_EQ(s.generation, kIdle.generation + 2);
    EXPECT_TRUE(s.spoken.isEmpty());
    EXPECT_TRUE(s.prepared.isEmpty());
}

// The press on a gives generation 1 and the press on b, made while a is audible, gives 2. From
// then on everything numbered 1 belongs to the replaced play.
TEST(SpeechReducer, APlayRunsIdleToIdleAndLateOutcomesOfTheFirstChangeNothing) {
    SpeechState s;
    s = reduceSpeech(s, ev::SpeakPressed{"a"}).state;
    s = reduceSpeech(s, ev::PlayStarted{1}).state;
    s = reduceSpeech(s, ev::SpeakPressed{"b"}).state;  // generation 2
    // One of each outcome that carries a generation. The state is not advanced between them, so
    // each is tried against the same preparing state of b.
    for (const SpeechEvent& late : {SpeechEvent(ev::PlayStarted{1}), SpeechEvent(ev::PlayEnded{1, play_end::Finished{}}),
                                    SpeechEvent(ev::PlayStalled{1}), SpeechEvent(ev::TailElapsed{1})}) {
        const SpeechStep step = reduceSpeech(s, late);
        EXPECT_EQ(step.state, s);
        EXPECT_TRUE(step.effects.empty());
    }
    s = reduceSpeech(s, ev::PlayStarted{2}).state;
    s = reduceSpeech(s, ev::PlayEnded{2, play_end::Finished{}}).state;
    s = reduceSpeech(s, ev::TailElapsed{2}).state;
    EXPECT_EQ(s.phase, SpeechPhase::idle);
    // Only b played to its end. The late Finished of a must not add it, though a had been audible
    // before it was replaced.
    EXPECT_EQ(s.spoken, QSet<QString>{"b"});
    EXPECT_EQ(s.playing(), std::nullopt);
}

// Speech output keeps the input closed while a play is prepared, heard or tailed, and while a
// three-finger hold is down; a push-to-talk press opens it in the tail only.
TEST(SpeechClosesInput, ByPhaseHoldAndPress) {
    struct Case {
        SpeechPhase phase;
        bool holding;
        bool pressed;
        bool closed;
    };
    // Eleven of the sixteen combinations. The last row fixes the precedence: a press opens the
    // input in the tail, but a hold closes it again. Preparing and speaking are tried without a
    // hold, where the press makes no difference.
    const Case cases[] = {
        {SpeechPhase::idle, false, false, false},    {SpeechPhase::idle, false, true, false},
        {SpeechPhase::idle, true, false, true},      {SpeechPhase::idle, true, true, true},
        {SpeechPhase::preparing, false, false, true}, {SpeechPhase::preparing, false, true, true},
        {SpeechPhase::speaking, false, false, true}, {SpeechPhase::speaking, false, true, true},
        {SpeechPhase::tail, false, false, true},     {SpeechPhase::tail, false, true, false},
        {SpeechPhase::tail, true, true, true},
    };
    for (const Case& c : cases) {
        // A cell is given in every phase but idle, to keep to the rule that the reducer's table
        // checks.
        SpeechState s = at(c.phase, c.phase == SpeechPhase::idle ? std::nullopt : std::optional<QString>("c"), 1);
        s.holding = c.holding;
        EXPECT_EQ(speechClosesInput(s, c.pressed), c.closed)
            << speechPhaseText(c.phase).toStdString() << " holding=" << c.holding << " pressed=" << c.pressed;
    }
}

TEST(SpeechState, EqualityIgnoresOrderAndTheTextFormNamesPhaseCellGenerationAndHold) {
    SpeechState a = kSpeaking;
    SpeechState b = kSpeaking;
    // The same three cells go in as x, y, z here and as z, x, y below, and the two clips in
    // opposite order, so neither comparison nor hash may depend on the order of insertion.
    for (const char* c : {"x", "y", "z"}) a.spoken.insert(c);
    for (const char* c : {"z", "x", "y"}) b.spoken.insert(c);
    a.prepared.insert("p", {"en", "t"});
    a.prepared.insert("q", {"de", "u"});
    b.prepared.insert("q", {"de", "u"});
    b.prepared.insert("p", {"en", "t"});
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // Inserting under a key already there replaces its clip, so the two states now differ in
    // nothing but the text of p.
    b.prepared.insert("p", {"en", "other"});
    EXPECT_NE(a, b);

    EXPECT_EQ(kSpeaking.text(), "SpeechState(SpeechPhase.speaking c1 g4)");
    EXPECT_EQ(with(kIdle, [](SpeechState& s) { s.holding = true; }).text(), "SpeechState(SpeechPhase.idle g4 holding)");
    // The tail still has c1 as its cell, yet nothing counts as playing; while preparing, c1 does
    // count although nothing is heard yet.
    EXPECT_EQ(kTail.playing(), std::nullopt);
    EXPECT_EQ(kPreparing.playing(), "c1");
    EXPECT_STREQ(SpeechLanguageUnavailable("sw").what(), "SpeechLanguageUnavailable(sw)");
}

}  // namespace
}  // namespace lintra
