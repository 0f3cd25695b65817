#pragma once

#include "app/domain/session/message.h"
#include "app/domain/session/session_log_event.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace lintra {

class AppLog;
class CellEngine;

// Where transcripts enter the live room: interim texts of a take, and the end of a take.
class SourceIntake {
public:
    // Hands a final source text to translation; false when no row took it.
    using Land = std::function<bool(int colN, const QString& text, std::int64_t ts)>;

    // Runs of a unit repeated this often are cut back.
    static constexpr int kRepeatLimit = 3;

    SourceIntake(CellEngine& engine, AppLog& log, Land land);

    // Stores the interim text of the take as its row's source text, creating the row when needed;
    // the row written, or none when the room refused it. startLostMs: see Session::updateSource.
    std::optional<Message> addInterim(int colN, const QString& text, std::int64_t ts, int startLostMs = 0);

    // Lands the take's preview as its final text, discards a take that said nothing, or does
    // nothing when the row is gone or already past its take. Never fails.
    TakeEnd endTake(int colN, std::int64_t ts);

private:
    TakeEnd endTakeUnguarded(int colN, std::int64_t ts);
    void event(int colN, std::int64_t ts, const QString& name, const QString& key = {}, int value = 0);

    CellEngine& engine_;
    AppLog& log_;
    Land land_;
};

}  // namespace lintra
