/*
 * Lets GoogleTest print strings, cell states, effects and effect lists through describe(), so a
 * failed comparison is readable.
 */
#pragma once

#include "app/domain/cell/cell_state.h"
#include "app/domain/cell/effect.h"

#include <QString>

#include <ostream>
#include <vector>

// Readable failure messages for cell values in GoogleTest.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace lintra::cell {

inline void PrintTo(const CellState& s, std::ostream* os) { *os << describe(s).toStdString(); }
inline void PrintTo(const Effect& e, std::ostream* os) { *os << describe(e).toStdString(); }
inline void PrintTo(const std::vector<Effect>& effects, std::ostream* os) {
    *os << '[';
    // The first element gets no separator: an empty list prints as [] and two effects as [x, y].
    for (size_t i = 0; i < effects.size(); ++i) *os << (i ? ", " : "") << describe(effects[i]).toStdString();
    *os << ']';
}

}  // namespace lintra::cell
