#pragma once
// Stores one zip in the cloud object store through a signed address the gateway hands out for
// each attempt. The application holds no store credentials; the signed address and the headers
// that go with it come from the gateway's answer, checked before anything is sent there.

#include "app/features/log_upload/model/log_upload_types.h"
#include "app/infrastructure/gateway/auth/auth_manager.h"
#include "app/infrastructure/gateway/config/vexa_backend_config.h"
#include "app/infrastructure/gateway/http/http_client.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/resiliency/random_source.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace lintra {

// The gateway's answer would send the bundle somewhere it must not go: a plain-text or
// malformed address, or headers that carry credentials or steer the connection. Not retried.
class UnsafeUploadTargetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A signed address and the headers to send with the PUT, as checked.
struct SignedUploadTarget {
    QUrl url;
    HttpHeaders headers;
};

// Why the gateway's answer may not be used as an upload target; none when it may. The address
// must be https; plain http only to this machine and only while the gateway is on this machine
// too (tests and local development).
std::optional<QString> uploadTargetRefusal(const QUrl& url, const HttpHeaders& headers, const QString& gatewayBaseUrl);

class GcsUploader final : public LogUploader {
public:
    static constexpr int kAttempts = 4;
    static constexpr std::int64_t kAddressLimitMs = 15'000;
    static constexpr std::int64_t kPutLimitMs = 120'000;

    using HealthCheck = std::function<bool()>;
    using Sleep = std::function<QCoro::Task<>(std::int64_t ms)>;

    struct Parts {
        std::shared_ptr<AuthManager> auth;
        VexaBackendConfig config;
        HealthCheck health = [] { return true; };
        std::shared_ptr<RandomSource> random;        // a system source when none
        Sleep sleep;                                 // the scheduler's sleep when none
        std::function<void(const std::optional<QString>&)> noteGatewayCode = [](const std::optional<QString>&) {};
    };

    GcsUploader(Scheduler& scheduler, AppLogger log, Parts parts);  // log: "log.upload.gcs"
    ~GcsUploader() override;

    QCoro::Task<> upload(QString file, QString name) override;
    // Closes the HTTP client; every later upload fails.
    void dispose();
    bool isDisposed() const { return http_->isClosed(); }

private:
    QCoro::Task<> attempt(QByteArray bytes, QString name);
    QCoro::Task<SignedUploadTarget> requestSignedAddress(QString name);
    QCoro::Task<HttpResponse> sendAddressRequest(HttpRequest request, QString token);

    Scheduler& scheduler_;
    AppLogger log_;
    Parts parts_;
    std::shared_ptr<HttpClient> http_;
};

}  // namespace lintra
