#include "app/infrastructure/logging/log_retention.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace lintra {

QStringList pruneLogFolder(const QString& dir, const LogRetention& bounds, const QDateTime& now) {
    QFileInfoList files = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::NoSort);
    // Oldest first; the name breaks ties so the order is the same on every run.
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const QDateTime ta = a.lastModified(), tb = b.lastModified();
        return ta != tb ? ta < tb : a.fileName() < b.fileName();
    });
    std::int64_t bytes = 0;
    for (const QFileInfo& f : files) bytes += f.size();
    qsizetype count = files.size();
    QStringList removed;
    for (const QFileInfo& f : files) {
        if (count <= bounds.maxFiles && bytes <= bounds.maxBytes) break;
        if (f.lastModified().secsTo(now) < bounds.keepNewerThanSecs) continue;
        if (!QFile::remove(f.absoluteFilePath())) continue;
        removed << f.fileName();
        --count;
        bytes -= f.size();
    }
    return removed;
}

}  // namespace lintra
