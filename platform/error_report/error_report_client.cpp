#include "platform/error_report/error_report_client.h"

#include <QDateTime>
#include <QTimeZone>

namespace lintra {

namespace {
std::string str(const QString& s) { return s.toStdString(); }

constexpr std::int64_t kMinuteMs = 60'000;

// Every string below `j` through `scrub`; the reports are built here, a few levels deep.
void scrubStrings(nlohmann::ordered_json& j, const std::function<QString(const QString&)>& scrub) {
    if (j.is_string()) {
        j = str(scrub(QString::fromStdString(j.get_ref<const std::string&>())));
        return;
    }
    if (!j.is_array() && !j.is_object()) return;
    for (auto& e : j) scrubStrings(e, scrub);
}

// A breadcrumb, log entry or event: all but its own time stamp and level.
void scrubRecord(nlohmann::ordered_json& record, const std::function<QString(const QString&)>& scrub) {
    for (auto it = record.begin(); it != record.end(); ++it) {
        if (it.key() != "timestamp" && it.key() != "level") scrubStrings(it.value(), scrub);
    }
}
}  // namespace

std::string isoUtc(std::int64_t timeUs) {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(timeUs / 1000, QTimeZone::utc());
    return str(t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z');
}

nlohmann::ordered_json toJson(const Breadcrumb& b) {
    return {{"timestamp", isoUtc(b.timeUs)},
            {"level", str(reportLevelName(b.level))},
            {"category", str(b.category)},
            {"message", str(b.message)},
            {"data", toJson(b.data)}};
}

nlohmann::ordered_json toJson(const RemoteLogEntry& e) {
    return {{"timestamp", isoUtc(e.timeUs)},
            {"level", str(remoteLogLevelName(e.level))},
            {"body", str(e.body)},
            {"attributes", toJson(e.attributes)}};
}

nlohmann::ordered_json toJson(const ReportEvent& e) {
    nlohmann::ordered_json j{{"timestamp", isoUtc(e.timeUs)}, {"level", str(reportLevelName(e.level))}};
    if (!e.logger.isEmpty()) j["logger"] = str(e.logger);
    if (!e.message.isEmpty()) j["message"] = str(e.message);
    if (!e.fingerprint.isEmpty()) {
        j["fingerprint"] = nlohmann::ordered_json::array();
        for (const QString& f : e.fingerprint) j["fingerprint"].push_back(str(f));
    }
    if (!e.tags.empty()) j["tags"] = toJson(e.tags);
    if (!e.contexts.empty()) {
        nlohmann::ordered_json contexts = nlohmann::ordered_json::object();
        for (const auto& [name, data] : e.contexts) contexts[str(name)] = toJson(data);
        j["contexts"] = contexts;
    }
    if (!e.exceptions.empty()) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const ReportException& x : e.exceptions) {
            nlohmann::ordered_json one{{"type", str(x.type)}, {"value", str(x.value)}};
            if (x.stackTrace) one["stacktrace"] = str(*x.stackTrace);
            if (!x.mechanismData.empty()) one["mechanism"] = {{"data", toJson(x.mechanismData)}};
            list.push_back(one);
        }
        j["exceptions"] = list;
    }
    if (!e.extra.empty()) j["extra"] = toJson(e.extra);
    return j;
}

QCoro::Task<> ScopedErrorReportClient::start(ErrorReportOptions options, AppRunner runner) {
    options_ = std::move(options);
    running_ = accepts(options_);
    if (runner) co_await runner();
}

void ScopedErrorReportClient::setTag(const QString& key, const QString& value) {
    if (!running_) return;
    for (auto& [k, v] : tags_) {
        if (k == key) {
            v = value;
            return;
        }
    }
    tags_.emplace_back(key, value);
}

void ScopedErrorReportClient::setUser(const QString& id) {
    if (running_) user_ = id;
}

void ScopedErrorReportClient::addBreadcrumb(Breadcrumb crumb) {
    if (!running_) return;
    if (options_.beforeBreadcrumb) {
        std::optional<Breadcrumb> kept = options_.beforeBreadcrumb(std::move(crumb));
        if (!kept) return;
        crumb = std::move(*kept);
    }
    breadcrumbs_.push_back(std::move(crumb));
    const std::size_t max = static_cast<std::size_t>(std::max(0, options_.maxBreadcrumbs));
    while (breadcrumbs_.size() > max) breadcrumbs_.pop_front();
}

nlohmann::ordered_json ScopedErrorReportClient::envelope(const char* kind) const {
    nlohmann::ordered_json j{{"kind", kind}, {"sent_at", isoUtc(nowUs())}, {"environment", str(options_.environment)}};
    if (options_.release) j["release"] = str(*options_.release);
    nlohmann::ordered_json tags = nlohmann::ordered_json::object();
    for (const auto& [k, v] : tags_) tags[str(k)] = str(v);
    j["scope"] = {{"tags", tags}, {"user", user_ ? nlohmann::ordered_json{{"id", str(*user_)}} : nlohmann::ordered_json()}};
    return j;
}

bool ScopedErrorReportClient::admit(bool fatal) {
    const std::int64_t now = scheduler_.elapsedMs();
    while (!sentAtMs_.empty() && now - sentAtMs_.front() >= kMinuteMs) sentAtMs_.pop_front();
    if (inFlight() >= kMaxInFlight) return false;
    if (!fatal && int(sentAtMs_.size()) >= kMaxReportsPerMinute) return false;
    sentAtMs_.push_back(now);
    return true;
}

void ScopedErrorReportClient::send(nlohmann::ordered_json report) {
    if (dropped_ > 0) report["dropped"] = dropped_;
    dropped_ = 0;
    if (const auto& scrub = options_.scrubText) {
        for (const char* list : {"breadcrumbs", "logs"}) {
            if (report.contains(list)) {
                for (auto& record : report[list]) scrubRecord(record, scrub);
            }
        }
        if (report.contains("event")) scrubRecord(report["event"], scrub);
        scrubStrings(report["scope"]["tags"], scrub);
    }
    deliver(report);
}

void ScopedErrorReportClient::log(RemoteLogEntry entry) {
    if (!running_) return;
    if (pendingLogs_.size() >= kMaxPendingLogs) {
        ++dropped_;
        return;
    }
    pendingLogs_.push_back(std::move(entry));
    if (!batchTimer_.isActive()) batchTimer_.start(kLogBatchMs, [this] { flushLogs(); });
}

void ScopedErrorReportClient::flushLogs() {
    batchTimer_.cancel();
    if (pendingLogs_.empty()) return;
    if (admit(false)) {
        nlohmann::ordered_json j = envelope("logs");
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        while (!pendingLogs_.empty() && list.size() < kMaxLogsPerBatch) {
            list.push_back(toJson(pendingLogs_.front()));
            pendingLogs_.pop_front();
        }
        j["logs"] = std::move(list);
        send(std::move(j));
    }
    // What is left (more than a batch, or refused by a cap) waits for the next turn.
    if (!pendingLogs_.empty()) batchTimer_.start(kLogBatchMs, [this] { flushLogs(); });
}

void ScopedErrorReportClient::captureException(ReportException exception, ReportData hint, std::int64_t timeUs,
                                               ReportLevel level) {
    ReportEvent event;
    event.level = level;
    for (const auto& [k, v] : hint) {
        if (k == u"logger" && std::holds_alternative<QString>(v)) event.logger = std::get<QString>(v);
    }
    event.exceptions.push_back(std::move(exception));
    event.extra = std::move(hint);
    event.timeUs = timeUs;
    captureEvent(std::move(event));
}

bool ScopedErrorReportClient::captureEvent(ReportEvent event) {
    if (!running_) return false;
    if (options_.beforeSend) {
        std::optional<ReportEvent> kept = options_.beforeSend(std::move(event));
        if (!kept) return false;
        event = std::move(*kept);
    }
    if (!admit(event.level == ReportLevel::fatal)) {
        ++dropped_;
        return false;
    }
    nlohmann::ordered_json j = envelope("event");
    j["event"] = toJson(event);
    nlohmann::ordered_json crumbs = nlohmann::ordered_json::array();
    for (const Breadcrumb& b : breadcrumbs_) crumbs.push_back(toJson(b));
    j["breadcrumbs"] = crumbs;
    send(std::move(j));
    return true;
}

}  // namespace lintra
