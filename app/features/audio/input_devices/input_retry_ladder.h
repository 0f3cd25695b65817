#pragma once
// The back-off of reopening a lost input: 2, 4, 8, 16, 32, then 60 s; a burst of more than six
// losses gives up, and a loss two minutes after the previous one starts again at the bottom.

#include <QMap>
#include <QString>

#include <cstdint>
#include <optional>

namespace lintra {

// Attempt n (from 1): min(2000 * 2^min(n - 1, 20), 60000) ms. Throws std::invalid_argument below 1.
std::int64_t inputRetryDelay(int attempt);

class InputRetryLadder {
public:
    static constexpr std::int64_t kQuietResetMs = 120'000;
    static constexpr int kMaxAttempts = 6;

    // The wait before the next reopen of id, or none to give up; records this loss either way.
    std::optional<std::int64_t> next(const QString& engineId, std::int64_t nowMs);

private:
    struct Entry {
        int attempts = 0;
        std::int64_t lastFailureMs = 0;
    };
    QMap<QString, Entry> entries_;
};

}  // namespace lintra
