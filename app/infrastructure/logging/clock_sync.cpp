/*
 * Logs two clock measurements as info events on the logger "evt.clock": a fresh anchor of the
 * application clock, and its offset from a server's clock.
 */
#include "app/infrastructure/logging/clock_sync.h"

#include "app/infrastructure/logging/event_log.h"

namespace lintra {

MonoClock::Anchor syncMonoClock(MonoClock& clock, AppLog& log, const QString& reason) {
    const auto a = clock.anchor();
    EventLog::named(log, QStringLiteral("Clock"))
        .info(QStringLiteral("Synced"), {{QStringLiteral("reason"), reason},
                                         {QStringLiteral("wall_ms"), a.wallMs},
                                         {QStringLiteral("mono_ms"), a.monoMs},
                                         {QStringLiteral("step_ms"), a.stepMs}});
    return a;
}

void logServerSkew(MonoClock& clock, AppLog& log, std::int64_t sentMonoMs, std::int64_t serverMs) {
    const std::int64_t rtt = clock.nowMs() - sentMonoMs;
    // Assumes the server read its clock halfway through the round trip. Sent at 1000 and now 1200
    // gives an rtt of 200; with our wall clock at 50150 and the server's at 50000, the skew is 50.
    // A positive skew means our clock is ahead.
    const std::int64_t skew = clock.nowWallMs() - rtt / 2 - serverMs;
    EventLog::named(log, QStringLiteral("Clock"))
        .info(QStringLiteral("Measured"), {{QStringLiteral("skew_ms"), skew},
                                           {QStringLiteral("rtt_ms"), rtt},
                                           {QStringLiteral("server_ms"), serverMs}});
}

}  // namespace lintra
