/*
 * Writes a take's interim text to its row and settles that row when the take ends. Interim text
 * has its repetitions cut back before the room stores it. At the end, the stored text is read back
 * from the row, not passed in: text goes to the land_ callback, and a blank row is discarded
 * together with its translations. Each call looks up the room anew and does nothing without it or
 * its column.
 */
#include "app/features/cell_engine/source_intake.h"

#include "app/domain/session/session.h"
#include "app/features/cell_engine/cell_engine.h"
#include "app/infrastructure/gateway/ai/reply_text.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/logging/event_log.h"

namespace lintra {

SourceIntake::SourceIntake(CellEngine& engine, AppLog& log, Land land)
    : engine_(engine), log_(log), land_(std::move(land)) {}

std::optional<Message> SourceIntake::addInterim(int colN, const QString& text, std::int64_t ts, int startLostMs) {
    Session* room = engine_.session();
    if (!room || !room->getColumnById(colN)) return std::nullopt;
    const AppLogger logger = log_.get(QStringLiteral("col%1.intake").arg(colN));
    return room->updateSource(colN, removeRepetitions(text, kRepeatLimit, &logger), ts, startLostMs);
}

// Also catches what land_ throws, so a failing callback is logged and reported as none.
TakeEnd SourceIntake::endTake(int colN, std::int64_t ts) {
    try {
        return endTakeUnguarded(colN, ts);
    } catch (const std::exception& e) {
        log_.get(QStringLiteral("col%1.intake").arg(colN)).error(QStringLiteral("endTake failed: ") + QString::fromUtf8(e.what()));
        return TakeEnd::none;
    }
}

TakeEnd SourceIntake::endTakeUnguarded(int colN, std::int64_t ts) {
    Session* room = engine_.session();
    if (!room) return TakeEnd::none;
    const Column* column = room->getColumnById(colN);
    if (!column) return TakeEnd::none;
    const auto sourceId = room->sourceMsgIdFor(colN, ts);
    if (!sourceId || room->isTombstoned(*sourceId) || room->isUtteranceDead(colN, ts)) return TakeEnd::none;
    // Stays empty when the column holds no row with that id.
    QString text;
    for (const Message& m : column->chatList)
        if (m.id == *sourceId) text = m.content;
    // A row without a cell state counts as idle, so its take can still be ended.
    const cell::CellState state = room->cellOf(*sourceId).value_or(cell::idle());
    if (std::holds_alternative<cell::Polishing>(state) || cell::terminal(state)) return TakeEnd::none;

    if (cell::isBlank(text)) {
        // The source and its translations in every column are gathered first, so no dispatch runs
        // while the lists are being walked. A source with two translations logs 3 cells.
        QStringList ids{*sourceId};
        for (const Column& c : room->chatColumns())
            for (const Message& m : c.chatList)
                if (m.sourceMsgId == *sourceId) ids << m.id;
        event(colN, ts, QStringLiteral("RowDiscarded"), QStringLiteral("cells"), int(ids.size()));
        for (const QString& id : ids) engine_.dispatch(colN, id, cell::ShortUtteranceDiscarded{id});
        // Nothing was said: the utterance leaves the room, so no blank row is kept or saved.
        if (Session* still = engine_.session(); still == room) room->removeMessagesAt(ts);
        return TakeEnd::removed;
    }
    // An empty land_ counts as a refusal, and the row stays as it is.
    if (!land_ || !land_(colN, text, ts)) {
        event(colN, ts, QStringLiteral("RowLanded-Refused"));
        return TakeEnd::none;
    }
    event(colN, ts, QStringLiteral("RowLanded-Preview"));
    return TakeEnd::landed;
}

void SourceIntake::event(int colN, std::int64_t ts, const QString& name, const QString& key, int value) {
    Session* room = engine_.session();
    const Column* column = room ? room->getColumnById(colN) : nullptr;
    // Without a positive display number, the log falls back to the column number plus one: column
    // 0 is logged as 1.
    const int displayN = column && column->displayN > 0 ? column->displayN : colN + 1;
    const int index = room ? room->msgIndexOf(ts) : 0;
    LogData data;
    if (!key.isEmpty()) data.emplace_back(key, logValue(value));
    EventLog::col(log_, displayN, index).info(name, data);
}

}  // namespace lintra
