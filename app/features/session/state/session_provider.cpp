/*
 * Keeps one live chat room, feeds it source text and translations, and hands readers an immutable
 * copy of it. A change in the room comes back through the listeners bindSession installs, which
 * mark the room for saving and arm a short timer; when that fires, publish copies the room, finds
 * the rows that gained text and sets the copy as state. newChat, load and enterTeachMode first
 * call retireLive, which settles and saves the old room, and then bindSession, which stops the
 * work started for it. The engine, pipeline, backfill and assistant all work on that one room, so
 * rebinding has to reach each of them.
 */
#include "app/features/session/state/session_provider.h"

#include "app/features/session/state/active_session_persona.h"

#include "app/design/controls/anchored_toast.h"
#include "app/features/assistant/answer_limit.h"
#include "app/domain/clock/mono_clock.h"
#include "app/features/history/chat_history.h"
#include "app/features/provisioning/pass_health/pass_health.h"
#include "app/features/session/state/message_deletes.h"
#include "app/features/session/state/room_log_hooks.h"
#include "app/features/session/state/ink_arrivals.h"
#include "app/features/session/state/session_ports.h"
#include "app/i18n/locale_settings.h"
#include "app/infrastructure/resiliency/ai_error_ui.h"
#include "app/infrastructure/gateway/ai/ai_caller.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/logging/event_log.h"
#include "platform/toolkit/async.h"

#include <algorithm>
#include <utility>

namespace lintra {

namespace {

// Anything but a JSON object gives no fields. Nested arrays and objects are kept as their dumped
// text, so {"n":3,"tags":["a"]} becomes the integer 3 and the string ["a"].
LogData logDataOf(const Json& data) {
    LogData out;
    if (!data.is_object()) return out;
    for (auto it = data.begin(); it != data.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        const Json& v = it.value();
        if (v.is_string()) out.emplace_back(key, QString::fromStdString(v.get<std::string>()));
        else if (v.is_boolean()) out.emplace_back(key, v.get<bool>());
        else if (v.is_number_integer()) out.emplace_back(key, v.get<std::int64_t>());
        else if (v.is_number()) out.emplace_back(key, v.get<double>());
        else if (v.is_null()) out.emplace_back(key, nullptr);
        else out.emplace_back(key, QString::fromStdString(v.dump()));
    }
    return out;
}

}  // namespace

// Members are built in the order the class declares them, whatever the order here, so an
// initializer may use only what is declared above it: the pipeline needs the engine, and the
// assistant needs both. `caller` must not be null, as it is dereferenced while the pipeline is
// built. The hooks capture `this` and run later, possibly while live_ is empty, so those that name
// the session test it first.
SessionProvider::SessionProvider(Container& engine, SessionSettingsPort& settings, std::shared_ptr<AiCaller> caller)
    : StateHolder<PublishedSession>(nullptr),
      c_(engine),
      scheduler_(engine.scheduler()),
      clock_(monoClock(engine)),
      log_(appLog(engine)),
      settings_(settings),
      caller_(std::move(caller)),
      engine_(scheduler_, clock_, EventLog::named(log_, QStringLiteral("AppUI"))),
      pipeline_(scheduler_, engine_, *caller_, log_,
                TranslationPipeline::Hooks{
                    [this] { return liveColumnNumbers(); },
                    [this](const std::exception_ptr& e) { return classifyAiError(e, t(c_)); },
                    [this](int colN, const QString& cellId) {
                        announce(TranslationReady{live_ ? live_->sessionId() : QString(), colN, cellId});
                    },
                    [this](const QString& cellId, const CellFailure& f, const std::exception_ptr&) {
                        log_.get(QStringLiteral("col%1.translate").arg(f.colN))
                            .warn(QStringLiteral("cell %1 failed cause=%2").arg(cellId, f.error.causeId));
                    },
                    [this](const std::exception_ptr& e) { reportPassAuthFailure(c_, e); }}),
      backfill_(scheduler_, engine_, pipeline_, [this] { return liveColumnNumbers(); }),
      intake_(engine_, log_,
              [this](int colN, const QString& text, std::int64_t ts) { return pipeline_.translateFinal(colN, text, ts); }),
      history_(engine.read(chatHistoryProvider)),
      logHooks_(engine.read(roomLogHooksProvider)),
      vexa_(engine_, pipeline_, *caller_, log_, engine.read(vexaBusyProvider), engine.read(vexaProgressProvider),
            engine.read(vexaLocationHooksProvider),
            VexaService::Hooks{
                [this] { return liveColumnNumbers(); },
                [this] { return engine_.freshTimestamp(clock_.nowWallMs()); },
                [this] { return settings_.uiLanguage(); },
                [this](int colN, const QString& cellId) {
                    announce(TranslationReady{live_ ? live_->sessionId() : QString(), colN, cellId});
                },
                [this](const std::exception_ptr& e) {
                    reportPassAuthFailure(c_, e);
                    // Rethrown to get at what(). An exception not derived from std::exception
                    // leaves no log line here, but the toast below still appears.
                    try {
                        std::rethrow_exception(e);
                    } catch (const std::exception& ex) {
                        log_.get(QStringLiteral("vexa")).warn(QStringLiteral("answer failed: ") + QString::fromUtf8(ex.what()));
                    } catch (...) {
                    }
                    // The column hides a failed answer's row: the toast is all that says it failed, and why.
                    c_.read(anchoredToastProvider).show(ToastRequest{classifyUnkeptAnswerError(e, t(c_)).message});
                },
                [limit = &engine.read(assistantAnswerLimitProvider)] { return limit->seconds; }}),
      persistence_(scheduler_, [this] { return saveLive(); }),
      publishTimer_(scheduler_) {
    // Left to the body because binding a room uses the engine, the history and the publish timer,
    // which must all be built by then.
    startNewRoom();
}

// The flag is set first so that a change reported while work is being cancelled finds
// onSessionMutated and publish turning back. The room's listeners capture this object and the
// engine points at the room, so both ties are cut before the members are destroyed.
SessionProvider::~SessionProvider() {
    disposed_ = true;
    publishTimer_.cancel();
    persistence_.reset();
    vexa_.cancelAll();
    backfill_.cancel();
    pipeline_.cancelAll();
    if (live_) live_->clearListeners();
    engine_.setSession(nullptr);
}

// Read from the settings, not from the room: a column switched on after the room began is counted
// here before the room has it. It joins in changeColumnLanguageAndBackfill.
QSet<int> SessionProvider::liveColumnNumbers() const {
    QSet<int> out;
    for (const ColumnSetting& c : settings_.liveColumns()) out.insert(c.id);
    return out;
}

namespace {

// A channel of 0 or less means no channel and is stored as none. A column without a uuid gets a
// new one here, which is not written back to the settings.
void addColumns(Session& room, const ColumnSettingsList& columns) {
    for (const ColumnSetting& c : columns) {
        room.addColumn(c.channel > 0 ? std::optional<int>(c.channel) : std::nullopt,
                       c.colUuid.isEmpty() ? makeUuid4() : c.colUuid, c.displayN, c.id, c.language, c.name);
    }
}

}  // namespace

void SessionProvider::startNewRoom() {
    auto room = std::make_unique<Session>(SessionEnv::of(clock_));
    // A room's file is named after the millisecond it began; two rooms begun in one must not
    // share a file.
    const QString retired = lastFilename_;
    // The room just left is tested by name as well, so its name stays taken even if the history
    // does not list it.
    auto taken = [&](const QString& name) { return name == retired || history_.nameInUse(name); };
    if (taken(room->filename())) {
        Json map = room->toJson();
        // Counts up from the creation time to the first free name: with 1000 and 1001 taken, a
        // room created at 1000 is filed as 1002. Only the filename entry of the map is replaced,
        // so the creation time in it stays 1000.
        std::int64_t ms = room->createdAt();
        while (taken(QString::number(ms))) ++ms;
        map["filename"] = QString::number(ms).toStdString();
        room = std::make_unique<Session>(Session::fromJson(map, SessionEnv::of(clock_)));
    }
    addColumns(*room, settings_.liveColumns());
    // Cleared before bindSession, which passes teachMode_ on to teachModeActiveProvider.
    teachMode_ = false;
    beforeTeach_.reset();
    bindSession(std::move(room));
}

// Leaves live_ either empty or still holding the old room, so a caller must follow with
// bindSession and must read what it needs from the old room beforehand.
void SessionProvider::retireLive() {
    if (!live_) return;
    vexa_.stopVexa();
    // Rows still waiting for their undo notice to pass leave with their room.
    PendingMessageDeletesNotifier& pending = c_.read(pendingMessageDeletesProvider);
    for (std::int64_t ts : pending.state()) live_->removeMessagesAt(ts);
    pending.clear();
    // Read after the pending deletes, so that a removal reported through the listeners counts as
    // unsaved, and before the reset below. A mirror never counts as unsaved, because the main
    // window writes its room.
    const bool unsaved = saving() && persistence_.dirty();
    persistence_.reset();
    if (!unsaved) return;
    // The listeners capture this object, while the room now moves into a task that can outlive it.
    live_->clearListeners();
    std::shared_ptr<const Session> room(std::move(live_));
    // The history and the room are passed as parameters because those live in the coroutine's
    // frame; captures would die with the temporary lambda at the first suspension. The shared
    // pointer keeps the room alive until its save has ended.
    spawn(scheduler_, [](ChatHistory& history, std::shared_ptr<const Session> r) -> QCoro::Task<> {
        auto save = history.save(*r);
        co_await std::move(save);
    }(history_, std::move(room)));
}

QCoro::Task<> SessionProvider::saveLive() {
    // Tested when the save runs, not when it was asked for: the room may have been handed off or
    // turned into a mirror in between.
    if (!live_ || !saving()) co_return;
    auto save = history_.save(*live_);
    co_await std::move(save);
}

// Awaits its steps in turn. A mirror skips the write of its own room but still waits for the
// history's other writes.
QCoro::Task<> SessionProvider::flushHistory() {
    if (saving()) {
        auto flush = persistence_.flush();
        co_await std::move(flush);
    }
    auto retry = history_.retryPendingWrites();
    co_await std::move(retry);
    // Rooms are written on a worker: a write already on its way is part of the flush too.
    auto written = history_.allWritten();
    co_await std::move(written);
}

// The new room must be bound before the log line and the hooks, since both take their name from
// live_.
void SessionProvider::newChat(const QString& by) {
    retireLive();
    startNewRoom();
    log_.get(QStringLiteral("session")).info(QStringLiteral("new room %1 begun by %2").arg(live_->filename(), by));
    logHooks_.applyChatLogFileBase(live_->filename());
    logHooks_.uploadOnChatStart();
}

void SessionProvider::load(std::unique_ptr<Session> session) {
    retireLive();
    // Both calls come before bindSession installs the listeners, so what they change neither marks
    // the room dirty nor reaches the engine as a row event.
    session->terminalizeStaleCellsOnLoad();
    session->seedCellsFromMessages();
    teachMode_ = false;
    beforeTeach_.reset();
    bindSession(std::move(session));
    logHooks_.applyChatLogFileBase(live_->filename());
}

void SessionProvider::enterTeachMode() {
    if (teachMode_) return;
    const ColumnSettingsList columns = settings_.liveColumns();
    // Must be read before retireLive, which can move the room out of live_.
    const std::optional<QString> before = live_ ? std::optional<QString>(live_->filename()) : std::nullopt;
    retireLive();
    auto room = std::make_unique<Session>(SessionEnv::of(clock_));
    // Only the first live column is taken; with none, the lesson opens without a column.
    if (!columns.isEmpty()) addColumns(*room, ColumnSettingsList{columns.front()});
    // A lesson is not a conversation: it never enters the history.
    room->setTransient(true);
    // Set before bindSession, which publishes the flag along with the room.
    teachMode_ = true;
    beforeTeach_ = before;
    bindSession(std::move(room));
}

// Falls back to a new room in three cases: no earlier room was noted, it is no longer in the
// history list, or it could not be loaded.
QCoro::Task<> SessionProvider::exitTeachMode() {
    if (!teachMode_) co_return;
    vexa_.stopVexa();
    // Taken out of the member because load and newChat both reset beforeTeach_ on their way to the
    // next room.
    const std::optional<QString> before = std::exchange(beforeTeach_, std::nullopt);
    // Cleared before the first wait, so a second call made while the room loads returns at once.
    teachMode_ = false;
    // Told now rather than by bindSession, which runs only once the earlier room has been read.
    c_.read(teachModeActiveProvider).setState(false);
    int position = -1;
    const auto& rooms = history_.state().rooms();
    for (qsizetype i = 0; before && i < rooms.size(); ++i)
        if (rooms[i]->filename() == *before) position = int(i);
    if (position >= 0) {
        try {
            // load runs inside the callback, so on true the room is already bound and nothing is
            // left to do. On false, as after a read error, control reaches newChat below.
            auto loading = history_.loadChat(position, [this](std::unique_ptr<Session> room) { load(std::move(room)); });
            if (co_await std::move(loading)) co_return;
        } catch (const HistoryLoadException& e) {
            log_.get(QStringLiteral("session")).warn(QStringLiteral("the room before the lesson cannot be read: ") +
                                                     QString::fromUtf8(e.what()));
        }
    }
    newChat(QStringLiteral("lesson_end_room_unreadable"));
}

void SessionProvider::summarize() { vexa_.summarize(); }

void SessionProvider::stopVexa() { vexa_.stopVexa(); }

void SessionProvider::deleteRow(std::int64_t ts) { live_->removeMessagesAt(ts); }

void SessionProvider::changeColumnLanguageAndBackfill(int colN, const QString& code) {
    // Handles three cases: the column is in the room, it is only in the settings and joins now, or
    // it is in neither and the call ends with a log entry.
    if (!live_->getColumnById(colN)) {
        // A column added after the room began joins it once it has a language; else its
        // translations would be dropped for want of a column to land in.
        const ColumnSettingsList columns = settings_.liveColumns();
        const auto added = std::find_if(columns.begin(), columns.end(), [colN](const ColumnSetting& c) { return c.id == colN; });
        if (added == columns.end()) {
            EventLog::named(log_, QStringLiteral("AppUI"))
                .info(QStringLiteral("ColumnLanguageSwapSkipped"),
                      {{QStringLiteral("col"), colN}, {QStringLiteral("reason"), QStringLiteral("not_in_room")}});
            return;
        }
        // A copy takes the new language, so the settings entry keeps its own value and the column
        // joins already speaking `code`.
        ColumnSetting joining = *added;
        joining.language = code;
        addColumns(*live_, ColumnSettingsList{joining});
    }
    live_->setColumnLanguage(colN, code);
    QList<std::int64_t> timestamps;
    QSet<std::int64_t> seen;
    // Timestamps come from every column, since a row to translate into colN may have its source in
    // another. Rows sharing a timestamp count once: two columns that both hold 100 and 200 give
    // the list 100, 200.
    for (const Column& c : live_->chatColumns())
        for (const Message& m : c.chatList)
            if (!seen.contains(m.timestamp)) {
                seen.insert(m.timestamp);
                timestamps << m.timestamp;
            }
    pipeline_.retranslateColumn(colN, std::move(timestamps));
}

QString SessionProvider::personaForColumn(int colN) const {
    const Column* column = live_->getColumnById(colN);
    // A persona id stored as an empty string counts as none and falls back to the room's.
    return column && column->personaId && !column->personaId->isEmpty() ? *column->personaId : live_->personaId();
}

void SessionProvider::bindSession(std::unique_ptr<Session> session, bool inkBaseline) {
    // Nothing started for the old room may land in the new one.
    pipeline_.cancelAll();
    backfill_.cancel();
    vexa_.cancelAll();
    // live_ is empty here for the very first room, and after retireLive has handed an unsaved room
    // to its save.
    if (live_) live_->clearListeners();
    live_ = std::move(session);
    lastFilename_ = live_->filename();
    if (saving()) history_.markOpen(live_->filename());
    c_.read(teachModeActiveProvider).setState(teachMode_);
    // The engine gets the room before the listeners go in, because the source-cell listener calls
    // straight into the engine.
    engine_.setSession(live_.get());
    live_->installListeners(SessionListeners{
        [this] { onSessionMutated(); },
        [this](const QString& msgId, int colN, bool spinning) { engine_.onSourceCell(msgId, colN, spinning); },
        [this](const SessionLogEvent& e) { renderSessionLog(e); }});
    // A publication still due for the old room is dropped; the one below covers the new room at
    // once.
    publishTimer_.cancel();
    // Another room: its first publication looks at every row.
    filledSeenValid_ = false;
    // Published before SessionReplaced is announced, so whoever reacts to that already reads the
    // new room from the state.
    publish(inkBaseline);
    announce(SessionReplaced{live_->sessionId()});
}

void SessionProvider::onSessionMutated() {
    if (disposed_) return;
    backfill_.noteActivity();
    if (saving()) persistence_.markDirty();
    // A running timer is left alone, not restarted, so steady typing cannot hold publication back:
    // changes at 0 ms and 30 ms both go out at 50 ms.
    if (publishTimer_.isActive()) return;
    publishTimer_.start(kPublishMs, [this] { publish(); });
}

// Returns the ids of rows whose text went from empty to filled since the last look, and records
// that look. It must therefore run for each publication, even when nobody uses the result.
QStringList SessionProvider::newlyFilledCells(const Session& next) {
    // A long room's delta touches a few cells: those are looked up where they stand.
    if (filledSeenValid_ && next.structuralRevision() == filledSeenRevision_) {
        const QStringList changed = next.cells().changedSince(filledSeenCells_);
        // With 64 changed cells the rows are still looked up one by one, with 65 the room is
        // walked. The index is built on the first small delta after a walk and reused until the
        // next walk.
        if (changed.size() <= kDeltaCellLimit && (rowsIndexed_ || indexRows(next))) {
            QStringList arrived;
            bool found = true;
            for (const QString& id : changed) {
                auto at = rowOfCell_.constFind(id);
                if (at == rowOfCell_.cend()) {
                    found = false;
                    break;
                }
                const Message& m = next.chatColumns()[at->first].chatList[at->second];
                if (m.id != id) {
                    found = false;
                    break;
                }
                // An emptied row leaves the set, so text that comes back to it later counts as
                // arriving again.
                if (m.content.isEmpty()) {
                    filledCells_.remove(id);
                } else if (!filledCells_.contains(id)) {
                    filledCells_.insert(id);
                    arrived << id;
                }
            }
            if (found) {
                // Only the cell snapshot moves on: the structural revision was just found equal,
                // so the row index still holds.
                filledSeenCells_ = next.cells();
                return arrived;
            }
        }
    }
    return walkFilledCells(next);
}

// Where each cell's row stands, kept until the room's structure changes. A room whose id
// appears twice is always walked whole.
bool SessionProvider::indexRows(const Session& next) {
    rowOfCell_.clear();
    const auto& columns = next.chatColumns();
    for (qsizetype ci = 0; ci < columns.size(); ++ci) {
        const auto& rows = columns[ci].chatList;
        for (qsizetype ri = 0; ri < rows.size(); ++ri) {
            // QHash::insert overwrites an existing key without growing, so an unchanged size
            // reveals a repeated id. For ids a, b, a the third insert leaves the size at 2 and the
            // index is given up.
            const qsizetype before = rowOfCell_.size();
            rowOfCell_.insert(rows[ri].id, {ci, ri});
            if (rowOfCell_.size() == before) {
                rowOfCell_.clear();
                return false;
            }
        }
    }
    rowsIndexed_ = true;
    return true;
}

QStringList SessionProvider::walkFilledCells(const Session& next) {
    // Rows may have moved since they were indexed, so the old positions are dropped before the new
    // revision is recorded.
    rowsIndexed_ = false;
    rowOfCell_.clear();
    filledSeenValid_ = true;
    filledSeenRevision_ = next.structuralRevision();
    filledSeenCells_ = next.cells();
    QStringList arrived;
    // The set is rebuilt only when a cell it holds emptied or went: a publication of a long
    // room then only looks its rows up, and builds nothing.
    qsizetype filled = 0;
    for (const Column& c : next.chatColumns())
        for (const Message& m : c.chatList) {
            if (m.content.isEmpty()) continue;
            ++filled;
            if (filledCells_.contains(m.id)) continue;
            filledCells_.insert(m.id);
            arrived << m.id;
        }
    // By now the set holds every filled row plus whatever is stale, so with unique ids a different
    // count means stale entries. If it held a, b, c and the room now has a and d filled, d makes
    // it 4 against 2, and it is rebuilt as a, d.
    if (filled != filledCells_.size()) {
        QSet<QString> now;
        now.reserve(filled);
        for (const Column& c : next.chatColumns())
            for (const Message& m : c.chatList)
                if (!m.content.isEmpty()) now.insert(m.id);
        filledCells_ = std::move(now);
    }
    return arrived;
}

void SessionProvider::publish(bool inkBaseline) {
    if (disposed_ || !live_) return;
    auto copy = std::make_shared<const Session>(live_->copyWith());
    // Called for a baseline too: its rows are noted as seen, so the next publication does not
    // report them as new.
    const QStringList arrived = newlyFilledCells(*copy);
    ++publications_;
    // Both ids are taken out before the copy is moved into the state.
    const QString sessionId = copy->sessionId();
    const QString personaId = copy->personaId();
    setState(std::move(copy));

    c_.read(activeSessionIdProvider).set(sessionId);
    c_.read(activeSessionPersonaProvider).set(personaId);
    // The animation setting is tested after the rows were noted, so switching it on later does not
    // replay text already shown.
    if (!inkBaseline && !arrived.isEmpty() && settings_.transcriptionAnimation())
        c_.read(inkArrivalsProvider).arrived(arrived);
}

void SessionProvider::renderSessionLog(const SessionLogEvent& event) {
    EventLog::col(log_, event.displayN, event.msgIndex).debug(event.name, logDataOf(event.data), event.text.value_or(QString()));
}

void SessionProvider::announce(const TranslationCompletion& completion) {
    c_.read(translationCompletionsProvider).announce(completion);
}

QCoro::Task<bool> SessionProvider::translate(int colN, QString text, std::optional<std::int64_t> timestamp,
                                             std::optional<bool> vexaMode) {
    // Only the bare command counts, with spaces around it allowed; "/summary today" is treated as
    // ordinary text. The result is false because no row took the text.
    if (text.trimmed() == QLatin1String("/summary")) {
        summarize();
        co_return false;
    }
    const std::int64_t ts = timestamp ? *timestamp : engine_.freshTimestamp(clock_.nowWallMs());
    // A teach session wins even over an explicit vexaMode of false; otherwise the argument wins
    // over the setting.
    if (teachMode_ || vexaMode.value_or(settings_.vexaMode())) co_return vexa_.sendVexa(colN, text, ts, teachMode_);
    co_return pipeline_.translateFinal(colN, text, ts);
}

void SessionProvider::addInterim(int colN, const QString& text, std::int64_t timestamp, bool translate, int startLostMs) {
    const auto row = intake_.addInterim(colN, text, timestamp, startLostMs);
    // Translates the content the row ended up with, which need not equal the text passed in. When
    // the intake gives no row, nothing is translated.
    if (row && translate) pipeline_.translateInterim(colN, row->content, timestamp);
}

TakeEnd SessionProvider::endTake(int colN, std::int64_t timestamp) { return intake_.endTake(colN, timestamp); }

void SessionProvider::addRealtimeTranslation(int colN, const QString& language, const QString& text,
                                             std::int64_t timestamp) {
    pipeline_.addRealtimeTranslation(colN, language, text, timestamp);
}

// The id doubles as the handle for unpinSource. Without a source message at that timestamp nothing
// is pinned, so there is nothing to release.
std::optional<QString> SessionProvider::pinSource(int colN, std::int64_t timestamp) {
    const auto id = live_->sourceMsgIdFor(colN, timestamp);
    if (id) engine_.pinCell(*id);
    return id;
}

void SessionProvider::unpinSource(const QString& pin) { engine_.unpinCell(pin); }

QCoro::Task<> SessionProvider::reconcile() {
    auto sweep = backfill_.sweep(true);
    co_await std::move(sweep);
}

// Written from bindSession and, early, from exitTeachMode; other code should treat it as
// read-only.
const Provider<TeachModeActiveHolder> teachModeActiveProvider{
    "teachModeActive", [](Container&) { return std::make_unique<TeachModeActiveHolder>(); }};

const Provider<RoomLogHooks> roomLogHooksProvider{"roomLogHooks", [](Container&) { return std::make_unique<RoomLogHooks>(); }};

// Only the settings port and the AI caller are handed in; the constructor reads its other services
// from the container.
const Provider<SessionProvider> sessionProvider{"sessionProvider", [](Container& c) {
                                                    return std::make_unique<SessionProvider>(
                                                        c, c.read(sessionSettingsPortProvider),
                                                        c.read(sessionAiCallerProvider).caller);
                                                }};

}  // namespace lintra
