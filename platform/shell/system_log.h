#pragma once
// The executable's own log lines: to standard error and the system log, where App's JSON log
// does not reach (the shell runs before and after App).

#include <functional>
#include <string>

namespace lintra {

enum class SystemLogLevel { info, warn, error };

class SystemLog {
public:
    using Sink = std::function<void(SystemLogLevel, const std::string&)>;
    SystemLog() = default;
    explicit SystemLog(Sink sink) : sink_(std::move(sink)) {}

    void info(const std::string& line) const { write(SystemLogLevel::info, line); }
    void warn(const std::string& line) const { write(SystemLogLevel::warn, line); }
    void error(const std::string& line) const { write(SystemLogLevel::error, line); }
    void write(SystemLogLevel level, const std::string& line) const;

private:
    Sink sink_;  // none: standard error and syslog
};

}  // namespace lintra
