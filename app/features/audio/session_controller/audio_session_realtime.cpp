#include "app/features/audio/session_controller/audio_session_controller.h"

#include "app/domain/clock/mono_clock.h"
#include "app/domain/language/language.h"
#include "app/domain/settings/channel_maps.h"
#include "app/domain/settings/mic_activation_mode.h"
#include "app/domain/settings/stt_mode.h"
#include "app/features/audio/transcription/ordered_transcription_service.h"
#include "media_engine/engine/media_engine.h"
#include "platform/toolkit/async.h"

#include <QFile>

namespace lintra {

namespace {

// An engine error the storage caused: no device to blame, re-resolve or reconnect.
bool isStorageError(const media::VexaError& error) { return error.row().domain == media::VexaDomain::resource; }

}  // namespace

// ---- interim text and the realtime lane --------------------------------------------------------

void AudioSessionController::subscribe() {
    if (!errorsSub_)
        errorsSub_ = deps_.enginePort.recoverableErrors().listen([this](const media::VexaError& e) { onEngineError(e); });
    if (!pagesSub_)
        pagesSub_ = deps_.enginePort.oggPages().listen([this](const media::OggPageDelta& p) { onOggPage(p); });
    if (deps_.realtime && !transcriptsSub_)
        transcriptsSub_ =
            deps_.realtime->realtimeTranscripts().listen([this](const RealtimeTranscript& t) { onRealtimeTranscript(t); });
    if (deps_.realtime && !translationsSub_)
        translationsSub_ = deps_.realtime->realtimeTranslations().listen(
            [this](const RealtimeTranslation& t) { onRealtimeTranslation(t); });
}

void AudioSessionController::unsubscribe() {
    if (errorsSub_) deps_.enginePort.recoverableErrors().unlisten(std::exchange(errorsSub_, 0));
    if (pagesSub_) deps_.enginePort.oggPages().unlisten(std::exchange(pagesSub_, 0));
    if (deps_.realtime && transcriptsSub_) deps_.realtime->realtimeTranscripts().unlisten(std::exchange(transcriptsSub_, 0));
    if (deps_.realtime && translationsSub_)
        deps_.realtime->realtimeTranslations().unlisten(std::exchange(translationsSub_, 0));
}

void AudioSessionController::onEngineError(const media::VexaError& error) {
    if (deps_.inBackground() || deps_.input.speechPlaying()) return;
    if (isStorageError(error)) {
        // Said now rather than when the take ends, once for the takes it spoils however often the
        // engine reports it; a report with no take open says it again only when nothing said it yet.
        bool fresh = false;
        for (auto it = captures_.cbegin(); it != captures_.cend(); ++it)
            if (!storageNoticeShown_.contains(it.key())) {
                storageNoticeShown_.insert(it.key());
                fresh = true;
            }
        if (fresh || !state_.recordingBlocked) showStorageFailure(error);
    }
    if (deps_.captureDiagnostics) {
        std::optional<QString> device;
        std::optional<bool> ready;
        if (error.deviceId) {
            device = QString::fromStdString(*error.deviceId);
            ready = deps_.enginePort.isReady(*device);
        }
        deps_.captureDiagnostics->unexpectedFailure(device, CaptureFault::nativeError, error.row().code, ready);
    }
    if (onRecoverableError) onRecoverableError(error);
}

void AudioSessionController::interimStep(const ColumnSetting& column, const Settings& settings,
                                         const DetectResult& result, ColumnSource source) {
    const int colN = column.id;
    if (interimInFlight_.contains(colN)) return;
    const auto meta = takeMeta_.constFind(colN);
    if (meta == takeMeta_.constEnd() || meta->sessionEpoch != sessionEpoch_) return;
    std::int64_t interval = std::int64_t(settings.whisperDuration * 1000);
    if (interval <= 0) return;
    if (SttMode::isRealtime(settings.sttMode)) {
        if (realtimePrewarmed_.value(colN, -1) == result.detectTime || !deps_.realtime) return;
        realtimePrewarmed_.insert(colN, result.detectTime);
        auto prewarming = deps_.realtime->prewarmRealtime(result.columnNumber, Language::normalizeForAsr(column.language),
                                                          deps_.messages.msgIndexOf(result.detectTime),
                                                          deps_.messages.personaFor(colN), result.detectTime);
        spawn(std::move(prewarming), [this, alive = alive_](std::exception_ptr e) {
            if (*alive) log_.warn(QStringLiteral("realtime prewarm failed"), LogError::of(e));
        });
        return;
    }
    interval = std::max(interval, kMinSnapshotIntervalMs);
    const bool held = MicActivationMode::isPtt(settings.micActivationMode) || holdColumn_ == colN;
    if (!held && (!takeHadVoice(result) ||
                  result.updateTime - result.detectTime < std::int64_t(column.speechMinTime * 1000)))
        return;
    if (lastInterimAt_.contains(colN) && result.updateTime - lastInterimAt_.value(colN) < interval) return;
    lastInterimAt_.insert(colN, result.updateTime);
    interimInFlight_.insert(colN);
    track(pendingInterim_, snapshotJob(column, result, source));
}

QCoro::Task<> AudioSessionController::snapshotJob(ColumnSetting column, DetectResult result, ColumnSource source) {
    auto alive = alive_;
    const int colN = column.id;
    std::optional<QString> snapshot;
    try {
        auto copying = deps_.enginePort.snapshotCapture(source.deviceId, source.nativeChannel);
        snapshot = co_await std::move(copying);
    } catch (...) {
    }
    if (!*alive) co_return;
    const QString key = sourceKey(source);
    const auto utterance = utterances_.constFind(key);
    const int epoch = sessionEpoch_;
    if (snapshot && utterance != utterances_.constEnd() && utterance->takeStart == result.detectTime &&
        utterance->sessionEpoch == epoch) {
        try {
            TranscriptionRequest request;
            request.seq = result.updateTime;
            request.column = result.columnNumber;
            request.file = *snapshot;
            request.isFinal = false;
            request.sourceKey = result.detectId;
            request.language = Language::normalizeForAsr(column.language);
            request.maxRetries = 0;
            request.messageLog = utterance->messageLog;
            request.msgIndex = deps_.messages.msgIndexOf(result.detectTime);
            request.persona = deps_.messages.personaFor(colN);
            request.timestampText = QString::number(result.detectTime);
            auto submitting = deps_.transcription.submit(std::move(request));
            const TranscriptionOutcome outcome = co_await std::move(submitting);
            if (!*alive) co_return;
            if (!outcome.dropped && outcome.error) deps_.onPassAuthFailure(outcome.error);
            const auto still = utterances_.constFind(key);
            if (!outcome.dropped && outcome.success && !outcome.text.isEmpty() && still != utterances_.constEnd() &&
                still->takeStart == result.detectTime && epoch == sessionEpoch_) {
                bool translate = !vexaTakes_.contains(colN);
                if (translate && SttMode::isRealtime(deps_.settings.snapshot().sttMode))
                    translate = throttleTranslate(colN, result.updateTime,
                                                  std::int64_t(deps_.settings.snapshot().whisperDuration * 1000));
                auto adding = deps_.messages.addInterim(colN, outcome.text, result.detectTime, translate, 0);
                co_await std::move(adding);
                if (!*alive) co_return;
            }
        } catch (...) {
            if (!*alive) co_return;
        }
    }
    if (snapshot) QFile::remove(*snapshot);
    interimInFlight_.remove(colN);
}

bool AudioSessionController::throttleTranslate(int colN, std::int64_t nowMs, std::int64_t intervalMs) {
    const auto last = lastInterimTranslationAt_.constFind(colN);
    const bool translate = last == lastInterimTranslationAt_.constEnd() || nowMs - *last >= intervalMs;
    if (translate) lastInterimTranslationAt_.insert(colN, nowMs);
    return translate;
}

void AudioSessionController::onOggPage(const media::OggPageDelta& page) {
    if (!running_ || !deps_.realtime || !SttMode::isRealtime(deps_.settings.snapshot().sttMode)) return;
    const QString key = toEngineId(QString::fromStdString(page.deviceId)) + QLatin1Char(':') + QString::number(page.channel);
    const auto it = utterances_.constFind(key);
    if (it == utterances_.constEnd() || it->sessionEpoch != sessionEpoch_) return;
    const QByteArray bytes(reinterpret_cast<const char*>(page.bytes.data()), qsizetype(page.bytes.size()));
    auto shipping = deps_.realtime->shipRealtimePage(it->columnNumber, it->language, it->msgIndex, bytes, it->persona,
                                                     it->takeStart);
    spawn(std::move(shipping), [this, alive = alive_](std::exception_ptr e) {
        if (*alive) log_.warn(QStringLiteral("ogg page handler failed"), LogError::of(e));
    });
}

const AudioSessionController::Utterance* AudioSessionController::utteranceForMessage(std::int64_t msgIndex) const {
    for (const Utterance& u : utterances_)
        if (u.msgIndex == msgIndex && u.sessionEpoch == sessionEpoch_) return &u;
    return nullptr;
}

void AudioSessionController::onRealtimeTranscript(const RealtimeTranscript& t) {
    if (!running_ || t.text.isEmpty()) return;
    const Utterance* u = utteranceForMessage(t.msgIndex);
    if (!u) return;
    const bool translate = !vexaTakes_.contains(u->colN) &&
                           throttleTranslate(u->colN, deps_.clock.nowWallMs(),
                                             std::int64_t(deps_.settings.snapshot().whisperDuration * 1000));
    auto adding = deps_.messages.addInterim(u->colN, t.text, u->takeStart, translate, 0);
    spawn(deps_.scheduler, std::move(adding));
}

void AudioSessionController::onRealtimeTranslation(const RealtimeTranslation& t) {
    if (!running_ || t.text.isEmpty()) return;
    if (const Utterance* u = utteranceForMessage(t.msgIndex))
        deps_.messages.addRealtimeTranslation(u->colN, t.lang, t.text, u->takeStart);
}

void AudioSessionController::abortRealtimeTurn(int columnNumber, int msgIndex) {
    if (!deps_.realtime) return;
    auto aborting = deps_.realtime->abortRealtime(columnNumber, msgIndex);
    spawn(std::move(aborting), [this, alive = alive_](std::exception_ptr e) {
        if (*alive) log_.warn(QStringLiteral("realtime abort failed"), LogError::of(e));
    });
}

void AudioSessionController::abortAllRealtimeTurns() {
    const auto known = std::exchange(utterances_, {});
    for (const Utterance& u : known) abortRealtimeTurn(u.columnNumber, u.msgIndex);
}

}  // namespace lintra
