#pragma once
// A real file system that is full: a small tmpfs mounted over a temporary folder and filled to the
// last page, so that a write fails with ENOSPC as on the user's full disk. Mounting needs
// CAP_SYS_ADMIN: root, or a user namespace of one's own (`unshare -rm ctest ...`).

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace lintra::test {

class FullTmpfs {
public:
    explicit FullTmpfs(const char* size = "size=4m") {
        if (!dir_.isValid()) {
            why_ = "no temporary folder";
            return;
        }
        const QByteArray at = QFile::encodeName(dir_.path());
        if (::mount("tmpfs", at.constData(), "tmpfs", MS_NOSUID | MS_NODEV, size) != 0) {
            why_ = std::string("a tmpfs cannot be mounted here (") + std::strerror(errno) +
                   "): it needs root or a user namespace, e.g. `unshare -rm` before the test";
            return;
        }
        mounted_ = true;
    }
    ~FullTmpfs() {
        if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
    FullTmpfs(const FullTmpfs&) = delete;
    FullTmpfs& operator=(const FullTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& whyNot() const { return why_; }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return QDir(dir_.path()).filePath(name); }

    // Takes every free page; true once a write has failed with ENOSPC.
    bool fill() {
        const QByteArray name = QFile::encodeName(filePath(QStringLiteral(".filler")));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        static const char block[4096] = {};
        bool full = false;
        for (;;) {
            if (::write(fd, block, sizeof block) < 0) {
                full = errno == ENOSPC;
                break;
            }
        }
        // The last partial page, byte by byte.
        while (full && ::write(fd, block, 1) == 1) {
        }
        ::close(fd);
        return full;
    }
    // Gives the space back.
    void drain() { QFile::remove(filePath(QStringLiteral(".filler"))); }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace lintra::test

// Skips the test, saying why, where no tmpfs can be mounted.
#define LINTRA_FULL_TMPFS_OR_SKIP(var)                              \
    ::lintra::test::FullTmpfs var;                                  \
    if (!var.mounted()) GTEST_SKIP() << var.whyNot();
