/*
 * Builds the sign-in error once, with its text form and the gateway's error fields ready for the
 * accessors.
 */
#include "app/infrastructure/gateway/auth/vexa_auth_exception.h"

#include "app/infrastructure/resiliency/gateway_error_body.h"

namespace lintra {

// The base text is joined before code and message are moved from. gateway_ is parsed from the
// member body_, so body_ must stay declared before it.
VexaAuthException::VexaAuthException(QString code, QString message, std::optional<int> statusCode,
                                     std::optional<QString> body)
    : std::runtime_error(("VexaAuthException(" + code + "): " + message).toStdString()),
      code_(std::move(code)),
      message_(std::move(message)),
      status_(statusCode),
      body_(std::move(body)),
      gateway_(gatewayErrorFieldsFromBody(body_)) {}

}  // namespace lintra
