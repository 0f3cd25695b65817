#include "app/infrastructure/logging/log_level.h"

namespace lintra {

QString levelName(LogLevel l) {
    switch (l) {
        case LogLevel::trace: return QStringLiteral("TRACE");
        case LogLevel::debug: return QStringLiteral("DEBUG");
        case LogLevel::info: return QStringLiteral("INFO");
        case LogLevel::warn: return QStringLiteral("WARN");
        case LogLevel::error: return QStringLiteral("ERROR");
        case LogLevel::fatal: return QStringLiteral("FATAL");
        case LogLevel::off: return QStringLiteral("OFF");
    }
    return QString::number(static_cast<int>(l));
}

QString levelWord(int v) {
    if (v < 500) return QStringLiteral("trace");
    if (v < 800) return QStringLiteral("debug");
    if (v < 900) return QStringLiteral("info");
    if (v < 1000) return QStringLiteral("warn");
    if (v < 1200) return QStringLiteral("error");
    return QStringLiteral("fatal");
}

std::optional<LogLevel> parseLogLevel(const QString& text) {
    const QString t = text.toLower();
    if (t == u"trace") return LogLevel::trace;
    if (t == u"debug") return LogLevel::debug;
    if (t == u"info") return LogLevel::info;
    if (t == u"warn" || t == u"warning") return LogLevel::warn;
    if (t == u"error") return LogLevel::error;
    if (t == u"fatal") return LogLevel::fatal;
    return std::nullopt;
}

}  // namespace lintra
