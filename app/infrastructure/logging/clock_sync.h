#pragma once

#include "app/domain/clock/mono_clock.h"

#include <QString>

namespace lintra {

class AppLog;

// Re-anchors the clock and logs Clock-Synced with the reason ("boot", "resume", "exit", ...).
MonoClock::Anchor syncMonoClock(MonoClock& clock, AppLog& log, const QString& reason);

// Logs Clock-Measured: the server's clock against ours, halving the round trip.
void logServerSkew(MonoClock& clock, AppLog& log, std::int64_t sentMonoMs, std::int64_t serverMs);

}  // namespace lintra
