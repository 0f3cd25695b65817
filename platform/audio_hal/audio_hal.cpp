/*
 * Reads the monotonic clock for both the tick and the uptime calls, and renders status codes as
 * text.
 */
#include "platform/audio_hal/audio_hal.h"

#include <time.h>

namespace lintra::hal {

namespace {

std::uint64_t monotonicNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace

// Host ticks are nanoseconds here, so the time base is 1/1.
std::uint64_t hostTicks() { return monotonicNs(); }
Timebase hostTimebase() { return {1, 1}; }
std::uint64_t uptimeNs() { return monotonicNs(); }

std::string fourCCText(std::uint32_t code) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((code >> (8 * (3 - i))) & 0xFF);
        s[i] = (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return s;
}

}  // namespace lintra::hal
