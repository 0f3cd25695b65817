/*
 * Takes a detected speech onset to a running capture, and ends takes that are cut off or judged
 * not worth keeping. An onset first has to pass the checks for a busy or stopping input. Its
 * metadata is then stored by column id and its utterance by source key, and after that the input
 * is opened. Entries in captures_ mark the columns that hold an input; an abort removes them
 * before it waits for the engine. Waits can outlast the controller or the session, which is what
 * the copies of alive_ and the comparisons of sessionEpoch_ and stopGeneration_ are for.
 */
#include "app/features/audio/session_controller/audio_session_controller.h"

#include "app/domain/clock/mono_clock.h"
#include "app/domain/language/language.h"
#include "app/features/audio/engine_port/audio_engine_port.h"
#include "media_engine/engine/media_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lintra {

namespace {

// The engine table's own words for it: "<title>. <message>".
QString storageNoticeText(const media::VexaError& error) {
    const QString title = QString::fromUtf8(error.row().title.data(), qsizetype(error.row().title.size()));
    const QString message = QString::fromUtf8(error.row().message.data(), qsizetype(error.row().message.size()));
    if (message.isEmpty()) return title;
    return title.isEmpty() ? message : title + QStringLiteral(". ") + message;
}

// Level in decibels for a linear value where 1.0 is full scale: 0.5 gives about -6. The negated
// test sends zero, negative values and NaN to the floor of -100, so log10 is not called on them.
double dbfs(double linear) {
    if (!(linear > 0.0)) return -100.0;
    return std::max(-100.0, 20.0 * std::log10(linear));
}

}  // namespace

// ---- takes -----------------------------------------------------------------------------------

QCoro::Task<> AudioSessionController::onset(const ColumnSetting& column, const Settings& settings, DetectResult result,
                                            ColumnSource source) {
    // Each refusal below goes through dropOnset before it returns, and nothing has been stored or
    // opened by then, so there is nothing else to undo.
    const int colN = column.id;
    if (deps_.inBackground()) {
        dropOnset(colN);
        co_return;
    }
    std::optional<int> owner;
    bool sameSource = false;
    // One input feeds one take at a time. The column's own entry is skipped, so only another
    // column on the same source makes the input busy.
    for (auto it = captures_.constBegin(); it != captures_.constEnd(); ++it) {
        if (it.key() == colN) continue;
        if (it.value() == source) {
            owner = it.key();
            sameSource = true;
            break;
        }
    }
    // In this mode a single take holds the floor for all columns, so a capture on a different
    // input blocks the onset as well.
    if (!owner && settings.vexaMode) {
        for (auto it = captures_.constBegin(); it != captures_.constEnd(); ++it)
            if (it.key() != colN) {
                owner = it.key();
                break;
            }
    }
    if (owner) {
        dropOnset(colN);
        log_.debug(QStringLiteral("%1 — drop onset col=%2 owner=%3")
                       .arg(sameSource ? QStringLiteral("input busy") : QStringLiteral("vexa floor busy"))
                       .arg(result.columnNumber)
                       .arg(*owner));
        co_return;
    }
    const QString key = sourceKey(source);
    // A stop of this input is still under way, so a take is not opened on top of it.
    if (stoppingSources_.contains(key)) {
        dropOnset(colN);
        log_.debug(QStringLiteral("input stopping — drop onset col=%1").arg(result.columnNumber));
        co_return;
    }

    // Remembered before the open is awaited. A different value afterwards means a stop arrived in
    // between, and the new capture must not go on.
    const int stopGeneration = stopGeneration_;
    const int msgIndex = deps_.messages.msgIndexOf(result.detectTime);
    const MessageLog messageLog = MessageLog::speak(deps_.log, result.columnNumber - 1, msgIndex);
    messageLog.start(QStringLiteral("VadActivated"));

    // The pair of modes is remembered so that the warning appears once per combination and not at
    // each onset. Leaving the combination resets it, so coming back warns again.
    if (settings.translateMode == QLatin1String("RealtimeTrOai") && !settings.realtimeTranslate()) {
        const QString pair = settings.translateMode + QLatin1Char('/') + settings.sttMode;
        if (pair != lastWarnedMode_)
            log_.warn(QStringLiteral("TranslateMode RealtimeTrOai needs a realtime STT mode (sttMode=%1) — these "
                                     "utterances run the text path")
                          .arg(settings.sttMode));
        lastWarnedMode_ = pair;
    } else {
        lastWarnedMode_.reset();
    }

    TakeMeta meta;
    meta.msgIndex = msgIndex;
    meta.sessionEpoch = sessionEpoch_;
    if (deps_.keptTakes) meta.room = deps_.keptTakes->activeRoom();
    if (deps_.captureDiagnostics)
        meta.diagnosticTake = deps_.captureDiagnostics->takeStarted(source.deviceId, source.nativeChannel);
    // Both records have to exist before startCaptureFor runs: it looks the utterance up by source
    // key to name the column in its logs and to write startLostMs into it.
    takeMeta_.insert(colN, meta);
    Utterance utterance;
    utterance.sessionEpoch = sessionEpoch_;
    utterance.colN = colN;
    utterance.columnNumber = result.columnNumber;
    utterance.takeStart = result.detectTime;
    utterance.language = Language::normalizeForAsr(column.language);
    utterance.msgIndex = msgIndex;
    utterance.persona = deps_.messages.personaFor(colN);
    utterance.messageLog = messageLog;
    utterances_.insert(key, utterance);

    // A copy of the shared flag, still readable if the controller is destroyed while the open is
    // awaited. Members may be touched after the wait only when it still holds true.
    auto alive = alive_;
    bool started = false;
    const std::int64_t clock0 = deps_.clock.nowWallMs();
    std::int64_t openMs = 0;
    try {
        auto starting = startCaptureFor(colN, source);
        started = co_await std::move(starting);
        openMs = deps_.clock.nowWallMs() - clock0;
    } catch (...) {
        // The tick reports the failure; the take never began.
        if (*alive) {
            utterances_.remove(key);
            takeMeta_.remove(colN);
            dropOnset(colN);
        }
        throw;
    }
    if (!*alive) co_return;

    // An open that succeeded is not enough: a stop or a move to the background during the wait
    // also ends the take.
    if (started && stopGeneration == stopGeneration_ && !deps_.inBackground()) {
        if (auto cut = cutResume_.find(colN); cut != cutResume_.end()) {
            // The gap runs from the cut to the moment the input was open again. With a cut at
            // 10000, an open begun at 10400 and 150 ms spent opening, gap_ms is 550 and open_ms is
            // 150.
            LogData data{{QStringLiteral("gap_ms"), clock0 + openMs - cut->atMs}};
            if (cut->stopMs) data.emplace_back(QStringLiteral("stop_ms"), *cut->stopMs);
            data.emplace_back(QStringLiteral("open_ms"), openMs);
            cutResume_.erase(cut);
            EventLog::col(deps_.log, result.columnNumber, msgIndex).info(QStringLiteral("CutResumed"), data);
        }
        if (settings.vexaMode)
            vexaTakes_.insert(colN);
        else
            vexaTakes_.remove(colN);
        lastInterimTranslationAt_.remove(colN);
        // The session may have changed while the input opened; a take from the earlier epoch gets
        // no row.
        if (meta.sessionEpoch == sessionEpoch_) {
            // A question to the assistant is answered, not translated: no column gets a row for it.
            const auto u = utterances_.constFind(key);
            // Looked up again because startCaptureFor writes startLostMs to the entry in the map,
            // not to the local utterance built above.
            auto opening = deps_.messages.addInterim(colN, QString(), result.detectTime, !settings.vexaMode,
                                                     u != utterances_.constEnd() ? u->startLostMs : 0);
            co_await std::move(opening);
        }
        lastInterimAt_.remove(colN);
        co_return;
    }
    // The input did open, so it has to be closed again through the engine, and abortCaptureFor
    // also clears the records. If it never opened, there is no capture to abort and the two
    // records are removed by hand.
    if (started) {
        const QString note = stopGeneration != stopGeneration_ ? stopReason_ : QStringLiteral("onset_barred");
        auto aborting = abortCaptureFor(colN, note);
        co_await std::move(aborting);
    } else {
        messageLog.terminal(QStringLiteral("VadClosed"), QStringLiteral("Cancelled"), {}, QStringLiteral("engine_not_ready"));
        utterances_.remove(key);
        takeMeta_.remove(colN);
    }
    dropOnset(colN);
}

// Logs the cause, shows the notice unless in the background, and marks recording as blocked. A
// non-empty told replaces the engine table's text; the log prefers devDetail and falls back to
// osText.
void AudioSessionController::showStorageFailure(const media::VexaError& error, const QString& told) {
    log_.warn(QStringLiteral("take not recorded: %1 (%2)")
                  .arg(QString::fromUtf8(error.row().id.data(), qsizetype(error.row().id.size())),
                       QString::fromStdString(error.devDetail.value_or(error.osText.value_or(std::string())))));
    if (!deps_.inBackground()) deps_.onAudioError(told.isEmpty() ? storageNoticeText(error) : told);
    setRecordingBlocked(true);
}

// State is emitted on a change only, so repeated refusals do not cause repeated updates.
void AudioSessionController::setRecordingBlocked(bool blocked) {
    if (state_.recordingBlocked == blocked) return;
    AudioSessionState next = state_;
    next.recordingBlocked = blocked;
    emitState(next);
}

// Gives true once the engine has opened the input and captures_ holds the column. A storage
// refusal or an engine that is not ready becomes false; other exceptions pass through to onset,
// which removes the records and rethrows.
QCoro::Task<bool> AudioSessionController::startCaptureFor(int colN, ColumnSource source) {
    auto alive = alive_;
    // The take starts where its onset was heard, however late the tick that judged it ran; without
    // one (a held column), at its open. Speech the input no longer holds is said, never silently cut.
    std::optional<std::uint64_t> onsetFrame;
    // Stays 0 when there is no onset frame, which also keeps the division below from running.
    int rate = 0;
    if (auto it = onsetFrames_.constFind(colN); it != onsetFrames_.constEnd()) {
        onsetFrame = it->frame;
        rate = it->rate;
    }
    // The start has to be set before startCapture. The result is the number of frames that can no
    // longer be had: 4800 frames at a rate of 48000 are reported as 100 ms.
    if (const std::int64_t lost = deps_.enginePort.setTakeStart(source.deviceId, source.nativeChannel, onsetFrame);
        lost > 0 && rate > 0) {
        const std::int64_t lostMs = lost * 1000 / rate;
        const auto utterance = utterances_.find(sourceKey(source));
        const int columnNumber = utterance != utterances_.end() ? utterance->columnNumber : colN;
        // Its row shows it too.
        if (utterance != utterances_.end()) utterance->startLostMs = int(std::min<std::int64_t>(lostMs, std::numeric_limits<int>::max()));
        log_.warn(QStringLiteral("take start lost col=%1: %2 ms of speech heard before its onset was judged are no "
                                 "longer held by the input")
                      .arg(columnNumber)
                      .arg(lostMs));
        EventLog::col(deps_.log, columnNumber, utterance != utterances_.end() ? std::optional(utterance->msgIndex) : std::nullopt)
            .warn(QStringLiteral("TakeStartLost"), LogData{{QStringLiteral("lost_ms"), lostMs}});
    }
    try {
        auto starting = deps_.enginePort.startCapture(source.deviceId, source.nativeChannel);
        co_await std::move(starting);
    } catch (const media::StorageError& e) {
        // The folder cannot be written: the device is fine, and the next onset tries again.
        if (!*alive) co_return false;
        captures_.remove(colN);
        markSpeech(colN, false);
        // Wraps the exception in the engine's own error type, so that the notice can use its table
        // text while the log keeps the original words in devDetail.
        const media::VexaError failure =
            media::VexaError::fromCode(media::VexaErrorCode::byMember("errFileOpenFailed").code, source.deviceId.toStdString(),
                                       media::VexaErrorParts{.devDetail = std::string(e.what())});
        // A folder that refuses writes is named as such, not as a fault of the moment.
        const QString told = e.unwritable() ? deps_.unwritableStorageText() : QString();
        // Every onset tries again (the folder may be writable by then); the cause is logged once and
        // said again on screen at each take it refuses (the notices keep it from flickering).
        if (state_.recordingBlocked) {
            log_.debug(QStringLiteral("startCapture refused again: %1").arg(QString::fromUtf8(e.what())));
            if (!deps_.inBackground()) deps_.onAudioError(told.isEmpty() ? storageNoticeText(failure) : told);
            co_return false;
        }
        // First refusal: this sets recordingBlocked, and later ones take the quieter branch above.
        showStorageFailure(failure, told);
        co_return false;
    } catch (const media::InvalidStateException& e) {
        if (!*alive) co_return false;
        log_.warn(QStringLiteral("startCapture skipped: engine not ready device=%1 ch=%2")
                      .arg(source.deviceId)
                      .arg(source.nativeChannel),
                  LogError::of(e));
        // Unlike a storage failure this leaves recordingBlocked alone and reports the refusal by
        // device.
        captures_.remove(colN);
        markSpeech(colN, false);
        deps_.onCaptureRefused(source.deviceId);
        co_return false;
    }
    if (!*alive) co_return false;
    // Entered after the open has completed, so an input that failed to open does not count as busy
    // for other columns.
    captures_.insert(colN, source);
    storageNoticeShown_.remove(colN);
    markSpeech(colN, true);
    co_return true;
}

// Ends a take without transcribing it. The result is what endTake reported for the row, or none
// when there was no capture, no utterance, or one from another session epoch.
QCoro::Task<TakeEnd> AudioSessionController::abortCaptureFor(int colN, QString note,
                                                             std::optional<UtteranceDiscardReason> notice) {
    // Copied before the entry goes, because the source is both the key of the utterance and the
    // address the engine needs.
    const std::optional<ColumnSource> source =
        captures_.contains(colN) ? std::optional<ColumnSource>(captures_.value(colN)) : std::nullopt;
    captures_.remove(colN);
    takeMeta_.remove(colN);
    vexaTakes_.remove(colN);
    TakeEnd end = TakeEnd::none;
    auto alive = alive_;
    if (source) {
        std::optional<Utterance> utterance;
        if (auto it = utterances_.find(sourceKey(*source)); it != utterances_.end()) {
            utterance = *it;
            utterances_.erase(it);
        }
        if (utterance) {
            if (utterance->messageLog)
                utterance->messageLog->terminal(QStringLiteral("VadClosed"), QStringLiteral("Cancelled"), {}, note);
            // A row is ended only for the current session; a take left from an earlier epoch still
            // has its capture closed.
            if (utterance->sessionEpoch == sessionEpoch_) {
                auto ending = deps_.messages.endTake(colN, utterance->takeStart, nullptr, notice);
                end = co_await std::move(ending);
                if (!*alive) co_return end;
            }
        }
        // A failing abort is swallowed: the take is already gone from the records, and the
        // realtime turn and speech mark below must still be cleared.
        try {
            auto aborting = deps_.enginePort.abortCapture(source->deviceId, source->nativeChannel);
            co_await std::move(aborting);
        } catch (...) {
        }
        if (!*alive) co_return end;
        if (utterance) abortRealtimeTurn(utterance->columnNumber, utterance->msgIndex);
    }
    // A new take may have begun on this column during the waits, and its speech mark has to stay.
    if (!captures_.contains(colN)) markSpeech(colN, false);
    co_return end;
}

QCoro::Task<> AudioSessionController::discardTake(const ColumnSetting& column, DetectResult result, bool hold) {
    const int colN = column.id;
    const auto meta = takeMeta_.constFind(colN);
    const bool metaCurrent = meta != takeMeta_.constEnd() && meta->sessionEpoch == sessionEpoch_;
    const double peak = dbfs(result.peakRms);
    // The threshold is in 16-bit sample units, hence the division. A threshold of 328 is about -40
    // dBFS; with a peak of 0.005, about -46, the tag reads Peak46-Thr40.
    const double threshold = dbfs(column.speechDetectThreshold / 32768.0);
    const QString tag = QStringLiteral("Peak%1-Thr%2").arg(qRound(-peak)).arg(qRound(-threshold));

    // A short take whose interim text already reached the row is kept.
    if (!hold && result.shortSpeech && !vexaTakes_.contains(colN) && metaCurrent &&
        !deps_.messages.sourceText(colN, result.detectTime).trimmed().isEmpty()) {
        const int msgIndex = deps_.messages.msgIndexOf(result.detectTime);
        EventLog::col(deps_.log, result.columnNumber, msgIndex).info(QStringLiteral("TakeKept-PreviewHeld-") + tag);
        // Copied out first, since removing the entry invalidates the iterator. The captures_ entry
        // stays in place and its source is handed to finalizeSpeech.
        std::optional<TakeMeta> kept = *meta;
        takeMeta_.remove(colN);
        const auto source = captures_.value(colN);
        auto finalizing = finalizeSpeech(kept, column, result, source);
        co_await std::move(finalizing);
        co_return;
    }

    // Worked out before the abort, which removes the metadata. A take from an earlier epoch keeps
    // its own stored index, and one without metadata gets 0.
    const int msgIndex = metaCurrent ? deps_.messages.msgIndexOf(result.detectTime)
                                     : (meta != takeMeta_.constEnd() ? meta->msgIndex : 0);
    const UtteranceDiscardReason reason =
        result.shortSpeech ? UtteranceDiscardReason::tooShort : UtteranceDiscardReason::noSpeech;
    auto alive = alive_;
    auto aborting = abortCaptureFor(colN, logText(reason), reason);
    const TakeEnd end = co_await std::move(aborting);
    if (!*alive) co_return;
    log_.debug(QStringLiteral("RowDiscarded reason=%1 col=%2 ts=%3 peak=%4dBFS threshold=%5dBFS")
                   .arg(logText(reason))
                   .arg(result.columnNumber)
                   .arg(result.detectTime)
                   .arg(peak, 0, 'f', 1)
                   .arg(threshold, 0, 'f', 1));
    // The row decides the wording: if endTake reports it as landed the event says TakeKept, even
    // though the capture itself was aborted.
    EventLog::col(deps_.log, result.columnNumber, msgIndex)
        .info(QStringLiteral("%1-%2-%3")
                  .arg(end == TakeEnd::landed ? QStringLiteral("TakeKept") : QStringLiteral("TakeDiscarded"),
                       result.shortSpeech ? QStringLiteral("TooShort") : QStringLiteral("NoSpeech"), tag));
}

}  // namespace lintra
