#pragma once

#include "app/domain/cell/cell_state.h"
#include "app/domain/session/message.h"

namespace lintra {

// The cell state of a stored row; time becomes the deadline of a Rendering it produces.
cell::CellState cellFromMessage(const Message& row, MonoMs time);

// The row updated from its cell: content, completed, error, userColN and origin follow the state.
Message messageFromCell(const Message& row, const cell::CellState& state);

}  // namespace lintra
