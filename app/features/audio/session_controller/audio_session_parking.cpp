#include "app/features/audio/session_controller/audio_session_controller.h"

#include "app/domain/clock/mono_clock.h"
#include "app/features/audio/session_controller/audio_session_controller_parts.h"
#include "app/features/audio/transcription/ordered_transcription_service.h"
#include "platform/toolkit/async.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace lintra {

using audio_session_parts::fileName;

// ---- parked takes --------------------------------------------------------------------------

bool AudioSessionController::parkTakeForLinkReturn(const Run& run) {
    RetryLinkGate* gate = deps_.linkGate();
    // A refused link does not come back by waiting: the take ends with its failure instead.
    if (!gate || gate->isDisposed() || gate->refusal()) return false;
    const QString key = takeKey(run.colN, run.detectTime);
    auto it = parked_.find(key);
    const std::int64_t thawLeft = gate->isUp() && it == parked_.end() ? deps_.thawWindowLeftMs() : 0;
    if (gate->isUp() && thawLeft <= 0) return false;
    if (it != parked_.end()) {
        it->second->retrying = false;
        it->second->running = false;
        log_.warn(QStringLiteral("SttParked re-parked col=%1 ts=%2").arg(run.colN).arg(run.detectTime));
        armParkDrain(0);
        return true;
    }
    auto take = std::make_shared<ParkedTake>();
    take->run = run;
    take->run.parked.reset();
    take->run.floorGeneration.reset();
    take->parkedSinceMs = deps_.clock.activeMs();
    take->expiry = std::make_unique<ActiveDeadline>(deps_.clock, deps_.clock.activeMs() + kParkExpiryMs,
                                                    [this, key] { expireParkedTake(key); });
    parked_.emplace(key, take);
    if (thawLeft < 1)
        log_.warn(QStringLiteral("SttParked col=%1 ts=%2 msg=%3 — link down, holding the take for 10min")
                      .arg(run.colN)
                      .arg(run.detectTime)
                      .arg(run.msgIndex));
    else
        log_.warn(QStringLiteral("SttThawParked col=%1 ts=%2 msg=%3 left_ms=%4 — failed just after a thaw, one retry at "
                                 "the window end or the next net verdict")
                      .arg(run.colN)
                      .arg(run.detectTime)
                      .arg(run.msgIndex)
                      .arg(thawLeft));
    armParkDrain(thawLeft);
    return true;
}

void AudioSessionController::armParkDrain(std::int64_t thawLeftMs) {
    RetryLinkGate* gate = deps_.linkGate();
    if (!gate || parkDrain_) return;
    parkDrain_ = std::make_shared<CancelSignal>();
    spawn(deps_.scheduler, runParkDrain(gate, parkDrain_, thawLeftMs));
}

QCoro::Task<> AudioSessionController::runParkDrain(RetryLinkGate* gate, std::shared_ptr<CancelSignal> drain,
                                                   std::int64_t thawLeftMs) {
    auto alive = alive_;
    auto thawing = thawWindowOver(gate, thawLeftMs);
    co_await std::move(thawing);
    if (!*alive || drain->isCancelled()) co_return;
    auto verdict = linkToTry(gate, drain);
    const bool go = co_await std::move(verdict);
    if (!*alive || !go) co_return;
    if (parkDrain_ == drain) parkDrain_.reset();
    drainParkedTakes();
}

QCoro::Task<bool> AudioSessionController::linkToTry(RetryLinkGate* gate, std::shared_ptr<CancelSignal> drain) {
    auto alive = alive_;
    auto waiting = gate->wait(false, std::nullopt, drain);
    const LinkWait outcome = co_await std::move(waiting);
    if (!*alive || drain->isCancelled()) co_return false;
    // A refused link answers at once and would refuse the retry too: one retry per verdict of the
    // gateway, never a loop of them.
    if (std::holds_alternative<LinkRefused>(outcome)) {
        auto verdict = gate->nextVerdict();
        co_await std::move(verdict);
        if (!*alive || drain->isCancelled()) co_return false;
    }
    co_return true;
}

QCoro::Task<> AudioSessionController::thawWindowOver(RetryLinkGate* gate, std::int64_t ms) {
    if (ms <= 0) co_return;
    auto over = std::make_shared<Completer<bool>>();
    thawTimer_.start(ms, [over] { over->complete(true); });
    spawn(deps_.scheduler, [](RetryLinkGate* g, std::shared_ptr<Completer<bool>> o) -> QCoro::Task<> {
        auto verdict = g->nextVerdict();
        co_await std::move(verdict);
        o->complete(true);
    }(gate, over));
    auto alive = alive_;
    auto waiting = over->wait();
    co_await waiting;
    if (*alive) thawTimer_.cancel();
}

void AudioSessionController::drainParkedTakes() {
    const auto takes = parked_;
    for (const auto& [key, take] : takes) {
        if (take->retrying) continue;
        take->retrying = true;
        take->running = true;
        log_.info(QStringLiteral("SttParkedRetry col=%1 ts=%2 msg=%3")
                      .arg(take->run.colN)
                      .arg(take->run.detectTime)
                      .arg(take->run.msgIndex));
        Run run = take->run;
        run.parked = take;
        track(pendingFinalise_, runFinalizeStt(std::move(run)));
    }
}

void AudioSessionController::expireParkedTake(const QString& key) {
    auto it = parked_.find(key);
    if (it == parked_.end()) return;
    const std::shared_ptr<ParkedTake> take = it->second;
    parked_.erase(it);
    endParkDrainIfIdle();
    take->expiry->cancel();
    take->expired = true;
    releaseUnlessRunning(*take);
    const Run& run = take->run;
    log_.error(QStringLiteral("SttParkExpired col=%1 ts=%2 msg=%3 take=%4 — the link never returned; no transcript, "
                              "audio kept")
                   .arg(run.colN)
                   .arg(run.detectTime)
                   .arg(run.msgIndex)
                   .arg(fileName(run.file)));
    if (take->running) return;
    if (run.messageLog)
        run.messageLog->terminal(QStringLiteral("VadClosed"), QStringLiteral("Failed"),
                                 LogData{{QStringLiteral("parked"), true},
                                         {QStringLiteral("reason"), QStringLiteral("link_never_returned")},
                                         {QStringLiteral("cause"), QStringLiteral("APP_STT_FAILED")}});
    if (run.sessionEpoch == sessionEpoch_) endRowLater(run.colN, run.detectTime);
    if (auto pin = pins_.take(key); !pin.isEmpty()) deps_.messages.unpinSource(pin);
}

bool AudioSessionController::clearParkedTake(int colN, std::int64_t detectTime) {
    auto it = parked_.find(takeKey(colN, detectTime));
    if (it == parked_.end()) return false;
    it->second->expiry->cancel();
    parked_.erase(it);
    endParkDrainIfIdle();
    return true;
}

void AudioSessionController::endParkDrainIfIdle() {
    if (!parked_.empty() || !parkDrain_) return;
    auto drain = std::exchange(parkDrain_, nullptr);
    drain->cancel();
}

void AudioSessionController::releaseUnlessRunning(const ParkedTake& take) {
    if (!take.running) releaseClaim(take.run.file);
}

void AudioSessionController::endRowLater(int colN, std::int64_t detectTime) {
    auto ending = deps_.messages.endTake(colN, detectTime, nullptr, std::nullopt);
    spawn(deps_.scheduler, [](QCoro::Task<TakeEnd> t) -> QCoro::Task<> { co_await std::move(t); }(std::move(ending)));
}

void AudioSessionController::discardParkedTakes() {
    if (parked_.empty()) return;
    QStringList names;
    for (const auto& [key, take] : parked_) names << fileName(take->run.file);
    log_.info(QStringLiteral("SttParkDiscarded n=%1 takes=%2 — session ended, audio kept")
                  .arg(parked_.size())
                  .arg(names.join(QLatin1Char(','))));
    const auto takes = std::exchange(parked_, {});
    for (const auto& [key, take] : takes) {
        take->expiry->cancel();
        if (!take->running) {
            releaseClaim(take->run.file);
            if (take->run.messageLog)
                take->run.messageLog->terminal(QStringLiteral("VadClosed"), QStringLiteral("Cancelled"), {},
                                               QStringLiteral("park_discarded"));
            if (take->run.sessionEpoch == sessionEpoch_) endRowLater(take->run.colN, take->run.detectTime);
        }
        if (auto pin = pins_.take(key); !pin.isEmpty()) deps_.messages.unpinSource(pin);
    }
    endParkDrainIfIdle();
    thawTimer_.cancel();
}

// ---- takes held across a restart ---------------------------------------------------------------

QByteArray AudioSessionController::recordOf(const Run& run, std::int64_t parkedMs) const {
    QJsonObject o;
    o.insert(QStringLiteral("colN"), run.colN);
    o.insert(QStringLiteral("columnNumber"), run.columnNumber);
    o.insert(QStringLiteral("detectTime"), QString::number(run.detectTime));
    o.insert(QStringLiteral("detectId"), run.detectId);
    o.insert(QStringLiteral("language"), run.language);
    o.insert(QStringLiteral("vexa"), run.vexa);
    o.insert(QStringLiteral("updateTime"), QString::number(run.updateTime));
    if (run.room) o.insert(QStringLiteral("room"), *run.room);
    o.insert(QStringLiteral("roomId"), run.roomId);
    o.insert(QStringLiteral("parkedMs"), QString::number(parkedMs));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The record is read back from disk: anything out of shape refuses the whole record.
std::optional<AudioSessionController::Run> AudioSessionController::runOf(const QString& file, const QByteArray& record,
                                                                         std::int64_t& parkedMs) const {
    const QJsonDocument doc = QJsonDocument::fromJson(record);
    if (!doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    auto count = [&](const char* name, std::int64_t lo, std::int64_t hi) -> std::optional<std::int64_t> {
        const QJsonValue v = o.value(QLatin1String(name));
        if (!v.isDouble()) return std::nullopt;
        const double d = v.toDouble();
        if (!(d >= double(lo) && d <= double(hi)) || d != std::floor(d)) return std::nullopt;
        return std::int64_t(d);
    };
    auto stamp = [&](const char* name) -> std::optional<std::int64_t> {
        const QJsonValue v = o.value(QLatin1String(name));
        if (!v.isString()) return std::nullopt;
        bool ok = false;
        const qlonglong n = v.toString().toLongLong(&ok);
        if (!ok || n < 0) return std::nullopt;
        return std::int64_t(n);
    };
    auto text = [&](const char* name) -> std::optional<QString> {
        const QJsonValue v = o.value(QLatin1String(name));
        if (!v.isString()) return std::nullopt;
        return v.toString();
    };
    const auto colN = count("colN", 0, 1 << 20);
    const auto columnNumber = count("columnNumber", 1, 1 << 20);
    const auto detectTime = stamp("detectTime");
    const auto updateTime = stamp("updateTime");
    const auto parked = stamp("parkedMs");
    const auto detectId = text("detectId");
    const auto language = text("language");
    const auto roomId = text("roomId");
    const QJsonValue vexa = o.value(QStringLiteral("vexa"));
    if (!colN || !columnNumber || !detectTime || !updateTime || !parked || !detectId || !language || !roomId ||
        !vexa.isBool())
        return std::nullopt;
    Run run;
    run.colN = int(*colN);
    run.columnNumber = int(*columnNumber);
    run.file = file;
    run.detectId = *detectId;
    run.language = *language;
    run.vexa = vexa.toBool();
    run.updateTime = *updateTime;
    run.detectTime = *detectTime;
    run.roomId = *roomId;
    if (const auto room = text("room")) run.room = *room;
    parkedMs = *parked;
    return run;
}

QCoro::Task<> AudioSessionController::takeBackHeldOver() {
    if (!deps_.keptTakes) co_return;
    auto alive = alive_;
    auto listing = deps_.keptTakes->heldOver();
    const auto held = co_await std::move(listing);
    if (!*alive || disposed_) co_return;
    for (const auto& [file, record] : held) {
        std::int64_t parkedMs = 0;
        std::optional<Run> run = runOf(file, record, parkedMs);
        if (!run) {
            log_.warn(QStringLiteral("SttHeldUnreadable take=%1 — record out of shape, audio kept").arg(fileName(file)));
            deps_.keptTakes->release(file);
            continue;
        }
        const QString key = takeKey(run->colN, run->detectTime);
        if (parked_.contains(key) || heldOver_.contains(key)) continue;
        auto take = std::make_shared<ParkedTake>();
        take->run = *run;
        take->parkedBeforeMs = std::min(parkedMs, kParkExpiryMs);
        take->parkedSinceMs = deps_.clock.activeMs();
        // The expiry counts on from where the last run left it.
        take->expiry = std::make_unique<ActiveDeadline>(
            deps_.clock, deps_.clock.activeMs() + kParkExpiryMs - take->parkedBeforeMs, [this, key] {
                if (heldOver_.contains(key))
                    expireHeldOver(key);
                else
                    expireParkedTake(key);
            });
        heldOver_.emplace(key, take);
        log_.info(QStringLiteral("SttHeldOver col=%1 ts=%2 room=%3 take=%4 — left unfinished by the last run")
                      .arg(run->colN)
                      .arg(run->detectTime)
                      .arg(run->roomId.isEmpty() ? QStringLiteral("-") : run->roomId, fileName(file)));
    }
    adoptHeldOver();
}

// A held-over take whose room is the live one joins the parked takes: its row is there. One whose
// room is stored only is submitted again once the link is up and finished in that room.
void AudioSessionController::adoptHeldOver() {
    if (heldOver_.empty() || disposed_) return;
    const QString live = deps_.messages.liveRoomId();
    if (live.isEmpty()) return;
    bool any = false;
    bool stored = false;
    for (auto it = heldOver_.begin(); it != heldOver_.end();) {
        const std::shared_ptr<ParkedTake> take = it->second;
        if (take->running || take->run.roomId != live) {
            stored = stored || (!take->running && !take->nextRun && !take->run.roomId.isEmpty());
            ++it;
            continue;
        }
        const QString key = it->first;
        it = heldOver_.erase(it);
        Run& run = take->run;
        run.sessionEpoch = sessionEpoch_;
        run.msgIndex = deps_.messages.msgIndexOf(run.detectTime);
        run.messageLog = MessageLog::speak(deps_.log, run.columnNumber - 1, run.msgIndex);
        parked_.emplace(key, take);
        log_.warn(QStringLiteral("SttParked col=%1 ts=%2 msg=%3 — held over from the last run, submitted when the link is up")
                      .arg(run.colN)
                      .arg(run.detectTime)
                      .arg(run.msgIndex));
        any = true;
    }
    if (any) armParkDrain(0);
    if (stored) armHeldDrain();
}

void AudioSessionController::armHeldDrain() {
    RetryLinkGate* gate = deps_.linkGate();
    if (!gate || heldDrain_ || disposed_) return;
    heldDrain_ = std::make_shared<CancelSignal>();
    spawn(deps_.scheduler, runHeldDrain(gate, heldDrain_));
}

QCoro::Task<> AudioSessionController::runHeldDrain(RetryLinkGate* gate, std::shared_ptr<CancelSignal> drain) {
    auto alive = alive_;
    auto verdict = linkToTry(gate, drain);
    const bool go = co_await std::move(verdict);
    if (!*alive || !go) co_return;
    if (heldDrain_ == drain) heldDrain_.reset();
    landHeldOver();
}

void AudioSessionController::landHeldOver() {
    if (disposed_) return;
    const QString live = deps_.messages.liveRoomId();
    const auto takes = heldOver_;
    for (const auto& [key, take] : takes) {
        if (take->running || take->nextRun || take->run.roomId.isEmpty() || take->run.roomId == live) continue;
        take->running = true;
        log_.info(QStringLiteral("SttHeldRetry col=%1 ts=%2 room=%3 — submitted again for its stored room")
                      .arg(take->run.colN)
                      .arg(take->run.detectTime)
                      .arg(take->run.roomId));
        track(pendingFinalise_, landInStoredRoom(key, take));
    }
}

void AudioSessionController::forgetHeldOver(const QString& key, const std::shared_ptr<ParkedTake>& take) {
    take->expiry->cancel();
    if (auto it = heldOver_.find(key); it != heldOver_.end() && it->second == take) heldOver_.erase(it);
}

// The room the take's row is in is no longer live: the transcript goes into its stored file. The
// take is held until that has happened, and let go (audio kept) when it cannot happen.
QCoro::Task<> AudioSessionController::landInStoredRoom(QString key, std::shared_ptr<ParkedTake> take) {
    auto alive = alive_;
    const Run& run = take->run;
    auto release = [&](const QString& why) {
        forgetHeldOver(key, take);
        log_.warn(QStringLiteral("SttHeldReleased col=%1 ts=%2 room=%3 take=%4 — %5, audio kept")
                      .arg(run.colN)
                      .arg(run.detectTime)
                      .arg(run.roomId, fileName(run.file), why));
        releaseClaim(run.file);
    };
    if (!QFileInfo::exists(run.file)) {
        take->running = false;
        forgetHeldOver(key, take);
        log_.warn(QStringLiteral("finalize: .ogg missing path=%1 col=%2 ts=%3").arg(run.file).arg(run.colN).arg(run.detectTime));
        // Its record names audio that is gone.
        if (deps_.keptTakes) deps_.keptTakes->release(run.file);
        co_return;
    }
    auto submitting = deps_.transcription.submit(finalRequestOf(run));
    const TranscriptionOutcome outcome = co_await std::move(submitting);
    if (!*alive) co_return;
    // Going away: its record was written again for the next run.
    if (disposed_) {
        take->running = false;
        co_return;
    }
    if (!outcome.dropped && outcome.success && !outcome.text.isEmpty()) {
        auto landing = deps_.messages.landInStoredRoom(run.roomId, run.colN, outcome.text, run.detectTime);
        const HeldRowLanding landed = co_await std::move(landing);
        if (!*alive) co_return;
        take->running = false;
        if (landed == HeldRowLanding::landed) {
            // Its room is on disk already, so its audio goes now, even while quitting.
            forgetHeldOver(key, take);
            log_.info(QStringLiteral("SttHeldLanded col=%1 ts=%2 room=%3 — finished in its stored room")
                          .arg(run.colN)
                          .arg(run.detectTime)
                          .arg(run.roomId));
            QFile::remove(run.file);
            if (deps_.keptTakes) deps_.keptTakes->release(run.file);
            co_return;
        }
        if (disposed_) co_return;
        switch (landed) {
        case HeldRowLanding::landed:
            co_return;
        case HeldRowLanding::roomLive:
            // Opened meanwhile: its row is in the live room now.
            adoptHeldOver();
            co_return;
        case HeldRowLanding::notWritten:
            if (take->expired) {
                release(QStringLiteral("its room could not be written"));
            } else {
                take->nextRun = true;
                log_.warn(QStringLiteral("SttHeldNotWritten col=%1 ts=%2 room=%3 — its room could not be written, held "
                                         "for the next run")
                              .arg(run.colN)
                              .arg(run.detectTime)
                              .arg(run.roomId));
            }
            co_return;
        case HeldRowLanding::noRow:
            release(QStringLiteral("its row is gone"));
            co_return;
        }
    }
    take->running = false;
    if (!outcome.dropped && !outcome.error && outcome.text.isEmpty()) {
        release(QStringLiteral("no speech in it"));
        co_return;
    }
    RetryLinkGate* gate = deps_.linkGate();
    const bool linkDown = gate && !gate->isDisposed() && !gate->refusal() && !gate->isUp();
    if ((outcome.dropped || linkDown) && !take->expired) {
        log_.warn(QStringLiteral("SttHeldWaiting col=%1 ts=%2 room=%3 — not transcribed, tried again when the link is up")
                      .arg(run.colN)
                      .arg(run.detectTime)
                      .arg(run.roomId));
        // Its room may have become the live one meanwhile.
        adoptHeldOver();
        co_return;
    }
    release(take->expired ? QStringLiteral("its parked time ran out") : QStringLiteral("its transcription failed"));
}

void AudioSessionController::expireHeldOver(const QString& key) {
    auto it = heldOver_.find(key);
    if (it == heldOver_.end()) return;
    const std::shared_ptr<ParkedTake> take = it->second;
    take->expiry->cancel();
    take->expired = true;
    // A take being submitted is finished by that run.
    if (take->running) return;
    heldOver_.erase(it);
    releaseClaim(take->run.file);
    log_.error(QStringLiteral("SttParkExpired col=%1 ts=%2 msg=- take=%3 — not landed within its parked time; no "
                              "transcript, audio kept")
                   .arg(take->run.colN)
                   .arg(take->run.detectTime)
                   .arg(fileName(take->run.file)));
}

// Rewrites the records of the takes still waiting, with the active time each has waited so far.
void AudioSessionController::holdForNextRun() {
    if (!deps_.keptTakes) return;
    const std::int64_t now = deps_.clock.activeMs();
    for (const auto* takes : {&parked_, &heldOver_})
        for (const auto& [key, take] : *takes) {
            if (take->expired) continue;
            const std::int64_t waited = take->parkedBeforeMs + std::max<std::int64_t>(0, now - take->parkedSinceMs);
            deps_.keptTakes->hold(take->run.file, recordOf(take->run, std::min(waited, kParkExpiryMs)));
        }
}

}  // namespace lintra
