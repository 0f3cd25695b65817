#pragma once

#include <QString>

#include <optional>

namespace lintra {

enum class LogLevel : int {
    trace = 400,
    debug = 500,
    info = 800,
    warn = 900,
    error = 1000,
    fatal = 1200,
    off = 2000,
};

inline int levelValue(LogLevel l) { return static_cast<int>(l); }

// Upper-case level name as the console shows it ("WARN").
QString levelName(LogLevel l);

// The "lvl" word of a log line for any level value: below 500 "trace", below 800 "debug", ...
QString levelWord(int value);

// Case-insensitive "trace", "debug", "info", "warn"/"warning", "error", "fatal"; none otherwise.
std::optional<LogLevel> parseLogLevel(const QString& text);

}  // namespace lintra
