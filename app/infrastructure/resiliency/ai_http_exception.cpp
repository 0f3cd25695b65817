/*
 * Carries a failed HTTP call as an exception and hands its stored body to the body readers when
 * the code, category or meta is asked for; a body they cannot read gives none.
 */
#include "app/infrastructure/resiliency/ai_http_exception.h"

#include "app/infrastructure/resiliency/gateway_error_body.h"

namespace lintra {

// The base class is built first, so the text reads message before the move into message_ takes it.
AiHttpException::AiHttpException(QString message, int statusCode, std::optional<QString> body,
                                 std::optional<std::chrono::milliseconds> retryAfter)
    : std::runtime_error(
          QStringLiteral("AiHttpException (HTTP %1): %2").arg(statusCode).arg(message).toStdString()),
      message_(std::move(message)),
      status_(statusCode),
      body_(std::move(body)),
      retryAfter_(retryAfter) {}

std::optional<QString> AiHttpException::gatewayCode() const { return gatewayCodeFromBody(body_); }

std::optional<GatewayErrorCategory> AiHttpException::gatewayCategory() const {
    return gatewayCategoryFromBody(body_);
}

std::optional<GatewayMeta> AiHttpException::gatewayMeta() const { return gatewayMetaFromBody(body_); }

}  // namespace lintra
