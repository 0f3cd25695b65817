#pragma once

#include "app/domain/session/session.h"
#include "app/features/assistant/vexa_service.h"
#include "app/features/autosave/persistence_coordinator.h"
#include "app/features/session/state/translation_completions.h"
#include "app/features/cell_engine/cell_engine.h"
#include "app/features/cell_engine/source_intake.h"
#include "app/features/translation/backfill.h"
#include "app/features/translation/translation_pipeline.h"
#include "app/features/gateway_wiring/socket_holder/ws_connection_holder.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace lintra {

class AiCaller;
class AppLog;
class ChatHistory;
struct RoomLogHooks;
class MonoClock;
class SessionSettingsPort;


using PublishedSession = std::shared_ptr<const Session>;

// The live room and what runs on it. The room itself is owned here and mutated in place; the
// state is a copy of it, published at most every kPublishMs after a change.
class SessionProvider : public StateHolder<PublishedSession> {
public:
    static constexpr std::int64_t kPublishMs = 50;
    // More changed cells than this in one publication: the rows are walked whole instead.
    static constexpr qsizetype kDeltaCellLimit = 64;

    SessionProvider(Container& engine, SessionSettingsPort& settings, std::shared_ptr<AiCaller> caller);
    ~SessionProvider() override;

    // The owned room, for cell states and message indexes; never keep the pointer.
    const Session& live() const { return *live_; }

    // Retires the live room (writing it) and starts a new one with the live columns of the settings;
    // `by` names the caller in the log, so a run of new rooms tells who asked for them.
    void newChat(const QString& by = QStringLiteral("direct_call"));
    // Makes `session` the live room. A baseline publication shows the room's text as already
    // there; otherwise text that appeared since the last publication counts as just arrived.
    void bindSession(std::unique_ptr<Session> session, bool inkBaseline = true);
    // Makes a room read from its file the live one: cells left running are ended first.
    void load(std::unique_ptr<Session> session);
    // The audience window's copy of the main window's room. A holder that shows copies never
    // writes the room: the main window does.
    void applyExternalSnapshot(std::unique_ptr<Session> session, bool inkBaseline) {
        mirror_ = true;
        persistence_.reset();
        bindSession(std::move(session), inkBaseline);
    }

    // Writes the live room's history file now.
    QCoro::Task<> flushHistory();

    // Retires the live room and opens a one-column teach session on the first live column.
    void enterTeachMode();
    // Stops the assistant and returns to the room before the teach session, or to a new one when
    // that room is gone.
    QCoro::Task<> exitTeachMode();
    bool teachMode() const { return teachMode_; }
    // A summary of the live room; nothing when it is empty.
    void summarize();
    // Stops the assistant's answer in progress and removes its row.
    void stopVexa();
    // The column speaks `code` from now on; its rows are translated into it again.
    void changeColumnLanguageAndBackfill(int colN, const QString& code);
    // Removes every row of the live room at the timestamp.
    void deleteRow(std::int64_t ts);

    // Speech output's two uses of the live room: the room's voice, drawn and stored on first use
    // (the room is then saved), and the stable ordinal of a row for log lines.
    QString speakVoiceOrDraw(const std::function<bool()>& random) { return live_->speakVoiceOrDraw(random); }
    int msgIndexOf(std::int64_t ts) { return live_->msgIndexOf(ts); }

    // The column's persona, or the room's when the column has none or does not exist.
    QString personaForColumn(int colN) const;

    // Writes the final source text of the row and runs polish and translation; true when a row
    // took the text. Without a timestamp the row gets a fresh one.
    // With vexaMode (the setting when none is given, always in a teach session) the assistant
    // answers the text instead; "/summary" asks for a summary.
    QCoro::Task<bool> translate(int colN, QString text, std::optional<std::int64_t> timestamp = std::nullopt,
                                std::optional<bool> vexaMode = std::nullopt);
    // startLostMs: how much of the take's start the input no longer held, marked on its row.
    void addInterim(int colN, const QString& text, std::int64_t timestamp, bool translate, int startLostMs = 0);
    TakeEnd endTake(int colN, std::int64_t timestamp);
    void addRealtimeTranslation(int colN, const QString& language, const QString& text, std::int64_t timestamp);
    // The id of the row's source message, now pinned, or none.
    std::optional<QString> pinSource(int colN, std::int64_t timestamp);
    void unpinSource(const QString& pin);
    // Fills every missing translation of the live room, whatever the budget says.
    QCoro::Task<> reconcile();

    std::int64_t freshTimestamp(std::int64_t candidate) const { return engine_.freshTimestamp(candidate); }


    CellEngine& cellEngine() { return engine_; }
    TranslationPipeline& pipeline() { return pipeline_; }
    BackfillDriver& backfill() { return backfill_; }
    VexaService& vexa() { return vexa_; }
    PersistenceCoordinator& persistence() { return persistence_; }
    int publications() const { return publications_; }

private:
    QSet<int> liveColumnNumbers() const;
    void startNewRoom();
    // Writes the live room when it has unsaved changes, settles pending row deletes, and lets go
    // of it; a room that is neither written nor kept is never lost: its last state is saved first.
    void retireLive();
    bool saving() const { return !mirror_; }
    QCoro::Task<> saveLive();
    void onSessionMutated();
    void publish(bool inkBaseline = false);
    void renderSessionLog(const SessionLogEvent& event);
    void announce(const TranslationCompletion& completion);
    QStringList newlyFilledCells(const Session& next);
    QStringList walkFilledCells(const Session& next);
    bool indexRows(const Session& next);

    Container& c_;
    Scheduler& scheduler_;
    MonoClock& clock_;
    AppLog& log_;
    SessionSettingsPort& settings_;
    std::shared_ptr<AiCaller> caller_;
    std::unique_ptr<Session> live_;
    CellEngine engine_;
    TranslationPipeline pipeline_;
    BackfillDriver backfill_;
    SourceIntake intake_;
    ChatHistory& history_;
    RoomLogHooks& logHooks_;
    VexaService vexa_;
    PersistenceCoordinator persistence_;
    Timer publishTimer_;
    bool mirror_ = false;
    bool teachMode_ = false;
    std::optional<QString> beforeTeach_;
    QString lastFilename_;
    bool disposed_ = false;
    int publications_ = 0;
    QSet<QString> filledCells_;
    // What the last publication's look at the rows saw. While the room keeps its rows (same
    // room, same structure), a publication looks up only the cells changed since, at the row
    // each stands in, and a delta costs no more in a long room.
    bool filledSeenValid_ = false;
    int filledSeenRevision_ = 0;
    CellMap filledSeenCells_;
    bool rowsIndexed_ = false;
    QHash<QString, std::pair<qsizetype, qsizetype>> rowOfCell_;  // id -> (column, row)
};

extern const Provider<SessionProvider> sessionProvider;

// True while the live room is a teach session.
class TeachModeActiveHolder : public StateHolder<bool> {};
extern const Provider<TeachModeActiveHolder> teachModeActiveProvider;

}  // namespace lintra
