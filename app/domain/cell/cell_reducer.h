#pragma once

#include "app/domain/cell/cell_event.h"
#include "app/domain/cell/cell_state.h"
#include "app/domain/cell/effect.h"

#include <vector>

namespace lintra::cell {

struct Reduction {
    CellState state;
    std::vector<Effect> effects;
    // False when the reducer handed back its input: the room then stores, projects and publishes
    // nothing, even though effects may still have to run.
    bool changed = false;
};

// The whole behaviour of a cell. Pure: every time and sequence number arrives inside the event.
Reduction reduceCell(const CellState& state, const CellEvent& event);

}  // namespace lintra::cell
