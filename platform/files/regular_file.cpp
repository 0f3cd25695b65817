/*
 * Opens, reads and writes files through POSIX calls, so that the kind of file is checked on the
 * descriptor itself and not just on its name. Both readers go through `openChecked`; the append
 * and streaming writers open for themselves and hand the descriptor to `adopt`, which checks it
 * and gives it to the QFile. `writeFileDurably` stands apart and works on a raw descriptor up to
 * the final rename. Failures come back as a FileOutcome whose message names the path, and errno is
 * saved before any cleanup call that could overwrite it.
 */
#include "platform/files/regular_file.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace lintra {

namespace {

QString reason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

FileOutcome fault(FileFault kind, int code, const QString& message) { return FileOutcome{kind, code, message}; }

// Takes the error as a value because building the message, or a close before it, may change errno.
FileOutcome failed(const QString& what, const QString& path, int err) {
    return fault(FileFault::failed, err, what + u' ' + path + QStringLiteral(": ") + reason(err));
}

// Looks only at the type bits, so a bare S_IFLNK serves as well as a mode from stat.
QString kindOf(mode_t mode) {
    if (S_ISLNK(mode)) return QStringLiteral("a link");
    if (S_ISFIFO(mode)) return QStringLiteral("a pipe");
    if (S_ISDIR(mode)) return QStringLiteral("a folder");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket");
    return QStringLiteral("no regular file");
}

FileOutcome notRegular(const QString& path, mode_t mode) {
    return fault(FileFault::notRegular, 0, path + QStringLiteral(" is not a regular file but ") + kindOf(mode));
}

FileOutcome tooLarge(const QString& path, std::int64_t bound) {
    return fault(FileFault::tooLarge, EFBIG,
                 path + QStringLiteral(" is larger than the %1 bytes a file of its kind may hold").arg(bound));
}

// Owns one descriptor and closes it on every way out of a scope; -1 means none is held. It can't
// be copied, as two owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Gives up ownership: the caller must now see to the close.
    int release() { return std::exchange(fd_, -1); }
    // The held descriptor is closed first, so the new one must be a different one.
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// The checks an opener makes before and after open(2): the entry is a regular file (no link is
// followed), and the descriptor is that very file, not what was swapped in between.
FileOutcome openChecked(const QString& path, std::int64_t maxBytes, Fd& out, struct stat& st, Links links) {
    const QByteArray name = QFile::encodeName(path);
    const bool follow = links == Links::follow;
    struct stat seen {};
    // With `follow` the link's target is judged; otherwise lstat sees the link itself, which the
    // check for a regular file then refuses.
    if ((follow ? ::stat(name.constData(), &seen) : ::lstat(name.constData(), &seen)) != 0) {
        const int err = errno;
        // ENOTDIR means that a parent in the path is no folder, so nothing can exist at that path.
        if (err == ENOENT || err == ENOTDIR) return fault(FileFault::missing, err, path + QStringLiteral(" is missing"));
        return failed(QStringLiteral("cannot look at"), path, err);
    }
    if (!S_ISREG(seen.st_mode)) return notRegular(path, seen.st_mode);
    // The bound is inclusive: a file of exactly `maxBytes` passes.
    if (seen.st_size > maxBytes) return tooLarge(path, maxBytes);
    // O_NONBLOCK: a pipe swapped in after the look opens at once instead of waiting for a writer.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW) | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        // O_NOFOLLOW reports a link that appeared after the look as ELOOP; no mode is at hand, so
        // the link type is passed directly.
        if (err == ELOOP) return notRegular(path, S_IFLNK);
        if (err == ENOENT) return fault(FileFault::missing, err, path + QStringLiteral(" is missing"));
        return failed(QStringLiteral("cannot open"), path, err);
    }
    // From here each early return closes the descriptor.
    Fd held(fd);
    if (::fstat(fd, &st) != 0) return failed(QStringLiteral("cannot look at"), path, errno);
    if (!S_ISREG(st.st_mode)) return notRegular(path, st.st_mode);
    // Device and inode together identify a file. A file replaced by a rename between the look and
    // the open has another inode and is refused, even though it is regular.
    if (st.st_dev != seen.st_dev || st.st_ino != seen.st_ino)
        return fault(FileFault::notRegular, 0, path + QStringLiteral(" changed while it was opened"));
    // The same file may have grown since the look, so the size is checked again.
    if (st.st_size > maxBytes) return tooLarge(path, maxBytes);
    // Reads of a regular file never wait on O_NONBLOCK anyway; cleared so that no reader trips on EAGAIN.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    out.reset(held.release());
    return {};
}

}  // namespace

bool presentButNotRegular(const QString& path) {
    struct stat st {};
    // Any failure of lstat gives false, so false doesn't prove that a regular file is there.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return !S_ISREG(st.st_mode);
}

FileRead readRegularFile(const QString& path, std::int64_t maxBytes, Links links) {
    FileRead out;
    Fd fd;
    struct stat st {};
    if (FileOutcome o = openChecked(path, maxBytes, fd, st, links); !o.ok()) {
        // Assigns only the base part, the outcome; `bytes` stays empty on failure.
        static_cast<FileOutcome&>(out) = std::move(o);
        return out;
    }
    // One byte past the bound tells a file that grew after the look from one that fits.
    const std::int64_t want = std::min<std::int64_t>(maxBytes + 1, std::max<std::int64_t>(st.st_size + 1, 4096));
    // With a bound of 65536, a 100-byte file starts with a buffer of 4096 and a 65536-byte file
    // with 65537.
    QByteArray bytes;
    bytes.resize(qsizetype(want));
    std::int64_t got = 0;
    for (;;) {
        // A full buffer within the bound doubles, up to one byte past the bound. It therefore
        // always has room before a read, and a read of 0 can only mean the end of the file.
        if (got == bytes.size()) {
            if (got > maxBytes) break;
            bytes.resize(qsizetype(std::min<std::int64_t>(maxBytes + 1, got * 2)));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + got, std::size_t(bytes.size() - got));
        if (n < 0) {
            // A signal interrupted the read before any byte came; nothing is lost by asking again.
            if (errno == EINTR) continue;
            static_cast<FileOutcome&>(out) = failed(QStringLiteral("cannot read"), path, errno);
            return out;
        }
        if (n == 0) break;
        got += n;
    }
    if (got > maxBytes) {
        static_cast<FileOutcome&>(out) = tooLarge(path, maxBytes);
        return out;
    }
    // Drops the part of the buffer that was never filled.
    bytes.truncate(qsizetype(got));
    out.bytes = std::move(bytes);
    return out;
}

FileOutcome openRegularFile(const QString& path, std::int64_t maxBytes, QFile& file) {
    Fd fd;
    struct stat st {};
    if (FileOutcome o = openChecked(path, maxBytes, fd, st, Links::refuse); !o.ok()) return o;
    file.close();
    if (!file.open(fd.get(), QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        return fault(FileFault::failed, 0, QStringLiteral("cannot open ") + path + QStringLiteral(": ") + file.errorString());
    // The QFile closes the descriptor from now on; without the release it would be closed twice.
    fd.release();
    return {};
}

namespace {

// Takes over `fd` whatever happens: a failure closes it here, and success leaves that to `file`.
// Callers must not close it themselves.
FileOutcome adopt(const QString& path, int fd, QFile& file, QIODevice::OpenMode mode) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return failed(QStringLiteral("cannot look at"), path, err);
    }
    // The open alone doesn't settle the kind: a pipe that has a reader opens for writing without
    // error and is caught here.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return notRegular(path, st.st_mode);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file.close();
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fault(FileFault::failed, 0, QStringLiteral("cannot open ") + path + QStringLiteral(": ") + file.errorString());
    }
    return {};
}

}  // namespace

FileOutcome openRegularFileForAppend(const QString& path, QFile& file, bool ownerOnly) {
    const QByteArray name = QFile::encodeName(path);
    // The mode counts only when this call creates the file; an existing one keeps its permissions.
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                          ownerOnly ? 0600 : 0666);
    if (fd < 0) {
        // Saved because the lstat below may overwrite errno.
        const int err = errno;
        struct stat st {};
        // A pipe opened for writing with no reader fails with ENXIO; a link with ELOOP; a folder with EISDIR.
        if (::lstat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode)) return notRegular(path, st.st_mode);
        return failed(QStringLiteral("cannot open"), path, err);
    }
    return adopt(path, fd, file, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
}

FileOutcome createFileForStreaming(const QString& path, QFile& file, bool ownerOnly) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0) {
        // Only a folder is refused. Anything else is unlinked, and for a link that removes the
        // link and not its target.
        if (S_ISDIR(st.st_mode)) return fault(FileFault::notRegular, EISDIR, path + QStringLiteral(" is in the way: a folder"));
        ::unlink(name.constData());
    }
    // O_EXCL makes the open fail if something new has taken the name since the unlink.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                          ownerOnly ? 0600 : 0666);
    if (fd < 0) return failed(QStringLiteral("cannot create"), path, errno);
    return adopt(path, fd, file, QIODevice::WriteOnly | QIODevice::Unbuffered);
}

FileOutcome finishStreamedFile(QFile& file, const QString& path) {
    // Also the answer to a second call, as the first one leaves the file closed.
    if (!file.isOpen()) return fault(FileFault::failed, EBADF, path + QStringLiteral(" is not open"));
    if (file.error() != QFileDevice::NoError) {
        // Taken before the close, which resets the error text.
        const QString why = file.errorString();
        file.close();
        return fault(FileFault::failed, EIO, QStringLiteral("cannot write ") + path + QStringLiteral(": ") + why);
    }
    // The flush hands Qt's data to the system and fsync puts it on the disk. Both must come before
    // the close, after which there is no handle to sync.
    if (!file.flush() || ::fsync(file.handle()) != 0) {
        const int err = errno;
        file.close();
        return failed(QStringLiteral("cannot flush"), path, err);
    }
    file.close();
    if (file.error() != QFileDevice::NoError)
        return fault(FileFault::failed, EIO, QStringLiteral("cannot close ") + path + QStringLiteral(": ") + file.errorString());
    return {};
}

QString renameReplacing(const QString& from, const QString& to) {
    // Both names must lie on one file system; rename fails across two. Nothing is synced here.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) return reason(errno);
    return {};
}

FileOutcome writeFileDurably(const QString& path, QByteArrayView bytes, DurableWrite how) {
    const QString tmp = path + how.temporarySuffix;
    const QByteArray tmpName = QFile::encodeName(tmp);
    const mode_t mode = how.ownerOnly ? 0600 : 0666;
    // O_EXCL and O_NOFOLLOW: the temporary file is always a new regular file of ours, never a pipe
    // (which would block the open) or a link (which would write elsewhere) found at its name.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(tmpName.constData(), flags, mode);
    if (fd < 0 && errno == EEXIST) {
        // Left by a run that crashed mid-write, or put there: it holds nothing worth keeping.
        struct stat st {};
        if (::lstat(tmpName.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            return fault(FileFault::notRegular, EISDIR, tmp + QStringLiteral(" is in the way: a folder"));
        ::unlink(tmpName.constData());
        // Tried just once more: if the name is taken again, the call fails.
        fd = ::open(tmpName.constData(), flags, mode);
    }
    if (fd < 0) return failed(QStringLiteral("cannot create"), tmp, errno);

    // Shared way out for failures before the rename: closes the descriptor if it is still open and
    // removes the temporary file, so `path` stays untouched. It sees `fd` by reference, and `err`
    // is copied before the cleanup can change errno.
    auto abandon = [&](const QString& what, int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(tmpName.constData());
        return failed(what, tmp, err);
    };
    // A umask never widens 0600; fchmod also keeps the mode when the file system ignored the one asked.
    if (how.ownerOnly && ::fchmod(fd, 0600) != 0) return abandon(QStringLiteral("cannot restrict"), errno);
    qsizetype written = 0;
    while (written < bytes.size()) {
        // A write may take only part: if 4096 of 10000 bytes go through, the next one starts at
        // 4096 with 5904 left.
        const ssize_t n = ::write(fd, bytes.data() + written, std::size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR) continue;
            return abandon(QStringLiteral("cannot write"), errno);
        }
        // No progress and no error is reported as a full disk; trying again could loop forever.
        if (n == 0) return abandon(QStringLiteral("cannot write"), ENOSPC);
        written += n;
    }
    // Must precede the rename, or a crash could leave the new name on a file whose data never
    // reached the disk.
    if (::fsync(fd) != 0) return abandon(QStringLiteral("cannot flush"), errno);
    // What the disk holds now is what goes in place of the old file: never less.
    struct stat st {};
    if (::fstat(fd, &st) != 0) return abandon(QStringLiteral("cannot look at"), errno);
    if (st.st_size != bytes.size()) return abandon(QStringLiteral("short write to"), EIO);
    const int closing = ::close(fd);
    // Cleared before the result is looked at, so that `abandon` doesn't close the number again;
    // another thread may have been given it by then.
    fd = -1;
    if (closing != 0) return abandon(QStringLiteral("cannot close"), errno);
    if (const QByteArray target = QFile::encodeName(path);
        ::rename(tmpName.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(tmpName.constData());
        return failed(QStringLiteral("cannot replace"), path, err);
    }
    // The rename itself is on disk only once the folder is synced.
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    // The new bytes already stand at `path`; a failure from here on concerns only whether the
    // rename survives a crash.
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return failed(QStringLiteral("cannot open the folder of"), path, errno);
    const int synced = ::fsync(dfd);
    const int err = errno;
    ::close(dfd);
    // A file system that cannot sync folders (EINVAL) keeps its renames in its own way.
    if (synced != 0 && err != EINVAL) return failed(QStringLiteral("cannot flush the folder of"), path, err);
    return {};
}

}  // namespace lintra
