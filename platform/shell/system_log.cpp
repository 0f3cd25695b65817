/*
 * Sends a log line to the installed sink alone or, without one, to standard error with a level tag
 * and then to syslog at the matching priority.
 */
#include "platform/shell/system_log.h"

#include <cstdio>
#include <syslog.h>

namespace lintra {

void SystemLog::write(SystemLogLevel level, const std::string& line) const {
    if (sink_) {
        sink_(level, line);
        return;
    }
    const char* tag = level == SystemLogLevel::error ? "ERROR" : level == SystemLogLevel::warn ? "WARN" : "INFO";
    std::fprintf(stderr, "%s %s\n", tag, line.c_str());
    std::fflush(stderr);
    const int priority = level == SystemLogLevel::error ? LOG_ERR : level == SystemLogLevel::warn ? LOG_WARNING : LOG_INFO;
    ::syslog(LOG_USER | priority, "%s", line.c_str());
}

}  // namespace lintra
