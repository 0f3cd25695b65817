#include "app/features/log_upload/model/log_upload_types.h"

#include "app/infrastructure/logging/json_file_appender.h"

namespace lintra {

QString triggerMemberName(LogUploadTrigger t) {
    switch (t) {
        case LogUploadTrigger::chatStart: return QStringLiteral("chatStart");
        case LogUploadTrigger::quiet: return QStringLiteral("quiet");
        case LogUploadTrigger::background: return QStringLiteral("background");
        case LogUploadTrigger::appExit: return QStringLiteral("appExit");
    }
    return {};
}

QString triggerText(LogUploadTrigger t) { return QStringLiteral("LogUploadTrigger.") + triggerMemberName(t); }

QString ignoreReasonName(IgnoreReason r) {
    return r == IgnoreReason::nonChat ? QStringLiteral("nonChat") : QStringLiteral("activeOnChatStart");
}

QString deferReasonName(DeferReason r) {
    switch (r) {
        case DeferReason::zipFailed: return QStringLiteral("zipFailed");
        case DeferReason::uploadDeferred: return QStringLiteral("uploadDeferred");
        case DeferReason::uploadFailed: return QStringLiteral("uploadFailed");
        case DeferReason::markFailed: return QStringLiteral("markFailed");
    }
    return {};
}

nlohmann::ordered_json DebugInfoPayload::toJson() const {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["name"] = name.toStdString();
    j["log"] = log.toStdString();
    // As stored: the file's own offset stays.
    if (updatedAt && updatedAt->isValid())
        j["updatedAt"] = updatedAt->toString(Qt::ISODateWithMs).toStdString();
    else
        j["updatedAt"] = nullptr;
    j["stt"] = nlohmann::ordered_json::array();
    for (const auto& s : stt) j["stt"].push_back(s);
    j["capture"] = nlohmann::ordered_json::array();
    for (const auto& s : capture) j["capture"].push_back(s);
    j["diagnostics_captured_at"] = diagnosticsCapturedAt.toUTC().toString(Qt::ISODateWithMs).toStdString();
    return j;
}

LogUploadDeferredException::LogUploadDeferredException(QString message)
    : std::runtime_error(("LogUploadDeferredException: " + message).toStdString()), message_(std::move(message)) {}

bool isUploadableLogBase(const QString& base) { return base.startsWith(QStringLiteral("lintra-chat_")); }

QString sanitizeUploadName(const QString& text) { return JsonFileAppender::sanitizeBaseName(text); }

}  // namespace lintra
