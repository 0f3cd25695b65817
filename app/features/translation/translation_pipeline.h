#pragma once

#include "app/features/cell_engine/cell_engine.h"
#include "app/infrastructure/resiliency/ai_error_ui.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>

namespace lintra {

class AiCaller;
class AppLog;
class Scheduler;
class Session;
struct Column;

// Why a cell failed, as its failure record keeps it.
struct CellFailure {
    int colN = 0;
    AiErrorUi error;
    bool operator==(const CellFailure&) const = default;
};

// One utterance's way through the AI: the polish of the final source text, then one streamed
// translation into every other live column; interim previews and realtime-lane translations on
// the side. Every step reaches the cells as an event through the cell engine, and only the newest
// job of a "<column>::<timestamp>::<stage>" key delivers anything.
class TranslationPipeline final : public CellRelauncher {
public:
    static constexpr std::int64_t kPolishLimitMs = 30'000;
    static inline const QString kStageTranslate = QStringLiteral("translate");
    static inline const QString kStageShort = QStringLiteral("translate_short");
    static inline const QString kStageSelfcheck = QStringLiteral("selfcheck");

    struct Hooks {
        // Numbers of the live column settings.
        std::function<QSet<int>()> liveColumns;
        std::function<AiErrorUi(const std::exception_ptr&)> classify;
        // A translate cell of an existing row became rendered.
        std::function<void(int colN, const QString& cellId)> translationReady;
        // Every failure of a pipeline step, after its cell heard of it.
        std::function<void(const QString& cellId, const CellFailure&, const std::exception_ptr&)> failed;
        // Every failure of an AI call of the pipeline, the polish and previews included, before
        // any cell hears of it.
        std::function<void(const std::exception_ptr&)> sawFailure;
    };

    TranslationPipeline(Scheduler& scheduler, CellEngine& engine, AiCaller& caller, AppLog& log, Hooks hooks);
    ~TranslationPipeline() override;

    // Writes the final source text of the row and runs polish and translation; false when the
    // room refused the text.
    bool translateFinal(int colN, const QString& text, std::int64_t ts);
    // Short previews into the other live columns; blank text only opens their placeholders.
    void translateInterim(int colN, const QString& text, std::int64_t ts);
    // A translation the realtime lane made into `language`, applied to the other live columns
    // of that language.
    void addRealtimeTranslation(int colN, const QString& language, const QString& text, std::int64_t ts);
    // Translates the rows at `timestamps` into one column again (a new column language): newest
    // first, kRefillInFlight at a time. A new call for the column, or cancelAll, ends what the last
    // one had not finished; nothing of it lands any more.
    static constexpr int kRefillInFlight = 3;
    void retranslateColumn(int targetColN, QList<std::int64_t> timestamps);
    // Translates a row that is already final (an assistant's answer) into the other live columns.
    void fanOut(int colN, std::int64_t ts, const QString& text) { startTranslations(colN, ts, text); }

    // Nothing running may deliver any more.
    void cancelAll();

    // Translates `rows` (timestamp, source text) of one source language into one column in a
    // single batch; completes when every row landed or failed.
    struct BatchRow {
        std::int64_t ts = 0;
        QString text;
        int creator = -1;
    };
    QCoro::Task<> translateBatch(int targetColN, QString sourceLanguage, QList<BatchRow> rows);

    // The failure record of a cell, when its last attempt failed.
    const QHash<QString, CellFailure>& failures() const { return failures_; }

    // CellRelauncher
    bool canRelaunch(int colN) const override;
    void relaunch(const QString& msgId, int colN, std::int64_t seq, MonoMs deadline) override;
    void cancelIo(const QString& msgId) override;

    int runningJobs() const { return running_; }

private:
    struct Job {
        int sourceColN = 0;
        int targetColN = 0;
        std::int64_t ts = 0;
        QString text;
    };

    // A job of one utterance for one column, begun under a new ticket of its stage.
    struct Started {
        Session* room;
        const Column* source;
        const Column* target;
        std::uint64_t generation;
        QString key;
        std::uint64_t ticket;
    };
    std::optional<Started> startJob(const Job& job, const QString& stage);
    QCoro::Task<> polishThenTranslate(int colN, std::int64_t ts, QString text, QString sourceId);
    QCoro::Task<> streamTranslation(Job job, QString cellId, std::int64_t seq, bool open);
    QCoro::Task<> interim(Job job, QString cellId);
    void startTranslations(int colN, std::int64_t ts, const QString& text);
    void startTranslation(const Job& job);
    // The job that translates the row at `ts` into the column again, when its source has text.
    std::optional<Job> retranslation(int targetColN, std::int64_t ts) const;
    QCoro::Task<> refill(int targetColN, std::uint64_t generation);
    std::optional<QString> ensureTranslationRow(int targetColN, std::int64_t ts, int sourceColN);
    // Dispatches the event and announces a translate cell that became rendered by it.
    void dispatchLanding(int colN, const QString& cellId, const cell::CellEvent& event);
    void fail(int colN, const QString& cellId, const std::exception_ptr& error, bool retryable);
    QList<int> otherLiveColumns(int colN) const;
    void spawnJob(QCoro::Task<> task);

    Scheduler& scheduler_;
    CellEngine& engine_;
    AiCaller& caller_;
    AppLog& log_;
    Hooks hooks_;
    QHash<QString, Job> jobs_;          // translation cell -> its job
    QHash<QString, QString> jobKeys_;   // translation cell -> its gate key
    QHash<QString, CellFailure> failures_;
    int running_ = 0;
    struct Refill {
        std::uint64_t generation = 0;
        QList<std::int64_t> pending;  // newest first
        QSet<QString> running;        // cells being translated
    };
    QHash<int, Refill> refills_;
    std::uint64_t refillGeneration_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lintra
