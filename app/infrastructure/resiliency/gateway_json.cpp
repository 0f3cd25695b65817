/*
 * Sets the size, depth and number limits for gateway JSON in one place and leaves parsing to the
 * bounded reader.
 */
#include "app/infrastructure/resiliency/gateway_json.h"

#include "app/domain/json/bounded_json.h"

namespace lintra {

std::optional<nlohmann::ordered_json> readAnswerJson(std::string_view text) {
    return tryReadBoundedJson(text,
                              JsonReadLimits{std::size_t(kMaxAnswerBytes), kMaxAnswerDepth, OutOfRangeNumber::asNull});
}

}  // namespace lintra
