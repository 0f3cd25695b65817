#include "app/features/session/state/ink_marks.h"

namespace lintra {

QStringList inkMarksForWire(const QSet<QString>& marks, const CellMap& cells) {
    QStringList out;
    for (const QString& id : marks) {
        const cell::CellState* state = cells.find(id);
        if (state && !cell::terminal(*state) && !cell::overwriting(*state)) out << id;
    }
    out.sort();
    return out;
}

const Provider<InkMarksNotifier> inkMarksProvider{"inkMarks", [](Container&) { return std::make_unique<InkMarksNotifier>(); }};

}  // namespace lintra
