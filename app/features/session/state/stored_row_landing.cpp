/*
 * Finishes a row whose text arrives after its room has been closed: the room is read from the
 * history, given the text, translated and saved again, without becoming the live room. land builds
 * a private engine and pipeline around the stored room and waits until the row's cells have ended
 * or a time limit passes. It then saves, unless the room has been opened meanwhile. As the owner
 * may be destroyed during any wait, a shared flag tells the suspended task whether it may go on.
 */
#include "app/features/session/state/stored_row_landing.h"

#include "app/domain/cell/cell_state.h"
#include "app/domain/clock/mono_clock.h"
#include "app/domain/session/session.h"
#include "app/features/history/chat_history.h"
#include "app/features/provisioning/pass_health/pass_health.h"
#include "app/features/cell_engine/cell_engine.h"
#include "app/features/session/state/session_ports.h"
#include "app/features/session/state/session_provider.h"
#include "app/features/translation/translation_pipeline.h"
#include "app/i18n/locale_settings.h"
#include "app/infrastructure/gateway/ai/ai_caller.h"
#include "app/infrastructure/gateway/auth/completer.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/logging/event_log.h"
#include "app/infrastructure/resiliency/ai_error_ui.h"

#include <QSet>

namespace lintra {

namespace {

// The stored room with the cells and translation work of its own, apart from the live room's.
struct Landing {
    // The pipeline refers to the engine and the caller, so both are declared before it and outlive
    // it. The hooks and the listener capture `this`, so a Landing must stay at its address; land
    // creates it in a shared pointer and never moves it.
    Landing(Container& c, Scheduler& scheduler, std::unique_ptr<Session> stored, std::shared_ptr<AiCaller> ai)
        : room(std::move(stored)),
          caller(std::move(ai)),
          engine(scheduler, monoClock(c), EventLog::named(appLog(c), QStringLiteral("StoredRoom"))),
          pipeline(scheduler, engine, *caller, appLog(c),
                   TranslationPipeline::Hooks{
                       [this] {
                           // Uses the stored room's own columns, since the columns live in the
                           // settings now may differ from those it was recorded with.
                           QSet<int> all;
                           for (const Column& column : room->chatColumns()) all.insert(column.colN);
                           return all;
                       },
                       [&c](const std::exception_ptr& e) { return classifyAiError(e, t(c)); },
                       {},
                       {},
                       [&c](const std::exception_ptr& e) { reportPassAuthFailure(c, e); }}) {
        engine.setSession(room.get());
        room->installListeners(SessionListeners{
            {}, [this](const QString& msgId, int colN, bool spinning) { engine.onSourceCell(msgId, colN, spinning); }, {}});
    }
    // Room and engine are unhooked from each other while both still exist, before the members are
    // destroyed in reverse order.
    ~Landing() {
        room->clearListeners();
        engine.setObserver({});
        engine.setSession(nullptr);
    }

    // Every cell of the row's timestamp has ended and no translation runs.
    bool settled(std::int64_t ts) const {
        // Running jobs are tested as well as cells, so a job that has not yet set its cell
        // spinning still holds the landing back. A message without a cell state does not.
        if (pipeline.runningJobs() > 0) return false;
        for (const Column& column : room->chatColumns())
            for (const Message& m : column.chatList)
                if (m.timestamp == ts)
                    if (const auto cell = room->cellOf(m.id); cell && cell::spinning(*cell)) return false;
        return true;
    }

    std::unique_ptr<Session> room;
    std::shared_ptr<AiCaller> caller;
    CellEngine engine;
    TranslationPipeline pipeline;
};

}  // namespace

StoredRowLanding::StoredRowLanding(Container& c) : c_(c) {}

// land keeps its own reference to the flag, so the flag can still be read after this object is
// gone.
StoredRowLanding::~StoredRowLanding() { *alive_ = false; }

// File name and text are taken by value because the task reads them again after it has been
// suspended. noRow means there was nothing to finish, roomLive that the live room has to take the
// text, and notWritten that the result did not reach the history.
QCoro::Task<StoredLanding> StoredRowLanding::land(QString roomFile, int colN, QString text, std::int64_t timestamp) {
    auto alive = alive_;
    ChatHistory& history = c_.read(chatHistoryProvider);
    AppLogger log = appLog(c_).get(QStringLiteral("history.landing"));
    // A room the user is deleting keeps no late row.
    if (history.pendingDelete(roomFile)) co_return StoredLanding::noRow;
    auto reading = history.storedMap(roomFile);
    const std::optional<Json> map = co_await std::move(reading);
    // Repeated after each wait, before c_ is used again, because c_ goes away with this object.
    if (!*alive) co_return StoredLanding::notWritten;
    if (!map) co_return StoredLanding::noRow;
    std::unique_ptr<Session> room;
    try {
        room = std::make_unique<Session>(Session::fromJson(*map, history.env()));
    } catch (const std::exception& e) {
        log.warn(QStringLiteral("stored room unreadable file=%1: %2").arg(roomFile, QString::fromUtf8(e.what())));
        co_return StoredLanding::noRow;
    }
    // Only the row the take began: one removed since is not brought back.
    if (room->filename() != roomFile || !room->sourceMsgIdFor(colN, timestamp)) co_return StoredLanding::noRow;

    Scheduler& scheduler = c_.scheduler();
    auto landing = std::make_shared<Landing>(c_, scheduler, std::move(room), c_.read(sessionAiCallerProvider).caller);
    // The text is written into the row here; the translations it starts run on while the task
    // waits below.
    if (!landing->pipeline.translateFinal(colN, text, timestamp)) co_return StoredLanding::noRow;

    auto done = std::make_shared<Completer<bool>>();
    // The observer is stored in the landing's own engine, so a strong pointer would keep the
    // landing alive through itself. A check still queued after land has returned finds the pointer
    // expired and does nothing.
    std::weak_ptr<Landing> weak = landing;
    auto check = [weak, done, timestamp] {
        if (auto l = weak.lock(); l && l->settled(timestamp)) done->complete(true);
    };
    // Checked once each event has reached its cell.
    landing->engine.setObserver([&scheduler, check](int, const QString&, const cell::CellEvent&) { scheduler.post(check); });
    // One check is posted without an event, for a row that has nothing left to translate and so
    // may raise none.
    scheduler.post(check);
    // Bounds the wait: at the limit the result is false and the room is saved anyway, so the
    // source text is kept even when a translation hangs.
    const TimerId limit = scheduler.schedule(kSettleLimitMs, [done] { done->complete(false); });
    const bool settled = co_await done->wait();
    scheduler.cancel(limit);
    if (!*alive) co_return StoredLanding::notWritten;
    if (!settled)
        log.warn(QStringLiteral("stored room file=%1 ts=%2 written before its translations ended").arg(roomFile).arg(timestamp));
    landing->engine.setObserver({});
    // Opened while it was being finished: the live room's next save would undo this one.
    if (c_.read(sessionProvider).live().filename() == roomFile) co_return StoredLanding::roomLive;

    // The landing stays in this task's frame until the save has ended, so the room passed by
    // reference outlives the write.
    auto saving = history.save(*landing->room);
    const ChatHistory::SaveOutcome saved = co_await std::move(saving);
    if (!*alive) co_return StoredLanding::notWritten;
    // Held back: the room waits on an undoable delete, and its text with it.
    if (saved == ChatHistory::SaveOutcome::written || saved == ChatHistory::SaveOutcome::heldBack) {
        log.info(QStringLiteral("stored room row finished file=%1 col=%2 ts=%3").arg(roomFile).arg(colN).arg(timestamp));
        co_return StoredLanding::landed;
    }
    co_return StoredLanding::notWritten;
}

}  // namespace lintra
