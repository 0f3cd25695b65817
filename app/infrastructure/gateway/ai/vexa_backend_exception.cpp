/*
 * Builds the exception for a failed gateway call, including its text form and the error fields
 * parsed from the answer's body.
 */
#include "app/infrastructure/gateway/ai/vexa_backend_exception.h"

#include "app/infrastructure/resiliency/gateway_error_body.h"

namespace lintra {

namespace {
std::string textForm(const QString& message, std::optional<int> status) {
    QString s = QStringLiteral("VexaBackendException");
    if (status) s += QStringLiteral(" (HTTP %1)").arg(*status);
    return (s + QStringLiteral(": ") + message).toStdString();
}
}  // namespace

// The base class formats its text before `message` is moved away, and `gateway_` is parsed from
// `body_`, so `body_` must stay declared before it.
VexaBackendException::VexaBackendException(QString message, std::optional<int> statusCode, std::optional<QString> body,
                                           std::optional<std::chrono::milliseconds> retryAfter)
    : std::runtime_error(textForm(message, statusCode)),
      message_(std::move(message)),
      status_(statusCode),
      body_(std::move(body)),
      retryAfter_(retryAfter),
      gateway_(gatewayErrorFieldsFromBody(body_)) {}

}  // namespace lintra
