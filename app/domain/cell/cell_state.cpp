/*
 * Answers questions about a cell's state without changing it: its text, its origin, the groups it
 * belongs to and a readable dump for logs or comparison. The queries dispatch on the active
 * alternative of the variant, and the reducer bases its decisions on several of them. The
 * factories at the top refuse blank text, while direct construction of the same structs does not
 * check it. A new alternative has to be considered in each group test, since those list their
 * members by hand and would silently answer false.
 */
#include "app/domain/cell/cell_state.h"
#include "platform/toolkit/overloaded.h"

namespace lintra::cell {

namespace {

QString quoted(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }
QString b(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
QString n(std::int64_t v) { return QString::number(v); }

}  // namespace

// Blankness is judged on a trimmed copy, but the text is stored as given, so " hi " keeps its
// spaces. Callers must handle the empty optional.
std::optional<Captured> Captured::of(const QString& text, int originColN, SourceMode origin) {
    if (isBlank(text)) return std::nullopt;
    return Captured{text, originColN, origin};
}

std::optional<Polished> Polished::of(const QString& text, int originColN, SourceMode origin) {
    if (isBlank(text)) return std::nullopt;
    return Polished{text, originColN, origin};
}

std::optional<Rendered> Rendered::of(const QString& text, std::int64_t seq, CellKind kind, int originColN,
                                     SourceMode origin) {
    if (isBlank(text)) return std::nullopt;
    return Rendered{text, seq, kind, originColN, origin};
}

// Lets a new stream overwrite older text from the left without the visible text shrinking. "Bon"
// over "Hello" gives "Bonlo"; an empty stream shows "Hello" in full, and from five characters on
// only the stream is shown. Lengths are QString code units, not words or visible glyphs.
QString overlayText(const QString& streamed, const QString& older) {
    if (streamed.size() < older.size()) return streamed + older.mid(streamed.size());
    return streamed;
}

QString textOf(const CellState& s) {
    return std::visit(overloaded{
                          [](const Idle&) { return QString(); },
                          [](const Listening&) { return QString(); },
                          [](const Captured& c) { return c.text; },
                          [](const Polishing& p) { return overlayText(p.streamText, p.sourceText); },
                          [](const Polished& p) { return p.text; },
                          [](const Rendering& r) { return overlayText(r.streamText, r.priorText); },
                          [](const Rendered& r) { return r.text; },
                          [](const Retrying& r) { return r.text; },
                          [](const Salvaged& r) { return r.text; },
                          [](const Failed&) { return QString(); },
                      },
                      s);
}

// The generic lambda serves every state except Idle, so a new state without an originColN member
// fails to compile here. Idle has no origin and reports -1.
int originColNOf(const CellState& s) {
    return std::visit(overloaded{[](const Idle&) { return -1; }, [](const auto& st) { return st.originColN; }}, s);
}

SourceMode originOf(const CellState& s) {
    return std::visit(
        overloaded{[](const Idle&) { return SourceMode::speak; }, [](const auto& st) { return st.origin; }}, s);
}

// Covers the source side of a cell from waiting to final. Polished belongs here and is also
// terminal, so the two groups overlap.
bool isSource(const CellState& s) {
    return std::holds_alternative<Listening>(s) || std::holds_alternative<Captured>(s) ||
           std::holds_alternative<Polishing>(s) || std::holds_alternative<Polished>(s);
}

// Together with terminal this splits the states: five are spinning, four are terminal, and Idle is
// neither.
bool spinning(const CellState& s) {
    return std::holds_alternative<Listening>(s) || std::holds_alternative<Captured>(s) ||
           std::holds_alternative<Polishing>(s) || std::holds_alternative<Rendering>(s) ||
           std::holds_alternative<Retrying>(s);
}

// Idle is left out on purpose of the reducer's fatal-error path, which returns early for terminal
// states but turns an idle cell into Failed.
bool terminal(const CellState& s) {
    return std::holds_alternative<Polished>(s) || std::holds_alternative<Rendered>(s) ||
           std::holds_alternative<Salvaged>(s) || std::holds_alternative<Failed>(s);
}

bool failed(const CellState& s) { return std::holds_alternative<Failed>(s); }

// A Rendering counts only when it was opened with text to replace. The test is for an empty
// string, so a priorText of spaces still counts.
bool overwriting(const CellState& s) {
    if (std::holds_alternative<Polishing>(s)) return true;
    if (auto* r = std::get_if<Rendering>(&s)) return !r->priorText.isEmpty();
    return false;
}

QString className(const CellState& s) {
    // Indexed by the variant's position, so the order must match the declaration of CellState
    // exactly: index 5 is Rendering in both. Inserting a state in only one of them would mislabel
    // the ones after it.
    static const char* const names[] = {"Idle",     "Listening", "Captured", "Polishing", "Polished",
                                        "Rendering", "Rendered", "Retrying", "Salvaged",  "Failed"};
    return QString::fromLatin1(names[s.index()]);
}

QString describe(const CellState& s) {
    // Usable where originColN and origin are adjacent fields, so the dump keeps declaration order.
    auto col = [](int c, SourceMode o) {
        return QStringLiteral("originColN: ") + n(c) + QStringLiteral(", origin: ") + sourceModeName(o);
    };
    QString body = std::visit(
        overloaded{
            [](const Idle& i) { return QStringLiteral("reason: ") + (i.reason ? quoted(*i.reason) : "null"); },
            [&](const Listening& l) { return col(l.originColN, l.origin); },
            [&](const Captured& c) { return "text: " + quoted(c.text) + ", " + col(c.originColN, c.origin); },
            [&](const Polishing& p) {
                return "streamText: " + quoted(p.streamText) + ", sourceText: " + quoted(p.sourceText) +
                       ", seq: " + n(p.seq) + ", " + col(p.originColN, p.origin);
            },
            [&](const Polished& p) { return "text: " + quoted(p.text) + ", " + col(p.originColN, p.origin); },
            [&](const Rendering& r) {
                // Written out field by field because deadline stands between originColN and origin
                // in this struct.
                return "streamText: " + quoted(r.streamText) + ", seq: " + n(r.seq) + ", kind: " +
                       cellKindName(r.kind) + ", originColN: " + n(r.originColN) + ", deadline: " + n(r.deadline) +
                       ", origin: " + sourceModeName(r.origin) + ", priorText: " + quoted(r.priorText);
            },
            [&](const Rendered& r) {
                return "text: " + quoted(r.text) + ", seq: " + n(r.seq) + ", kind: " + cellKindName(r.kind) + ", " +
                       col(r.originColN, r.origin);
            },
            [&](const Retrying& r) {
                return "text: " + quoted(r.text) + ", forcedSeq: " + n(r.forcedSeq) + ", kind: " +
                       cellKindName(r.kind) + ", " + col(r.originColN, r.origin);
            },
            [&](const Salvaged& r) {
                return "text: " + quoted(r.text) + ", forcedSeq: " + n(r.forcedSeq) + ", kind: " +
                       cellKindName(r.kind) + ", " + col(r.originColN, r.origin) + ", warned: " + b(r.warned);
            },
            [&](const Failed& f) { return col(f.originColN, f.origin); },
        },
        s);
    // An idle cell without a reason reads Idle(reason: null); a given reason appears in quotes.
    return className(s) + QLatin1Char('(') + body + QLatin1Char(')');
}

}  // namespace lintra::cell
