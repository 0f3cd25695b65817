#pragma once

#include "app/domain/session/session.h"
#include "app/features/session/engine/cell_engine.h"
#include "app/features/session/engine/source_intake.h"
#include "app/features/translation/backfill.h"
#include "app/features/translation/translation_pipeline.h"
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
class MonoClock;
class SessionSettingsPort;

// A translate cell of an existing row became rendered.
struct TranslationReady {
    QString sessionId;
    int colN = 0;
    QString cellId;
    bool operator==(const TranslationReady&) const = default;
};
// A new room was published.
struct SessionReplaced {
    QString sessionId;
    bool operator==(const SessionReplaced&) const = default;
};
using TranslationCompletion = std::variant<TranslationReady, SessionReplaced>;

using PublishedSession = std::shared_ptr<const Session>;

// The live room and what runs on it. The room itself is owned here and mutated in place; the
// state is a copy of it, published at most every kPublishMs after a change.
class SessionProvider : public StateHolder<PublishedSession> {
public:
    static constexpr std::int64_t kPublishMs = 50;

    SessionProvider(Container& engine, SessionSettingsPort& settings, std::shared_ptr<AiCaller> caller);
    ~SessionProvider() override;

    // The owned room, for cell states and message indexes; never keep the pointer.
    const Session& live() const { return *live_; }

    // Retires the live room and starts a new one with the live columns of the settings.
    void newChat();
    // Makes `session` the live room. A baseline publication shows the room's text as already
    // there; otherwise text that appeared since the last publication counts as just arrived.
    void bindSession(std::unique_ptr<Session> session, bool inkBaseline = true);
    // Makes a room read from its file the live one: cells left running are ended first.
    void load(std::unique_ptr<Session> session);
    // The audience window's copy of the main window's room.
    void applyExternalSnapshot(std::unique_ptr<Session> session, bool inkBaseline) {
        bindSession(std::move(session), inkBaseline);
    }

    // Speech output's two uses of the live room: the room's voice, drawn and stored on first use
    // (the room is then saved), and the stable ordinal of a row for log lines.
    QString speakVoiceOrDraw(const std::function<bool()>& random) { return live_->speakVoiceOrDraw(random); }
    int msgIndexOf(std::int64_t ts) { return live_->msgIndexOf(ts); }

    // The column's persona, or the room's when the column has none or does not exist.
    QString personaForColumn(int colN) const;

    // Writes the final source text of the row and runs polish and translation; true when a row
    // took the text. Without a timestamp the row gets a fresh one.
    QCoro::Task<bool> translate(int colN, QString text, std::optional<std::int64_t> timestamp = std::nullopt);
    void addInterim(int colN, const QString& text, std::int64_t timestamp, bool translate);
    TakeEnd endTake(int colN, std::int64_t timestamp);
    void addRealtimeTranslation(int colN, const QString& language, const QString& text, std::int64_t timestamp);
    // The id of the row's source message, now pinned, or none.
    std::optional<QString> pinSource(int colN, std::int64_t timestamp);
    void unpinSource(const QString& pin);
    // Fills every missing translation of the live room, whatever the budget says.
    QCoro::Task<> reconcile();

    std::int64_t freshTimestamp(std::int64_t candidate) const { return engine_.freshTimestamp(candidate); }

    // The broadcast of landed translations and replaced rooms; the id ends the listening.
    int listenCompletions(std::function<void(const TranslationCompletion&)> fn);
    void unlistenCompletions(int id);

    CellEngine& cellEngine() { return engine_; }
    TranslationPipeline& pipeline() { return pipeline_; }
    BackfillDriver& backfill() { return backfill_; }
    int publications() const { return publications_; }

private:
    QSet<int> liveColumnNumbers() const;
    void onSessionMutated();
    void publish(bool inkBaseline = false);
    void renderSessionLog(const SessionLogEvent& event);
    void announce(const TranslationCompletion& completion);
    QStringList newlyFilledCells(const Session& next);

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
    Timer publishTimer_;
    bool disposed_ = false;
    int publications_ = 0;
    QSet<QString> filledCells_;
    std::vector<std::pair<int, std::function<void(const TranslationCompletion&)>>> completionListeners_;
    int nextListener_ = 0;
};

extern const Provider<SessionProvider> sessionProvider;

// The id of the room the holder published last.
class ActiveSessionIdNotifier : public StateHolder<QString> {};
extern const Provider<ActiveSessionIdNotifier> activeSessionIdProvider;

}  // namespace lintra
