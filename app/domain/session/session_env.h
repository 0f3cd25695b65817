#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace lintra {

class MonoClock;

// What a room needs from outside: the monotonic clock's current time in ms since the epoch, and
// fresh ids. Tests supply deterministic ones.
struct SessionEnv {
    std::function<std::int64_t()> nowMs;
    std::function<QString()> newUuid4;
    std::function<QString()> newUuid7;

    // Random version 4 ids and time-ordered version 7 ids taken from the given clock.
    static SessionEnv standard(std::function<std::int64_t()> nowMs);
    // The standard ids on the engine's clock; the clock must outlive the rooms.
    static SessionEnv of(MonoClock& clock);
};

// A random version 4 UUID, lower case with dashes.
QString makeUuid4();

// Local time formatted "yyyy-MM-dd HH:mm:ss" (the default room title).
QString formatLocalTime(std::int64_t epochMs);

}  // namespace lintra
