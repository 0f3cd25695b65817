#pragma once

#include "app/infrastructure/resiliency/failure_capabilities.h"

#include <QString>

#include <chrono>
#include <optional>

namespace lintra {

// Readers of the gateway's error body {"error": {"code": ..., "category": ..., "meta": {...}}}.
// Anything that is not such a body (no text, a JSON syntax error, another shape) gives none.
struct GatewayErrorFields {
    std::optional<QString> code;
    std::optional<GatewayErrorCategory> category;
    std::optional<GatewayMeta> meta;
};
// All three from one reading of the body.
GatewayErrorFields gatewayErrorFieldsFromBody(const std::optional<QString>& body);
std::optional<QString> gatewayCodeFromBody(const std::optional<QString>& body);
std::optional<GatewayErrorCategory> gatewayCategoryFromBody(const std::optional<QString>& body);
std::optional<GatewayMeta> gatewayMetaFromBody(const std::optional<QString>& body);

// The "retry-after" header as a whole number of seconds, blanks around it allowed; HTTP dates,
// negative and other values give none.
std::optional<std::chrono::milliseconds> parseRetryAfter(const std::optional<QString>& header);

}  // namespace lintra
