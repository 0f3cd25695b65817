/*
 * Takes utterances through polishing and translation and lands the results in the session's cells.
 * translateFinal stores the source, polishThenTranslate corrects it, and startTranslations opens
 * one streamed job for each other live column; previews, realtime texts, refills and batches write
 * to the same translation rows. A job that waits for the gateway takes a gate ticket and notes the
 * engine's generation, and its result lands only if the pipeline still lives and both still match.
 */
#include "app/features/translation/translation_pipeline.h"

#include "app/domain/session/reconcile.h"
#include "app/domain/session/session.h"
#include "app/features/translation/action_inputs.h"
#include "app/infrastructure/gateway/ai/ai_caller.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/resiliency/failure_policy.h"
#include "platform/toolkit/async.h"

namespace lintra {

namespace {

// A missing field or one of another type gives an empty string, so a malformed answer is handled
// like a blank one instead of throwing.
QString stringField(const nlohmann::ordered_json& output, const char* key) {
    if (!output.is_object()) return {};
    auto it = output.find(key);
    return it != output.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

const Column* columnOf(const Session& room, int colN) { return room.getColumnById(colN); }

// Returns a copy, so the result stays valid when the room's lists change afterwards.
std::optional<Message> rowAt(const Session& room, int colN, std::int64_t ts) {
    if (const Column* c = columnOf(room, colN))
        for (const Message& m : c->chatList)
            if (m.timestamp == ts) return m;
    return std::nullopt;
}

// Previews and backfilled texts have other kinds and do not count here.
bool renderedTranslate(const std::optional<cell::CellState>& s) {
    auto* r = s ? std::get_if<cell::Rendered>(&*s) : nullptr;
    return r && r->kind == CellKind::translate;
}

// The request of a translation of one utterance into one column, streamed or not.
template <typename Request>
Request translationRequestOf(const QString& action, Session& room, std::int64_t ts, const QString& text,
                             const Column& source, const Column& target) {
    Request request;
    request.action = action;
    request.colN = target.colN;
    // The source column's name goes in as the speaker, and the key is left out when that name is
    // empty.
    request.inputs = action_inputs::translate(text, source.language, target.language, roomContext(room), source.name);
    request.msgIndex = room.msgIndexOf(ts);
    request.persona = room.personaId();
    return request;
}

// A refusal of the allowance, the plan or the pass answers the same way in five seconds, whatever
// its status says; only passing trouble is retried.
bool worthRetrying(const std::exception_ptr& error) {
    if (!isRetryable(error) || isAllowanceRefusal(error) || isPassAuthFailure(error)) return false;
    const auto code = gatewayCodeOf(error);
    // An error without a gateway code has already passed the checks above and is retried.
    return !code || !entitlementRefusalGatewayCodes().contains(*code);
}

}  // namespace

TranslationPipeline::TranslationPipeline(Scheduler& scheduler, CellEngine& engine, AiCaller& caller, AppLog& log,
                                         Hooks hooks)
    : scheduler_(scheduler), engine_(engine), caller_(caller), log_(log), hooks_(std::move(hooks)) {
    // From here on the engine can call back into this object, which is why the destructor
    // withdraws the registration.
    engine_.setRelauncher(this);
}

TranslationPipeline::~TranslationPipeline() {
    *alive_ = false;
    engine_.setRelauncher(nullptr);
}

void TranslationPipeline::spawnJob(QCoro::Task<> task) {
    // The flag is captured by value because the callback may run after the pipeline is gone; it
    // has to be read before log_ is touched.
    spawn(std::move(task), [this, alive = alive_](std::exception_ptr e) {
        if (!*alive) return;
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            log_.get(QStringLiteral("translation")).error(QStringLiteral("job failed: ") + QString::fromUtf8(ex.what()));
        }
    });
}

QList<int> TranslationPipeline::otherLiveColumns(int colN) const {
    QList<int> out;
    Session* room = engine_.session();
    if (!room) return out;
    // Without the hook no column counts as live, so nothing is translated.
    const QSet<int> live = hooks_.liveColumns ? hooks_.liveColumns() : QSet<int>();
    for (const Column& c : room->chatColumns())
        if (c.colN != colN && live.contains(c.colN) && c.hasLanguage()) out << c.colN;
    return out;
}

bool TranslationPipeline::canRelaunch(int colN) const {
    return hooks_.liveColumns && hooks_.liveColumns().contains(colN);
}

void TranslationPipeline::cancelAll() {
    // A refill that comes back from its await finds no entry and ends. running_ is not reset here,
    // because the jobs still unwinding count themselves down.
    refills_.clear();
    engine_.gate().clear();
    jobs_.clear();
    jobKeys_.clear();
}

void TranslationPipeline::cancelIo(const QString& msgId) {
    // Revoking does not stop the request itself. The stream notices the lost ticket at its next
    // piece and leaves its loop.
    auto it = jobKeys_.constFind(msgId);
    // Nothing of the running job lands any more.
    if (it != jobKeys_.cend()) engine_.gate().revoke(*it);
}

std::optional<QString> TranslationPipeline::ensureTranslationRow(int targetColN, std::int64_t ts, int sourceColN) {
    Session* room = engine_.session();
    if (!room) return std::nullopt;
    const Column* target = columnOf(*room, targetColN);
    if (!target) return std::nullopt;
    // No text is passed, so this call asks for the row and its language without supplying a
    // translation.
    room->updateTranslation(targetColN, ts, target->language, std::nullopt, sourceColN);
    // The row is looked up again for its id and its role: a source row at that time in the target
    // column gives no id, so a translation is never written over it.
    if (auto row = rowAt(*room, targetColN, ts); row && row->role == CellRole::translation) return row->id;
    return std::nullopt;
}

void TranslationPipeline::dispatchLanding(int colN, const QString& cellId, const cell::CellEvent& event) {
    Session* room = engine_.session();
    if (!room) return;
    // The states before and after are compared because a dispatched event need not change the
    // cell. The failure record is dropped and the hook told only when a rendered translation
    // really arrived.
    const auto before = room->cellOf(cellId);
    engine_.dispatch(colN, cellId, event);
    const auto after = room->cellOf(cellId);
    if (renderedTranslate(after) && after != before) {
        failures_.remove(cellId);
        if (hooks_.translationReady) hooks_.translationReady(colN, cellId);
    }
}

void TranslationPipeline::fail(int colN, const QString& cellId, const std::exception_ptr& error, bool retryable) {
    if (hooks_.sawFailure) hooks_.sawFailure(error);
    CellFailure record{colN, hooks_.classify ? hooks_.classify(error) : AiErrorUi{causeIdOf(error), {}}};
    // Stored before the dispatch, so whatever reacts to the changed cell already finds the record.
    // The failed hook comes last, after the cell has received its event.
    failures_.insert(cellId, record);
    if (retryable && worthRetrying(error)) {
        bool outlasts = false;
        try {
            // An exception_ptr has to be rethrown to be looked at; a type outside std::exception
            // leaves outlasts false.
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            outlasts = outlastsRetryHold(e);
        } catch (...) {
        }
        engine_.dispatch(colN, cellId, cell::RecoverableError{cellId, colN, 0, engine_.retryTime(), outlasts});
    } else {
        // Batches pass retryable as false and so end here whatever the error.
        engine_.dispatch(colN, cellId, cell::FatalError{cellId});
    }
    if (hooks_.failed) hooks_.failed(cellId, record, error);
}

// ---- final path --------------------------------------------------------------------------------

bool TranslationPipeline::translateFinal(int colN, const QString& text, std::int64_t ts) {
    Session* room = engine_.session();
    if (!room || cell::isBlank(text)) return false;
    // The text as heard is stored before the job starts, so it stands in the room while the polish
    // is still running.
    const auto row = room->updateSource(colN, text, ts);
    if (!row) return false;
    spawnJob(polishThenTranslate(colN, ts, text, row->id));
    return true;
}

// The strings are taken by value because the coroutine outlives the call that started it.
QCoro::Task<> TranslationPipeline::polishThenTranslate(int colN, std::int64_t ts, QString text, QString sourceId) {
    auto alive = alive_;
    Session* room = engine_.session();
    const std::uint64_t generation = engine_.generation();
    const Column* column = room ? columnOf(*room, colN) : nullptr;
    if (!column) co_return;
    const QString key = StageGate::keyOf(colN, ts, kStageSelfcheck);
    // A later run for the same column and time takes a newer ticket, and this one then stops at
    // the check after its await.
    const std::uint64_t ticket = engine_.gate().issue(key);
    const std::int64_t seq = engine_.nextSeq();
    engine_.dispatch(colN, sourceId,
                     cell::TranslateOpened{sourceId, colN, seq, CellKind::selfcheck, colN, engine_.stallDeadline(),
                                           SourceMode::speak, true});
    AiInvokeRequest request;
    request.action = QStringLiteral("selfcheck");
    request.colN = colN;
    request.inputs = action_inputs::selfcheck(text, column->language, roomContext(*room));
    request.msgIndex = room->msgIndexOf(ts);
    request.persona = room->personaId();
    // The gateway gets the same limit in whole seconds that withTimeout applies here in
    // milliseconds.
    request.timeoutSeconds = int(kPolishLimitMs / 1000);
    // The polish owns its limit; the stall timer must not end it first.
    engine_.pinCell(sourceId);
    QString corrected;
    try {
        auto call = caller_.invoke(std::move(request));
        auto limited = withTimeout(scheduler_, std::move(call), kPolishLimitMs);
        const nlohmann::ordered_json output = co_await std::move(limited);
        corrected = stringField(output, "corrected_text");
    } catch (const std::exception& e) {
        // A failed polish does not end the job: corrected stays empty, and the flow goes on to the
        // landing below.
        if (*alive && hooks_.sawFailure) hooks_.sawFailure(std::current_exception());
        if (*alive)
            log_.get(QStringLiteral("col%1.selfcheck").arg(colN))
                .warn(QStringLiteral("polish failed, translating the unpolished text: ") + QString::fromUtf8(e.what()));
    }
    if (!*alive) co_return;
    // Done ahead of the ticket check, so a superseded run takes its pin away as well.
    engine_.unpinCell(sourceId);
    // An unchanged generation is also what lets the room pointer from before the await be used
    // again below.
    if (!engine_.gate().latest(key, ticket) || engine_.generation() != generation) co_return;
    engine_.gate().markDone(key, ticket);
    // A blank polish keeps the text as it was heard.
    engine_.dispatch(colN, sourceId, cell::SelfcheckLanded{sourceId, corrected});
    // Read back from the cell and not from corrected, because after a blank polish the cell holds
    // the heard text. If the cell is gone or blank, the text passed in is translated.
    const QString polished = cell::textOf(room->cellOf(sourceId).value_or(cell::idle()));
    startTranslations(colN, ts, cell::isBlank(polished) ? text : polished);
}

void TranslationPipeline::startTranslations(int colN, std::int64_t ts, const QString& text) {
    for (int target : otherLiveColumns(colN)) startTranslation(Job{colN, target, ts, text});
}

void TranslationPipeline::startTranslation(const Job& job) {
    const auto cellId = ensureTranslationRow(job.targetColN, job.ts, job.sourceColN);
    if (!cellId) return;
    // Recorded under the cell's id before the launch, since relaunch finds the job here.
    jobs_.insert(*cellId, job);
    spawnJob(streamTranslation(job, *cellId, engine_.nextSeq(), true));
}

// Rebuilds a job from what the room holds now, so a polished source is translated in its polished
// form. There is none when the source is blank or belongs to the target column itself.
std::optional<TranslationPipeline::Job> TranslationPipeline::retranslation(int targetColN, std::int64_t ts) const {
    Session* room = engine_.session();
    if (!room) return std::nullopt;
    const auto sourceId = room->sourceMsgIdAt(ts);
    if (!sourceId) return std::nullopt;
    for (const Column& c : room->chatColumns())
        for (const Message& m : c.chatList)
            if (m.id == *sourceId && c.colN != targetColN && !cell::isBlank(m.content))
                return Job{c.colN, targetColN, ts, m.content};
    return std::nullopt;
}

void TranslationPipeline::retranslateColumn(int targetColN, QList<std::int64_t> timestamps) {
    Refill& r = refills_[targetColN];
    // What the last change started would land in the language before this one.
    for (const QString& cellId : std::as_const(r.running)) cancelIo(cellId);
    r.running.clear();
    // The counter is shared by all columns and only rises, so a number does not come back even
    // after cancelAll has removed the column's entry.
    r.generation = ++refillGeneration_;
    // Descending order, so the newest rows are translated first.
    std::sort(timestamps.begin(), timestamps.end(), std::greater<>());
    r.pending = std::move(timestamps);
    for (int i = 0; i < kRefillInFlight && i < r.pending.size(); ++i) spawnJob(refill(targetColN, r.generation));
}

// One worker of a column's refill. The workers take rows from the front of the shared pending list
// until it is empty or a newer refill has replaced their generation.
QCoro::Task<> TranslationPipeline::refill(int targetColN, std::uint64_t generation) {
    auto alive = alive_;
    for (;;) {
        // Looked up anew on each round, because the hash may have changed during the await and an
        // old iterator would no longer hold.
        auto it = refills_.find(targetColN);
        if (it == refills_.end() || it->generation != generation || it->pending.isEmpty()) co_return;
        const std::int64_t ts = it->pending.takeFirst();
        const auto job = retranslation(targetColN, ts);
        if (!job) continue;
        const auto cellId = ensureTranslationRow(targetColN, ts, job->sourceColN);
        if (!cellId) continue;
        jobs_.insert(*cellId, *job);
        it->running.insert(*cellId);
        // Awaited here and not spawned, so a worker has one stream open at a time and the number
        // of workers bounds the load.
        co_await streamTranslation(*job, *cellId, engine_.nextSeq(), true);
        if (!*alive) co_return;
        it = refills_.find(targetColN);
        // A newer refill may be running the same cell, and its entry must not be removed by an
        // older worker.
        if (it != refills_.end() && it->generation == generation) it->running.remove(*cellId);
    }
}

void TranslationPipeline::relaunch(const QString& msgId, int colN, std::int64_t seq, MonoMs) {
    auto it = jobs_.constFind(msgId);
    // A cell without a recorded job, or with one for another column, is left alone.
    if (it == jobs_.cend() || it->targetColN != colN) return;
    // The engine's own seq is used and no opening event is sent, unlike a first start.
    spawnJob(streamTranslation(*it, msgId, seq, false));
}

std::optional<TranslationPipeline::Started> TranslationPipeline::startJob(const Job& job, const QString& stage) {
    Session* room = engine_.session();
    const Column* source = room ? columnOf(*room, job.sourceColN) : nullptr;
    const Column* target = room ? columnOf(*room, job.targetColN) : nullptr;
    // Tested before the ticket is issued, so a job that cannot start does not displace one that is
    // running.
    if (!source || !target) return std::nullopt;
    const QString key = StageGate::keyOf(job.targetColN, job.ts, stage);
    return Started{room, source, target, engine_.generation(), key, engine_.gate().issue(key)};
}

// Streams one translation into its cell. Several jobs may exist for a cell, and the ticket decides
// which of them may write. With open false the caller has supplied the seq of a cell it is
// launching again.
QCoro::Task<> TranslationPipeline::streamTranslation(Job job, QString cellId, std::int64_t seq, bool open) {
    auto alive = alive_;
    const auto started = startJob(job, kStageTranslate);
    if (!started) co_return;
    const auto [room, source, target, generation, key, ticket] = *started;
    // cancelIo finds the running job's key here.
    jobKeys_.insert(cellId, key);
    if (open)
        engine_.dispatch(job.targetColN, cellId,
                         cell::TranslateOpened{cellId, job.targetColN, seq, CellKind::translate, job.sourceColN,
                                               engine_.stallDeadline(), room->originOf(job.ts), false});
    auto request = translationRequestOf<AiStreamRequest>(QStringLiteral("translate"), *room, job.ts, job.text, *source, *target);
    // The answer's whole text, when it came whole after its pieces, is the cell's text.
    auto answered = std::make_shared<std::optional<QString>>();
    request.onWhole = [answered](const QString& text) { *answered = text; };
    // Paired with the decrement after the loop, which success, error and a superseded run all
    // reach while the pipeline lives.
    ++running_;
    engine_.pinCell(cellId);
    // BackfillDriver::plan passes over deferred cells, so a sweep does not ask for this one while
    // it is streaming.
    engine_.defer(job.targetColN, job.ts);
    QString whole;
    std::exception_ptr error;
    bool superseded = false;
    try {
        auto stream = caller_.invokeStream(std::move(request));
        auto first = stream.begin();
        auto it = co_await std::move(first);
        while (it != stream.end()) {
            if (!*alive) co_return;
            // Tested before the piece is used, so nothing that comes in after a newer ticket
            // reaches the cell.
            if (!engine_.gate().latest(key, ticket) || engine_.generation() != generation) {
                superseded = true;
                break;
            }
            const QString piece = *it;
            whole += piece;
            // Each piece carries a fresh stall deadline.
            engine_.dispatch(job.targetColN, cellId,
                             cell::TranslateDelta{cellId, job.targetColN, seq, piece, engine_.stallDeadline()});
            auto next = ++it;
            co_await std::move(next);
        }
    } catch (...) {
        // Kept and not handled here, because whether it matters depends on the ticket check below.
        error = std::current_exception();
    }
    if (!*alive) co_return;
    --running_;
    // Tested once more, since the ticket can be lost between the last piece and the end of the
    // stream. If the generation has moved on, neither branch below runs and only running_ is
    // settled.
    const bool current = !superseded && engine_.gate().latest(key, ticket) && engine_.generation() == generation;
    if (current) {
        engine_.unpinCell(cellId);
        engine_.undefer(job.targetColN, job.ts);
        engine_.gate().markDone(key, ticket);
        if (error) {
            fail(job.targetColN, cellId, error, true);
        } else {
            // The pieces "Hel" and "lo" land as "Hello" unless onWhole delivered a complete text,
            // which then takes precedence.
            dispatchLanding(job.targetColN, cellId,
                            cell::TranslateLanded{cellId, job.targetColN, seq, CellKind::translate,
                                                  answered->value_or(whole), false, engine_.retryTime()});
        }
    } else if (engine_.generation() == generation) {
        // A newer job may hold the cell now; only this job's pin goes, and its hold on the sweep
        // when none runs.
        engine_.unpinCell(cellId);
        if (!engine_.gate().running(key)) engine_.undefer(job.targetColN, job.ts);
    }
}

// ---- interim and realtime ------------------------------------------------------------------------

void TranslationPipeline::translateInterim(int colN, const QString& text, std::int64_t ts) {
    for (int target : otherLiveColumns(colN)) {
        const auto cellId = ensureTranslationRow(target, ts, colN);
        if (!cellId || cell::isBlank(text)) continue;
        spawnJob(interim(Job{colN, target, ts, text}, *cellId));
    }
}

QCoro::Task<> TranslationPipeline::interim(Job job, QString cellId) {
    auto alive = alive_;
    // The preview has a stage of its own, so its tickets do not compete with those of the final
    // translation for the same column and time.
    const auto started = startJob(job, kStageShort);
    if (!started) co_return;
    const auto [room, source, target, generation, key, ticket] = *started;
    const std::int64_t seq = engine_.nextSeq();
    engine_.dispatch(job.targetColN, cellId,
                     cell::TranslateOpened{cellId, job.targetColN, seq, CellKind::shortPreview, job.sourceColN,
                                           engine_.stallDeadline(), room->originOf(job.ts), false});
    auto request =
        translationRequestOf<AiInvokeRequest>(QStringLiteral("translateInterim"), *room, job.ts, job.text, *source,
                                              *target);
    QString text;
    bool ok = true;
    try {
        auto call = caller_.invoke(std::move(request));
        const nlohmann::ordered_json output = co_await std::move(call);
        text = stringField(output, "translated_text");
    } catch (...) {
        // No failure record and no retry follow from this; the hook is told, and the landing below
        // carries the failure flag.
        ok = false;
        if (*alive && hooks_.sawFailure) hooks_.sawFailure(std::current_exception());
    }
    // The life flag comes first, as the other tests read members.
    if (!*alive || engine_.generation() != generation || !engine_.gate().latest(key, ticket)) co_return;
    engine_.gate().markDone(key, ticket);
    // A failed preview only gives its placeholder back; the final translation follows anyway.
    engine_.dispatch(job.targetColN, cellId,
                     cell::TranslateLanded{cellId, job.targetColN, seq, CellKind::shortPreview, text, !ok || cell::isBlank(text),
                                           engine_.retryTime()});
}

void TranslationPipeline::addRealtimeTranslation(int colN, const QString& language, const QString& text,
                                                 std::int64_t ts) {
    Session* room = engine_.session();
    if (!room || cell::isBlank(text)) return;
    for (int target : otherLiveColumns(colN)) {
        const Column* c = columnOf(*room, target);
        // The languages are compared as exact strings, so "en" does not match a column set to
        // "en-US".
        if (!c || c->language != language) continue;
        const auto cellId = ensureTranslationRow(target, ts, colN);
        if (!cellId) continue;
        const std::int64_t seq = engine_.nextSeq();
        // The text is already there, so the cell is opened and landed back to back under one seq,
        // without a request or a ticket.
        engine_.dispatch(target, *cellId,
                         cell::TranslateOpened{*cellId, target, seq, CellKind::translate, colN, engine_.stallDeadline(),
                                               room->originOf(ts), false});
        // Goes through dispatchLanding so that translationReady is told, as it is after a stream.
        dispatchLanding(target, *cellId,
                        cell::TranslateLanded{*cellId, target, seq, CellKind::translate, text, false, engine_.retryTime()});
    }
}

// ---- batches -----------------------------------------------------------------------------------

QCoro::Task<> TranslationPipeline::translateBatch(int targetColN, QString sourceLanguage, QList<BatchRow> rows) {
    auto alive = alive_;
    Session* room = engine_.session();
    const std::uint64_t generation = engine_.generation();
    const Column* target = room ? columnOf(*room, targetColN) : nullptr;
    if (!target || rows.isEmpty()) co_return;
    // What each row needs once the shared answer is back: its cell, the seq it was opened with,
    // and its own ticket.
    struct Open {
        QString cellId;
        std::int64_t seq;
        std::int64_t ts;
        QString key;
        std::uint64_t ticket;
    };
    QHash<int, Open> open;
    QList<action_inputs::Segment> segments;
    for (const BatchRow& row : rows) {
        const auto cellId = ensureTranslationRow(targetColN, row.ts, row.creator);
        if (!cellId) continue;
        const std::int64_t seq = engine_.nextSeq();
        // The same stage as a stream, so a stream started for this cell in the meantime outdates
        // this row and leaves the rest of the batch valid.
        const QString key = StageGate::keyOf(targetColN, row.ts, kStageTranslate);
        engine_.dispatch(targetColN, *cellId,
                         cell::TranslateOpened{*cellId, targetColN, seq, CellKind::backfill, row.creator,
                                               engine_.stallDeadline(), room->originOf(row.ts), false});
        // The message index is both the segment's number and the key in open. Rows 4 and 7 land
        // correctly even if the answer lists 7 before 4.
        const int i = room->msgIndexOf(row.ts);
        open.insert(i, Open{*cellId, seq, row.ts, key, engine_.gate().issue(key)});
        engine_.pinCell(*cellId);
        segments << action_inputs::Segment{i, row.text};
    }
    // Reached when no row could be prepared; no request is sent then.
    if (segments.isEmpty()) co_return;
    AiInvokeRequest request;
    request.action = QStringLiteral("translateBatch");
    request.colN = targetColN;
    request.inputs = action_inputs::translateBatch(sourceLanguage, target->language, segments, roomContext(*room));
    request.persona = room->personaId();
    QHash<int, QString> answers;
    std::exception_ptr error;
    try {
        auto call = caller_.invoke(std::move(request));
        const nlohmann::ordered_json output = co_await std::move(call);
        // Segments of the wrong shape are skipped, and their rows are then treated as answered
        // with blank text.
        if (output.is_object() && output.contains("segments") && output["segments"].is_array())
            for (const auto& s : output["segments"])
                if (s.is_object() && s.contains("i") && s["i"].is_number_integer())
                    answers.insert(s["i"].get<int>(), stringField(s, "text"));
    } catch (...) {
        error = std::current_exception();
    }
    if (!*alive || engine_.generation() != generation) co_return;
    for (auto it = open.cbegin(); it != open.cend(); ++it) {
        // Unpinned before the ticket check, so a row that a newer job has taken over gives up this
        // batch's pin too.
        engine_.unpinCell(it->cellId);
        if (!engine_.gate().latest(it->key, it->ticket)) continue;
        engine_.gate().markDone(it->key, it->ticket);
        if (error) {
            // One error fails each row that is still current. It is not marked retryable, as
            // BackfillDriver counts its own attempts per hole.
            fail(targetColN, it->cellId, error, false);
            continue;
        }
        // A row the answer left out gets an empty text, and the last argument of the landing marks
        // it as blank.
        const QString text = answers.value(it.key());
        engine_.dispatch(targetColN, it->cellId,
                         cell::TranslateLanded{it->cellId, targetColN, it->seq, CellKind::backfill, text, false,
                                               engine_.retryTime(), cell::isBlank(text)});
        // A blank answer keeps an earlier failure record, since nothing has replaced it.
        if (!cell::isBlank(text)) failures_.remove(it->cellId);
    }
}

}  // namespace lintra
