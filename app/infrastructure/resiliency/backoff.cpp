/*
 * Computes waits for retry loops as pure arithmetic: the caller passes in the clock and the random
 * number and stores the returned Episode or Hold, since nothing here changes its own object.
 */
#include "app/infrastructure/resiliency/backoff.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace lintra {

std::int64_t Backoff::waitMs(int attempt, std::int64_t capMs, double rand, std::int64_t fromMs) {
    if (attempt < 1) throw std::invalid_argument("Backoff.waitMs: attempt must be at least 1");
    // The shift stops at 20, so late attempts cannot overflow it at the profiles' fromMs values.
    const int shift = std::min(attempt - 1, 20);
    const std::int64_t b = std::min(capMs, fromMs << shift);
    const std::int64_t half = b / 2;
    const std::int64_t rest = b - half;
    // Attempt 3 from 100 ms under a 1000 ms cap: b is 400, half 200, and rand 0.5 adds floor(0.5 *
    // 201) = 100, giving 300.
    const double scaled = std::floor(rand * static_cast<double>(rest + 1));
    std::int64_t jitter = 0;
    if (std::isfinite(scaled) && scaled > 0) jitter = scaled >= double(rest) ? rest : static_cast<std::int64_t>(scaled);
    return half + jitter;
}

std::pair<Episode, std::int64_t> Episode::fail(BackoffProfile profile, std::int64_t nowMs, double rand) const {
    Episode current = *this;
    // A refusal, or an episode already slow, skips this reset and keeps its count.
    if (!slow && profile != BackoffProfile::refusal() && nowMs - nextAtMs > 30'000) {
        // A quiet spell ends the episode; the immediate retry stays granted only if nothing failed yet.
        current = Episode{};
        current.opened = failures == 0 ? opened : false;
    }
    const int k = current.failures;
    const std::int64_t first = k > 0 ? current.firstFailMs : nowMs;
    const std::int64_t cap = nowMs - first < 60'000 ? profile.capMs : profile.slowCapMs;
    const std::int64_t wait = Backoff::waitMs(k + 1, cap, rand, profile.fromMs);
    Episode next;
    next.failures = k + 1;
    next.firstFailMs = first;
    next.nextAtMs = nowMs + wait;
    next.slow = current.slow || profile == BackoffProfile::refusal();
    next.opened = current.opened;
    return {next, wait};
}

Hold Hold::pull(std::int64_t nowMs) const {
    Hold h = *this;
    h.wanted = true;
    // The outer min means a pull can only bring the end forward.
    h.untilMs = std::min(untilMs, std::max(nowMs, sinceMs + minMs));
    return h;
}

}  // namespace lintra
