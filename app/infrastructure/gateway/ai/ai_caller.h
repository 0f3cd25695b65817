#pragma once

#include "app/infrastructure/gateway/http/http_client.h"
#include "app/infrastructure/gateway/http/http_types.h"

#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace lintra {

struct TranscriptionResult {
    QString text;  // trimmed
    std::optional<QString> language;  // as the recogniser detected it
    bool noSignal = false;            // the audio held no speech
    bool operator==(const TranscriptionResult&) const = default;
};

using AiProgress = std::function<void(const QString& kind, const QString& text)>;

struct AiInvokeRequest {
    QString action;  // "translate", "selfcheck", ...
    int colN = 0;    // the row, for logs and the gateway
    bool freshClient = false;  // a client of its own for this one call (retries)
    nlohmann::ordered_json inputs = nlohmann::ordered_json::object();
    int msgIndex = 0;
    QString persona;
    int timeoutSeconds = 30;
    QString version = QStringLiteral("v1");
};

struct AiStreamRequest {
    QString action;
    int colN = 0;
    nlohmann::ordered_json inputs = nlohmann::ordered_json::object();
    int msgIndex = 0;
    AiProgress onProgress;
    // The answer's whole text, when it comes whole at the end after pieces: it is the answer, and
    // the pieces were its preview (a relay that repeats or drops a piece garbles only the preview).
    std::function<void(const QString& whole)> onWhole;
    QString persona;
    int timeoutSeconds = 30;
    QString version = QStringLiteral("v1");
};

struct AiTranscribeRequest {
    int colN = 0;
    HttpHeaders extraHeaders;  // e.g. an "idempotency-key"
    QString file;              // a recorded Ogg/Opus take
    HttpClient* httpClient = nullptr;  // the caller's client to send with; none: the caller's own
    bool isFinal = true;
    QString language;  // the column's hint, may be empty
    QString model;
    int msgIndex = 0;
    QString persona;
    int timeoutSeconds = 30;
};

// How the session engine and the audio side reach the gateway's AI, over the session socket or
// over HTTP.
class AiCaller {
public:
    virtual ~AiCaller() = default;
    // The action's output object.
    virtual QCoro::Task<nlohmann::ordered_json> invoke(AiInvokeRequest request) = 0;
    // The answer as it arrives: successive pieces, or one final text.
    virtual QCoro::AsyncGenerator<QString> invokeStream(AiStreamRequest request) = 0;
    virtual QCoro::Task<TranscriptionResult> transcribeAudio(AiTranscribeRequest request) = 0;
    // Prepares the connection ahead of the first call; never fails.
    virtual QCoro::Task<> warmUp() = 0;
};

}  // namespace lintra
