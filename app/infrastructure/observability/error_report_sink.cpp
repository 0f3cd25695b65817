/*
 * Feeds log records to the error-report client. attach() subscribes handle() to the log; handle()
 * filters by level, logger and client state, scrubs the text, leaves a breadcrumb for every record
 * that passes, and sends a log entry, an exception or both. Records that arrive while the client
 * is not running are dropped, not held.
 */
#include "app/infrastructure/observability/error_report_sink.h"

#include "app/infrastructure/observability/error_type_name.h"
#include "app/infrastructure/observability/report_scrubber.h"

#include <QRegularExpression>

namespace lintra {

const Provider<ErrorReportSink> errorReportSinkProvider{"errorReportSink", [](Container& c) {
    return std::make_unique<ErrorReportSink>(appLog(c), errorReporter(c));
}};

namespace {

// "<Prefix>-<Name>" at the start of an event text; the ECMAScript blank set ends the name.
const QRegularExpression& eventPattern() {
    // The prefix cannot hold a hyphen but the name can: "Net-Retry-Late x=1" gives "Net" and
    // "Retry-Late". "Net-Retry: x" gives nothing, because a colon does not end a name.
    static const QRegularExpression re(QStringLiteral(
        "^([A-Z][A-Za-z0-9_]+)-([A-Za-z][A-Za-z0-9_-]*)(?:[\\t\\n\\v\\f\\r \\x{00A0}\\x{1680}\\x{2000}-\\x{200A}"
        "\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]|$)"));
    return re;
}

// Each bound belongs to the higher level: 899 is info and 900 warning, 1199 is error and 1200
// fatal.
ReportLevel serviceLevel(int v) {
    if (v >= 1200) return ReportLevel::fatal;
    if (v >= 1000) return ReportLevel::error;
    if (v >= 900) return ReportLevel::warning;
    if (v < 800) return ReportLevel::debug;
    return ReportLevel::info;
}

// Differs from serviceLevel() only below 500, where log entries have a trace level.
ReportLevel remoteLogLevel(int v) {
    if (v < 500) return ReportLevel::trace;
    if (v < 800) return ReportLevel::debug;
    if (v < 900) return ReportLevel::info;
    if (v < 1000) return ReportLevel::warning;
    if (v < 1200) return ReportLevel::error;
    return ReportLevel::fatal;
}

// Booleans and numbers keep their type; any other value goes out as scrubbed text.
ReportValue attributeOf(const LogValue& v) {
    if (const auto* s = std::get_if<QString>(&v)) return scrubReportText(*s);
    if (const auto* b = std::get_if<bool>(&v)) return *b;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) return *d;
    return scrubReportText(textForm(v));
}

}  // namespace

ErrorReportSink::~ErrorReportSink() {
    // The subscribed callback holds this object's address, so it must be removed before the object
    // goes. A negative id means attach() never subscribed.
    if (subscription_ >= 0) log_.unsubscribe(subscription_);
}

void ErrorReportSink::attach(LogLevel minLevel) {
    if (attached()) return;
    // Set before subscribing, so that the first record delivered is measured against the requested
    // level.
    minLevel_ = minLevel;
    subscription_ = log_.subscribe([this](const LogRecord& r) { handle(r); });
}

LogLevel ErrorReportSink::levelFromKey(const QString& key) {
    const QString k = key.toLower();
    if (k == u"off" || k == u"none") return LogLevel::off;
    // Unknown text becomes trace, which effectiveMinLevel() lifts to warn, so a mistyped setting
    // still reports warnings.
    return parseLogLevel(key).value_or(LogLevel::trace);
}

LogLevel ErrorReportSink::effectiveMinLevel(LogLevel level) {
    if (level == LogLevel::off) return LogLevel::off;
    return levelValue(level) >= 900 ? level : LogLevel::warn;
}

void ErrorReportSink::handle(const LogRecord& record) {
    const LogLevel m = effectiveMinLevel(minLevel_);
    if (m == LogLevel::off) return;
    if (record.levelValue < levelValue(m)) return;
    if (isUploadLogger(record.loggerName)) return;
    // Asks isRunning(), not isReady(), so records logged between the client's start and the
    // announcement are sent already.
    if (!reporter_.isRunning()) return;
    ErrorReportClient& client = reporter_.client();

    // Scrubbed before the pattern is matched, so "where" and "what" are cut from masked text.
    const QString text = scrubReportText(record.message);
    const QString levelText = levelName(record.level);
    // Has a value exactly when record.error is set; the dereference in captureException() below
    // relies on that.
    const std::optional<QString> errorType =
        record.error ? std::optional<QString>(plainTypeName(record.error->type)) : std::nullopt;

    ReportData attributes{{QStringLiteral("logger"), record.loggerName}, {QStringLiteral("app_level"), levelText}};
    if (const QRegularExpressionMatch ev = eventPattern().match(text); ev.hasMatch()) {
        attributes.emplace_back(QStringLiteral("where"), ev.captured(1));
        attributes.emplace_back(QStringLiteral("what"), ev.captured(2));
    }
    if (record.sequence > 0) attributes.emplace_back(QStringLiteral("seq"), record.sequence);
    if (errorType) attributes.emplace_back(QStringLiteral("error_type"), *errorType);
    attributes.emplace_back(QStringLiteral("mono"), record.monoMs);
    if (record.event) {
        for (const auto& [key, value] : record.event->data) {
            if (std::holds_alternative<std::nullptr_t>(value)) continue;
            attributes.emplace_back(key, attributeOf(value));
        }
    }

    ReportData crumbData{{QStringLiteral("app_level"), levelText}};
    if (errorType) crumbData.emplace_back(QStringLiteral("error_type"), *errorType);
    client.addBreadcrumb(Breadcrumb{text, record.loggerName, std::move(crumbData), record.wallUs,
                                    serviceLevel(record.levelValue)});

    // With an error object, level 900 gives a log entry, 1000 an exception and 1200 both; without
    // one, every level gives only a log entry. The collected attributes travel with log entries
    // alone, while an exception gets just the logger and the message.
    if (record.levelValue < 1000 || !record.error) {
        client.log(RemoteLogEntry{remoteLogLevel(record.levelValue), text, std::move(attributes), record.wallUs});
        return;
    }
    client.captureException(ReportException{*errorType, record.error->text, record.stackTrace, {}},
                            {{QStringLiteral("logger"), record.loggerName}, {QStringLiteral("message"), text}},
                            record.wallUs, serviceLevel(record.levelValue));
    if (record.levelValue >= 1200) {
        client.log(RemoteLogEntry{ReportLevel::fatal, text, std::move(attributes), record.wallUs});
    }
}

}  // namespace lintra
