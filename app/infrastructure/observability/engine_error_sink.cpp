/*
 * Turns each engine error into one log line and each fatal one into a candidate event for the
 * reporting client. handle() logs first and then calls report(), which drops, holds or sends the
 * error. Errors held in pending_ come back through report() once ErrorReporter announces the
 * client, so the level and interval checks apply to them a second time.
 */
#include "app/infrastructure/observability/engine_error_sink.h"

#include "app/domain/clock/mono_clock.h"
#include "app/infrastructure/observability/error_report_sink.h"
#include "app/infrastructure/observability/error_reporter.h"
#include "app/infrastructure/observability/report_scrubber.h"

namespace lintra {

const Provider<EngineErrorSink> engineErrorSinkProvider{"engineErrorSink", [](Container& c) {
    return std::make_unique<EngineErrorSink>(appLog(c).get(QStringLiteral("audio.engine")), errorReportSink(c),
                                             errorReporter(c), monoClock(c));
}};

void wireEngineErrorSink(Container& c) {
    // The callback keeps a plain pointer, so the container that owns the sink has to live as long
    // as the engine can raise errors.
    EngineErrorSink* sink = &c.read(engineErrorSinkProvider);
    setVexaErrorSink(c, [sink](const VexaError& e) { sink->handle(e); });
}

EngineErrorSink::EngineErrorSink(AppLogger log, ErrorReportSink& reportSink, ErrorReporter& reporter, MonoClock& clock)
    : log_(std::move(log)), reportSink_(reportSink), reporter_(reporter), clock_(clock) {}

// The text up to the first blank fits the event pattern of ErrorReportSink, which splits an id
// such as DeviceLost into where "AudioEngine" and what "DeviceLost".
QString EngineErrorSink::logText(const VexaError& e) {
    QString t = QStringLiteral("AudioEngine-") + e.code.id + QStringLiteral(" code=") + QString::number(e.code.code) +
                QStringLiteral(" severity=") + vexaSeverityName(e.code.severity) + QStringLiteral(" domain=") +
                vexaDomainName(e.code.domain);
    if (e.deviceId) t += QStringLiteral(" device=") + *e.deviceId;
    if (e.osText) t += QStringLiteral(" os=") + *e.osText;
    if (e.captureId) t += QStringLiteral(" capture=") + *e.captureId;
    if (e.sessionId) t += QStringLiteral(" session=") + *e.sessionId;
    if (e.origin) t += QStringLiteral(" at=") + *e.origin;
    return t;
}

ReportEvent EngineErrorSink::engineEvent(const VexaError& e, std::int64_t wallUs) {
    ReportEvent ev;
    ev.level = ReportLevel::fatal;
    ev.logger = QStringLiteral("audio.engine");
    ev.message = scrubReportText(logText(e));
    // scrubEvent() does not touch tags or the fingerprint, so they are scrubbed while the event is
    // built. The fingerprint is the code id alone and stays the same when the device or OS text
    // differs.
    ev.fingerprint = {scrubReportText(e.code.id)};
    ev.tags = {{QStringLiteral("domain"), scrubReportText(vexaDomainName(e.code.domain))},
               {QStringLiteral("severity"), scrubReportText(vexaSeverityName(e.code.severity))},
               {QStringLiteral("recovery"), scrubReportText(vexaRecoveryName(e.code.recovery))}};
    ReportData context;
    if (e.captureId) context.emplace_back(QStringLiteral("capture_id"), scrubReportText(*e.captureId));
    if (e.sessionId) context.emplace_back(QStringLiteral("session_id"), scrubReportText(*e.sessionId));
    if (e.osCode) context.emplace_back(QStringLiteral("os_code"), *e.osCode);
    if (e.osText) context.emplace_back(QStringLiteral("os_text"), scrubReportText(*e.osText));
    if (e.origin) context.emplace_back(QStringLiteral("origin"), scrubReportText(*e.origin));
    ev.contexts = {{QStringLiteral("vexa_engine"), std::move(context)}};
    ev.timeUs = wallUs;
    return ev;
}

void EngineErrorSink::handle(const VexaError& error) noexcept {
    try {
        const QString text = logText(error);
        // The inner try keeps a logging failure from skipping the report; the outer one is needed
        // because an exception leaving a noexcept function ends the process.
        try {
            const LoggedEvent event{text, QStringLiteral("AudioEngine-") + error.code.id, {}};
            switch (error.code.severity) {
                case VexaSeverity::fatal: log_.log(LogLevel::fatal, event); break;
                case VexaSeverity::recoverable: log_.log(LogLevel::warn, event); break;
                default: log_.log(LogLevel::debug, event); break;
            }
        } catch (...) {
            // A failing log call does not stop the report.
        }
        if (error.code.severity != VexaSeverity::fatal) return;
        report(error);
    } catch (...) {
        // The engine's error path never fails because of this sink.
    }
}

// A code with no stored time is due at once. One sent at 1,000 ms is refused at 3,600,999 and due
// again at 3,601,000.
bool EngineErrorSink::dueForReport(const QString& id, std::int64_t nowMs) const {
    const auto it = lastReport_.constFind(id);
    return it == lastReport_.constEnd() || nowMs - *it > kReportIntervalMs - 1;
}

void EngineErrorSink::report(const VexaError& error) {
    if (reportSink_.sendsNothing()) return;
    const std::int64_t now = clock_.nowMs();
    if (!dueForReport(error.code.id, now)) return;
    // isReady() turns true only after the boot has set the tags and the user, so a held event goes
    // out with the full scope; isRunning() can be true earlier.
    if (!reporter_.isReady()) {
        // Held until the client runs; one per code is enough.
        for (const VexaError& p : pending_) {
            if (p.code.id == error.code.id) return;
        }
        pending_.push_back(error);
        if (!waiting_) {
            waiting_ = true;
            reporter_.whenRunning([this] { sendPending(); });
        }
        return;
    }
    // A refused event stores no time, so the next error with this code is tried without waiting
    // out the interval.
    if (reporter_.client().captureEvent(engineEvent(error, clock_.nowUs()))) lastReport_.insert(error.code.id, now);
}

void EngineErrorSink::sendPending() {
    waiting_ = false;
    // report() may append to pending_, so the loop walks a list of its own.
    auto pending = std::move(pending_);
    pending_.clear();
    for (const VexaError& e : pending) {
        // Each error has its own try, so one failure neither loses the rest nor escapes into
        // announceRunning(), where it would stop the remaining callbacks.
        try {
            report(e);
        } catch (...) {
        }
    }
}

}  // namespace lintra
