#pragma once

#include "app/domain/session/cell_map.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QSet>
#include <QStringList>

namespace lintra {

// The message ids whose text is being written in with ink; replaced whole.
class InkMarksNotifier : public StateHolder<QSet<QString>> {
public:
    void replace(QSet<QString> marks) { setState(std::move(marks)); }
};
extern const Provider<InkMarksNotifier> inkMarksProvider;

// The marks the audience window is to show ("inkMarks"): those of cells of the room still being
// written and not overwriting older text, since a finished cell shows its text plainly. Sorted,
// so equal sets travel as equal lists.
QStringList inkMarksForWire(const QSet<QString>& marks, const CellMap& cells);

}  // namespace lintra
