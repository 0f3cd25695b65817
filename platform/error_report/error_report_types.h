#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace lintra {

// Levels at the error-reporting service. Remote log entries spell warning as "warn".
enum class ReportLevel { trace, debug, info, warning, error, fatal };

QString reportLevelName(ReportLevel level);     // "trace" ... "warning" ... "fatal"
QString remoteLogLevelName(ReportLevel level);  // the same with "warn"

// A typed value of attributes, tags data and contexts; attributes never hold null.
using ReportValue = std::variant<std::nullptr_t, bool, std::int64_t, double, QString>;
using ReportData = std::vector<std::pair<QString, ReportValue>>;

struct Breadcrumb {
    QString message;
    QString category;
    ReportData data;
    std::int64_t timeUs = 0;  // UTC, microseconds since the epoch
    ReportLevel level = ReportLevel::info;
    bool operator==(const Breadcrumb&) const = default;
};

struct RemoteLogEntry {
    ReportLevel level = ReportLevel::info;
    QString body;
    ReportData attributes;
    std::int64_t timeUs = 0;
    bool operator==(const RemoteLogEntry&) const = default;
};

struct ReportException {
    QString type;
    QString value;
    std::optional<QString> stackTrace;
    ReportData mechanismData;
    bool operator==(const ReportException&) const = default;
};

struct ReportEvent {
    ReportLevel level = ReportLevel::error;
    QString logger;
    QString message;
    QStringList fingerprint;
    ReportData tags;                                    // event tags, besides the scope's
    std::vector<std::pair<QString, ReportData>> contexts;
    std::vector<ReportException> exceptions;
    ReportData extra;
    std::int64_t timeUs = 0;
    bool operator==(const ReportEvent&) const = default;
};

// How a client is started. Options a client cannot honour on this platform (session replay, tap
// breadcrumbs) are kept so they bind in meaning, and do nothing.
struct ErrorReportOptions {
    QString address;  // empty: nothing is ever sent
    QString environment;
    std::optional<QString> release;
    double tracesSampleRate = 0.0;
    double replaySessionSampleRate = 0.0;
    double replayOnErrorSampleRate = 0.0;
    bool replayMaskAllText = true;
    bool replayMaskAllImages = true;
    int maxBreadcrumbs = 100;
    QStringList tapBreadcrumbControls;
    // Last word on what is stored or sent; returning none drops it.
    std::function<std::optional<Breadcrumb>(Breadcrumb)> beforeBreadcrumb;
    std::function<std::optional<ReportEvent>(ReportEvent)> beforeSend;
    // Applied to every text of a report that came from a caller (scope tags, breadcrumbs, log
    // entries, events) just before it is sent; the client's own fields are left as they are.
    std::function<QString(const QString&)> scrubText;
};

nlohmann::ordered_json toJson(const ReportValue& v);
nlohmann::ordered_json toJson(const ReportData& data);

}  // namespace lintra
