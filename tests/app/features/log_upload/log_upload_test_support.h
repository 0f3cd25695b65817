#pragma once
// An engine scope in virtual time with its log opened in a temporary folder, and the records of
// every logger kept for the tests to read.

#include "app/domain/clock/mono_clock.h"
#include "app/infrastructure/logging/app_log.h"
#include "platform/state/container.h"
#include "tests/support/fake_gateway/event_pump.h"
#include "tests/support/fake_scheduler.h"

#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace lintra::test {

struct LogScope {
    LogScope() {
        ensureQtApp();
        runTask(appLog(c).init(QStringLiteral("lintra-session_1"), LogLevel::trace, {}, logDir.path()), &sched);
        appLog(c).subscribe([this](const LogRecord& r) { records.push_back(r); });
    }

    AppLogger logger(const char* name) { return appLog(c).get(QString::fromLatin1(name)); }

    std::vector<QString> messages(const QString& logger, LogLevel level) const {
        std::vector<QString> out;
        for (const auto& r : records)
            if (r.loggerName == logger && r.level == level) out.push_back(r.message);
        return out;
    }
    bool has(const QString& logger, LogLevel level, const QString& message) const {
        const auto m = messages(logger, level);
        return std::find(m.begin(), m.end(), message) != m.end();
    }
    int count(LogLevel level, const QString& prefix) const {
        int n = 0;
        for (const auto& r : records)
            if (r.level == level && r.message.startsWith(prefix)) ++n;
        return n;
    }

    // The records and the log's folder outlive the engine: its disposal still logs.
    FakeScheduler sched;
    QTemporaryDir logDir;
    std::vector<LogRecord> records;
    Container c{sched};
};

}  // namespace lintra::test
