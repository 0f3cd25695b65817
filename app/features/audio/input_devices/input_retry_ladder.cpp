/*
 * Turns a count of recent losses into a wait, doubling from two seconds up to a ceiling of one
 * minute.
 */
#include "app/features/audio/input_devices/input_retry_ladder.h"

#include <algorithm>
#include <stdexcept>

namespace lintra {

std::int64_t inputRetryDelay(int attempt) {
    if (attempt < 1) throw std::invalid_argument("input retry attempt below 1");
    // Attempt 5 gives 2000 << 4 = 32000; attempt 6 gives 64000, cut to 60000. The shift stops at
    // 20 so that large attempts cannot overflow.
    return std::min<std::int64_t>(std::int64_t{2000} << std::min(attempt - 1, 20), 60'000);
}

std::optional<std::int64_t> InputRetryLadder::next(const QString& engineId, std::int64_t nowMs) {
    auto it = entries_.find(engineId);
    const int attempts =
        (it == entries_.end() || nowMs - it->lastFailureMs >= kQuietResetMs) ? 1 : it->attempts + 1;
    // Stored before the limit is tested, so losses after giving up still push the quiet period
    // forward.
    entries_.insert(engineId, Entry{attempts, nowMs});
    if (attempts > kMaxAttempts) return std::nullopt;
    return inputRetryDelay(attempts);
}

}  // namespace lintra
