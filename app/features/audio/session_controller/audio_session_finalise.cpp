/*
 * Takes a recorded utterance from the end of its capture to a landed transcript, a parked retry or
 * a closed row. finalizeSpeech stops the capture, claims the take file and starts runFinalizeStt,
 * which does the bookkeeping around submitOgg, where the file is transcribed and its text handed
 * to the row. Control can come back from a wait after the controller is gone or the session has
 * changed, so the code tests the alive flag first and the session epoch next. A take of another
 * session is logged and its audio left on disk, not landed.
 */
#include "app/features/audio/session_controller/audio_session_controller.h"

#include "app/domain/language/language.h"
#include "app/features/audio/engine_port/audio_engine_port.h"
#include "app/features/audio/session_controller/audio_session_controller_parts.h"
#include "app/features/audio/transcription/ordered_transcription_service.h"
#include "app/infrastructure/gateway/allowance/allowance_spent.h"
#include "app/infrastructure/resiliency/ai_error_ui.h"
#include "media_engine/engine/media_engine.h"

#include <QFile>

namespace lintra {

using audio_session_parts::fileName;

namespace {

const QString kNoAudio = QStringLiteral("Recording did not produce audio. Try again, or pick a different microphone.");
const QString kOggMissing = QStringLiteral("Recorded audio was missing before transcription. Please try again.");

}  // namespace

// ---- finalising and submission -----------------------------------------------------------

QCoro::Task<> AudioSessionController::finalizeSpeech(std::optional<TakeMeta> meta, ColumnSetting column,
                                                     DetectResult result, ColumnSource source) {
    // The column's and the source's entries are taken out before the first wait, so a take that
    // begins while the capture is stopping does not meet, or lose its own entry to, this one's.
    // The utterance is copied first because erasing invalidates the iterator.
    const int colN = column.id;
    const bool vexa = vexaTakes_.contains(colN);
    vexaTakes_.remove(colN);
    captures_.remove(colN);
    const QString key = sourceKey(source);
    std::optional<Utterance> utterance;
    if (auto it = utterances_.find(key); it != utterances_.end()) {
        utterance = *it;
        utterances_.erase(it);
    }
    // Marks the source for as long as stopCapture is pending. Both the failure and the normal path
    // take the mark off again once the controller is known to be alive.
    stoppingSources_.insert(key);
    // This local copy outlives the controller, which makes it the one thing that can be read after
    // a wait to learn whether members may still be touched.
    auto alive = alive_;
    std::optional<QString> file;
    // C++ does not allow co_await inside a catch handler, and the cleanup has to wait for endTake.
    // The exception is therefore carried out of the handler and rethrown once the cleanup is done.
    std::exception_ptr stopFailure;
    try {
        auto stopping = deps_.enginePort.stopCapture(source.deviceId, source.nativeChannel);
        file = co_await std::move(stopping);
    } catch (...) {
        stopFailure = std::current_exception();
    }
    if (stopFailure) {
        if (!*alive) std::rethrow_exception(stopFailure);
        stoppingSources_.remove(key);
        if (utterance) abortRealtimeTurn(utterance->columnNumber, utterance->msgIndex);
        markSpeech(colN, false);
        if (utterance && utterance->messageLog)
            utterance->messageLog->terminal(QStringLiteral("VadClosed"), QStringLiteral("Cancelled"), {},
                                            QStringLiteral("stop_threw"));
        // The row is closed only when the utterance began in the session that is still current;
        // after a switch its timestamp would be looked up among another session's rows.
        if (utterance && utterance->sessionEpoch == sessionEpoch_) {
            auto ending = deps_.messages.endTake(colN, utterance->takeStart, nullptr, std::nullopt);
            co_await std::move(ending);
        }
        std::rethrow_exception(stopFailure);
    }
    if (!*alive) co_return;
    stoppingSources_.remove(key);

    // Only a take with metadata from the current session goes on to transcription. With no
    // metadata, or an older epoch, control falls to the end of the method, where the audio is kept
    // but not submitted.
    if (meta && meta->sessionEpoch == sessionEpoch_) {
        const int msgIndex = deps_.messages.msgIndexOf(result.detectTime);
        const MessageLog messageLog = MessageLog::speak(deps_.log, result.columnNumber - 1, msgIndex);
        // The column's entry is removed whether or not a file came back, so it cannot carry over
        // to the next take. Its former presence matters only in the write failure branch below.
        const bool noticeShown = storageNoticeShown_.remove(colN);
        if (!file) {
            if (const std::optional<media::VexaError> failure =
                    deps_.enginePort.takeWriteFailure(source.deviceId, source.nativeChannel)) {
                // The recording stopped taking writes: what was heard is not on disk whole, so it is
                // never submitted as speech, neither by the realtime lane nor as an upload.
                log_.warn(QStringLiteral("finalize: take not kept, its writes failed col=%1 ts=%2 code=%3")
                              .arg(colN)
                              .arg(result.detectTime)
                              .arg(failure->row().code));
                if (utterance) abortRealtimeTurn(utterance->columnNumber, utterance->msgIndex);
                // A column that already had its notice just gets the blocked state again, which
                // spares the user a second message for the same take.
                if (noticeShown)
                    setRecordingBlocked(true);
                else
                    showStorageFailure(*failure);
                messageLog.terminal(QStringLiteral("VadClosed"), QStringLiteral("Cancelled"), {},
                                    QStringLiteral("write_failed"));
                auto ending = deps_.messages.endTake(colN, result.detectTime, nullptr, std::nullopt);
                co_await std::move(ending);
                if (!*alive) co_return;
                settleSpeechMark(colN);
                co_return;
            }
            log_.warn(QStringLiteral("finalize: no .ogg take col=%1 ts=%2").arg(colN).arg(result.detectTime));
            // In the background the take ends silently: no error text and no discard reason. In
            // the foreground the user gets kNoAudio and the row is ended as tooShort.
            const bool background = deps_.inBackground();
            if (!background) deps_.onAudioError(kNoAudio);
            messageLog.terminal(QStringLiteral("VadClosed"), QStringLiteral("Cancelled"), {}, QStringLiteral("no_ogg_take"));
            auto ending = deps_.messages.endTake(
                colN, result.detectTime, nullptr,
                background ? std::nullopt : std::optional<UtteranceDiscardReason>(UtteranceDiscardReason::tooShort));
            co_await std::move(ending);
            if (!*alive) co_return;
            if (utterance) abortRealtimeTurn(utterance->columnNumber, utterance->msgIndex);
            settleSpeechMark(colN);
            co_return;
        }
        // A returned file shows that this take could be written, so an earlier blocked state is
        // lifted.
        setRecordingBlocked(false);
        std::optional<int> floor;
        if (vexa) {
            // Each such take gets its own number. If the counter stood at 4, this run carries 5; a
            // later take raises it to 6, and releaseVexaFloor then ignores the run that holds 5.
            floor = ++floorGeneration_;
            deps_.input.claimVexaFloor(colN);
        }
        // The claim may move the file, so it must finish before the run is filled in: the
        // existence check, the upload and the removal all use the claimed path.
        auto claiming = claim(*file, meta->room);
        const QString claimed = co_await std::move(claiming);
        if (!*alive) co_return;
        Run run;
        run.colN = colN;
        run.columnNumber = result.columnNumber;
        run.diagnosticTake = meta->diagnosticTake;
        run.file = claimed;
        run.detectId = result.detectId;
        run.language = column.language;
        run.vexa = vexa;
        run.msgIndex = msgIndex;
        run.messageLog = messageLog;
        run.room = meta->room;
        run.updateTime = result.updateTime;
        // The epoch comes from the take, not from the current counter, because the session may
        // have changed during the claim. runFinalizeStt compares the two on entry.
        run.sessionEpoch = meta->sessionEpoch;
        run.detectTime = result.detectTime;
        run.floorGeneration = floor;
        run.roomId = deps_.messages.liveRoomId();
        // Held from the start: a quit or a crash before the transcript lands leaves the take to the
        // next run instead of to the upload.
        if (deps_.keptTakes && claimed != *file) deps_.keptTakes->hold(claimed, recordOf(run, 0));
        // The transcription is tracked, not awaited, so this method returns as soon as the job is
        // started. The run is moved into the job and must not be read afterwards.
        track(pendingFinalise_, runFinalizeStt(std::move(run)));
        co_return;
    }

    // Reached without metadata or with an epoch that has passed. A file, if there is one, is still
    // claimed under its own room, then released at once since no run will need it.
    if (utterance) abortRealtimeTurn(utterance->columnNumber, utterance->msgIndex);
    markSpeech(colN, false);
    QString kept;
    if (file) {
        auto claiming = claim(*file, meta ? meta->room : std::nullopt);
        kept = co_await std::move(claiming);
        if (!*alive) co_return;
        releaseClaim(kept);
    }
    refuseTake(colN, result.detectTime, meta ? meta->msgIndex : 0, meta ? meta->room : std::nullopt, kept,
               utterance ? utterance->messageLog : std::nullopt);
}

// Gives the path to use from here on. Without a kept-takes port that is the unchanged input, which
// is why the caller compares the two before holding a claim. A take without a room is filed under
// the port's active room.
QCoro::Task<QString> AudioSessionController::claim(QString file, std::optional<QString> room) {
    if (!deps_.keptTakes) co_return file;
    auto claiming = deps_.keptTakes->claim(file, room.value_or(deps_.keptTakes->activeRoom()));
    QString moved = co_await std::move(claiming);
    co_return moved;
}

void AudioSessionController::releaseClaim(const QString& file) {
    // Going away: a take not finished by now stays held for the next run, whose resubmission
    // (or expiry) releases it.
    if (disposed_ || quitting_) return;
    if (deps_.keptTakes && !file.isEmpty()) deps_.keptTakes->release(file);
}

// Only writes the log line and the terminal entry. The row, the file and its claim are left as
// they are, so a caller that holds a claim has to release it itself.
void AudioSessionController::refuseTake(int colN, std::int64_t detectTime, int msgIndex,
                                        const std::optional<QString>& room, const QString& file,
                                        const std::optional<MessageLog>& messageLog) {
    // Disposal raises the session epoch too; the line names which of the two it was.
    const QString line = disposed_
        ? QStringLiteral("SttClosing col=%1 ts=%2 msg=%3 room=%4 take=%5 — the controller closed, audio kept")
        : QStringLiteral("SttSessionSwitched col=%1 ts=%2 msg=%3 room=%4 take=%5 — no landing, audio kept");
    log_.info(line.arg(colN).arg(detectTime).arg(msgIndex).arg(room.value_or(QStringLiteral("-")), fileName(file)));
    if (messageLog)
        messageLog->terminal(QStringLiteral("VadClosed"), QStringLiteral("Cancelled"), {},
                             disposed_ ? QStringLiteral("disposed") : QStringLiteral("session_switched"));
}

// Wraps submitOgg so that whatever its outcome, a throw included, the claim, the pin, the count
// and the speech mark are settled in one place, provided the controller is still alive.
QCoro::Task<> AudioSessionController::runFinalizeStt(Run run) {
    // This exit comes before the count is raised and the pin taken, so neither has to be undone
    // here.
    if (disposed_ || run.sessionEpoch != sessionEpoch_) {
        releaseClaim(run.file);
        refuseTake(run.colN, run.detectTime, run.msgIndex, run.room, run.file, run.messageLog);
        settleSpeechMark(run.colN);
        co_return;
    }
    // Counts overlapping jobs per column. With two takes in flight the value is 2; the first to
    // finish leaves 1, and the second brings it to 0, which removes the entry.
    finaliseCount_[run.colN] += 1;
    const QString key = takeKey(run.colN, run.detectTime);
    // A take that was parked keeps its pin between runs, so a repeated run finds the key and does
    // not pin the source twice.
    if (!pins_.contains(key))
        if (auto pin = deps_.messages.pinSource(run.colN, run.detectTime)) pins_.insert(key, *pin);

    auto alive = alive_;
    // Starts as failed so that a throw from submitOgg, which leaves it unassigned, still releases
    // the claim below.
    FinalizeOutcome outcome = FinalizeOutcome::failed;
    try {
        auto submitting = submitOgg(run);
        outcome = co_await std::move(submitting);
        if (!*alive) co_return;
        if (outcome == FinalizeOutcome::landed) {
            if (run.messageLog) run.messageLog->complete(QStringLiteral("VadClosed"), {}, false);
        } else {
            // Parked and ended takes come here as well as failed ones: no translation follows from
            // this run, so the floor must not stay claimed for it.
            releaseVexaFloor(run);
        }
    } catch (...) {
        if (!*alive) co_return;
        log_.error(QStringLiteral("finalize STT job threw col=%1 ts=%2").arg(run.colN).arg(run.detectTime),
                   LogError::of(std::current_exception()));
        clearParkedTake(run.colN, run.detectTime);
        if (run.messageLog)
            run.messageLog->terminal(QStringLiteral("VadClosed"), QStringLiteral("Failed"), {}, QStringLiteral("finalize_threw"));
        releaseVexaFloor(run);
    }
    if (run.parked) run.parked->running = false;
    // A parked take keeps its claim because its file is still needed for another submission.
    if (outcome != FinalizeOutcome::parked) releaseClaim(run.file);
    // The pin stays while the take is parked. Taking an absent key gives an empty string, so a
    // take that was never pinned unpins nothing.
    if (!parked_.contains(key))
        if (auto pin = pins_.take(key); !pin.isEmpty()) deps_.messages.unpinSource(pin);
    if (--finaliseCount_[run.colN] <= 0) finaliseCount_.remove(run.colN);
    settleSpeechMark(run.colN);
}

// Gives the floor back only for the run that claimed it last. If a run with number 5 fails after
// another has claimed 6, the mismatch returns early and the newer claim stands.
void AudioSessionController::releaseVexaFloor(const Run& run) {
    if (!run.vexa || disposed_ || run.sessionEpoch != sessionEpoch_) return;
    if (run.floorGeneration != floorGeneration_) return;
    deps_.input.releaseVexaFloorIfPending();
}

// The two times serve different ends: updateTime becomes the sequence number, while detectTime,
// which addresses the row, travels as text. The persona is read when the request is built, so a
// resubmission uses the column's persona of that moment.
TranscriptionRequest AudioSessionController::finalRequestOf(const Run& run) {
    TranscriptionRequest request;
    request.seq = run.updateTime;
    request.column = run.columnNumber;
    request.file = run.file;
    request.isFinal = true;
    request.sourceKey = run.detectId;
    request.language = Language::normalizeForAsr(run.language);
    request.maxRetries = 5;
    request.messageLog = run.messageLog;
    request.msgIndex = run.msgIndex;
    request.persona = deps_.messages.personaFor(run.colN);
    request.timestampText = QString::number(run.detectTime);
    return request;
}

// Returns landed when a row took the text, ended when there was nothing to transcribe, parked when
// the take waits for another try, and failed otherwise. The reference stays valid across the waits
// because the caller awaits this task while holding the run.
QCoro::Task<AudioSessionController::FinalizeOutcome> AudioSessionController::submitOgg(Run& run) {
    auto alive = alive_;
    if (!QFileInfo::exists(run.file)) {
        clearParkedTake(run.colN, run.detectTime);
        log_.warn(QStringLiteral("finalize: .ogg missing path=%1 col=%2 ts=%3").arg(run.file).arg(run.colN).arg(run.detectTime));
        deps_.onAudioError(kOggMissing);
        if (run.messageLog)
            run.messageLog->terminal(QStringLiteral("VadClosed"), QStringLiteral("Failed"), {}, QStringLiteral("ogg missing"));
        abortRealtimeTurn(run.columnNumber, run.msgIndex);
        auto ending = deps_.messages.endTake(run.colN, run.detectTime, nullptr, std::nullopt);
        co_await std::move(ending);
        co_return FinalizeOutcome::failed;
    }
    if (deps_.captureDiagnostics) {
        auto observing = deps_.captureDiagnostics->observeEncodedFile(run.diagnosticTake, run.file);
        co_await std::move(observing);
        if (!*alive) co_return FinalizeOutcome::failed;
    }
    auto submitting = deps_.transcription.submit(finalRequestOf(run));
    const TranscriptionOutcome outcome = co_await std::move(submitting);
    if (!*alive) co_return FinalizeOutcome::failed;

    // The session may have changed while the service worked. Even a good transcript is then not
    // landed, since its timestamp belongs to the rows of the earlier session.
    if (run.sessionEpoch != sessionEpoch_) {
        refuseTake(run.colN, run.detectTime, run.msgIndex, run.room, run.file, run.messageLog);
        co_return FinalizeOutcome::failed;
    }
    // Any error of a request that was not dropped is passed on, whatever its type; picking out
    // authorisation failures is left to the callback.
    if (!outcome.dropped && outcome.error) deps_.onPassAuthFailure(outcome.error);

    // Empty text without an error means silence, not failure, so the row ends with a discard
    // reason and nothing is parked.
    if (!outcome.dropped && !outcome.error && outcome.text.isEmpty()) {
        clearParkedTake(run.colN, run.detectTime);
        const UtteranceDiscardReason reason =
            outcome.noSignal ? UtteranceDiscardReason::noSignal : UtteranceDiscardReason::noSpeech;
        auto ending = deps_.messages.endTake(run.colN, run.detectTime, nullptr, reason);
        const TakeEnd end = co_await std::move(ending);
        // The log follows what became of the row: none found is no_landing, a removed row is
        // logged with the discard reason, and any other end counts as completed.
        if (run.messageLog) {
            if (end == TakeEnd::none)
                run.messageLog->terminal(QStringLiteral("VadClosed"), QStringLiteral("Cancelled"), {}, QStringLiteral("no_landing"));
            else if (end == TakeEnd::removed)
                run.messageLog->terminal(QStringLiteral("VadClosed"), QStringLiteral("Cancelled"), {}, logText(reason));
            else
                run.messageLog->complete(QStringLiteral("VadClosed"), {}, false);
        }
        co_return FinalizeOutcome::ended;
    }

    if (!outcome.dropped && outcome.success && !outcome.text.isEmpty()) {
        if (deps_.captureDiagnostics) deps_.captureDiagnostics->finalReceived(run.diagnosticTake, outcome.text.size());
        const bool wasParked = clearParkedTake(run.colN, run.detectTime);
        // The language switch is awaited before the translation so that the text is translated
        // under the column's updated setting. The wait is another chance for the session to
        // change, hence the repeated epoch check.
        auto switching = deps_.messages.maybeAutoSwitchLanguage(run.colN, outcome.detectedLanguage.value_or(QString()));
        co_await std::move(switching);
        if (!*alive) co_return FinalizeOutcome::failed;
        if (run.sessionEpoch != sessionEpoch_) {
            refuseTake(run.colN, run.detectTime, run.msgIndex, run.room, run.file, run.messageLog);
            co_return FinalizeOutcome::failed;
        }
        auto translating = deps_.messages.translate(run.colN, run.vexa, outcome.text, run.detectTime);
        const bool landed = co_await std::move(translating);
        if (!*alive) co_return FinalizeOutcome::failed;
        if (landed) {
            if (wasParked) log_.info(QStringLiteral("SttParkedRecovered col=%1 ts=%2").arg(run.colN).arg(run.detectTime));
            // Landing is the one outcome here that deletes the audio. During a quit the path is
            // only recorded and the file stays in place.
            if (quitting_)
                landedDuringQuit_ << run.file;
            else
                QFile::remove(run.file);
            co_return FinalizeOutcome::landed;
        }
        log_.warn(QStringLiteral("SttNoLanding col=%1 ts=%2 msg=%3 take=%4 — no cell for the transcript, audio kept")
                      .arg(run.colN)
                      .arg(run.detectTime)
                      .arg(run.msgIndex)
                      .arg(fileName(run.file)));
        if (run.messageLog)
            run.messageLog->terminal(QStringLiteral("VadClosed"), QStringLiteral("Cancelled"), {}, QStringLiteral("no_landing"));
        co_return FinalizeOutcome::failed;
    }

    log_.warn(QStringLiteral("finalize STT failed dropped=%1 success=%2 col=%3 ts=%4 msg=%5 take=%6")
                  .arg(outcome.dropped ? QStringLiteral("true") : QStringLiteral("false"),
                       outcome.success ? QStringLiteral("true") : QStringLiteral("false"))
                  .arg(run.colN)
                  .arg(run.detectTime)
                  .arg(run.msgIndex)
                  .arg(fileName(run.file)));
    // Parking comes last in the condition because the call has an effect: it must not run for a
    // dropped request or for a parked take that has expired.
    if (!outcome.dropped && !(run.parked && run.parked->expired) && parkTakeForLinkReturn(run))
        co_return FinalizeOutcome::parked;
    if (outcome.dropped) {
        // If the take is still parked, its row is left open for that retry. Otherwise the row is
        // closed without a notice.
        if (!parked_.contains(takeKey(run.colN, run.detectTime))) {
            if (run.messageLog)
                run.messageLog->terminal(QStringLiteral("VadClosed"), QStringLiteral("Cancelled"), {},
                                         QStringLiteral("stt_dropped"));
            auto ending = deps_.messages.endTake(run.colN, run.detectTime, nullptr, std::nullopt);
            co_await std::move(ending);
        }
        co_return FinalizeOutcome::failed;
    }
    clearParkedTake(run.colN, run.detectTime);
    bool spent = false;
    QString cause = QStringLiteral("APP_STT_FAILED");
    if (outcome.error) {
        // Rethrowing is how the stored exception's type is found. Handlers are tried in order, so
        // the specific one stands before std::exception. Other types, like a missing error, keep
        // the general cause.
        try {
            std::rethrow_exception(outcome.error);
        } catch (const AllowanceSpent& e) {
            spent = true;
            cause = causeIdOf(e);
        } catch (const std::exception& e) {
            cause = causeIdOf(e);
        } catch (...) {
        }
    }
    if (run.messageLog)
        run.messageLog->terminal(QStringLiteral("VadClosed"), spent ? QStringLiteral("NotSent") : QStringLiteral("Failed"),
                                 LogData{{QStringLiteral("dropped"), false},
                                         {QStringLiteral("success"), false},
                                         {QStringLiteral("cause"), cause}});
    // The error goes along so the row can reflect the failure; it is null when the service failed
    // without giving one.
    auto ending = deps_.messages.endTake(run.colN, run.detectTime, outcome.error, std::nullopt);
    co_await std::move(ending);
    co_return FinalizeOutcome::failed;
}

}  // namespace lintra
