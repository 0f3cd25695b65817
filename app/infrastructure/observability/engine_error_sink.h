#pragma once

#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/observability/vexa_error.h"
#include "platform/error_report/error_report_types.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace lintra {

class ErrorReportSink;
class ErrorReporter;
class MonoClock;

// Writes every engine error as one structured line on "audio.engine" and reports fatal ones to the
// error-reporting service as events of their own, at most once per error code per hour. A fatal
// error that arrives before the client runs waits for it (one per code), and a code's report time
// is stored only when its event was really handed to a running client.
class EngineErrorSink {
public:
    static constexpr std::int64_t kReportIntervalMs = 3'600'000;

    EngineErrorSink(AppLogger log, ErrorReportSink& reportSink, ErrorReporter& reporter, MonoClock& clock);

    // Never throws.
    void handle(const VexaError& error) noexcept;

    // "AudioEngine-<id> code=<n> severity=<s> domain=<d>[ device=..][ os=..][ capture=..][ session=..][ at=..]"
    static QString logText(const VexaError& error);
    // The event sent to the service, scrubbed.
    static ReportEvent engineEvent(const VexaError& error, std::int64_t wallUs);

    const QHash<QString, std::int64_t>& lastReportTimes() const { return lastReport_; }
    std::size_t pendingCount() const { return pending_.size(); }

private:
    void report(const VexaError& error);
    void sendPending();
    bool dueForReport(const QString& id, std::int64_t nowMs) const;

    AppLogger log_;
    ErrorReportSink& reportSink_;
    ErrorReporter& reporter_;
    MonoClock& clock_;
    QHash<QString, std::int64_t> lastReport_;
    std::vector<VexaError> pending_;
    bool waiting_ = false;
};

extern const Provider<EngineErrorSink> engineErrorSinkProvider;

// Creates the sink and installs it as the engine's error sink; called once by the main window's boot.
void wireEngineErrorSink(Container& c);

}  // namespace lintra
