#include "app/infrastructure/logging/log_retention.h"

#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/logging/json_file_appender.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace lintra {

QStringList pruneLogFolder(const QString& dir, const LogRetention& bounds, const QDateTime& now, const QStringList& inUse) {
    QFileInfoList files = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::NoSort);
    // Oldest first; the name breaks ties so the order is the same on every run.
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const QDateTime ta = a.lastModified(), tb = b.lastModified();
        return ta != tb ? ta < tb : a.fileName() < b.fileName();
    });
    auto used = [&inUse](const QFileInfo& f) {
        for (const QString& p : inUse)
            if (!p.isEmpty() && QFileInfo(p) == f) return true;
        return false;
    };
    std::int64_t bytes = 0;
    for (const QFileInfo& f : files) bytes += f.size();
    qsizetype count = files.size();
    QStringList removed;
    for (const QFileInfo& f : files) {
        if (count <= bounds.maxFiles && bytes <= bounds.maxBytes) break;
        if (f.lastModified().secsTo(now) < bounds.keepNewerThanSecs || used(f)) continue;
        if (!QFile::remove(f.absoluteFilePath())) continue;
        removed << f.fileName();
        --count;
        bytes -= f.size();
    }
    return removed;
}

void LogFolderRetention::start(QString dir, LogRetention bounds) {
    dir_ = std::move(dir);
    bounds_ = bounds;
    pruneAndRearm();
}

void LogFolderRetention::pruneAndRearm() {
    pruneLogFolder(dir_, bounds_, QDateTime::currentDateTimeUtc(), {log_.appender().currentFilePath()});
    timer_.start(kLogRetentionIntervalMs, [this] { pruneAndRearm(); });
}

const Provider<LogFolderRetention> logFolderRetentionProvider{"logFolderRetention", [](Container& c) {
    return std::make_unique<LogFolderRetention>(c.scheduler(), appLog(c));
}};

}  // namespace lintra
