#include "platform/error_report/error_report_types.h"

#include <cmath>

namespace lintra {

QString reportLevelName(ReportLevel level) {
    switch (level) {
        case ReportLevel::trace: return QStringLiteral("trace");
        case ReportLevel::debug: return QStringLiteral("debug");
        case ReportLevel::info: return QStringLiteral("info");
        case ReportLevel::warning: return QStringLiteral("warning");
        case ReportLevel::error: return QStringLiteral("error");
        case ReportLevel::fatal: return QStringLiteral("fatal");
    }
    return QStringLiteral("info");
}

QString remoteLogLevelName(ReportLevel level) {
    return level == ReportLevel::warning ? QStringLiteral("warn") : reportLevelName(level);
}

nlohmann::ordered_json toJson(const ReportValue& v) {
    struct Visitor {
        nlohmann::ordered_json operator()(std::nullptr_t) const { return nullptr; }
        nlohmann::ordered_json operator()(bool b) const { return b; }
        nlohmann::ordered_json operator()(std::int64_t i) const { return i; }
        nlohmann::ordered_json operator()(double d) const {
            // JSON has no non-finite numbers.
            if (!std::isfinite(d)) return d != d ? "NaN" : (d > 0 ? "Infinity" : "-Infinity");
            return d;
        }
        nlohmann::ordered_json operator()(const QString& s) const { return s.toStdString(); }
    };
    return std::visit(Visitor{}, v);
}

nlohmann::ordered_json toJson(const ReportData& data) {
    nlohmann::ordered_json obj = nlohmann::ordered_json::object();
    for (const auto& [k, v] : data) obj[k.toStdString()] = toJson(v);
    return obj;
}

}  // namespace lintra
