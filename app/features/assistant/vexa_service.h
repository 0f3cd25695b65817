#pragma once
// The assistant's answers: a question asked in a column (or in the teach session) is answered by
// "vexa" (or "teach") in a row of its own below it, streamed as it is written, then translated into
// the other live columns; and the summary of the room by "summary".

#include "app/features/assistant/vexa_busy.h"
#include "app/domain/cell/cell_enums.h"
#include "app/features/assistant/vexa_location_hooks.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace lintra {

class AiCaller;
class AppLog;
class CellEngine;
class Scheduler;
class TranslationPipeline;

class VexaService {
public:
    // Rows of the room sent with a question.
    static constexpr int kTranscriptRows = 40;

    struct Hooks {
        std::function<QSet<int>()> liveColumns;
        // A timestamp for a new row, later than every row of the room.
        std::function<std::int64_t()> freshTimestamp;
        // The language summaries are written in.
        std::function<QString()> summaryLanguage;
        // An answer cell became rendered.
        std::function<void(int colN, const QString& cellId)> answerLanded;
        // Every failure of an assistant call.
        std::function<void(const std::exception_ptr&)> failed;
        // The time limit of each answer stream, in seconds; the caller's own when unset.
        std::function<int()> answerLimitSeconds;
    };

    VexaService(CellEngine& engine, TranslationPipeline& pipeline, AiCaller& caller, AppLog& log,
                VexaBusyNotifier& busy, VexaProgressNotifier& progress, VexaLocationHooks& location, Hooks hooks);
    ~VexaService();

    // Writes the question as the column's source text at ts and answers it; false when no row took
    // the text. A teach answer stays in its column.
    bool sendVexa(int colN, const QString& text, std::int64_t ts, bool teach);
    // Asks for a summary of the room; false (and no call) when the room has nothing to summarise.
    bool summarize();
    // Cancels the answer in progress and removes its row.
    void stopVexa();
    // Forgets everything running (a new room is bound).
    void cancelAll();

    std::optional<QString> runningAnswer() const;

private:
    struct Running {
        QString cellId;
        int colN = 0;
        std::int64_t ts = 0;
        std::uint64_t token = 0;
    };
    struct RunningSummary {
        QString cellId;
        std::uint64_t generation = 0;
    };
    QCoro::Task<> stream(QString action, nlohmann::ordered_json inputs, int colN, QString cellId, std::int64_t ts,
                         CellKind kind, bool fanOut, bool teach, std::uint64_t token);
    std::optional<QString> openAnswerRow(int colN, std::int64_t ts, const QString& language);
    bool current(std::uint64_t token, std::uint64_t generation) const;

    CellEngine& engine_;
    TranslationPipeline& pipeline_;
    AiCaller& caller_;
    AppLog& log_;
    VexaBusyNotifier& busy_;
    VexaProgressNotifier& progress_;
    VexaLocationHooks& location_;
    Hooks hooks_;
    std::optional<Running> running_;
    std::optional<RunningSummary> summary_;
    std::uint64_t nextToken_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lintra
