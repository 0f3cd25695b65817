#include "app/features/session/state/session_provider.h"

#include "app/domain/clock/mono_clock.h"
#include "app/features/session/state/ink_arrivals.h"
#include "app/features/session/state/session_ports.h"
#include "app/i18n/locale_settings.h"
#include "app/infrastructure/gateway/ai/ai_caller.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/logging/event_log.h"

namespace lintra {

namespace {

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
                    }}),
      backfill_(scheduler_, engine_, pipeline_, [this] { return liveColumnNumbers(); }),
      intake_(engine_, log_,
              [this](int colN, const QString& text, std::int64_t ts) { return pipeline_.translateFinal(colN, text, ts); }),
      publishTimer_(scheduler_) {
    newChat();
}

SessionProvider::~SessionProvider() {
    disposed_ = true;
    publishTimer_.cancel();
    backfill_.cancel();
    pipeline_.cancelAll();
    if (live_) live_->clearListeners();
    engine_.setSession(nullptr);
}

QSet<int> SessionProvider::liveColumnNumbers() const {
    QSet<int> out;
    for (const ColumnSetting& c : settings_.liveColumns()) out.insert(c.id);
    return out;
}

void SessionProvider::newChat() {
    auto room = std::make_unique<Session>(SessionEnv::of(clock_));
    for (const ColumnSetting& c : settings_.liveColumns()) {
        room->addColumn(c.channel > 0 ? std::optional<int>(c.channel) : std::nullopt,
                        c.colUuid.isEmpty() ? makeUuid4() : c.colUuid, c.displayN, c.id, c.language, c.name);
    }
    bindSession(std::move(room));
}

void SessionProvider::load(std::unique_ptr<Session> session) {
    session->terminalizeStaleCellsOnLoad();
    session->seedCellsFromMessages();
    bindSession(std::move(session));
}

QString SessionProvider::personaForColumn(int colN) const {
    const Column* column = live_->getColumnById(colN);
    return column && column->personaId && !column->personaId->isEmpty() ? *column->personaId : live_->personaId();
}

void SessionProvider::bindSession(std::unique_ptr<Session> session, bool inkBaseline) {
    // Nothing started for the old room may land in the new one.
    pipeline_.cancelAll();
    backfill_.cancel();
    if (live_) live_->clearListeners();
    live_ = std::move(session);
    engine_.setSession(live_.get());
    live_->installListeners(SessionListeners{
        [this] { onSessionMutated(); },
        [this](const QString& msgId, int colN, bool spinning) { engine_.onSourceCell(msgId, colN, spinning); },
        [this](const SessionLogEvent& e) { renderSessionLog(e); }});
    publishTimer_.cancel();
    publish(inkBaseline);
    announce(SessionReplaced{live_->sessionId()});
}

void SessionProvider::onSessionMutated() {
    if (disposed_) return;
    backfill_.noteActivity();
    if (publishTimer_.isActive()) return;
    publishTimer_.start(kPublishMs, [this] { publish(); });
}

QStringList SessionProvider::newlyFilledCells(const Session& next) {
    QStringList arrived;
    QSet<QString> filled;
    for (const Column& c : next.chatColumns())
        for (const Message& m : c.chatList) {
            if (m.content.isEmpty()) continue;
            filled.insert(m.id);
            if (!filledCells_.contains(m.id)) arrived << m.id;
        }
    filledCells_ = std::move(filled);
    return arrived;
}

void SessionProvider::publish(bool inkBaseline) {
    if (disposed_ || !live_) return;
    auto copy = std::make_shared<const Session>(live_->copyWith());
    const QStringList arrived = newlyFilledCells(*copy);
    ++publications_;
    const QString sessionId = copy->sessionId();
    setState(std::move(copy));
    c_.read(activeSessionIdProvider).set(sessionId);
    if (!inkBaseline && !arrived.isEmpty() && settings_.transcriptionAnimation())
        c_.read(inkArrivalsProvider).arrived(arrived);
}

void SessionProvider::renderSessionLog(const SessionLogEvent& event) {
    EventLog::col(log_, event.displayN, event.msgIndex).debug(event.name, logDataOf(event.data), event.text.value_or(QString()));
}

int SessionProvider::listenCompletions(std::function<void(const TranslationCompletion&)> fn) {
    completionListeners_.emplace_back(++nextListener_, std::move(fn));
    return nextListener_;
}

void SessionProvider::unlistenCompletions(int id) {
    std::erase_if(completionListeners_, [id](const auto& l) { return l.first == id; });
}

void SessionProvider::announce(const TranslationCompletion& completion) {
    const auto listeners = completionListeners_;
    for (const auto& [id, fn] : listeners) fn(completion);
}

QCoro::Task<bool> SessionProvider::translate(int colN, QString text, std::optional<std::int64_t> timestamp) {
    const std::int64_t ts = timestamp ? *timestamp : engine_.freshTimestamp(clock_.nowWallMs());
    co_return pipeline_.translateFinal(colN, text, ts);
}

void SessionProvider::addInterim(int colN, const QString& text, std::int64_t timestamp, bool translate) {
    const auto row = intake_.addInterim(colN, text, timestamp);
    if (row && translate) pipeline_.translateInterim(colN, row->content, timestamp);
}

TakeEnd SessionProvider::endTake(int colN, std::int64_t timestamp) { return intake_.endTake(colN, timestamp); }

void SessionProvider::addRealtimeTranslation(int colN, const QString& language, const QString& text,
                                             std::int64_t timestamp) {
    pipeline_.addRealtimeTranslation(colN, language, text, timestamp);
}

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

const Provider<SessionProvider> sessionProvider{"sessionProvider", [](Container& c) {
                                                    return std::make_unique<SessionProvider>(
                                                        c, c.read(sessionSettingsPortProvider),
                                                        c.read(sessionAiCallerProvider).caller);
                                                }};

}  // namespace lintra
