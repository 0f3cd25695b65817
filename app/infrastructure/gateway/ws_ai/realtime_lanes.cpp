/*
 * Runs the realtime speech lanes of messages over the session socket: opens a lane, feeds it
 * audio, gathers the transcript and translations that come back, and hands over the final text.
 * Audio goes out through ensureOpen and the delta transcriber; frames come back through the
 * connection's listeners, which update maps keyed by message index and wake coroutines waiting on
 * them. Transcript state ends with clearLane, while translations live on until evict, since they
 * may be asked for after the final. When the lane yields no usable final, the whole take is
 * transcribed instead. Coroutines interleave at each co_await, so state is checked again after
 * waiting.
 */
#include "app/infrastructure/gateway/ws_ai/realtime_lanes.h"

#include "app/domain/uuid/uuid7.h"
#include "app/infrastructure/gateway/ai/cell_text.h"
#include "app/infrastructure/logging/event_log.h"
#include "app/infrastructure/resiliency/backoff.h"
#include "app/infrastructure/resiliency/random_source.h"
#include "platform/files/regular_file.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace lintra {

namespace {

// A lane may not be opened now (link down, or held back after lane errors).
struct RtHeld {};

// Counts QChar units and skips spaces and punctuation, so that these cannot tip the comparison of
// two transcripts in rendered.
int lettersAndDigits(const QString& s) {
    int n = 0;
    for (const QChar ch : s) {
        if (ch.isLetterOrNumber()) ++n;
    }
    return n;
}



}  // namespace

QByteArray readTakeFile(const QString& path) {
    // A pipe or a device put where the take was is refused unopened.
    FileRead read = readRegularFile(path, kMaxTakeFileBytes);
    if (!read.ok()) throw std::runtime_error("cannot read the take " + read.message.toStdString());
    return std::move(read.bytes);
}

RealtimeLanes::RealtimeLanes(Container& c, WsConnection& connection, WsDeltaTranscriber& delta,
                             RealtimeSettings settings, Uplink uplink)
    : c_(c), connection_(connection), delta_(delta), settings_(std::move(settings)), uplink_(std::move(uplink)) {
    // The connection has one slot for each listener, so this takes them over from an earlier
    // owner. The mark in laneListener is what lets the destructor tell whose they are.
    connection_.onInterim = [this](const SttInterimFrame& f) { onInterim(f); };
    connection_.onInterimError = [this](const SttInterimErrorFrame& f) { onInterimError(f); };
    connection_.onTranslation = [this](const TranslateInterimFrame& f) { onTranslation(f); };
    connection_.onTranslationError = [this](const TranslateInterimErrorFrame& f) { onTranslationError(f); };
    connection_.onSocketLost = [this] { onSocketLost(); };
    connection_.laneListener = this;
}

RealtimeLanes::~RealtimeLanes() {
    // A successor built on the same connection before this object goes has already put its own
    // listeners in; clearing them here would cut it off.
    if (connection_.laneListener != this) return;
    connection_.laneListener = nullptr;
    connection_.onInterim = nullptr;
    connection_.onInterimError = nullptr;
    connection_.onTranslation = nullptr;
    connection_.onTranslationError = nullptr;
    connection_.onSocketLost = nullptr;
    // Waiters are not woken here: what they would resume into is going away with this object.
}

AppLogger RealtimeLanes::logger() const { return appLog(c_).get(QStringLiteral("app.ai.ws_backend")); }

EventLog RealtimeLanes::events(std::int64_t m, std::optional<int> column) const {
    // The column is forgotten by clearLane, so lines written after that go under the message's
    // name instead of a column.
    if (!column && columnOf_.contains(m)) column = columnOf_.at(m);
    if (column) return EventLog::col(appLog(c_), *column, int(m));
    return EventLog::named(appLog(c_), QStringLiteral("SttRt-Msg%1").arg(m));
}

QString RealtimeLanes::joinTranscript(const QString& a, const QString& b) {
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    // A space is added when neither side brings one: "good" and "day" give "good day", while "good
    // " and "day" are joined as they are.
    if (!a.back().isSpace() && !b.front().isSpace()) return a + QStringLiteral(" ") + b;
    return a + b;
}

QString RealtimeLanes::rendered(std::int64_t m) const {
    auto get = [m](const std::map<std::int64_t, QString>& map) { return map.contains(m) ? map.at(m) : QString(); };
    QString r = joinTranscript(get(committed_), get(partial_));
    boundCellText(r);
    if (!held_.contains(m)) return r;
    // After a restart the earlier text stays on show until the new one has at least as many
    // letters and digits. With "hello there" held (10), a new "hello" (5) is not shown yet, but
    // "hello where" (10) is.
    return lettersAndDigits(r) < lettersAndDigits(held_.at(m)) ? held_.at(m) : r;
}

void RealtimeLanes::bound(QString& text, std::int64_t m, const QString& what) {
    const qsizetype size = text.size();
    // The text is cut in place here, before the check on logging, so a repeated cut that writes no
    // line still takes effect. The old size was read first because the line needs it.
    if (!boundCellText(text)) return;
    // Once per message and kind of text: a flood of large frames writes one line.
    if (!cutLogged_[m].insert(what).second) return;
    logger().warn(QStringLiteral("%1 text cut msg=%2 kept=%3 of %4 characters").arg(what).arg(m).arg(text.size()).arg(size));
}

std::shared_ptr<RealtimeLanes::Waiter> RealtimeLanes::waiter(std::int64_t ms) {
    auto w = std::make_shared<Waiter>();
    w->timeout = std::make_unique<Timer>(monoClock(c_).scheduler());
    // The waiter owns the timer and the timer owns this callback; a shared pointer in it would
    // close a cycle and keep the waiter alive. The result is false for a time-out and true for any
    // wake-up, which does not by itself mean that text came.
    std::weak_ptr<Waiter> weak = w;
    w->timeout->start(ms, [weak] {
        if (auto s = weak.lock()) s->done.complete(false);
    });
    return w;
}

void RealtimeLanes::wakeCommit(std::int64_t m) {
    auto it = commitWaiters_.find(m);
    if (it == commitWaiters_.end()) return;
    auto w = it->second;
    // The entry is gone before the waiter is completed, so resumed code cannot find itself still
    // registered.
    commitWaiters_.erase(it);
    w->done.complete(true);
}

void RealtimeLanes::armReaper(std::int64_t m, std::int64_t ms) {
    // Arming again replaces the message's earlier timer, so the time to live starts over from now.
    auto& timer = reaper_[m];
    timer = std::make_unique<Timer>(monoClock(c_).scheduler());
    timer->start(ms, [this, m] { evict(m); });
}

void RealtimeLanes::evict(std::int64_t m) {
    reaper_.erase(m);
    cutLogged_.erase(m);
    // The waiters are taken out first and completed last. When they resume, the targets are
    // already gone, so awaitRealtimeTranslation answers none. The index operator may create an
    // empty entry, which the next line removes.
    auto waiters = std::move(xlateWaiters_[m]);
    xlateWaiters_.erase(m);
    xlateTargets_.erase(m);
    xlateText_.erase(m);
    xlateDone_.erase(m);
    for (auto& [lang, w] : waiters) w->done.complete(true);
}

void RealtimeLanes::forgetText(std::int64_t m) {
    cutLogged_.erase(m);
    committed_.erase(m);
    partial_.erase(m);
    held_.erase(m);
    finals_.erase(m);
    // Wakes a waiting final too, since its text has just been thrown away; awaitCommitted then
    // reports "torn_down" while the link is up. The lane itself stays marked open.
    wakeCommit(m);
}

// Ends the transcript side of a lane, after which onInterim drops late frames. Translation state
// is left to its reaper; a caller that wants it gone as well must call evict.
void RealtimeLanes::clearLane(std::int64_t m) {
    heldLogged_.erase(m);
    pageStarted_.erase(m);
    startMissed_.erase(m);
    reopenHold_.erase(m);
    opened_.erase(m);
    turnStartMs_.erase(m);
    columnOf_.erase(m);
    personaOf_.erase(m);
    firstDeltaSeen_.erase(m);
    forgetText(m);
}

QCoro::Task<> RealtimeLanes::ensureOpen(int colN, std::int64_t m, QString language, QString persona,
                                        std::int64_t startedAt) {
    personaOf_[m] = persona;
    // A second caller for the same message waits for the open in progress and gets the same
    // outcome, including its exception, so one lane is not opened twice. The local copy of op
    // keeps it alive after the map entry is erased.
    if (auto it = opening_.find(m); it != opening_.end()) {
        auto op = it->second;
        co_await op->done.wait();
        if (op->error) std::rethrow_exception(op->error);
        co_return;
    }
    if (opened_.contains(m)) co_return;
    // The pair holds the number of errors and the monotonic time until which opening is held. An
    // expired hold stays in the map, so that another error continues the count.
    if (auto hold = reopenHold_.find(m); hold != reopenHold_.end() && monoClock(c_).nowMs() < hold->second.second) {
        throw RtHeld{};
    }
    if (!connection_.tryAccept()) {
        if (heldLogged_.insert(m).second) events(m, colN).logger().info(QStringLiteral("realtime open held — link down"));
        throw RtHeld{};
    }
    // Marked open before the first suspension: an interim arriving while the open frame is still
    // being sent would otherwise be dropped as late.
    opened_.insert(m);
    auto op = std::make_shared<OpenOp>();
    opening_[m] = op;
    try {
        auto task = open(colN, m, language, startedAt);
        co_await std::move(task);
    } catch (...) {
        // The error is kept rather than thrown on at once, because the marks must be undone and
        // the callers waiting on op released first.
        op->error = std::current_exception();
    }
    opening_.erase(m);
    if (op->error) {
        opened_.erase(m);
        columnOf_.erase(m);
        evict(m);
    }
    // Completed with true on failure as well; the waiters read op->error to tell the two apart.
    op->done.complete(true);
    if (op->error) std::rethrow_exception(op->error);
}

QCoro::Task<> RealtimeLanes::open(int colN, std::int64_t m, QString language, std::int64_t startedAt) {
    auto& clock = monoClock(c_);
    const QString turnId = uuid7(clock.nowWallMs());
    // Moves the wall-clock start onto the monotonic clock. With 50,000 on the monotonic clock and
    // a start 500 ms ago by the wall clock, it stores 49,500. A start in the future counts as now,
    // and a retried open keeps the first value.
    if (!turnStartMs_.contains(m)) {
        turnStartMs_[m] = clock.nowMs() - std::max<std::int64_t>(0, clock.nowWallMs() - startedAt);
    }
    columnOf_[m] = colN;
    const QStringList targets = settings_.translateTargets ? settings_.translateTargets(language) : QStringList{};
    // The targets decide which translation frames are accepted. The reaper is armed already here,
    // so the entries go even if no translation ever finishes.
    if (!targets.isEmpty()) {
        xlateTargets_[m] = std::set<QString>(targets.begin(), targets.end());
        armReaper(m, kXlateOpenTtlMs);
    }
    SttRtOpenFrame frame;
    frame.msgIndex = m;
    frame.columnId = std::clamp(colN, 0, 15);
    frame.language = language;
    frame.clientTurnId = turnId;
    frame.startedAtClientMs = startedAt;
    frame.variant = settings_.realtimeVariant ? settings_.realtimeVariant() : std::nullopt;
    frame.persona = wsPersonaOr(personaOf_.contains(m) ? personaOf_[m] : QString());
    frame.translateTargets = targets;
    frame.languageHints = settings_.languageHints ? settings_.languageHints(language) : QStringList{};
    // An unset variant compares unequal to the name, so room context is asked for only when this
    // variant is chosen.
    if (frame.variant == QStringLiteral("assemblyai") && settings_.roomContext) frame.roomContext = settings_.roomContext();
    auto send = connection_.sendSttRtOpen(frame);
    co_await std::move(send);
}

// Opens the lane ahead of its first page. A failure stays here because shipInOrder calls
// ensureOpen again when a page comes.
QCoro::Task<> RealtimeLanes::prewarmRealtime(int colN, QString language, std::int64_t m, QString persona,
                                             std::int64_t startedAt) {
    if (!settings_.interimKind || settings_.interimKind() != QStringLiteral("Realtime")) co_return;
    try {
        auto task = ensureOpen(colN, m, wsLanguageOr(language), persona, startedAt);
        co_await std::move(task);
    } catch (const RtHeld&) {
    } catch (...) {
        events(m, colN).logger().warn(QStringLiteral("realtime prewarm skipped — open failed: ") +
                                      describeError(std::current_exception()));
    }
}

QCoro::Task<> RealtimeLanes::shipRealtimePage(int colN, QString language, std::int64_t m, QByteArray page,
                                              QString persona, std::int64_t startedAt) {
    if (!settings_.interimKind || settings_.interimKind() != QStringLiteral("Realtime")) co_return;
    // Pages of one message form a chain. This page puts itself at the end before it first
    // suspends, so with pages 1, 2 and 3 arriving together, 2 waits for 1 and 3 for 2, however
    // long the open takes.
    auto previous = shipChain_.contains(m) ? shipChain_[m] : nullptr;
    auto mine = std::make_shared<Completer<bool>>();
    shipChain_[m] = mine;
    if (previous) co_await previous->wait();
    try {
        auto ship = shipInOrder(colN, std::move(language), m, std::move(page), std::move(persona), startedAt);
        co_await std::move(ship);
    } catch (...) {
        // The next page of the message must not wait for ever on this one.
        logger().warn(QStringLiteral("realtime page failed: ") + describeError(std::current_exception()));
    }
    mine->complete(true);
    // A later page may have become the end of the chain meanwhile; erasing its entry would let the
    // next page overtake it.
    if (auto it = shipChain_.find(m); it != shipChain_.end() && it->second == mine) shipChain_.erase(it);
}

QCoro::Task<> RealtimeLanes::shipInOrder(int colN, QString language, std::int64_t m, QByteArray page, QString persona,
                                         std::int64_t startedAt) {
    // Once the start is missed, the take's remaining pages are not sent either, as a lane without
    // the beginning cannot give the full text.
    if (startMissed_.contains(m)) co_return;
    auto missedStart = [this, m, colN] {
        // Applies while no page has gone out yet; losing a later page does not give up the lane.
        // The insert also keeps the log line to one for the take.
        if (pageStarted_.contains(m) || !startMissed_.insert(m).second) return;
        events(m, colN).logger().info(QStringLiteral("realtime lane skipped — the take's first page was not sent"));
    };
    try {
        auto task = ensureOpen(colN, m, wsLanguageOr(language), persona, startedAt);
        co_await std::move(task);
    } catch (const RtHeld&) {
        missedStart();
        co_return;
    } catch (...) {
        events(m, colN).logger().warn(QStringLiteral("realtime page dropped — open failed: ") +
                                      describeError(std::current_exception()));
        missedStart();
        co_return;
    }
    try {
        auto ship = delta_.shipPage(m, page);
        co_await std::move(ship);
        // Set after the send has returned, so a page that failed does not count as the start.
        pageStarted_.insert(m);
    } catch (...) {
        events(m, colN).logger().warn(QStringLiteral("realtime page dropped — send failed: ") +
                                      describeError(std::current_exception()));
        missedStart();
    }
}

// Returns the final text with "committed", or no text and the reason, which realtimeSend logs
// before it falls back to the whole take. The tests that need no waiting come first.
QCoro::Task<std::pair<std::optional<QString>, QString>> RealtimeLanes::awaitCommitted(std::int64_t m) {
    QString reason = QStringLiteral("empty");
    // Whatever the lane heard of such a take, the gateway never had its start.
    if (startMissed_.contains(m)) co_return std::make_pair(std::optional<QString>(), QStringLiteral("start_missed"));
    if (!finals_.contains(m)) {
        // Without an open lane onInterim would drop the final, so waiting could not succeed.
        if (!opened_.contains(m)) co_return std::make_pair(std::optional<QString>(), QStringLiteral("not_opened"));
        if (!connection_.isUp()) co_return std::make_pair(std::optional<QString>(), QStringLiteral("disconnected"));
        auto w = waiter(kCommitWaitMs);
        commitWaiters_[m] = w;
        const bool completed = co_await w->done.wait();
        w->timeout->cancel();
        if (!completed) {
            // Another call for the message may have put its own waiter in this slot, which must
            // stay.
            if (commitWaiters_.contains(m) && commitWaiters_[m] == w) commitWaiters_.erase(m);
            reason = QStringLiteral("timeout");
        }
        // A lost socket wakes the waiter with true, so the link is looked at again to name the
        // cause. A final that did arrive is still used below, whatever reason is set here.
        if (!connection_.isUp()) reason = QStringLiteral("disconnected");
        else if (reason == QStringLiteral("empty") && !finals_.contains(m)) reason = QStringLiteral("torn_down");
    }
    // A lane that missed pages heard part of the take; the whole buffer is transcribed instead.
    if (delta_.hasHoles(m)) co_return std::make_pair(std::optional<QString>(), QStringLiteral("holes"));
    const QString text = finals_.contains(m) ? finals_[m].trimmed() : QString();
    if (!text.isEmpty()) co_return std::make_pair(std::optional<QString>(text), QStringLiteral("committed"));
    co_return std::make_pair(std::optional<QString>(), reason);
}

QCoro::Task<TranscriptionResult> RealtimeLanes::realtimeSend(AiTranscribeRequest r) {
    const QString language = wsLanguageOr(r.language);
    const std::int64_t m = r.msgIndex;
    auto& clock = monoClock(c_);
    // An interim request ships the new audio and returns what the lane shows at that moment; text
    // heard later arrives through the signal. The final request closes the lane and settles the
    // text.
    if (!r.isFinal) {
        try {
            auto task = ensureOpen(r.colN, m, language, r.persona, clock.nowWallMs());
            co_await std::move(task);
        } catch (const RtHeld&) {
            // A held lane is no failure for an interim request: the text shown so far is returned.
            // Other errors of the open go to the caller.
            co_return TranscriptionResult{rendered(m), std::nullopt, false};
        }
        const QByteArray bytes = readTakeFile(r.file);
        auto ship = delta_.shipDelta(m, bytes, r.colN);
        const std::int64_t shipped = co_await std::move(ship);
        if (uplink_) uplink_(r, shipped, bytes.size());
        co_return TranscriptionResult{rendered(m), std::nullopt, false};
    }
    const std::int64_t fileLength = QFile(r.file).size();
    auto close = connection_.sendSttRtClose(m, clock.nowWallMs());
    co_await std::move(close);
    if (settings_.finalSource && settings_.finalSource() == QStringLiteral("RealtimeFinal")) {
        const std::int64_t started = clock.nowMs();
        auto wait = awaitCommitted(m);
        auto [text, reason] = co_await std::move(wait);
        const std::int64_t waited = clock.nowMs() - started;
        if (text) {
            // The final came from audio sent earlier, so this request reports 0 bytes shipped
            // against the full file size.
            if (uplink_) uplink_(r, 0, fileLength);
            events(m).info(QStringLiteral("RealtimeFinalCommitted"),
                           {{QStringLiteral("wait_ms"), waited}, {QStringLiteral("len"), std::int64_t(text->size())}});
            // The translations are left in place, so awaitRealtimeTranslation can still collect
            // them after the final.
            clearLane(m);
            co_return TranscriptionResult{*text, std::nullopt, false};
        }
        events(m).warn(QStringLiteral("RealtimeFinalFallback"),
                       {{QStringLiteral("reason"), reason}, {QStringLiteral("wait_ms"), waited}});
    }
    try {
        // Read inside the try block, so that an unreadable take also clears the lane before the
        // error goes on.
        const QByteArray bytes = readTakeFile(r.file);
        auto task = delta_.transcribe(std::clamp(r.colN, 0, 15), true, language, m, wsPersonaOr(r.persona), bytes,
                                      std::int64_t(r.timeoutSeconds) * 1000);
        SttDeltaResult result = co_await std::move(task);
        if (uplink_) uplink_(r, result.shippedBytes, bytes.size());
        clearLane(m);
        co_return TranscriptionResult{result.text, result.detectedLanguage, result.noSignal};
    } catch (...) {
        clearLane(m);
        throw;
    }
}

void RealtimeLanes::onInterim(const SttInterimFrame& f) {
    const std::int64_t m = f.msgIndex;
    if (m < 0) return;
    if (!opened_.contains(m)) {
        ++lateDrops_;
        logger().debug(QStringLiteral("SttInterim late-after-final msg=%1 dropped (count=%2)").arg(m).arg(lateDrops_));
        return;
    }
    // Any accepted interim shows the lane works, so the count of errors starts again from nothing.
    reopenHold_.erase(m);
    if (f.restart) {
        // The text on show is saved before its parts are erased, as the lane is about to hear the
        // speech anew. No signal is sent, since the shown text has not changed.
        held_[m] = rendered(m);
        committed_.erase(m);
        partial_.erase(m);
        events(m).info(QStringLiteral("SttRealtimeRestart"), {{QStringLiteral("held"), std::int64_t(held_[m].size())}});
        return;
    }
    if (!f.done && firstDeltaSeen_.insert(m).second && turnStartMs_.contains(m)) {
        events(m).info(QStringLiteral("SttFirstDelta"), {{QStringLiteral("ms"), monoClock(c_).nowMs() - turnStartMs_[m]}});
    }
    // No text a cell shows, nor the final it keeps, is longer than a cell takes.
    const QString interim = QStringLiteral("SttInterim");
    if (f.done) {
        // A done frame with an empty delta commits the partial text gathered so far. The final
        // below takes the frame's own text instead, so such a frame leaves it empty and
        // awaitCommitted answers "empty".
        const QString segment = (f.delta.isEmpty() ? (partial_.contains(m) ? partial_[m] : QString()) : f.delta).trimmed();
        committed_[m] = joinTranscript(committed_.contains(m) ? committed_[m] : QString(), segment);
        bound(committed_[m], m, interim);
        partial_[m].clear();
        if (!f.delta.trimmed().isEmpty()) held_.erase(m);
        finals_[m] = f.delta.trimmed();
        bound(finals_[m], m, QStringLiteral("SttFinal"));
        wakeCommit(m);
    } else if (f.replace) {
        // A replacing delta carries the whole text, so what was committed or held before would
        // only repeat it.
        partial_[m] = f.delta;
        bound(partial_[m], m, interim);
        committed_.erase(m);
        held_.erase(m);
    } else {
        partial_[m] += f.delta;
        bound(partial_[m], m, interim);
    }
    const QString text = rendered(m);
    // While the held text is still the one on show, the listeners have it already and no signal is
    // needed.
    if (held_.contains(m) && held_[m] == text) return;
    emit realtimeTranscript(m, text);
}

void RealtimeLanes::onInterimError(const SttInterimErrorFrame& f) {
    const std::int64_t m = f.msgIndex;
    logger().warn(QStringLiteral("SttInterimError msg=%1 code=%2 — %3").arg(m).arg(f.code, f.message));
    static const QStringList passRefusals = {QStringLiteral("pass_suspended"), QStringLiteral("pass_revoked"),
                                             QStringLiteral("action_not_allowed"), QStringLiteral("persona_not_allowed")};
    if (passRefusals.contains(f.code)) {
        // After a refusal of the pass, texts and translations go but the open mark stays, so
        // ensureOpen does not ask for this message's lane again.
        evict(m);
        forgetText(m);
        return;
    }
    // In page mode the lane also stays marked open and later pages go on without a new open; just
    // the text gathered so far is dropped.
    if (delta_.isPageMode(m)) {
        forgetText(m);
        return;
    }
    const bool wasOpen = opened_.contains(m);
    // Read before clearLane, which erases the hold. A first error stores 1 and a second with no
    // interim between them stores 2, and that number goes into the back-off.
    const int n = reopenHold_.contains(m) ? reopenHold_[m].first : 0;
    clearLane(m);
    if (wasOpen) {
        const std::int64_t wait = Backoff::waitMs(n + 1, 2000, randomSource(c_).nextUnit());
        reopenHold_[m] = {n + 1, monoClock(c_).nowMs() + wait};
        logger().debug(QStringLiteral("realtime re-open held %1ms msg=%2 errors=%3").arg(wait).arg(m).arg(n + 1));
    }
}

void RealtimeLanes::onTranslation(const TranslateInterimFrame& f) {
    const std::int64_t m = f.msgIndex;
    auto targets = xlateTargets_.find(m);
    // Frames for a language that was not asked for, has failed or was evicted are dropped here, so
    // they cannot bring back erased entries.
    if (targets == xlateTargets_.end() || !targets->second.contains(f.targetLang)) return;
    auto& text = xlateText_[m][f.targetLang];
    const QString what = QStringLiteral("TranslateInterim[%1]").arg(f.targetLang);
    if (f.done) {
        // A done frame carries the full translation and replaces the pieces: after "Gu" and "ten",
        // a done "Guten Tag" leaves "Guten Tag".
        text = f.delta;
        bound(text, m, what);
        // Recorded for callers that ask later, who then need not wait.
        xlateDone_[m].insert(f.targetLang);
        if (auto w = xlateWaiters_[m].find(f.targetLang); w != xlateWaiters_[m].end()) {
            auto waiting = w->second;
            xlateWaiters_[m].erase(w);
            waiting->done.complete(true);
        }
        armReaper(m, kXlateDoneTtlMs);
    } else {
        text += f.delta;
        bound(text, m, what);
    }
    emit realtimeTranslation(f.done, f.targetLang, m, xlateText_[m][f.targetLang]);
}

void RealtimeLanes::onTranslationError(const TranslateInterimErrorFrame& f) {
    const std::int64_t m = f.msgIndex;
    logger().warn(QStringLiteral("TranslateInterimError msg=%1 lang=%2 code=%3 — %4").arg(m).arg(f.targetLang, f.code, f.message));
    // The target goes before its waiter is woken, so the waiter finds the language no longer
    // covered and answers none.
    if (xlateTargets_.contains(m)) xlateTargets_[m].erase(f.targetLang);
    if (xlateText_.contains(m)) xlateText_[m].erase(f.targetLang);
    if (xlateWaiters_.contains(m)) {
        if (auto w = xlateWaiters_[m].find(f.targetLang); w != xlateWaiters_[m].end()) {
            auto waiting = w->second;
            xlateWaiters_[m].erase(w);
            waiting->done.complete(true);
        }
    }
    // With other languages still expected, the timer already running is left alone.
    if (!xlateTargets_.contains(m) || xlateTargets_[m].empty()) armReaper(m, kXlateDoneTtlMs);
}

void RealtimeLanes::onSocketLost() {
    // The waiters are moved out before any is completed, so resumed code that registers a new one
    // cannot disturb the loop.
    auto xlate = std::move(xlateWaiters_);
    xlateWaiters_.clear();
    for (auto& [m, byLang] : xlate) {
        for (auto& [lang, w] : byLang) w->done.complete(true);
    }
    // The holds came from errors on the lost socket and do not delay opening on the next one.
    reopenHold_.clear();
    auto commits = std::move(commitWaiters_);
    commitWaiters_.clear();
    if (!commits.empty()) {
        logger().debug(QStringLiteral("RealtimeFinal waiters woken by disconnect — n=%1").arg(commits.size()));
    }
    for (auto& [m, w] : commits) w->done.complete(true);
}

bool RealtimeLanes::realtimeLaneCovers(const QString& lang, std::int64_t m) const {
    auto it = xlateTargets_.find(m);
    return it != xlateTargets_.end() && it->second.contains(lang);
}

QCoro::Task<std::optional<QString>> RealtimeLanes::awaitRealtimeTranslation(QString lang, std::int64_t m) {
    // An answer of none means the lane has no translation to give; a language that was not
    // requested is answered at once, without waiting.
    if (!realtimeLaneCovers(lang, m)) co_return std::nullopt;
    if (!(xlateDone_.contains(m) && xlateDone_[m].contains(lang))) {
        if (!connection_.isUp()) co_return std::nullopt;
        auto w = waiter(kTranslationWaitMs);
        xlateWaiters_[m][lang] = w;
        const bool completed = co_await w->done.wait();
        w->timeout->cancel();
        if (!completed && xlateWaiters_.contains(m) && xlateWaiters_[m][lang] == w) xlateWaiters_[m].erase(lang);
    }
    // The target may have failed or been evicted during the wait, so coverage is checked a second
    // time.
    if (!realtimeLaneCovers(lang, m)) co_return std::nullopt;
    const QString text = xlateText_.contains(m) && xlateText_[m].contains(lang) ? xlateText_[m][lang].trimmed() : QString();
    if (text.isEmpty()) co_return std::nullopt;
    co_return text;
}

QCoro::Task<> RealtimeLanes::abortRealtime(int, std::int64_t m) {
    // Cleared ahead of the early return, so a take whose lane was held or never opened leaves no
    // marks behind.
    reopenHold_.erase(m);
    pageStarted_.erase(m);
    startMissed_.erase(m);
    if (!opened_.contains(m) && !opening_.contains(m)) co_return;
    if (auto it = opening_.find(m); it != opening_.end()) {
        auto op = it->second;
        // An open in progress is awaited first, so the abort frame follows the open frame and not
        // the other way round.
        co_await op->done.wait();
    }
    // Read after that wait and before clearLane: a failed open has already removed the mark, and
    // then there is nothing to abort at the gateway.
    const bool wasOpen = opened_.contains(m);
    clearLane(m);
    evict(m);
    delta_.clear(m);
    if (!wasOpen) co_return;
    try {
        auto abort = connection_.sendSttRtAbort(m);
        co_await std::move(abort);
        logger().debug(QStringLiteral("SttRtAbort sent msg=%1").arg(m));
    } catch (...) {
        logger().warn(QStringLiteral("SttRtAbort failed msg=%1 — the edge will supersede on next open: %2")
                          .arg(m)
                          .arg(describeError(std::current_exception())));
    }
}

}  // namespace lintra
