/*
 * Maps the gateway's error categories to their wire names and HTTP statuses through one table.
 * Formatting and status lookup index it by enum value, while parsing searches it by name.
 */
#include "app/infrastructure/resiliency/gateway_error_category.h"

namespace lintra {

namespace {
struct CategoryRow {
    GatewayErrorCategory category;
    const char* wire;
    int status;
};

// The rows must stand in the order of the enum, because rowOf uses the enumerator's value as the
// index. A new category needs its row at the same position and a larger array size.
constexpr std::array<CategoryRow, 16> kRows{{
    {GatewayErrorCategory::cancelled, "CANCELLED", 499},
    {GatewayErrorCategory::unknown, "UNKNOWN", 500},
    {GatewayErrorCategory::invalidArgument, "INVALID_ARGUMENT", 400},
    {GatewayErrorCategory::deadlineExceeded, "DEADLINE_EXCEEDED", 504},
    {GatewayErrorCategory::notFound, "NOT_FOUND", 404},
    {GatewayErrorCategory::alreadyExists, "ALREADY_EXISTS", 409},
    {GatewayErrorCategory::permissionDenied, "PERMISSION_DENIED", 403},
    {GatewayErrorCategory::resourceExhausted, "RESOURCE_EXHAUSTED", 429},
    {GatewayErrorCategory::failedPrecondition, "FAILED_PRECONDITION", 400},
    {GatewayErrorCategory::aborted, "ABORTED", 409},
    {GatewayErrorCategory::outOfRange, "OUT_OF_RANGE", 400},
    {GatewayErrorCategory::unimplemented, "UNIMPLEMENTED", 501},
    {GatewayErrorCategory::internal, "INTERNAL", 500},
    {GatewayErrorCategory::unavailable, "UNAVAILABLE", 503},
    {GatewayErrorCategory::dataLoss, "DATA_LOSS", 500},
    {GatewayErrorCategory::unauthenticated, "UNAUTHENTICATED", 401},
}};

const CategoryRow& rowOf(GatewayErrorCategory c) { return kRows[static_cast<std::size_t>(c)]; }
}  // namespace

QString wireText(GatewayErrorCategory c) { return QString::fromLatin1(rowOf(c).wire); }

std::optional<GatewayErrorCategory> parseGatewayErrorCategory(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return std::nullopt;
    // The match is exact and case-sensitive: "NOT_FOUND" is found, "not_found" gives none.
    for (const CategoryRow& r : kRows) {
        if (*text == QLatin1String(r.wire)) return r.category;
    }
    return std::nullopt;
}

// Several categories share a status, for example 400 for three of them, so a status cannot be
// turned back into one category.
int statusForCategory(GatewayErrorCategory c) { return rowOf(c).status; }

}  // namespace lintra
