#include "app/features/settings/repository/settings_file_writer.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lintra {

namespace {

QString reason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

[[noreturn]] void fail(const QString& what, const QString& path, int err) {
    throw SettingsSaveError((what + u' ' + path + QStringLiteral(": ") + reason(err)).toStdString());
}

// Makes the rename itself durable; a folder that cannot be opened or synced is not an error of
// the write, which has already replaced the file.
void syncFolderOf(const QString& path) {
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

QString renameReplacing(const QString& from, const QString& to) {
    // QFile::rename refuses to replace an existing file; rename(2) replaces it atomically.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) return reason(errno);
    return {};
}

void writeFileAtomically(const QString& path, std::string_view bytes, bool ownerOnly) {
    const QString tmp = path + QStringLiteral(".tmp");
    const QByteArray tmpName = QFile::encodeName(tmp);
    const int fd = ::open(tmpName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, ownerOnly ? 0600 : 0666);
    if (fd < 0) fail(QStringLiteral("cannot create"), tmp, errno);

    auto abandon = [&](const QString& what) {
        const int err = errno;
        ::close(fd);
        ::unlink(tmpName.constData());
        fail(what, tmp, err);
    };
    // A temporary file left by a crash keeps its old mode through O_TRUNC.
    if (ownerOnly && ::fchmod(fd, 0600) != 0) abandon(QStringLiteral("cannot restrict"));
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            abandon(QStringLiteral("cannot write"));
        }
        written += std::size_t(n);
    }
    if (::fsync(fd) != 0) abandon(QStringLiteral("cannot flush"));
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmpName.constData());
        fail(QStringLiteral("cannot close"), tmp, err);
    }
    if (const QString why = renameReplacing(tmp, path); !why.isEmpty()) {
        ::unlink(tmpName.constData());
        throw SettingsSaveError((QStringLiteral("cannot replace ") + path + QStringLiteral(": ") + why).toStdString());
    }
    syncFolderOf(path);
}

}  // namespace lintra
