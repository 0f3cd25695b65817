#pragma once

#include "app/infrastructure/resiliency/failure_capabilities.h"
#include "app/infrastructure/resiliency/gateway_error_body.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace lintra {

// A failed sign-in: its code, what happened, and the gateway's answer when there was one, whose
// {"error": {"code", "category", "meta"}} the failure policy reads. Text form
// "VexaAuthException(<code>): <message>". Never carries a token.
class VexaAuthException : public std::runtime_error,
                          public HttpStatusCarrier,
                          public GatewayCodeCarrier,
                          public GatewayMetaCarrier,
                          public SignInFailureHint {
public:
    VexaAuthException(QString code, QString message, std::optional<int> statusCode = std::nullopt,
                      std::optional<QString> body = std::nullopt);

    const QString& code() const { return code_; }
    const QString& message() const { return message_; }
    const std::optional<QString>& body() const { return body_; }

    std::optional<int> statusCode() const override { return status_; }
    std::optional<QString> gatewayCode() const override { return gateway_.code; }
    std::optional<GatewayErrorCategory> gatewayCategory() const override { return gateway_.category; }
    std::optional<GatewayMeta> gatewayMeta() const override { return gateway_.meta; }

private:
    QString code_;
    QString message_;
    std::optional<int> status_;
    std::optional<QString> body_;
    GatewayErrorFields gateway_;
};

}  // namespace lintra
