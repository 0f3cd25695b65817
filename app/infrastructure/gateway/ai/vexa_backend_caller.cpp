/*
 * Sends AI actions, transcriptions and speech requests to the gateway over HTTP and hands back
 * JSON, text pieces or audio blocks. Each of these calls builds its body once and passes a sender
 * to sendAuthorized, which supplies the token; the status then goes to the health reporter, and
 * refusals become exceptions through backendError. Failures pass through reportFailure and are
 * rethrown. Transcription and speech also take an allowance ticket first and settle it on success
 * or failure. The shared client http_ serves the calls unless a request asks for its own, and
 * close() shuts it.
 */
#include "app/infrastructure/gateway/ai/vexa_backend_caller.h"

#include "app/infrastructure/gateway/ai/ogg_duration.h"
#include "app/infrastructure/gateway/ai/reply_text.h"
#include "app/infrastructure/gateway/ai/sse_lines.h"
#include "app/infrastructure/gateway/config/client_stamp.h"
#include "app/infrastructure/gateway/http/gateway_answer.h"
#include "app/infrastructure/gateway/http/multipart_form.h"
#include "app/domain/uuid/uuid7.h"
#include "app/infrastructure/logging/event_log.h"
#include "app/infrastructure/resiliency/gateway_error_body.h"
#include "app/infrastructure/resiliency/upgrade_notice.h"
#include "platform/files/regular_file.h"
#include "platform/toolkit/async.h"

#include <QFile>
#include <QFileInfo>

namespace lintra {

namespace {

using json = nlohmann::ordered_json;

constexpr const char* kInvokePath = "/v2/actions/invoke";
constexpr const char* kSpeechPath = "/v2/speech";
constexpr const char* kPassthroughPath = "/v2/passthrough/auto";

// Widened before the multiplication, so the product cannot overflow an int.
std::int64_t limitMs(int seconds) { return static_cast<std::int64_t>(seconds) * 1000; }

QString rowPrefix(int colN, int msgIndex) { return QStringLiteral("Col%1-Msg%2-").arg(colN).arg(msgIndex); }

// "v1/x" and "/v1/x" both end up as "/v2/passthrough/auto/v1/x".
QString passthroughPath(QString route) {
    if (!route.startsWith(QLatin1Char('/'))) route.prepend(QLatin1Char('/'));
    return QString::fromLatin1(kPassthroughPath) + route;
}

}  // namespace

// Makes its own allowance when none is given, so allowance_ is never null and calls use it
// unchecked. The reporter may be null; it is held as a plain pointer, so it must outlive this
// object.
VexaBackendCaller::VexaBackendCaller(Container& c, std::shared_ptr<PassAllowance> allowance, VexaBackendConfig config,
                                     NetHealthReporter* reporter, std::shared_ptr<AuthManager> auth)
    : c_(c),
      allowance_(allowance ? std::move(allowance) : std::make_shared<PassAllowance>(c)),
      config_(std::move(config)),
      http_(std::make_shared<HttpClient>(c.scheduler())),
      auth_(std::move(auth)),
      reporter_(reporter) {}

VexaBackendCaller::~VexaBackendCaller() { close(); }

// Closes the shared client and those fresh ones whose calls are still running; the list holds weak
// pointers, so a finished call's client is simply gone. http_ is closed but not reset, which lets
// a later invoke see that closing has happened.
void VexaBackendCaller::close() {
    http_->close();
    for (const auto& fresh : freshClients_)
        if (auto client = fresh.lock()) client->close();
    freshClients_.clear();
}

// Returns the exception for the caller to throw. Gateway refusals should be built here and not
// directly, because this is where their code is noted for the rest of the program.
VexaBackendException VexaBackendCaller::backendError(QString message, std::optional<int> status,
                                                     std::optional<QString> body,
                                                     std::optional<std::chrono::milliseconds> retryAfter) const {
    VexaBackendException e(std::move(message), status, std::move(body), retryAfter);
    noteGatewayCode(c_, e.gatewayCode());
    return e;
}

// Called by the senders once per attempt, so a resend gets the new token while the body, taken by
// value, is a fresh copy each time. Extra headers are appended after the fixed ones and replace
// none of them.
HttpRequest VexaBackendCaller::request(const QString& path, const QString& jwt, const QByteArray& contentType,
                                       QByteArray body, const HttpHeaders& extra) const {
    HttpRequest r;
    r.method = "POST";
    r.url = QUrl(config_.normalizedBaseUrl() + path);
    r.headers.emplace_back("Authorization", "Bearer " + jwt.toUtf8());
    r.headers.emplace_back("Content-Type", contentType);
    for (auto& h : clientStampHeaders()) r.headers.push_back(std::move(h));
    for (const auto& h : extra) r.headers.push_back(h);
    r.body = std::move(body);
    return r;
}

json VexaBackendCaller::actionBody(const QString& action, const json& inputs, const QString& persona,
                                   const QString& callId) const {
    json in = inputs.is_object() ? inputs : json::object();
    // A persona already in the inputs wins over the request's own, even when it is null. Inputs
    // that are not an object count as empty, so the body then carries the persona alone.
    if (!in.contains("persona")) in["persona"] = persona.toStdString();
    json body;
    body["action"] = action.toStdString();
    body["version"] = "v1";
    body["inputs"] = std::move(in);
    body["call_id"] = callId.toStdString();
    return body;
}

void VexaBackendCaller::reportStatus(int status) const {
    if (!reporter_) return;
    // Health means that the gateway answered, not that it agreed: 401 and 429 count as healthy,
    // 503 does not.
    if (status < 500) {
        reporter_->healthOk();
    } else {
        reporter_->healthFailed();
    }
}

// Rethrows the error only to sort it by type, and lets nothing escape, so the handlers that call
// it can still rethrow the original. Transport failures and timeouts count against health; other
// errors count by the status they carry, if any, and those without one leave it untouched.
void VexaBackendCaller::reportFailure(const std::exception_ptr& error) const {
    if (!reporter_ || !error) return;
    if (auth_ && auth_->isHeldAuthReplay(error)) return;  // its failure was reported when it happened
    try {
        std::rethrow_exception(error);
    } catch (const TransportFailure&) {
        reporter_->healthFailed();
    } catch (const TimeoutError&) {
        reporter_->healthFailed();
    } catch (const VexaBackendException&) {
        // Its status was reported with the answer.
    } catch (const std::exception& e) {
        // The status interface is looked up at run time because a caught std::exception does not
        // reveal it by its static type.
        if (const auto* http = dynamic_cast<const HttpStatusCarrier*>(&e)) {
            if (const auto s = http->statusCode()) reportStatus(*s);
        }
    } catch (...) {
    }
}

// The request is taken by value because the coroutine outlives the call expression; the copy lives
// in its frame across each wait. Returns the output as an object or throws, never another JSON
// kind.
QCoro::Task<json> VexaBackendCaller::invoke(AiInvokeRequest req) {
    const QString callId = uuid7(monoClock(c_).nowWallMs());
    const QString key = req.action + QStringLiteral("@v1");
    const QString prefix = rowPrefix(req.colN, req.msgIndex);
    const AppLogger log = ColLog::of(appLog(c_), req.colN, QStringLiteral("http"));
    log.info(prefix + QStringLiteral("AiCall \u2014 action=%1 op=invoke req=%2 persona=%3").arg(key, callId, req.persona));
    // Built once, outside the sender, so a resend carries the same call_id as the first attempt.
    const QByteArray body = QByteArray::fromStdString(actionBody(req.action, req.inputs, req.persona, callId).dump());
    std::shared_ptr<HttpClient> client = http_;
    // A fresh client belongs to this call alone and is closed on both ways out. It is listed so
    // that close() can reach it while the call is waiting.
    if (req.freshClient) {
        client = std::make_shared<HttpClient>(c_.scheduler());
        // If close() has already run, it won't see this client, so the client is closed here;
        // otherwise a call could still start after shutdown.
        if (http_->isClosed()) client->close();
        // Drops the entries of finished calls, or the list would grow with every fresh call.
        std::erase_if(freshClients_, [](const std::weak_ptr<HttpClient>& w) { return w.expired(); });
        freshClients_.push_back(client);
    }
    const std::int64_t limit = limitMs(req.timeoutSeconds);
    json output;
    try {
        // The empty second argument means that there is nothing to drain before a resend: an
        // HttpResponse already holds its body.
        const HttpResponse r = co_await sendAuthorized<HttpResponse>(
            [&](QString jwt) {
                return client->send(request(QString::fromLatin1(kInvokePath), jwt, "application/json", body), limit);
            },
            {});
        // Reported before the success check, which is why reportFailure passes over a
        // VexaBackendException: its status would count twice.
        reportStatus(r.status);
        if (!r.isSuccess()) throw backendError(QStringLiteral("invoke %1 failed").arg(key), r.status, r.bodyText());
        // An answer without usable JSON becomes null here and so fails the object check below,
        // like an array or a bare number.
        output = readAnswerJson(r.body).value_or(json());
        if (!output.is_object()) {
            throw backendError(QStringLiteral("invoke %1 returned non-object body").arg(key), r.status);
        }
    } catch (...) {
        const std::exception_ptr e = std::current_exception();
        reportFailure(e);
        log.error(prefix + QStringLiteral("AiCallError \u2014 action=%1 op=invoke").arg(key), LogError::of(e));
        if (req.freshClient) client->close();
        throw;
    }
    if (req.freshClient) client->close();
    co_return output;
}

// Runs only as the consumer asks for the next piece. An event stream yields its deltas as they
// come; a plain JSON answer yields its text in one piece. Errors can surface after some pieces
// have been handed out, so the consumer must not take what it has for the whole answer until the
// generator ends normally.
QCoro::AsyncGenerator<QString> VexaBackendCaller::invokeStream(AiStreamRequest req) {
    const QString callId = uuid7(monoClock(c_).nowWallMs());
    const QString key = req.action + QStringLiteral("@v1");
    const QString prefix = rowPrefix(req.colN, req.msgIndex);
    const AppLogger log = ColLog::of(appLog(c_), req.colN, QStringLiteral("http"));
    log.info(prefix + QStringLiteral("AiCall \u2014 action=%1 op=invokeStream req=%2 persona=%3").arg(key, callId, req.persona));
    const QByteArray body = QByteArray::fromStdString(actionBody(req.action, req.inputs, req.persona, callId).dump());
    const std::int64_t limit = limitMs(req.timeoutSeconds);
    std::shared_ptr<HttpClient> client = http_;
    std::unique_ptr<HttpStream> stream;
    try {
        // The second callback reads a refused answer to its end before the request is sent again,
        // and swallows its own failures so that they don't hide the result of the resend.
        stream = co_await sendAuthorized<std::unique_ptr<HttpStream>>(
            [&](QString jwt) {
                return client->open(request(QString::fromLatin1(kInvokePath), jwt, "application/json", body,
                                            {{"Accept", "text/event-stream"}}),
                                    limit);
            },
            [limit](std::unique_ptr<HttpStream>& refused) -> QCoro::Task<> {
                try {
                    co_await refused->readAll(limit);
                } catch (...) {
                    // Draining is best effort; the resend goes ahead.
                }
            });
        reportStatus(stream->status());
        if (!stream->isSuccess()) {
            // The refusal's body is read in full because it goes into the exception along with the
            // status.
            const QByteArray text = co_await stream->readAll(limit);
            throw backendError(QStringLiteral("invokeStream %1 failed").arg(key), stream->status(), QString::fromUtf8(text));
        }
        if (stream->header("Content-Type").value_or(QString()).contains(QLatin1String("text/event-stream"))) {
            SseLines lines;
            bool yielded = false;
            bool ended = false;
            // The limit runs from the last whole event, not from the last block: an answer that
            // trickles a byte at a time gives a block each second and an event never.
            std::int64_t lastEventMs = c_.scheduler().elapsedMs();
            while (!ended) {
                // With a limit of 30000 ms, the last event at 10000 and the clock at 25000, the
                // next wait gets 15000. The floor of 0 keeps an overdue wait from going negative.
                const std::int64_t left = std::max<std::int64_t>(0, lastEventMs + limit - c_.scheduler().elapsedMs());
                std::optional<QByteArray> block;
                try {
                    block = co_await stream->next(left);
                } catch (const TimeoutError&) {
                    // The caught error belongs to the shortened wait; this one names the full
                    // limit that the caller set.
                    throw TimeoutError(limit);
                }
                // No block means that the stream has ended, and finish() may still give an event
                // from a last line without a line break.
                const std::vector<json> events = block ? lines.feed(*block) : lines.finish();
                // Any event restarts the clock, even of a type ignored below; blank lines and
                // comments in the stream don't.
                if (!events.empty()) lastEventMs = c_.scheduler().elapsedMs();
                for (const json& event : events) {
                    const auto typeAt = event.find("type");
                    if (typeAt != event.end() && !typeAt->is_string()) {
                        throw AnswerFormatError("event stream event type is not a text", stream->status());
                    }
                    // A missing type becomes an empty text and matches no branch, so such events
                    // are passed over, as are unknown types.
                    const std::string type = typeAt == event.end() ? std::string() : typeAt->get<std::string>();
                    if (type == "action_delta") {
                        auto d = event.find("delta");
                        if (d != event.end() && d->is_string() && !d->get<std::string>().empty()) {
                            // Only a delta with text counts as yielded; after empty ones alone,
                            // the final frame's output is still used.
                            yielded = true;
                            QString piece = QString::fromStdString(d->get<std::string>());
                            co_yield piece;
                        }
                    } else if (type == "action_progress") {
                        auto kind = event.find("kind");
                        // Progress goes to the callback and never into the yielded text. An event
                        // without a kind is dropped, while one without a text is passed on with an
                        // empty one.
                        if (kind != event.end() && kind->is_string() && req.onProgress) {
                            auto text = event.find("text");
                            req.onProgress(QString::fromStdString(kind->get<std::string>()),
                                           text != event.end() && text->is_string()
                                               ? QString::fromStdString(text->get<std::string>())
                                               : QString());
                        }
                    } else if (type == "action_complete") {
                        // The final frame's output is a fallback for answers that sent no deltas;
                        // yielding it after them would show the text twice.
                        if (!yielded) {
                            auto out = event.find("output");
                            if (out != event.end() && out->is_object()) {
                                QString text = extractActionText(req.action, *out);
                                if (!text.isEmpty()) co_yield text;
                            }
                        }
                        ended = true;
                        // The terminal frame ends the reading, so events behind it in the same
                        // block are dropped.
                        break;
                    } else if (type == "action_failed") {
                        // The failure arrives inside a stream whose HTTP status was a success, so
                        // code, category, message and status are put together from the frame. Each
                        // field is type-checked, and a missing or odd one falls back instead of
                        // hiding the failure behind a parse error.
                        const QString code = QString::fromStdString(
                            event.contains("code") && event["code"].is_string() ? event["code"].get<std::string>()
                                                                                : std::string("upstream_error"));
                        const std::optional<GatewayErrorCategory> category = parseGatewayErrorCategory(
                            event.contains("category") && event["category"].is_string()
                                ? std::optional<QString>(QString::fromStdString(event["category"].get<std::string>()))
                                : std::nullopt);
                        const bool retriable = event.contains("retriable") && event["retriable"].is_boolean() &&
                                               event["retriable"].get<bool>();
                        const std::optional<QString> message =
                            event.contains("message") && event["message"].is_string()
                                ? std::optional<QString>(QString::fromStdString(event["message"].get<std::string>()))
                                : std::nullopt;
                        // A known category decides the status. Without one, a frame with
                        // "retriable": true gives 503 and any other gives 400.
                        const int status = category ? statusForCategory(*category) : (retriable ? 503 : 400);
                        // Packs the fields under "error": a frame with only the code "busy" gives
                        // {"error":{"code":"busy","message":""}}. The category is left out when it
                        // was not recognised.
                        json error;
                        error["code"] = code.toStdString();
                        if (category) error["category"] = wireText(*category).toStdString();
                        error["message"] = message.value_or(QString()).toStdString();
                        throw backendError(QStringLiteral("invokeStream %1 failed: %2").arg(key, message.value_or(code)),
                                           status, QString::fromStdString(json{{"error", error}}.dump()));
                    }
                }
                // A stream that stops without a terminal frame is an error even if text was
                // yielded, because the answer may be cut short.
                if (!block && !ended) {
                    throw backendError(QStringLiteral("invokeStream %1 stream ended without a terminal frame").arg(key), 502);
                }
            }
        } else {
            // Here the answer's top-level object is itself the action's output, with no event
            // around it.
            const QByteArray all = co_await stream->readAll(limit);
            const json object = readAnswerJson(all).value_or(json());
            if (!object.is_object()) {
                throw backendError(QStringLiteral("invokeStream %1 returned non-object body").arg(key), stream->status());
            }
            QString text = extractActionText(req.action, object);
            if (!text.isEmpty()) co_yield text;
        }
    } catch (...) {
        const std::exception_ptr e = std::current_exception();
        reportFailure(e);
        log.error(prefix + QStringLiteral("AiCallError \u2014 action=%1 op=invokeStream").arg(key), LogError::of(e));
        throw;
    }
}

// Uploads one recorded take and returns its text, language and signal flag. The base URL is
// checked before the allowance is asked, so an incomplete configuration takes no ticket.
QCoro::Task<TranscriptionResult> VexaBackendCaller::transcribeAudio(AiTranscribeRequest req) {
    if (config_.baseUrl.isEmpty()) {
        throw backendError(QStringLiteral("VexaBackendConfig is incomplete \u2014 gateway base url missing"));
    }
    // The local copy keeps the allowance alive while the call waits. Declared before the ticket,
    // it is also destroyed after it.
    auto allowance = allowance_;
    // Final and interim takes are admitted under separate names, matching the variant in the path.
    AllowanceTicket ticket = allowance->admit(req.isFinal ? QStringLiteral("passthrough") : QStringLiteral("passthrough.interim"));
    const QString path = passthroughPath(QStringLiteral("/v1/audio/transcriptions?variant=") +
                                         (req.isFinal ? QStringLiteral("final") : QStringLiteral("interim")));
    const QString prefix = rowPrefix(req.colN, req.msgIndex);
    const AppLogger log = ColLog::of(appLog(c_), req.colN, QStringLiteral("http"));
    log.info(prefix + QStringLiteral("AiCall \u2014 model=%1 op=transcribeAudio lang=%2").arg(req.model, req.language));
    TranscriptionResult result;
    try {
        // Read inside the try, so that an unreadable file also settles the ticket, which was
        // already taken.
        const FileRead take = readRegularFile(req.file, kMaxTakeFileBytes);
        if (!take.ok()) throw std::runtime_error("could not read the take " + QFileInfo(req.file).fileName().toStdString());
        const QByteArray& audio = take.bytes;
        MultipartForm form;
        form.addField(QStringLiteral("model"), req.model);
        form.addField(QStringLiteral("response_format"), QStringLiteral("json"));
        form.addField(QStringLiteral("temperature"), QStringLiteral("0"));
        form.addFile(QStringLiteral("file"), QFileInfo(req.file).fileName(), "application/octet-stream", audio);
        // The length is sent only when it can be read from the take; otherwise the field is left
        // out instead of being sent as 0. A last granule position of 96000 gives 2 seconds, sent
        // as "2.000".
        if (const auto seconds = oggOpusDurationSeconds(audio)) {
            form.addField(QStringLiteral("audio_seconds"), QString::number(*seconds, 'f', 3));
        }
        if (!req.language.isEmpty()) form.addField(QStringLiteral("language"), req.language);
        const QByteArray body = form.encode();
        // The content type names the boundary that separates the parts of the body, so both must
        // come from the same form.
        const QByteArray contentType = form.contentType();
        // The shared pointer keeps the default client alive across the wait. A client passed in
        // the request is a plain pointer, and its owner must keep it until the call is done.
        std::shared_ptr<HttpClient> own = http_;
        HttpClient* client = req.httpClient ? req.httpClient : own.get();
        const std::int64_t limit = limitMs(req.timeoutSeconds);
        const HttpResponse r = co_await sendAuthorized<HttpResponse>(
            [&](QString jwt) { return client->send(request(path, jwt, contentType, body, req.extraHeaders), limit); }, {});
        reportStatus(r.status);
        if (!r.isSuccess()) {
            throw backendError(QStringLiteral("transcribeAudio failed"), r.status, r.bodyText(),
                               parseRetryAfter(r.header("retry-after")));
        }
        // Settled on the success status, before the answer is parsed, so this settlement does not
        // hinge on the answer's shape.
        ticket.settle();
        const QString what = QStringLiteral("transcribeAudio");
        const json answer = parseAnswerObject(r.body, r.status, what);
        auto text = answer.find("text");
        // A missing or null text is a valid answer and gives an empty result; a number or an
        // object is an error.
        if (text != answer.end() && !text->is_null() && !text->is_string()) {
            throw AnswerShapeError("transcribeAudio: \"text\" is not a text");
        }
        result.text = text != answer.end() && text->is_string() ? QString::fromStdString(text->get<std::string>()).trimmed()
                                                                : QString();
        result.language = optionalText(answer, "detected_language");
        // "language" is read only when "detected_language" is missing or null, so a detected one
        // takes precedence.
        if (!answer.contains("detected_language") || answer["detected_language"].is_null()) {
            result.language = optionalText(answer, "language");
        }
        // Only the JSON value true sets the flag; a missing field, 1 or the text "true" leaves it
        // false.
        result.noSignal = answer.contains("no_signal") && answer["no_signal"] == true;
    } catch (...) {
        const std::exception_ptr e = std::current_exception();
        ticket.settle(e);
        reportFailure(e);
        log.error(prefix + QStringLiteral("AiCallError \u2014 model=%1 op=transcribeAudio").arg(req.model), LogError::of(e));
        throw;
    }
    co_return result;
}

namespace {
// A speech answer is MP3; an error page or a JSON error with a success status is not. An answer
// without a type is left to the decoder, which refuses bytes that hold no audio frame.
bool isMpegAudioType(const std::optional<QString>& header) {
    if (!header) return true;
    // Parameters and letter case don't matter: "Audio/MPEG; rate=24000" is compared as
    // "audio/mpeg".
    const QString type = header->section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    static const QStringList accepted{QStringLiteral("audio/mpeg"), QStringLiteral("audio/mp3"),
                                      QStringLiteral("audio/mpeg3"), QStringLiteral("audio/x-mpeg"),
                                      QStringLiteral("audio/x-mp3"), QStringLiteral("application/octet-stream")};
    return accepted.contains(type);
}
}  // namespace

// Yields the audio block by block as the consumer asks; nothing, not even the allowance check,
// happens before the first request for a block. The request was copied into the frame, so the
// caller's own may go away meanwhile.
QCoro::AsyncGenerator<QByteArray> VexaBackendCaller::speak(SpeakRequest req) {
    auto allowance = allowance_;
    AllowanceTicket ticket = allowance->admit(QStringLiteral("speak"));
    json body;
    body["text"] = req.text.toStdString();
    body["language"] = req.language.toStdString();
    body["voice"] = req.voice.toStdString();
    body["theme"] = req.theme.toStdString();
    body["reading_mode"] = req.readingMode.toStdString();
    body["persona"] = req.persona.toStdString();
    body["session_id"] = req.sessionId.toStdString();
    body["msg_id"] = req.msgId.toStdString();
    const QByteArray bytes = QByteArray::fromStdString(body.dump());
    // Made once, outside the sender, so both attempts share it and the errors below can name it.
    const QString requestId = uuid7(monoClock(c_).nowWallMs());
    std::shared_ptr<HttpClient> client = http_;
    std::unique_ptr<HttpStream> stream;
    try {
        stream = co_await sendAuthorized<std::unique_ptr<HttpStream>>(
            [&](QString jwt) {
                HttpRequest r = request(QString::fromLatin1(kSpeechPath), jwt, "application/json", bytes,
                                        {{"X-VEXA-Request-Id", requestId.toUtf8()}});
                r.maxAnswerBytes = kMaxStreamBytes;
                return client->open(std::move(r), kSpeechHeadLimitMs);
            },
            [](std::unique_ptr<HttpStream>& refused) -> QCoro::Task<> {
                try {
                    co_await refused->readAll(kSpeechHeadLimitMs);
                } catch (...) {
                }
            });
        reportStatus(stream->status());
        if (!stream->isSuccess()) {
            const QByteArray text = co_await stream->readAll(kSpeechHeadLimitMs);
            throw backendError(QStringLiteral("speak failed (req=%1)").arg(requestId), stream->status(),
                               QString::fromUtf8(text));
        }
        // Checked before the first block is handed out, so that an error page never reaches the
        // consumer as sound.
        if (!isMpegAudioType(stream->header("content-type"))) {
            throw AnswerShapeError(QStringLiteral("speak (req=%1): the answer is %2, not MP3 audio")
                                       .arg(requestId, stream->header("content-type").value_or(QStringLiteral("untyped")))
                                       .toStdString());
        }
        // Must come before the first yield: a consumer that stops listening destroys the generator
        // while it is suspended there, and then neither the code after the yield nor the handler
        // below runs.
        ticket.settle();
        for (;;) {
            // Each wait gets the full limit again, so a long reading is not cut off for its total
            // length.
            std::optional<QByteArray> block = co_await stream->next(kSpeechHeadLimitMs);
            if (!block) break;
            QByteArray audio = std::move(*block);
            co_yield audio;
        }
    } catch (...) {
        const std::exception_ptr e = std::current_exception();
        ticket.settle(e);
        reportFailure(e);
        throw;
    }
}

// A best-effort call: an answer or a failure reaches the reporter and never the caller. Without a
// base URL it does nothing.
QCoro::Task<> VexaBackendCaller::warmUp() {
    if (config_.baseUrl.isEmpty()) co_return;
    std::shared_ptr<HttpClient> client = http_;
    // Built by hand and not through request(), so it carries neither a token nor the client stamp,
    // and needs no sign-in.
    HttpRequest r;
    r.url = QUrl(config_.normalizedBaseUrl() + QStringLiteral("/health"));
    try {
        const HttpResponse answer = co_await client->send(std::move(r), kWarmUpLimitMs);
        reportStatus(answer.status);
    } catch (...) {
        reportFailure(std::current_exception());
    }
}

}  // namespace lintra
