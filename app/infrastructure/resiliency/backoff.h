#pragma once

#include <cstdint>
#include <utility>

namespace lintra {

struct Backoff {
    // Equal-jitter wait in ms before attempt `attempt` (from 1): half of
    // min(capMs, fromMs * 2^(attempt - 1)) plus a jittered share of the rest; `rand` in [0, 1).
    // An attempt below 1 is an argument error (std::invalid_argument).
    static std::int64_t waitMs(int attempt, std::int64_t capMs, double rand, std::int64_t fromMs = 100);
};

// The caps of one kind of failure: `capMs` during the first minute of an episode, `slowCapMs` after;
// the first wait is about half of `fromMs`.
struct BackoffProfile {
    std::int64_t capMs;
    std::int64_t slowCapMs;
    std::int64_t fromMs = 100;
    bool operator==(const BackoffProfile&) const = default;

    static constexpr BackoffProfile ordinary() { return {1000, 5000}; }
    static constexpr BackoffProfile refusal() { return {5000, 30000}; }
    // Nothing answered: waits as between the retries of any call, 0.8 s doubling to 8 s.
    static constexpr BackoffProfile unreachable() { return {8000, 8000, 1600}; }
};

// A run of consecutive failures of one retry loop.
struct Episode {
    int failures = 0;
    std::int64_t firstFailMs = 0;  // monotonic ms of the first failure
    std::int64_t nextAtMs = 0;     // monotonic ms at which the next attempt is due
    bool slow = false;             // sticky: a refusal happened
    bool opened = false;           // the one immediate retry of this episode was granted
    bool operator==(const Episode&) const = default;

    // The next episode and the wait before the next attempt.
    std::pair<Episode, std::int64_t> fail(BackoffProfile profile, std::int64_t nowMs, double rand) const;
    Episode open() const {
        Episode e = *this;
        e.opened = true;
        return e;
    }
};

// A wait of a retry loop that callers may shorten, but not below its minimum.
struct Hold {
    std::int64_t untilMs = 0;  // when the wait ends
    std::int64_t sinceMs = 0;  // when it began
    std::int64_t minMs = 0;    // it may not end before sinceMs + minMs
    bool wanted = false;       // someone needs the result when it ends
    bool operator==(const Hold&) const = default;

    Hold pull(std::int64_t nowMs) const;
    Hold want() const {
        Hold h = *this;
        h.wanted = true;
        return h;
    }
};

}  // namespace lintra
