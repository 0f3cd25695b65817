#pragma once

#include "app/infrastructure/resiliency/failure_capabilities.h"
#include "app/infrastructure/resiliency/gateway_error_body.h"

#include <QString>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace lintra {

// A failed AI call over HTTP: what failed, the status and body of the gateway's answer (whose
// {"error": {"code", "category", "meta"}} the failure policy reads) and its retry-after hint.
// Text form "VexaBackendException (HTTP <status>): <message>".
class VexaBackendException : public std::runtime_error,
                             public HttpStatusCarrier,
                             public GatewayCodeCarrier,
                             public GatewayMetaCarrier,
                             public RetryAfterCarrier {
public:
    explicit VexaBackendException(QString message, std::optional<int> statusCode = std::nullopt,
                                  std::optional<QString> body = std::nullopt,
                                  std::optional<std::chrono::milliseconds> retryAfter = std::nullopt);

    const QString& message() const { return message_; }
    const std::optional<QString>& body() const { return body_; }

    std::optional<int> statusCode() const override { return status_; }
    std::optional<QString> gatewayCode() const override { return gateway_.code; }
    std::optional<GatewayErrorCategory> gatewayCategory() const override { return gateway_.category; }
    std::optional<GatewayMeta> gatewayMeta() const override { return gateway_.meta; }
    std::optional<std::chrono::milliseconds> retryAfter() const override { return retryAfter_; }

private:
    QString message_;
    std::optional<int> status_;
    std::optional<QString> body_;
    std::optional<std::chrono::milliseconds> retryAfter_;
    GatewayErrorFields gateway_;
};

}  // namespace lintra
