#pragma once
// The aligned rows of the shown columns, built from a published room: one row per timestamp,
// oldest first, entry j belonging to shown column j (an empty entry where a column has none).

#include "app/design/theme/colour_theme.h"
#include "app/domain/session/session.h"
#include "app/domain/settings/column_setting.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace lintra {

struct RowEntry {
    QString msgId;  // empty for a column without a message at this timestamp
    bool operator==(const RowEntry&) const = default;
};

struct AlignedRow {
    std::int64_t timestamp = 0;
    QList<RowEntry> entries;  // exactly one per shown column
    bool operator==(const AlignedRow&) const = default;
    bool empty() const;
};

// The rows of `columnIds` (column numbers, in shown order) of the room, without the rows whose
// timestamp is pending deletion. A column holding two messages at one timestamp keeps its first
// in the row: a row never has more entries than there are shown columns.
QList<AlignedRow> alignedRows(const Session& room, const QList<int>& columnIds, const QSet<std::int64_t>& pendingDeletes = {});

// The entries a row's slots show: j below the smaller of the row's length and the column count.
inline qsizetype shownEntryCount(const AlignedRow& row, qsizetype columnCount) {
    return std::min(row.entries.size(), columnCount);
}

// The row timestamp → the index, in the settings' full column list, of the column whose speaker
// produced the row (the message's userColN, else a source message's own column).
QHash<std::int64_t, int> userColumnIndexByTimestamp(const Session& room, const ColumnSettingsList& allColumns);

// The rows whose take began after their speech did, by message id: how many milliseconds of it the
// input no longer held.
QHash<QString, int> startLostByMsgId(const Session& room);

// The palette's column hue at the index (non-negative remainder); grey without hues.
QColor paletteColorAt(const ColourTheme& theme, int index);
// The column's hue at its position among the live columns, else at `index`.
QColor resolveColumnColor(const ColumnSetting& column, const ColumnSettingsList& liveColumns, int index,
                          const ColourTheme& theme);

// The newest 200 non-empty rows that the per-column tails show, with each row's position.
struct ColumnTailRows {
    QList<AlignedRow> rows;
    QHash<std::int64_t, int> positionOf;
};
inline constexpr int kTailRowCap = 200;
ColumnTailRows tailRows(const QList<AlignedRow>& rows);

// The scale of a card laid out at `layoutWidth` in a slot `occupiedWidth` wide.
double cellScale(double layoutWidth, double occupiedWidth, bool scaleToFit);

}  // namespace lintra
