/*
 * Runs the cell reducer against a table in which each row gives a start state, an event, the
 * expected next state and the expected effects. Small builders fill in the shared message id,
 * columns and mode, so a row shows just the text, sequence number, kind and times that decide its
 * outcome. One parameterised test feeds the rows to reduceCell and compares the flag, the state
 * and the effects it returns. A second test crosses sample states with sample events and checks
 * rules that must hold for any such pair.
 */
#include "app/domain/cell/cell_reducer.h"

#include "tests/app/domain/cell/cell_printers.h"

#include <gtest/gtest.h>

#include <vector>

namespace lintra::cell {
namespace {

// Events carry this message id and the cancel effects repeat it. The states hold no id, so the
// reducer can take it only from the event.
const QString M = QStringLiteral("m");
// C and O differ, so a row fails if the reducer copies an event's column into a state that should
// keep its own origin column.
constexpr int C = 2;  // the column number events carry
constexpr int O = 1;  // the origin column the states carry
constexpr auto SP = SourceMode::speak;
constexpr auto VX = SourceMode::vexa;
// The kind decides what a stall does to a stream without text: translate and selfcheck wait for a
// retry, summary and backfill fail, and a short preview goes back to idle.
constexpr auto TR = CellKind::translate;
constexpr auto SC = CellKind::selfcheck;
constexpr auto SU = CellKind::summary;
constexpr auto BF = CellKind::backfill;
// A preview gives way to the other kinds whatever the sequence numbers say: a translation with seq
// 2 opens over a preview with seq 5, while a preview with seq 9 is refused over a rendered answer
// with seq 3.
constexpr auto PV = CellKind::shortPreview;

// prior is the older text that the stream is replacing. The default deadline of 100 lies far from
// the 5000 to 9000 that the events carry, so a row shows whether the reducer took the event's time
// or kept the state's own: a delta moves it to 8000, a ShortPreview leaves it at 100. Mind the
// order, since prior comes before deadline here but last in the struct.
Rendering rendering(const QString& stream, std::int64_t seq, CellKind kind = TR, const QString& prior = {},
                    MonoMs deadline = 100) {
    return Rendering{stream, seq, kind, O, deadline, SP, prior};
}
// A final answer, guarded by its sequence number. With seq 3 in the cell, a landing or opening
// with seq 3 is refused and one with seq 4 goes through. Previews are refused even with a higher
// number, and fatal errors and stalls leave the answer alone.
Rendered rendered(const QString& text, std::int64_t seq, CellKind kind = TR) { return Rendered{text, seq, kind, O, SP}; }
// A cell waiting for its next attempt. It keeps the text received so far, so that giving up can
// salvage it; without text, giving up means Failed. The retry itself starts from an empty stream
// and takes the event's new seq. The old seq does not guard this state: an opening with seq 1
// replaces a retrying cell with seq 9, though a preview is still refused.
Retrying retrying(const QString& text, std::int64_t seq, CellKind kind = TR) { return Retrying{text, seq, kind, O, SP}; }
// Text kept from an answer that did not complete. Streamed text saved by an error or a stall is
// not warned. The flag is set by MarkUncorrected, or when an error leaves only the replaced
// translation to show; an empty answer that falls back to that translation leaves it unset.
Salvaged salvaged(const QString& text, std::int64_t seq, CellKind kind = TR, bool warned = false) {
    return Salvaged{text, seq, kind, O, SP, warned};
}
// Source text that no polish has replaced yet. A stall, an error or a blank polish seals it as
// Polished with the same words, so what was captured is not lost.
Captured captured(const QString& text) { return Captured{text, O, SP}; }
// Final source text. A fatal error, a stall or a translation landing leaves it as it is; a polish
// with text replaces it, and a blank one does not.
Polished polished(const QString& text) { return Polished{text, O, SP}; }
// stream is the polish received so far and source the text it works on. The two ways of ending
// early differ: an error goes back to source alone, while a stall seals the overlay of both, so
// "ab" over "source" becomes "aburce". The default seq of 3 is the one a delta must carry to be
// appended.
Polishing polishing(const QString& stream, const QString& source, std::int64_t seq = 3) {
    return Polishing{stream, source, seq, O, SP};
}
// Nothing has been captured in this state, so a fatal error or a stall returns it to idle and not
// to Failed. A recoverable error leaves it listening.
const Listening listening{O, SP};
// A failure keeps the column and mode of the cell it came from. Idle has neither, so the rows that
// fail from idle expect column -1 and speak.
const Failed failedCell{O, SP};

// An answer arriving for a cell. retryAt is set on each one, but it comes back in the effects only
// where the landing turns into a retry, as ScheduleRetry at 5000.
TranslateLanded landed(std::int64_t seq, const QString& text, CellKind kind = TR) {
    TranslateLanded e;
    e.msgId = M;
    e.colN = C;
    e.seq = seq;
    e.kind = kind;
    e.text = text;
    e.retryAt = 5000;
    return e;
}
// Separates a finished answer without words from a landing that is no answer at all. With
// emptyAnswer false the cell retries. With it true, a given reason makes the cell idle and is kept
// there; without a reason the replaced translation is salvaged if there is one, and otherwise the
// cell fails.
TranslateLanded emptyLanded(std::int64_t seq, bool emptyAnswer, std::optional<QString> reason = std::nullopt) {
    TranslateLanded e = landed(seq, QString());
    e.emptyAnswer = emptyAnswer;
    e.emptyReason = reason;
    return e;
}
// The origin column and mode go into the opened state just as given here, so a cell opened with
// column 3 and vexa must hold both. The deadline of 9000 has to appear twice in a result, in the
// new state and in the ScheduleTimeout effect.
TranslateOpened opened(std::int64_t seq, CellKind kind, bool overwrite = false, int originColN = -1,
                       SourceMode origin = SP) {
    return TranslateOpened{M, C, seq, kind, originColN, 9000, origin, overwrite};
}
// What an opening produces (no overwrite).
Rendering openedAs(std::int64_t seq, CellKind kind, const QString& prior = {}, int originColN = -1,
                   SourceMode origin = SP) {
    // The stream starts empty even when the opening overwrites. The old text then goes into prior,
    // where a later failure of a translation can still fall back to it.
    return Rendering{QString(), seq, kind, originColN, 9000, origin, prior};
}

const std::vector<Effect> none;
// Expected where a cell stops waiting for more text. A move to Retrying expects ScheduleRetry
// alone, without this cancel.
const std::vector<Effect> ct{CancelTimeout{M}};
// Effects do not depend on a state change: discarding an utterance on an idle cell without a
// reason leaves the cell unchanged and still asks for CancelIo.
const std::vector<Effect> cio{CancelIo{M}};
// Both timers carry the event's column C, not the origin column. The time is an absolute one taken
// over from the event, except for ShortPreview, which arms again at the deadline already in the
// state.
std::vector<Effect> st(MonoMs at) { return {ScheduleTimeout{M, C, at}}; }
std::vector<Effect> sr(MonoMs at) { return {ScheduleRetry{M, C, at}}; }

// Rows are filled by position, so a new field belongs at the end or needs a matching change in
// each row.
struct Row {
    const char* name;
    CellState from;
    CellEvent event;
    std::optional<CellState> to;  // none: unchanged
    // Compared as a whole and in order, so an extra or missing effect fails the row just as a
    // wrong state does.
    std::vector<Effect> effects;
};

// Rows are grouped by event class. When a stream ends early, its own text comes first, then the
// replaced text, which counts for a translation but not for a summary, and with neither the cell
// fails. Text of spaces counts as blank throughout. The table is built from the constants above
// when the program starts, and objects in one source file are initialised in the order of their
// definition, so those constants must stay above it.
const Row kRows[] = {
    // MarkUncorrected
    {"uncorrected stream salvaged warned", rendering("ab", 3), MarkUncorrected{M}, salvaged("ab", 3, TR, true), ct},
    {"uncorrected blank stream unchanged", rendering("  ", 3), MarkUncorrected{M}, std::nullopt, none},
    {"uncorrected salvaged gets warned", salvaged("ab", 3), MarkUncorrected{M}, salvaged("ab", 3, TR, true), none},
    {"uncorrected warned salvaged unchanged", salvaged("ab", 3, TR, true), MarkUncorrected{M}, std::nullopt, none},
    {"uncorrected rendered unchanged", rendered("ab", 3), MarkUncorrected{M}, std::nullopt, none},

    // ShortUtteranceDiscarded
    {"discard shared idle stays the same object", Idle{}, ShortUtteranceDiscarded{M}, std::nullopt, cio},
    {"discard idle with reason", Idle{"empty"}, ShortUtteranceDiscarded{M}, Idle{}, cio},
    {"discard polished", polished("x"), ShortUtteranceDiscarded{M}, Idle{}, cio},
    {"discard rendering", rendering("x", 1), ShortUtteranceDiscarded{M}, Idle{}, cio},
    {"discard listening", listening, ShortUtteranceDiscarded{M}, Idle{}, cio},

    // Vacate
    {"vacate rendering", rendering("x", 1), Vacate{M}, Idle{}, ct},
    {"vacate retrying", retrying("x", 1), Vacate{M}, Idle{}, ct},
    {"vacate rendered unchanged", rendered("x", 1), Vacate{M}, std::nullopt, none},

    // FatalError
    {"fatal polished unchanged", polished("x"), FatalError{M}, std::nullopt, none},
    {"fatal rendered unchanged", rendered("x", 1), FatalError{M}, std::nullopt, none},
    {"fatal salvaged unchanged", salvaged("x", 1), FatalError{M}, std::nullopt, none},
    {"fatal failed unchanged", failedCell, FatalError{M}, std::nullopt, none},
    {"fatal keeps replaced translation warned", rendering("", 4, TR, "old"), FatalError{M},
     salvaged("old", 4, TR, true), ct},
    {"fatal summary without text fails", rendering("", 4, SU, "old"), FatalError{M}, failedCell, ct},
    {"fatal keeps streamed text", rendering("part", 4, SC, "old"), FatalError{M}, salvaged("part", 4, SC), ct},
    {"fatal polishing keeps unpolished text", polishing("x", "src"), FatalError{M}, polished("src"), ct},
    {"fatal idle fails at column -1", Idle{}, FatalError{M}, Failed{-1, SP}, ct},
    {"fatal idle with reason fails", Idle{"why"}, FatalError{M}, Failed{-1, SP}, ct},
    {"fatal retrying with text salvaged", retrying("t", 6, SU), FatalError{M}, salvaged("t", 6, SU), ct},
    {"fatal retrying without text fails", retrying("", 6), FatalError{M}, failedCell, ct},
    {"fatal listening seals to idle", listening, FatalError{M}, Idle{}, ct},
    {"fatal captured seals to polished", captured("cap"), FatalError{M}, polished("cap"), ct},

    // StallTimeout
    {"stall blank preview idles", rendering("", 2, PV), StallTimeout{M, C, 5000}, Idle{}, ct},
    {"stall blank summary fails", rendering(" ", 2, SU), StallTimeout{M, C, 5000}, failedCell, ct},
    {"stall blank backfill fails", rendering("", 2, BF), StallTimeout{M, C, 5000}, failedCell, ct},
    {"stall blank translation retries", rendering("", 4, TR, "old"), StallTimeout{M, C, 5000}, retrying("", 4, TR),
     sr(5000)},
    {"stall blank polish retries", rendering("", 4, SC), StallTimeout{M, C, 5000}, retrying("", 4, SC), sr(5000)},
    {"stall with text salvaged unwarned", rendering("abc", 4, SU), StallTimeout{M, C, 5000}, salvaged("abc", 4, SU),
     ct},
    {"stall retrying with text salvaged", retrying("t", 4), StallTimeout{M, C, 5000}, salvaged("t", 4), ct},
    {"stall retrying blank unchanged", retrying(" ", 4), StallTimeout{M, C, 5000}, std::nullopt, none},
    {"stall listening idles", listening, StallTimeout{M, C, 5000}, Idle{}, ct},
    {"stall captured seals", captured("c"), StallTimeout{M, C, 5000}, polished("c"), ct},
    {"stall polishing seals the overlay", polishing("ab", "source"), StallTimeout{M, C, 5000}, polished("aburce"), ct},
    {"stall polished unchanged", polished("p"), StallTimeout{M, C, 5000}, std::nullopt, none},
    {"stall rendered unchanged", rendered("p", 1), StallTimeout{M, C, 5000}, std::nullopt, none},

    // RetriesExhausted
    {"exhausted with text salvaged", retrying("t", 3), RetriesExhausted{M}, salvaged("t", 3), ct},
    {"exhausted without text fails", retrying("", 3), RetriesExhausted{M}, failedCell, ct},
    {"exhausted rendering unchanged", rendering("t", 3), RetriesExhausted{M}, std::nullopt, none},

    // Retry
    {"retry relaunches without the old text", retrying("old", 4, SC), Retry{M, C, 9, 7000},
     Rendering{"", 9, SC, O, 7000, SP, ""}, st(7000)},
    {"retry on rendering unchanged", rendering("x", 4), Retry{M, C, 9, 7000}, std::nullopt, none},

    // RecoverableError
    {"recoverable translation retries with its text", rendering("ab", 4), RecoverableError{M, C, 0, 5000, false},
     retrying("ab", 4), sr(5000)},
    {"recoverable polish retries", rendering("ab", 4, SC), RecoverableError{M, C, 0, 5000, false},
     retrying("ab", 4, SC), sr(5000)},
    {"recoverable outlasting the hold gives up", rendering("ab", 4), RecoverableError{M, C, 0, 5000, true},
     salvaged("ab", 4), ct},
    {"recoverable summary gives up at once", rendering("", 4, SU), RecoverableError{M, C, 0, 5000, false}, failedCell,
     ct},
    {"recoverable summary keeps its text", rendering("sum", 4, SU), RecoverableError{M, C, 0, 5000, false},
     salvaged("sum", 4, SU), ct},
    {"recoverable give up keeps replaced translation", rendering("", 4, TR, "old"),
     RecoverableError{M, C, 0, 5000, true}, salvaged("old", 4, TR, true), ct},
    {"recoverable captured polished", captured("c"), RecoverableError{M, C, 0, 5000, false}, polished("c"), ct},
    {"recoverable polishing keeps source", polishing("x", "src"), RecoverableError{M, C, 0, 5000, false},
     polished("src"), ct},
    {"recoverable listening unchanged", listening, RecoverableError{M, C, 0, 5000, false}, std::nullopt, none},

    // ShortPreview
    {"preview replaces text, same deadline", rendering("", 2, PV, "p", 100), ShortPreview{M, C, 2, "hi"},
     rendering("hi", 2, PV, "", 100), st(100)},
    {"preview of another seq ignored", rendering("", 2, PV), ShortPreview{M, C, 3, "hi"}, std::nullopt, none},
    {"blank preview ignored", rendering("", 2, PV), ShortPreview{M, C, 2, "  "}, std::nullopt, none},
    {"preview on a translation ignored", rendering("", 2, TR), ShortPreview{M, C, 2, "hi"}, std::nullopt, none},

    // TranslateLanded, dropped
    {"dropped answer idles the stream", rendering("x", 2), [] { auto e = landed(2, "x"); e.dropped = true; return e; }(),
     Idle{}, ct},
    {"dropped answer leaves rendered", rendered("x", 2), [] { auto e = landed(3, "y"); e.dropped = true; return e; }(),
     std::nullopt, none},
    // TranslateLanded on a final answer
    {"landing of an equal seq on rendered unchanged", rendered("a", 3), landed(3, "b"), std::nullopt, none},
    {"newer landing replaces rendered", rendered("a", 3), landed(4, "b", SU), Rendered{"b", 4, SU, O, SP}, none},
    {"preview landing never replaces a real answer", rendered("a", 3), landed(5, "b", PV), std::nullopt, none},
    {"blank newer landing keeps salvaged", salvaged("a", 3), landed(4, " "), std::nullopt, none},
    {"preview landing replaces a salvaged preview", salvaged("a", 3, PV), landed(4, "b", PV),
     Rendered{"b", 4, PV, O, SP}, none},
    // TranslateLanded on a stream
    {"landing completes the stream", rendering("do", 3), landed(3, "done"), rendered("done", 3), ct},
    {"older landing unchanged", rendering("do", 3), landed(2, "done"), std::nullopt, none},
    {"preview landing over a real stream unchanged", rendering("do", 3), landed(9, "p", PV), std::nullopt, none},
    {"real landing with older seq over preview unchanged", rendering("", 3, PV), landed(1, "t"), std::nullopt, none},
    {"real landing completes a preview stream", rendering("", 3, PV), landed(3, "t"), rendered("t", 3), ct},
    {"blank preview landing unchanged", rendering("p", 3, PV), landed(3, "", PV), std::nullopt, none},
    {"blank landing salvages the stream", rendering("part", 3), landed(4, " ", SC), salvaged("part", 4, SC), ct},
    {"empty answer keeps replaced translation", rendering("", 3, TR, "old"), emptyLanded(4, true),
     salvaged("old", 4), ct},
    {"empty answer without reason fails", rendering("", 3, SU, "old"), emptyLanded(3, true), failedCell, ct},
    {"empty answer with reason idles with it", rendering("", 3), emptyLanded(3, true, QStringLiteral("silence")),
     Idle{"silence"}, ct},
    {"empty landing that is no answer retries", rendering("", 3, TR, "old"), emptyLanded(3, false), retrying("", 3),
     sr(5000)},
    {"landing on idle unchanged", Idle{}, landed(1, "x"), std::nullopt, none},
    {"landing on polished unchanged", polished("p"), landed(1, "x"), std::nullopt, none},

    // TranslateDelta
    {"delta appends and re-arms", rendering("ab", 3, TR, "", 100), TranslateDelta{M, C, 3, "cd", 8000},
     rendering("abcd", 3, TR, "", 8000), st(8000)},
    {"stale delta ignored", rendering("ab", 3), TranslateDelta{M, C, 2, "cd", 8000}, std::nullopt, none},
    {"polish delta appends", polishing("a", "src", 3), TranslateDelta{M, C, 3, "b", 8000}, polishing("ab", "src", 3),
     st(8000)},
    {"stale polish delta ignored", polishing("a", "src", 3), TranslateDelta{M, C, 4, "b", 8000}, std::nullopt, none},
    {"delta on rendered ignored", rendered("a", 3), TranslateDelta{M, C, 3, "b", 8000}, std::nullopt, none},

    // TranslateOpened
    {"overwriting polish of captured text", captured("cap"), opened(5, SC, true), Polishing{"", "cap", 5, O, SP},
     st(9000)},
    {"overwriting polish of polished text", polished("fin"), opened(5, SC, true), Polishing{"", "fin", 5, O, SP},
     st(9000)},
    {"polish never opens on an empty source", listening, opened(5, SC, true), std::nullopt, none},
    {"translation never opens on a source cell", captured("cap"), opened(5, TR), std::nullopt, none},
    {"backfill replaces a source cell", captured("cap"), opened(5, BF, false, 3, VX), openedAs(5, BF, "", 3, VX),
     st(9000)},
    {"overwriting backfill keeps the text as prior", polished("fin"), opened(5, BF, true), openedAs(5, BF, "fin"),
     st(9000)},
    {"opens on idle", Idle{}, opened(1, TR, false, 0), openedAs(1, TR, "", 0), st(9000)},
    {"opens on failed", failedCell, opened(1, SU), openedAs(1, SU), st(9000)},
    {"rendered refuses an equal seq", rendered("a", 3), opened(3, TR), std::nullopt, none},
    {"rendered reopens for a newer seq", rendered("a", 3), opened(4, TR), openedAs(4, TR), st(9000)},
    {"preview never opens over rendered", rendered("a", 3), opened(9, PV), std::nullopt, none},
    {"overwrite over salvaged keeps its text", salvaged("a", 3), opened(4, TR, true), openedAs(4, TR, "a"), st(9000)},
    {"salvaged refuses an older seq", salvaged("a", 3), opened(2, TR), std::nullopt, none},
    {"retrying opens whatever the seq", retrying("a", 9), opened(1, TR), openedAs(1, TR), st(9000)},
    {"preview never opens over retrying", retrying("a", 1), opened(9, PV), std::nullopt, none},
    {"stored empty translation accepts a preview", rendering("", 0), opened(0, PV), openedAs(0, PV), st(9000)},
    {"stored translation with text refuses a preview", rendering("x", 0), opened(1, PV), std::nullopt, none},
    {"stored translation with text reopens newer", rendering("x", 0), opened(1, TR), openedAs(1, TR), st(9000)},
    {"real answer opens over a preview with older seq", rendering("p", 5, PV), opened(2, TR), openedAs(2, TR),
     st(9000)},
    {"equal seq refused on a real stream", rendering("x", 5), opened(5, TR), std::nullopt, none},
    {"newer seq replaces a real stream", rendering("x", 5), opened(6, SU), openedAs(6, SU), st(9000)},
    {"newer preview replaces a preview", rendering("p", 5, PV), opened(6, PV), openedAs(6, PV), st(9000)},
    {"equal preview refused", rendering("p", 5, PV), opened(5, PV), std::nullopt, none},

    // SelfcheckLanded
    {"polish lands on captured", captured("cap"), SelfcheckLanded{M, "Cap."}, polished("Cap."), ct},
    {"blank polish keeps captured text", captured("cap"), SelfcheckLanded{M, " "}, polished("cap"), ct},
    {"polish lands on polishing", polishing("x", "src"), SelfcheckLanded{M, "Src."}, polished("Src."), ct},
    {"blank polish keeps unpolished text", polishing("x", "src"), SelfcheckLanded{M, ""}, polished("src"), ct},
    {"polish replaces polished", polished("a"), SelfcheckLanded{M, "b"}, polished("b"), none},
    {"blank polish leaves polished", polished("a"), SelfcheckLanded{M, " "}, std::nullopt, none},
    {"polish ignored on an answer", rendering("a", 1), SelfcheckLanded{M, "b"}, std::nullopt, none},
    {"polish ignored while listening", listening, SelfcheckLanded{M, "b"}, std::nullopt, none},
};

// The fixture is empty and serves only to carry Row as the parameter type.
class CellReducerTable : public testing::TestWithParam<Row> {};

TEST_P(CellReducerTable, Transition) {
    const Row& row = GetParam();
    // The reducer returns effects as data and the test carries none of them out, so no scheduler
    // or clock is needed here.
    const Reduction r = reduceCell(row.from, row.event);
    // The flag is checked apart from the state. A reducer that rebuilt an equal state and reported
    // a change would pass the state comparison and fail here.
    EXPECT_EQ(r.changed, row.to.has_value());
    // A row without a target expects its own start state back, compared by value.
    EXPECT_EQ(r.state, row.to.value_or(row.from));
    EXPECT_EQ(r.effects, row.effects);
}

std::string rowName(const testing::TestParamInfo<Row>& info) {
    // The index keeps names unique even if two rows share a label, which GoogleTest requires.
    // Adding a row in the middle renumbers the later ones, so a test filter that names a row by
    // its number may then match another.
    std::string n = std::to_string(info.index) + "_" + info.param.name;
    // GoogleTest allows only ASCII letters, digits and underscores in these names, so row 0
    // becomes "0_uncorrected_stream_salvaged_warned". The cast matters because isalnum is
    // undefined for negative char values.
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Rows, CellReducerTable, testing::ValuesIn(kRows), rowName);

// Every state class meets every event class without failing, and an unchanged result is the input.
TEST(CellReducer, EveryStateMeetsEveryEvent) {
    // Idle appears with and without a reason and Rendering as a translation and as a preview,
    // because the reducer treats these differently. The polishing sample has an empty stream over
    // a source with text. Add a sample here when a new state class appears, since nothing derives
    // this list from the variant.
    const std::vector<CellState> states{Idle{},           Idle{"r"},          listening,         captured("c"),
                                        polishing("", "s"), polished("p"),    rendering("", 0),  rendering("x", 2, PV),
                                        rendered("r", 1), retrying("", 1),    salvaged("s", 1),  failedCell};
    // Sequence 2 equals that of the preview stream and is newer than the 1 held by the rendered,
    // retrying and salvaged samples, so the pairs reach accepting as well as refusing paths. With
    // 12 states and 15 events the loops below make 180 pairs.
    const std::vector<CellEvent> events{MarkUncorrected{M},
                                        ShortUtteranceDiscarded{M},
                                        Vacate{M},
                                        FatalError{M},
                                        StallTimeout{M, C, 1},
                                        RetriesExhausted{M},
                                        Retry{M, C, 3, 1},
                                        RecoverableError{M, C, 0, 1, false},
                                        ShortPreview{M, C, 2, "p"},
                                        landed(2, "t"),
                                        emptyLanded(2, false),
                                        TranslateDelta{M, C, 2, "d", 1},
                                        opened(2, TR),
                                        opened(2, SC, true),
                                        SelfcheckLanded{M, "t"}};
    for (const auto& s : states)
        for (const auto& e : events) {
            const Reduction r = reduceCell(s, e);
            // Only the unchanged case has a result that can be stated for every pair: the input
            // itself. What a changed state should look like is left to the table.
            if (!r.changed) {
                EXPECT_EQ(r.state, s) << describe(s).toStdString();
            }
            // A reducer never leaves a source cell with blank final text.
            if (auto* p = std::get_if<Polished>(&r.state)) {
                // For example, a stall on the polishing sample must seal "s" from its source,
                // because the stream alone is empty.
                EXPECT_FALSE(isBlank(p->text));
            }
        }
}

}  // namespace
}  // namespace lintra::cell
