#pragma once

#include "platform/state/container.h"
#include "platform/toolkit/scheduler.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace lintra {

class AppLog;

// Bounds on what the log folder may hold across starts. Logs still waiting for upload count
// against them too: a full disk is worse than a lost old log.
struct LogRetention {
    int maxFiles = 40;
    std::int64_t maxBytes = 200LL * 1024 * 1024;
    // Files written this recently may belong to an engine of this process that is running.
    qint64 keepNewerThanSecs = 60;
};

// Deletes the oldest files of `dir` until both bounds hold; returns the names it deleted.
// Folders, files it cannot remove and the files named in `inUse` (absolute paths) are left as
// they are.
QStringList pruneLogFolder(const QString& dir, const LogRetention& bounds = {},
                           const QDateTime& now = QDateTime::currentDateTimeUtc(), const QStringList& inUse = {});

// A session writes its log for hours: the bounds are applied again every hour while it runs,
// never to the file the engine's log is writing.
inline constexpr std::int64_t kLogRetentionIntervalMs = 60LL * 60 * 1000;

class LogFolderRetention {
public:
    LogFolderRetention(Scheduler& scheduler, AppLog& log) : timer_(scheduler), log_(log) {}
    // Applies the bounds to `dir` now and every interval after.
    void start(QString dir, LogRetention bounds = {});
    void stop() { timer_.cancel(); }

private:
    void pruneAndRearm();
    Timer timer_;
    AppLog& log_;
    QString dir_;
    LogRetention bounds_;
};
extern const Provider<LogFolderRetention> logFolderRetentionProvider;

}  // namespace lintra
