#pragma once

#include "app/infrastructure/resiliency/failure_capabilities.h"

#include <QString>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace lintra {

// A non-2xx answer of an HTTP call; what the gateway said is read from the body on each access.
// Text form: "AiHttpException (HTTP <status>): <message>".
class AiHttpException : public std::runtime_error,
                        public HttpStatusCarrier,
                        public GatewayCodeCarrier,
                        public GatewayMetaCarrier,
                        public RetryAfterCarrier {
public:
    AiHttpException(QString message, int statusCode, std::optional<QString> body = std::nullopt,
                    std::optional<std::chrono::milliseconds> retryAfter = std::nullopt);

    const QString& message() const { return message_; }
    const std::optional<QString>& body() const { return body_; }

    std::optional<int> statusCode() const override { return status_; }
    std::optional<QString> gatewayCode() const override;
    std::optional<GatewayErrorCategory> gatewayCategory() const override;
    std::optional<GatewayMeta> gatewayMeta() const override;
    std::optional<std::chrono::milliseconds> retryAfter() const override { return retryAfter_; }

private:
    QString message_;
    int status_;
    std::optional<QString> body_;
    std::optional<std::chrono::milliseconds> retryAfter_;
};

}  // namespace lintra
