#pragma once

#include "app/infrastructure/gateway/ai/ai_caller.h"
#include "app/infrastructure/gateway/ai/vexa_backend_exception.h"
#include "app/infrastructure/gateway/allowance/pass_allowance.h"
#include "app/infrastructure/gateway/auth/auth_manager.h"
#include "app/infrastructure/gateway/config/vexa_backend_config.h"
#include "app/infrastructure/gateway/http/http_client.h"
#include "app/infrastructure/resiliency/net_health_reporter.h"
#include "platform/state/container.h"

#include <QCoro/QCoroAsyncGenerator>

#include <memory>

namespace lintra {

struct SpeakRequest {
    QString language;
    QString msgId;
    QString persona;
    QString readingMode;
    QString sessionId;
    QString text;
    QString theme;
    QString voice;
};

// The AI caller over plain HTTPS: actions as one JSON answer or as an event stream, takes
// uploaded for transcription through the pass-through route, spoken audio from the gateway's
// voices, and a warm-up health check. Signs requests through the sign-in manager when it has one,
// tells the network status what it sees, and passes speech and transcription through the
// allowance breaker. Keep it alive while a stream of it is read.
class VexaBackendCaller final : public AiCaller {
public:
    static constexpr std::int64_t kWarmUpLimitMs = 5'000;
    static constexpr std::int64_t kSpeechHeadLimitMs = 30'000;

    // `allowance` none: a private breaker; `reporter` and `auth` may be none.
    VexaBackendCaller(Container& c, std::shared_ptr<PassAllowance> allowance, VexaBackendConfig config,
                      NetHealthReporter* reporter, std::shared_ptr<AuthManager> auth);
    ~VexaBackendCaller() override;

    QCoro::Task<nlohmann::ordered_json> invoke(AiInvokeRequest request) override;
    QCoro::AsyncGenerator<QString> invokeStream(AiStreamRequest request) override;
    QCoro::Task<TranscriptionResult> transcribeAudio(AiTranscribeRequest request) override;
    QCoro::Task<> warmUp() override;

    // The spoken audio of the text, block by block.
    QCoro::AsyncGenerator<QByteArray> speak(SpeakRequest request);

    void close();

private:
    template <typename R>
    QCoro::Task<R> sendAuthorized(std::function<QCoro::Task<R>(QString)> send, std::function<QCoro::Task<>(R&)> discard);
    HttpRequest request(const QString& path, const QString& jwt, const QByteArray& contentType, QByteArray body,
                        const HttpHeaders& extra = {}) const;
    VexaBackendException backendError(QString message, std::optional<int> status = std::nullopt,
                                      std::optional<QString> body = std::nullopt,
                                      std::optional<std::chrono::milliseconds> retryAfter = std::nullopt) const;
    nlohmann::ordered_json actionBody(const QString& action, const nlohmann::ordered_json& inputs, const QString& persona,
                                      const QString& callId) const;
    void reportStatus(int status) const;
    void reportFailure(const std::exception_ptr& error) const;

    Container& c_;
    std::shared_ptr<PassAllowance> allowance_;
    VexaBackendConfig config_;
    std::shared_ptr<HttpClient> http_;
    // The clients of single calls, so that closing the caller ends their requests too.
    std::vector<std::weak_ptr<HttpClient>> freshClients_;
    std::shared_ptr<AuthManager> auth_;
    NetHealthReporter* reporter_;
};

template <typename R>
QCoro::Task<R> VexaBackendCaller::sendAuthorized(std::function<QCoro::Task<R>(QString)> send,
                                                 std::function<QCoro::Task<>(R&)> discard) {
    if (config_.baseUrl.isEmpty()) {
        throw backendError(QStringLiteral("VexaBackendConfig is incomplete \u2014 gateway base url missing"));
    }
    if (const auto refusal = credentialTransportRefusal(config_.baseUrl)) throw backendError(*refusal);
    if (auth_) {
        auto auth = auth_;
        R r = co_await auth->sendWithAuthRetry<R>(std::move(send), std::move(discard));
        co_return std::move(r);
    }
    if (!config_.hasStaticAccessJwt()) {
        throw backendError(QStringLiteral("no access JWT \u2014 provide an AuthManager or static accessJwt"));
    }
    R r = co_await send(config_.accessJwt);
    co_return std::move(r);
}

}  // namespace lintra
