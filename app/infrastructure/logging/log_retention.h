#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace lintra {

// Bounds on what the log folder may hold across starts. Logs still waiting for upload count
// against them too: a full disk is worse than a lost old log.
struct LogRetention {
    int maxFiles = 40;
    std::int64_t maxBytes = 200LL * 1024 * 1024;
    // Files written this recently may belong to an engine of this process that is running.
    qint64 keepNewerThanSecs = 60;
};

// Deletes the oldest files of `dir` until both bounds hold; returns the names it deleted.
// Folders and files it cannot remove are left as they are.
QStringList pruneLogFolder(const QString& dir, const LogRetention& bounds = {},
                           const QDateTime& now = QDateTime::currentDateTimeUtc());

}  // namespace lintra
