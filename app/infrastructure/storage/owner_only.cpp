/*
 * Applies the owner-only permissions by path through QFile; a failure comes back as false, not as
 * an exception.
 */
#include "app/infrastructure/storage/owner_only.h"

#include <QDir>
#include <QFile>

namespace lintra {

bool makeOwnerOnlyFolder(const QString& path) {
    if (!QDir().mkpath(path)) return false;
    return QFile::setPermissions(path, kOwnerOnlyFolder);
}

bool restrictToOwner(const QString& file) { return QFile::setPermissions(file, kOwnerOnlyFile); }

}  // namespace lintra
