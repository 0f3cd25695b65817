#pragma once

#include "app/infrastructure/resiliency/failure_capabilities.h"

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
    std::optional<QString> gatewayCode() const override { return gatewayCode_; }
    std::optional<GatewayErrorCategory> gatewayCategory() const override { return gatewayCategory_; }
    std::optional<GatewayMeta> gatewayMeta() const override { return gatewayMeta_; }

private:
    QString code_;
    QString message_;
    std::optional<int> status_;
    std::optional<QString> body_;
    std::optional<QString> gatewayCode_;
    std::optional<GatewayErrorCategory> gatewayCategory_;
    std::optional<GatewayMeta> gatewayMeta_;
};

}  // namespace lintra
