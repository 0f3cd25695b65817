/*
 * Converts between a stored row and its live cell state, in both directions. Reading picks the
 * state from error, then content, then the role and completed flags; writing derives those fields
 * back from the state and leaves the rest of the row alone.
 */
#include "app/domain/session/cell_projection.h"

namespace lintra {

using namespace cell;

CellState cellFromMessage(const Message& row, MonoMs time) {
    // Error is tested first, so a failed row becomes Failed even when it still holds text.
    if (row.error) return Failed{row.userColN, row.origin};
    const bool source = row.role == CellRole::source;
    if (!row.content.isEmpty()) {
        if (source && row.completed) {
            // The factory can decline the text; the row then falls back to Idle, as it does for
            // Captured and Rendered below.
            if (auto p = Polished::of(row.content, row.userColN, row.origin)) return *p;
            return Idle{};
        }
        if (source) {
            if (auto c = Captured::of(row.content, row.userColN, row.origin)) return *c;
            return Idle{};
        }
        if (!row.completed)
            return Rendering{row.content, 0, CellKind::translate, row.userColN, time, row.origin, QString()};
        if (auto r = Rendered::of(row.content, 0, CellKind::translate, row.userColN, row.origin)) return *r;
        return Idle{};
    }
    // No text from here on: a completed row has nothing left to wait for, an open one is still
    // listening or rendering.
    if (row.completed) return Idle{};
    if (source) return Listening{row.userColN, row.origin};
    return Rendering{QString(), 0, CellKind::translate, row.userColN, time, row.origin, QString()};
}

namespace {

// A preview translates text still being spoken: whatever it shows, the row's translation is to come.
bool isPreview(const CellState& state) {
    if (auto* r = std::get_if<Rendered>(&state)) return r->kind == CellKind::shortPreview;
    if (auto* s = std::get_if<Salvaged>(&state)) return s->kind == CellKind::shortPreview;
    return false;
}

}  // namespace

Message messageFromCell(const Message& row, const CellState& state) {
    // A negative number means the state names no origin column, so the row keeps its own.
    const int originColN = originColNOf(state);
    return row.copyWith({
        .completed = std::holds_alternative<Idle>(state) ? true : terminal(state) && !isPreview(state),
        .content = textOf(state),
        .error = failed(state),
        .origin = originOf(state),
        .userColN = originColN >= 0 ? originColN : row.userColN,
    });
}

}  // namespace lintra
