/*
 * Turns a room's per-column message lists into rows aligned by timestamp, then into the capped
 * tail of those rows, with lookups for the speaker's column and the lost start. The timestamp
 * joins the results: rows, speaker indexes and tail positions are keyed by it, while lost starts
 * go by message id. The functions keep no state between calls; the last ones only work out hues
 * and a scale.
 */
#include "app/features/conversation/conversation_rows.h"

#include <algorithm>

#include <map>

namespace lintra {

bool AlignedRow::empty() const {
    for (const RowEntry& e : entries)
        if (!e.msgId.isEmpty()) return false;
    return true;
}

QList<AlignedRow> alignedRows(const Session& room, const QList<int>& columnIds, const QSet<std::int64_t>& pendingDeletes) {
    // The ordered map sorts by timestamp, so walking it at the end gives the oldest row first,
    // whatever order the columns hold.
    std::map<std::int64_t, AlignedRow> byTs;
    const qsizetype n = columnIds.size();
    for (qsizetype j = 0; j < n; ++j) {
        const Column* col = room.getColumnById(columnIds[j]);
        // An id the room lacks still owns slot j, left empty, so later columns keep their
        // positions.
        if (!col) continue;
        for (const Message& m : col->chatList) {
            if (pendingDeletes.contains(m.timestamp)) continue;
            AlignedRow& row = byTs[m.timestamp];
            // No slots means the map has just created this row; n is at least 1 here, so a sized
            // row is never taken for new.
            if (row.entries.isEmpty()) {
                row.timestamp = m.timestamp;
                row.entries.resize(n);
            }
            if (row.entries[j].msgId.isEmpty()) row.entries[j].msgId = m.id;
        }
    }
    QList<AlignedRow> out;
    out.reserve(qsizetype(byTs.size()));
    for (auto& [ts, row] : byTs) out.push_back(std::move(row));
    return out;
}

QHash<std::int64_t, int> userColumnIndexByTimestamp(const Session& room, const ColumnSettingsList& allColumns) {
    QHash<int, int> indexOf;
    for (int i = 0; i < allColumns.size(); ++i) indexOf.insert(allColumns[i].id, i);
    QHash<std::int64_t, int> out;
    for (const Column& col : room.chatColumns())
        for (const Message& m : col.chatList) {
            std::optional<int> user;
            // A negative userColN names no column; only a source message then falls back to its
            // own.
            if (m.userColN >= 0)
                user = m.userColN;
            else if (m.role == CellRole::source)
                user = col.colN;
            if (!user) continue;
            auto it = indexOf.constFind(*user);
            // Inserting replaces: among messages sharing a timestamp, the last one visited with a
            // known column decides.
            if (it != indexOf.cend()) out.insert(m.timestamp, *it);
        }
    return out;
}

QHash<QString, int> startLostByMsgId(const Session& room) {
    QHash<QString, int> out;
    for (const Column& col : room.chatColumns())
        for (const Message& m : col.chatList)
            if (m.startLostMs && *m.startLostMs > 0) out.insert(m.id, *m.startLostMs);
    return out;
}

QColor paletteColorAt(const ColourTheme& theme, int index) {
    const qsizetype n = theme.columnHues.size();
    if (n == 0) return QColor(0x9E, 0x9E, 0x9E);
    // The second remainder lifts negatives: with 5 hues, index -1 gives (-1 + 5) % 5 = 4.
    return theme.columnHues[((index % n) + n) % n];
}

QColor resolveColumnColor(const ColumnSetting& column, const ColumnSettingsList& liveColumns, int index,
                          const ColourTheme& theme) {
    int at = index;
    for (int i = 0; i < liveColumns.size(); ++i)
        if (liveColumns[i].id == column.id) {
            at = i;
            break;
        }
    return paletteColorAt(theme, at);
}

ColumnTailRows tailRows(const QList<AlignedRow>& rows) {
    ColumnTailRows out;
    // From the newest back: a long room costs no more than the cap.
    for (auto it = rows.crbegin(); it != rows.crend() && out.rows.size() < kTailRowCap; ++it)
        if (!it->empty()) out.rows.push_back(*it);
    std::reverse(out.rows.begin(), out.rows.end());
    // Positions are taken after the reversal, so 0 is the oldest row kept.
    for (int i = 0; i < out.rows.size(); ++i) out.positionOf.insert(out.rows[i].timestamp, i);
    return out;
}

double cellScale(double layoutWidth, double occupiedWidth, bool scaleToFit) {
    if (!scaleToFit || layoutWidth <= 0) return 1.0;
    // A 400 wide layout in a 200 wide slot gives 0.5; a negative slot width counts as 0.
    return std::max(occupiedWidth, 0.0) / layoutWidth;
}

}  // namespace lintra
