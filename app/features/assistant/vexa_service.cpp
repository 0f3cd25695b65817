/*
 * Writes the assistant's answers and summaries into session rows. Both open a row and spawn
 * stream(), which turns the caller's pieces into opened, delta and landed events for the cell
 * engine. An answer is tracked by running_ and a nonzero token, a summary by summary_ and token 0.
 * When stream() resumes from a wait it checks the alive flag, the engine's generation and the
 * token before going on, so a stopped or replaced answer ends without writing more.
 */
#include "app/features/assistant/vexa_service.h"

#include "app/domain/cell/cell_state.h"
#include "app/domain/session/reconcile.h"
#include "app/domain/session/session.h"
#include "app/features/assistant/answer_limit.h"
#include "app/features/cell_engine/cell_engine.h"
#include "app/features/translation/action_inputs.h"
#include "app/features/translation/translation_pipeline.h"
#include "app/infrastructure/gateway/ai/ai_caller.h"
#include "app/infrastructure/gateway/ai/reply_text.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/logging/event_log.h"
#include "platform/toolkit/async.h"

#include <algorithm>

namespace lintra {

namespace {

// What was said in the room, in row order: the speakers' final texts and the assistant's answers.
QList<action_inputs::TranscriptLine> transcriptOf(const Session& room, int maxRows) {
    struct Line {
        std::int64_t ts;
        action_inputs::TranscriptLine line;
    };
    std::vector<Line> lines;
    for (const Column& c : room.chatColumns())
        for (const Message& m : c.chatList) {
            const bool spoken = m.role == CellRole::source;
            // An assistant row counts only where userColN equals its own column, which is how
            // openAnswerRow writes it.
            const bool answer = m.role == CellRole::translation && m.origin == SourceMode::vexa && m.userColN == c.colN;
            if ((!spoken && !answer) || cell::isBlank(m.content)) continue;
            lines.push_back({m.timestamp, {c.colN, c.language, c.name, m.content}});
        }
    // Stable, so lines with equal timestamps keep the order of the columns.
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.ts < b.ts; });
    QList<action_inputs::TranscriptLine> out;
    // A maxRows of 0 takes the whole transcript. With 50 lines and a maxRows of 20, from is 30 and
    // the newest 20 remain.
    const std::size_t from = maxRows > 0 && lines.size() > std::size_t(maxRows) ? lines.size() - std::size_t(maxRows) : 0;
    for (std::size_t i = from; i < lines.size(); ++i) out << lines[i].line;
    return out;
}

}  // namespace

VexaService::VexaService(CellEngine& engine, TranslationPipeline& pipeline, AiCaller& caller, AppLog& log,
                         VexaBusyNotifier& busy, VexaProgressNotifier& progress, VexaLocationHooks& location,
                         Hooks hooks)
    : engine_(engine),
      pipeline_(pipeline),
      caller_(caller),
      log_(log),
      busy_(busy),
      progress_(progress),
      location_(location),
      hooks_(std::move(hooks)) {}

// Streams and error handlers hold copies of this flag and read it before touching the service,
// which they may outlive.
VexaService::~VexaService() { *alive_ = false; }

std::optional<QString> VexaService::runningAnswer() const {
    return running_ ? std::optional<QString>(running_->cellId) : std::nullopt;
}

// Token 0 marks a summary, which depends on the generation alone; an answer must also still be the
// running one.
bool VexaService::current(std::uint64_t token, std::uint64_t generation) const {
    return engine_.generation() == generation && (token == 0 || (running_ && running_->token == token));
}

// Opens the row, then finds its message by timestamp and role to get the id that cell events need.
// Gives nothing without a session or when no such message is found.
std::optional<QString> VexaService::openAnswerRow(int colN, std::int64_t ts, const QString& language) {
    Session* room = engine_.session();
    if (!room) return std::nullopt;
    room->updateTranslation(colN, ts, language, SourceMode::vexa, colN);
    if (const Column* c = room->getColumnById(colN))
        for (const Message& m : c->chatList)
            if (m.timestamp == ts && m.role == CellRole::translation) return m.id;
    return std::nullopt;
}

// Returns false when nothing was asked: no such column, blank text, or a question the room did not
// store. Once the question is stored the result is true, even if no answer row could be opened.
bool VexaService::sendVexa(int colN, const QString& text, std::int64_t ts, bool teach) {
    Session* room = engine_.session();
    const Column* column = room ? room->getColumnById(colN) : nullptr;
    if (!column || cell::isBlank(text)) return false;
    const auto question = room->updateSource(colN, text, ts);
    if (!question) return false;
    // Rows its take opened for translations, before it became a question, would wait forever.
    room->removePendingTranslationsAt(ts, colN);
    // The question is answered as heard; the answer takes the place of its polish.
    engine_.dispatch(colN, question->id, cell::SelfcheckLanded{question->id, text});
    // One answer at a time: a new question takes over from the one still being answered.
    stopVexa();
    // Looked up again because the calls above change the room.
    column = room->getColumnById(colN);
    const QString language = column->language;
    // Without the hook the answer sits right after its question: 1000 gives 1001.
    const std::int64_t answerTs = hooks_.freshTimestamp ? hooks_.freshTimestamp() : ts + 1;
    const auto cellId = openAnswerRow(colN, answerTs, language);
    if (!cellId) return true;
    const std::uint64_t token = ++nextToken_;
    // Set before the stream is spawned, because current() compares its token with this record and
    // would otherwise drop the answer.
    running_ = Running{*cellId, colN, answerTs, token};
    busy_.answerStarted(colN, *cellId);
    // Read after stopVexa, so the row of an interrupted answer has already been removed from the
    // room.
    const auto transcript = transcriptOf(*room, kTranscriptRows);
    nlohmann::ordered_json inputs;
    if (teach) {
        inputs = action_inputs::teach(text, language, transcript);
    } else {
        location_.warm();
        inputs = action_inputs::vexa(text, language, transcript, roomContext(*room));
    }
    EventLog::named(log_, QStringLiteral("Vexa"))
        .info(QStringLiteral("VexaStreamStart"), {{QStringLiteral("col"), colN}, {QStringLiteral("teach"), teach},
                                                  {QStringLiteral("location"), false}});
    // Teach answers are not fanned out for translation, hence !teach for that argument.
    spawn(stream(teach ? QStringLiteral("teach") : QStringLiteral("vexa"), std::move(inputs), colN, *cellId, answerTs,
                 CellKind::translate, !teach, teach, token),
          [this, alive = alive_](std::exception_ptr e) {
              if (*alive && hooks_.failed) hooks_.failed(e);
          });
    return true;
}

bool VexaService::summarize() {
    Session* room = engine_.session();
    if (!room || !room->hasRecordedMessages()) return false;
    // One summary at a time: a second press while one is written would ask and write it twice.
    if (summary_ && summary_->generation == engine_.generation()) return false;
    // The summary goes to the first live column in room order, or to the first chat column when
    // none is live.
    const QSet<int> live = hooks_.liveColumns ? hooks_.liveColumns() : QSet<int>();
    const Column* target = nullptr;
    for (const Column& c : room->chatColumns())
        if (live.contains(c.colN)) {
            target = &c;
            break;
        }
    if (!target && !room->chatColumns().isEmpty()) target = &room->chatColumns().front();
    if (!target) return false;
    const int colN = target->colN;
    const QString language = hooks_.summaryLanguage ? hooks_.summaryLanguage() : target->language;
    auto inputs = action_inputs::summary(language, transcriptOf(*room, 0), roomContext(*room));
    const std::int64_t ts = hooks_.freshTimestamp ? hooks_.freshTimestamp() : 0;
    const auto cellId = openAnswerRow(colN, ts, language);
    if (!cellId) return false;
    // The generation is kept so that a summary from an earlier one does not block a new request.
    summary_ = RunningSummary{*cellId, engine_.generation()};
    // With token 0 the summary takes no floor and reports no progress, and stopVexa does not end
    // it.
    spawn(stream(QStringLiteral("summary"), std::move(inputs), colN, *cellId, ts, CellKind::summary, false, false, 0),
          [this, alive = alive_](std::exception_ptr e) {
              if (*alive && hooks_.failed) hooks_.failed(e);
          });
    return true;
}

// Parameters are taken by value because the coroutine outlives the call that spawned it.
QCoro::Task<> VexaService::stream(QString action, nlohmann::ordered_json inputs, int colN, QString cellId,
                                  std::int64_t ts, CellKind kind, bool fanOut, bool teach, std::uint64_t token) {
    auto alive = alive_;
    // However the summary's stream ends, the next one may be asked for.
    struct SummaryEnd {
        SummaryEnd(VexaService* s, std::shared_ptr<bool> a, QString c) : self(s), alive(std::move(a)), cellId(std::move(c)) {}
        SummaryEnd(const SummaryEnd&) = delete;
        SummaryEnd& operator=(const SummaryEnd&) = delete;
        VexaService* self;
        std::shared_ptr<bool> alive;
        QString cellId;
        // Runs on each way out, including early returns and exceptions. The cell is compared so
        // that an old summary ending late does not clear the record of a newer one.
        ~SummaryEnd() {
            if (*alive && self->summary_ && self->summary_->cellId == cellId) self->summary_.reset();
        }
    };
    std::optional<SummaryEnd> summaryEnd;
    if (kind == CellKind::summary) summaryEnd.emplace(this, alive, cellId);
    Session* room = engine_.session();
    if (!room) co_return;
    const std::uint64_t generation = engine_.generation();
    std::int64_t seq = engine_.nextSeq();
    engine_.dispatch(colN, cellId,
                     cell::TranslateOpened{cellId, colN, seq, kind, colN, engine_.stallDeadline(), SourceMode::vexa, false});
    AiStreamRequest request;
    request.action = action;
    request.colN = colN;
    request.inputs = std::move(inputs);
    request.msgIndex = room->msgIndexOf(ts);
    request.persona = room->personaId();
    // A hook value of 0 or less becomes one second.
    if (hooks_.answerLimitSeconds) request.timeoutSeconds = std::max(1, hooks_.answerLimitSeconds());
    if (token != 0)
        request.onProgress = [this, alive, cellId, token, generation](const QString& k, const QString& text) {
            if (*alive && current(token, generation)) progress_.note(cellId, k, text);
        };
    // Unpinned below when the stream ends or fails while still current; stopVexa unpins the cell
    // of an answer it stops.
    engine_.pinCell(cellId);
    QString raw;
    QString shown;
    std::exception_ptr error;
    try {
        auto pieces = caller_.invokeStream(std::move(request));
        auto first = pieces.begin();
        auto it = co_await std::move(first);
        while (it != pieces.end()) {
            // The alive flag must be tested first, since current() reads members of the service.
            if (!*alive || !current(token, generation)) co_return;
            raw += *it;
            // Only the visible answer is shown, never the scaffolding around it.
            const QString preview = kind == CellKind::summary ? raw : vexaStreamPreview(raw);
            // While the preview only grows, just the new tail is sent: "Hel" shown and "Hello"
            // previewed sends "lo". An unchanged preview sends nothing.
            if (preview.startsWith(shown)) {
                if (preview.size() > shown.size())
                    engine_.dispatch(colN, cellId,
                                     cell::TranslateDelta{cellId, colN, seq, preview.mid(shown.size()), engine_.stallDeadline()});
            } else {
                // The cleaned preview can change text already shown, which a delta cannot take
                // back. The cell is opened anew under a fresh sequence number and gets the whole
                // preview.
                seq = engine_.nextSeq();
                engine_.dispatch(colN, cellId,
                                 cell::TranslateOpened{cellId, colN, seq, kind, colN, engine_.stallDeadline(), SourceMode::vexa, false});
                engine_.dispatch(colN, cellId, cell::TranslateDelta{cellId, colN, seq, preview, engine_.stallDeadline()});
            }
            shown = preview;
            auto next = ++it;
            co_await std::move(next);
        }
    } catch (...) {
        // Held until after the check below, so an error from an answer that was stopped meanwhile
        // is not reported.
        error = std::current_exception();
    }
    if (!*alive || !current(token, generation)) co_return;
    engine_.unpinCell(cellId);
    if (token != 0) {
        // Cleared before the landing events, so code they trigger no longer sees this answer as
        // running.
        running_.reset();
        busy_.answerEnded(cellId);
        progress_.clear(cellId);
    }
    if (error) {
        engine_.dispatch(colN, cellId, cell::FatalError{cellId});
        log_.get(QStringLiteral("vexa")).warn(QStringLiteral("%1 failed for col%2").arg(action).arg(colN));
        // Reaches the handler given to spawn, which passes it to the failed hook while the service
        // exists.
        std::rethrow_exception(error);
    }
    const QString text = kind == CellKind::summary ? raw.trimmed() : visibleResponseText(raw);
    // Judged on the raw reply, not on the cleaned text that is shown.
    const bool empty = kind != CellKind::summary && isEmptyAnswer(raw);
    // Compared with the cell after landing, so the hook fires only when the landing changed the
    // cell and left it rendered.
    const auto before = room->cellOf(cellId);
    engine_.dispatch(colN, cellId,
                     cell::TranslateLanded{cellId, colN, seq, kind, text, false, engine_.retryTime(), empty});
    const auto after = room->cellOf(cellId);
    const auto* rendered = after ? std::get_if<cell::Rendered>(&*after) : nullptr;
    if (rendered && after != before && hooks_.answerLanded) hooks_.answerLanded(colN, cellId);
    // A blank result still lands in its cell, but neither asks for location consent nor fans out.
    if (cell::isBlank(text)) co_return;
    if (!teach && kind != CellKind::summary) location_.askUnprompted(QStringLiteral("answer"));
    if (fanOut) pipeline_.fanOut(colN, ts, text);
}

void VexaService::stopVexa() {
    if (!running_) return;
    // Copied because the reset destroys the record. After the reset current() fails for the old
    // token, so the stream quits when it next resumes.
    const Running r = *running_;
    running_.reset();
    engine_.unpinCell(r.cellId);
    busy_.answerEnded(r.cellId);
    progress_.clear(r.cellId);
    // Removes the partial answer by its timestamp, leaving no half-written row.
    if (Session* room = engine_.session()) room->removeMessagesAt(r.ts);
}

// Gives up the running answer's floor and progress but, unlike stopVexa, leaves its row in the
// session.
void VexaService::cancelAll() {
    if (running_) {
        busy_.answerEnded(running_->cellId);
        progress_.clear(running_->cellId);
    }
    running_.reset();
}

const Provider<AssistantAnswerLimit> assistantAnswerLimitProvider{
    "assistantAnswerLimit", [](Container&) { return std::make_unique<AssistantAnswerLimit>(); }};

const Provider<VexaLocationHooks> vexaLocationHooksProvider{
    "vexaLocationHooks", [](Container&) { return std::make_unique<VexaLocationHooks>(); }};

}  // namespace lintra
