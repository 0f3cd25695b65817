#pragma once

#include <QString>

#include <array>
#include <optional>

namespace lintra {

// The 16 canonical RPC status categories of the gateway's errors, in their order.
enum class GatewayErrorCategory {
    cancelled,
    unknown,
    invalidArgument,
    deadlineExceeded,
    notFound,
    alreadyExists,
    permissionDenied,
    resourceExhausted,
    failedPrecondition,
    aborted,
    outOfRange,
    unimplemented,
    internal,
    unavailable,
    dataLoss,
    unauthenticated,
};

inline constexpr std::array<GatewayErrorCategory, 16> kGatewayErrorCategories{
    GatewayErrorCategory::cancelled,          GatewayErrorCategory::unknown,
    GatewayErrorCategory::invalidArgument,    GatewayErrorCategory::deadlineExceeded,
    GatewayErrorCategory::notFound,           GatewayErrorCategory::alreadyExists,
    GatewayErrorCategory::permissionDenied,   GatewayErrorCategory::resourceExhausted,
    GatewayErrorCategory::failedPrecondition, GatewayErrorCategory::aborted,
    GatewayErrorCategory::outOfRange,         GatewayErrorCategory::unimplemented,
    GatewayErrorCategory::internal,           GatewayErrorCategory::unavailable,
    GatewayErrorCategory::dataLoss,           GatewayErrorCategory::unauthenticated,
};

// Upper snake case, as on the wire: "RESOURCE_EXHAUSTED".
QString wireText(GatewayErrorCategory c);

// The category whose wire text is exactly `text`; none for none, empty or unknown text.
std::optional<GatewayErrorCategory> parseGatewayErrorCategory(const std::optional<QString>& text);

int statusForCategory(GatewayErrorCategory c);

}  // namespace lintra
