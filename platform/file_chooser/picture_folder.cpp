/*
 * Picks the starting folder for pictures; an empty path, a missing one or one naming a file gives
 * way to home, itself unchecked.
 */
#include "platform/file_chooser/picture_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace lintra::file_chooser {

QString pictureFolder(const QString& pictures, const QString& home) {
    return !pictures.isEmpty() && QFileInfo(pictures).isDir() ? pictures : home;
}

QString pictureFolder() {
    return pictureFolder(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation), QDir::homePath());
}

}  // namespace lintra::file_chooser
