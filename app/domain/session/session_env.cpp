/*
 * Gives rooms their clock and fresh ids, with time-ordered ids drawn from the same clock callback
 * that the rooms read.
 */
#include "app/domain/session/session_env.h"

#include "app/domain/clock/mono_clock.h"
#include "app/domain/uuid/uuid7.h"

#include <QDateTime>
#include <QUuid>

namespace lintra {

SessionEnv SessionEnv::standard(std::function<std::int64_t()> nowMs) {
    SessionEnv env;
    env.nowMs = nowMs;
    env.newUuid4 = [] { return makeUuid4(); };
    // Captures its own copy of the callback, so the id source keeps working when the environment
    // is copied or moved.
    env.newUuid7 = [nowMs] { return uuid7(nowMs()); };
    return env;
}

SessionEnv SessionEnv::of(MonoClock& clock) {
    return standard([&clock] { return clock.nowWallMs(); });
}

QString makeUuid4() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QString formatLocalTime(std::int64_t epochMs) {
    return QDateTime::fromMSecsSinceEpoch(epochMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace lintra
