#include "app/infrastructure/gateway/ws_ai/ws_ai_caller.h"

#include "app/domain/uuid/uuid7.h"
#include "app/infrastructure/gateway/ai/reply_text.h"
#include "app/infrastructure/logging/event_log.h"
#include "platform/toolkit/async.h"

#include <QFile>

#include <algorithm>
#include <deque>

namespace lintra {

WsAiCaller::WsAiCaller(Container& c, std::shared_ptr<WsConnection> connection, std::shared_ptr<AiCaller> http,
                       std::shared_ptr<PassAllowance> allowance, WsCallerSettings settings)
    : c_(c),
      connection_(std::move(connection)),
      http_(std::move(http)),
      delta_(std::make_unique<WsDeltaTranscriber>(*connection_, std::move(allowance))),
      settings_(std::move(settings)),
      lanes_(std::make_unique<RealtimeLanes>(
          c, *connection_, *delta_,
          RealtimeSettings{settings_.finalSource, settings_.interimKind, settings_.realtimeVariant,
                           settings_.translateTargets, settings_.languageHints, settings_.roomContext},
          [this](const AiTranscribeRequest& r, std::int64_t bytes, std::int64_t fullBytes) {
              emitUplink(r, QStringLiteral("realtime"), bytes, fullBytes, 0);
          })) {}

AppLogger WsAiCaller::txLogger(int colN) const {
    if (colN >= 0) return ColLog::of(appLog(c_), colN, QStringLiteral("ws"));
    return appLog(c_).get(QStringLiteral("app.ai.ws_backend"));
}

QString WsAiCaller::txPrefix(int colN, int msgIndex) {
    if (colN < 0) return {};
    return QStringLiteral("Col%1-Msg%2-").arg(colN).arg(msgIndex);
}

QCoro::Task<nlohmann::ordered_json> WsAiCaller::invoke(AiInvokeRequest r) {
    const QString requestId = uuid7(connection_->wallMs());
    const QString persona = wsPersonaOr(r.persona);
    txLogger(r.colN).info(QStringLiteral("%1AiCall — action=%2@v1 req=%3 persona=%4")
                              .arg(txPrefix(r.colN, r.msgIndex), r.action, requestId, persona));
    auto connection = connection_;
    try {
        auto call = connection->invokeAction(r.action, r.inputs, std::nullopt, persona, requestId,
                                             std::int64_t(r.timeoutSeconds) * 1000, {.msgIndex = r.msgIndex});
        ActionCompleteFrame answer = co_await std::move(call);
        co_return nlohmann::ordered_json(answer.output);
    } catch (...) {
        connection->noteUnsent(r.action, r.msgIndex, std::current_exception());
        throw;
    }
}

QCoro::AsyncGenerator<QString> WsAiCaller::invokeStream(AiStreamRequest r) {
    const QString requestId = uuid7(connection_->wallMs());
    const QString persona = wsPersonaOr(r.persona);
    txLogger(r.colN).info(QStringLiteral("%1AiCall — action=%2@v1 op=stream req=%3 persona=%4")
                              .arg(txPrefix(r.colN, r.msgIndex), r.action, requestId, persona));
    struct Feed {
        std::deque<QString> pieces;
        std::optional<QString> whole;
        bool sawDelta = false;
        bool ended = false;
        std::exception_ptr error;
        std::shared_ptr<Completer<bool>> wake = std::make_shared<Completer<bool>>();
        void poke() {
            auto w = std::move(wake);
            wake = std::make_shared<Completer<bool>>();
            w->complete(true);
        }
    };
    auto feed = std::make_shared<Feed>();
    auto connection = connection_;
    // No bytes of the answer for this long end the stream as timed out, as over HTTP, so the cell
    // fails and can be retried instead of waiting for an answer that may never come.
    const std::int64_t idleMs = std::int64_t(std::max(1, r.timeoutSeconds)) * 1000;
    // Nor does an answer that keeps trickling go on for ever: the whole stream has a limit, at
    // which the call is cancelled on the gateway and fails as timed out.
    const std::int64_t wholeMs = idleMs * kWholeStreamIdles;
    const AppLogger log = txLogger(r.colN);
    const QString prefix = txPrefix(r.colN, r.msgIndex);
    const QString action = r.action;
    auto onWhole = r.onWhole;
    spawn(
        [](std::shared_ptr<WsConnection> conn, std::shared_ptr<Feed> feed, AiStreamRequest r, QString persona,
           QString requestId, std::int64_t wholeMs) -> QCoro::Task<> {
            try {
                auto call = conn->invokeAction(r.action, r.inputs, std::nullopt, persona, requestId, wholeMs,
                                               {.msgIndex = r.msgIndex,
                                                .onDelta =
                                                    [feed](const QString& d) {
                                                        feed->sawDelta = true;
                                                        feed->pieces.push_back(d);
                                                        feed->poke();
                                                    },
                                                .onProgress = r.onProgress});
                ActionCompleteFrame answer = co_await std::move(call);
                const QString text = extractActionText(r.action, answer.output);
                if (!feed->sawDelta) {
                    if (!text.isEmpty()) feed->pieces.push_back(text);
                } else if (!text.isEmpty()) {
                    feed->whole = text;
                }
            } catch (...) {
                feed->error = std::current_exception();
                conn->noteUnsent(r.action, r.msgIndex, feed->error);
            }
            feed->ended = true;
            feed->poke();
        }(connection, feed, std::move(r), persona, requestId, wholeMs),
        [](std::exception_ptr) {});
    while (true) {
        while (!feed->pieces.empty()) {
            QString piece = std::move(feed->pieces.front());
            feed->pieces.pop_front();
            co_yield piece;
        }
        if (feed->ended) break;
        auto waiting = withTimeout(c_.scheduler(),
                                   [](std::shared_ptr<Completer<bool>> wake) -> QCoro::Task<bool> {
                                       co_return co_await wake->wait();
                                   }(feed->wake),
                                   idleMs);
        try {
            co_await std::move(waiting);
        } catch (const TimeoutError&) {
            log.warn(QStringLiteral("%1AiCallIdle — action=%2@v1 no answer for %3 ms").arg(prefix, action).arg(idleMs));
            throw;
        }
    }
    if (feed->error) {
        bool tooLong = false;
        try {
            std::rethrow_exception(feed->error);
        } catch (const WsCallTimedOut&) {
            tooLong = true;
        } catch (...) {
        }
        if (tooLong) {
            log.warn(QStringLiteral("%1AiCallTooLong — action=%2@v1 no end within %3 ms").arg(prefix, action).arg(wholeMs));
        }
        std::rethrow_exception(feed->error);
    }
    if (feed->whole && onWhole) onWhole(*feed->whole);
}

QCoro::Task<TranscriptionResult> WsAiCaller::transcribeAudio(AiTranscribeRequest r) {
    const bool realtime = settings_.interimKind && settings_.interimKind() == QStringLiteral("Realtime");
    const bool full = settings_.transmissionMode && settings_.transmissionMode() == QStringLiteral("AlwaysFullSend");
    auto connection = connection_;
    const bool isFinal = r.isFinal;
    const int msgIndex = r.msgIndex;
    try {
        auto task = realtime ? lanes_->realtimeSend(std::move(r)) : full ? fullSend(std::move(r)) : deltaSend(std::move(r));
        co_return co_await std::move(task);
    } catch (...) {
        if (isFinal) connection->noteUnsent(QStringLiteral("transcribe"), msgIndex, std::current_exception());
        throw;
    }
}

QCoro::Task<TranscriptionResult> WsAiCaller::deltaSend(AiTranscribeRequest r) {
    const std::int64_t started = monoClock(c_).nowMs();
    const QByteArray bytes = readTakeFile(r.file);
    const int column = std::clamp(r.colN, 0, 15);
    auto task = delta_->transcribe(column, r.isFinal, wsLanguageOr(r.language), r.msgIndex, wsPersonaOr(r.persona), bytes,
                                   std::int64_t(r.timeoutSeconds) * 1000);
    SttDeltaResult result = co_await std::move(task);
    emitUplink(r, QStringLiteral("delta"), result.shippedBytes, bytes.size(), monoClock(c_).nowMs() - started);
    co_return TranscriptionResult{result.text, result.detectedLanguage, result.noSignal};
}

QCoro::Task<TranscriptionResult> WsAiCaller::fullSend(AiTranscribeRequest r) {
    const std::int64_t started = monoClock(c_).nowMs();
    const std::int64_t length = QFile(r.file).size();
    AiTranscribeRequest copy = r;
    auto task = http_->transcribeAudio(std::move(copy));
    TranscriptionResult result = co_await std::move(task);
    emitUplink(r, QStringLiteral("full"), length, length, monoClock(c_).nowMs() - started);
    co_return result;
}

void WsAiCaller::emitUplink(const AiTranscribeRequest& r, const QString& mode, std::int64_t bytes,
                            std::int64_t fullBytes, std::int64_t ms) const {
    EventLog::col(appLog(c_), r.colN, r.msgIndex)
        .info(QStringLiteral("SttUplink"), {{QStringLiteral("mode"), mode},
                                            {QStringLiteral("bytes"), bytes},
                                            {QStringLiteral("full_bytes"), fullBytes},
                                            {QStringLiteral("saved_bytes"), fullBytes - bytes},
                                            {QStringLiteral("ms"), ms},
                                            {QStringLiteral("variant"),
                                             r.isFinal ? QStringLiteral("final") : QStringLiteral("interim")}});
}

// The caller may be replaced (and freed) while the socket is still connecting: after the wait
// only what the frame holds is touched, the connection and the engine, which outlive it.
QCoro::Task<> WsAiCaller::warmUp() {
    auto connection = connection_;
    Container& c = c_;
    try {
        auto task = connection->ensureConnected();
        co_await std::move(task);
        appLog(c).get(QStringLiteral("app.ai.ws_backend")).info(QStringLiteral("warmUp — WS connected (Worker + SessionDO warm)"));
    } catch (const std::exception& e) {
        appLog(c).get(QStringLiteral("app.ai.ws_backend"))
            .debug(QStringLiteral("warmUp skipped — WS connect failed: ") + QString::fromUtf8(e.what()));
    }
}

}  // namespace lintra
