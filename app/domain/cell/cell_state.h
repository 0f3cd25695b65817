#pragma once

#include "app/domain/cell/cell_enums.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace lintra::cell {

// Nothing running and nothing to show. The one without a reason is the shared initial state.
struct Idle {
    std::optional<QString> reason;
    bool operator==(const Idle&) const = default;
};

// A source row exists but has no text yet.
struct Listening {
    int originColN = -1;
    SourceMode origin = SourceMode::speak;
    bool operator==(const Listening&) const = default;
};

// Source text captured, not yet final.
struct Captured {
    QString text;
    int originColN = -1;
    SourceMode origin = SourceMode::speak;
    bool operator==(const Captured&) const = default;
    // Refuses blank text.
    static std::optional<Captured> of(const QString& text, int originColN, SourceMode origin);
};

// The polish of sourceText is streaming into streamText.
struct Polishing {
    QString streamText;
    QString sourceText;
    std::int64_t seq = 0;
    int originColN = -1;
    SourceMode origin = SourceMode::speak;
    bool operator==(const Polishing&) const = default;
};

// Final source text.
struct Polished {
    QString text;
    int originColN = -1;
    SourceMode origin = SourceMode::speak;
    bool operator==(const Polished&) const = default;
    static std::optional<Polished> of(const QString& text, int originColN, SourceMode origin);
};

// An answer is streaming into streamText; priorText is what it replaces, shown until overwritten.
struct Rendering {
    QString streamText;
    std::int64_t seq = 0;
    CellKind kind = CellKind::translate;
    int originColN = -1;
    MonoMs deadline = 0;
    SourceMode origin = SourceMode::speak;
    QString priorText;
    bool operator==(const Rendering&) const = default;
};

// Final answer text.
struct Rendered {
    QString text;
    std::int64_t seq = 0;
    CellKind kind = CellKind::translate;
    int originColN = -1;
    SourceMode origin = SourceMode::speak;
    bool operator==(const Rendered&) const = default;
    static std::optional<Rendered> of(const QString& text, std::int64_t seq, CellKind kind, int originColN,
                                      SourceMode origin);
};

// Waiting for a scheduled retry that will run under forcedSeq.
struct Retrying {
    QString text;
    std::int64_t forcedSeq = 0;
    CellKind kind = CellKind::translate;
    int originColN = -1;
    SourceMode origin = SourceMode::speak;
    bool operator==(const Retrying&) const = default;
};

// Final partial text kept after a failure or stall.
struct Salvaged {
    QString text;
    std::int64_t forcedSeq = 0;
    CellKind kind = CellKind::translate;
    int originColN = -1;
    SourceMode origin = SourceMode::speak;
    bool warned = false;
    bool operator==(const Salvaged&) const = default;
};

// Final failure without text.
struct Failed {
    int originColN = -1;
    SourceMode origin = SourceMode::speak;
    bool operator==(const Failed&) const = default;
};

}  // namespace lintra::cell

namespace lintra::cell {

using CellState =
    std::variant<Idle, Listening, Captured, Polishing, Polished, Rendering, Rendered, Retrying, Salvaged, Failed>;

// The shared initial state: Idle without a reason.
inline CellState idle() { return Idle{}; }
inline bool isSharedIdle(const CellState& s) {
    auto* i = std::get_if<Idle>(&s);
    return i && !i->reason;
}

// Empty after trimming white space.
inline bool isBlank(const QString& text) { return text.trimmed().isEmpty(); }

// The streamed text over the older one while the streamed text is shorter.
QString overlayText(const QString& streamed, const QString& older);

// Derived properties of every state.
QString textOf(const CellState& s);
int originColNOf(const CellState& s);
SourceMode originOf(const CellState& s);
bool isSource(const CellState& s);
bool spinning(const CellState& s);
bool terminal(const CellState& s);
bool failed(const CellState& s);
bool overwriting(const CellState& s);

// The class name ("Idle", "Listening", ...), as used in the room's state-change events.
QString className(const CellState& s);
// Text form over all fields in declaration order.
QString describe(const CellState& s);

}  // namespace lintra::cell
