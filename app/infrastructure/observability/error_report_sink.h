#pragma once

#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/observability/error_reporter.h"

namespace lintra {

// Turns log records at or above the configured level (never below WARN) into breadcrumbs, remote
// log entries and captured exceptions. It runs inside the logging call, so it never logs itself.
class ErrorReportSink {
public:
    ErrorReportSink(AppLog& log, ErrorReporter& reporter) : log_(log), reporter_(reporter) {}
    ~ErrorReportSink();
    ErrorReportSink(const ErrorReportSink&) = delete;
    ErrorReportSink& operator=(const ErrorReportSink&) = delete;

    // Effective once: records the level and subscribes to the root of the logger tree.
    void attach(LogLevel minLevel);
    bool attached() const { return subscription_ >= 0; }

    // Kept in step with the setting; no re-subscription.
    void setMinLevel(LogLevel level) { minLevel_ = level; }
    LogLevel minLevel() const { return minLevel_; }

    // Case-insensitive: trace, debug, info, warn/warning, error, fatal, off/none; anything else TRACE.
    static LogLevel levelFromKey(const QString& key);
    // OFF stays OFF; below WARN becomes WARN.
    static LogLevel effectiveMinLevel(LogLevel level);
    bool sendsNothing() const { return effectiveMinLevel(minLevel_) == LogLevel::off; }

    void handle(const LogRecord& record);

private:
    AppLog& log_;
    ErrorReporter& reporter_;
    LogLevel minLevel_ = LogLevel::info;
    int subscription_ = -1;
};

extern const Provider<ErrorReportSink> errorReportSinkProvider;
inline ErrorReportSink& errorReportSink(Container& c) { return c.read(errorReportSinkProvider); }

}  // namespace lintra
