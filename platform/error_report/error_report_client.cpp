#include "platform/error_report/error_report_client.h"

#include <QDateTime>
#include <QTimeZone>

namespace lintra {

namespace {
std::string str(const QString& s) { return s.toStdString(); }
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

void ScopedErrorReportClient::log(RemoteLogEntry entry) {
    if (!running_) return;
    nlohmann::ordered_json j = envelope("log");
    j["log"] = toJson(entry);
    deliver(j);
}

void ScopedErrorReportClient::captureException(ReportException exception, ReportData hint, std::int64_t timeUs) {
    ReportEvent event;
    event.level = ReportLevel::error;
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
    nlohmann::ordered_json j = envelope("event");
    j["event"] = toJson(event);
    nlohmann::ordered_json crumbs = nlohmann::ordered_json::array();
    for (const Breadcrumb& b : breadcrumbs_) crumbs.push_back(toJson(b));
    j["breadcrumbs"] = crumbs;
    deliver(j);
    return true;
}

}  // namespace lintra
