/*
 * Lists the logs and kept takes that may be uploaded, packs one of them with the debug information
 * into a zip, and deletes a log after its upload. Hashing and zipping run on the work pool with
 * copied arguments, and their failures come back as text in OffThread and are thrown again by
 * get(). The zips are written to a BundleFolder, a private temporary folder made on first use and
 * removed on close. Folders left by processes that ended are cleared by
 * removeStaleBundleFolders(), and readEventLogLines() returns the tail of a log as lines.
 */
#include "app/features/log_upload/files/log_repositories.h"

#include "app/features/log_upload/files/zip_bundle_writer.h"
#include "app/infrastructure/logging/json_file_appender.h"
#include "platform/files/regular_file.h"
#include "platform/toolkit/work_pool.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lintra {

namespace {
// Both limits apply to the tail: at most 256 KiB are read, and at most 2000 lines of that are
// returned.
constexpr qint64 kTailBytes = 262144;
constexpr int kTailLines = 2000;

// The worker's value or its failure's text; the failure is raised again on the loop, as the
// type it would have had, instead of the pool's wrapper.
template <typename T>
struct OffThread {
    std::optional<T> value;
    QString error;
    T get() const {
        if (!value) throw ZipWriteError(error.toStdString());
        return *value;
    }
};

// Catches everything inside the worker, so no exception crosses the future; the caller must use
// get() to learn of a failure.
template <typename F>
auto offThread(F&& f) -> OffThread<decltype(f())> {
    try {
        return {f(), {}};
    } catch (const std::exception& e) {
        return {std::nullopt, QString::fromUtf8(e.what())};
    } catch (...) {
        return {std::nullopt, QStringLiteral("unknown failure")};
    }
}

// The object name must end in ".zip", as four characters are cut: "a.zip" and a digest starting
// "0123456789abcdef" give "a_0123456789abcdef.zip".
QString contentNameFromDigest(const QString& objectName, const QString& digest) {
    return objectName.chopped(4) + QStringLiteral("_") + digest.left(16) + QStringLiteral(".zip");
}
}  // namespace

// The functions keep a bare pointer to the log, which must outlive the returned object and its
// copies.
LogFilesAccess LogFilesAccess::of(AppLog& log) {
    AppLog* l = &log;
    LogFilesAccess a;
    a.flush = [l]() { return l->appender().flush(); };
    a.listLogFiles = [l]() { return l->listLogFiles(); };
    a.openBase = [l]() { return l->appender().activeBaseName(); };
    a.isInUse = [l](const QString& base) { return l->appender().isInUse(base); };
    return a;
}

QCoro::Task<std::vector<LogFileMeta>> FileLogRepository::listLogFiles() {
    // Flushed before the sizes are taken, so that they cover buffered lines; deleteUploadedLog()
    // later compares against these sizes.
    QCoro::Task<> flushing = parts_.logs.flush();
    co_await std::move(flushing);
    QCoro::Task<std::vector<QString>> listing = parts_.logs.listLogFiles();
    std::vector<QString> files = co_await std::move(listing);
    if (parts_.keptTakes) {
        QCoro::Task<std::vector<QString>> takesListing = parts_.keptTakes->unclaimed();
        const std::vector<QString> takes = co_await std::move(takesListing);
        files.insert(files.end(), takes.begin(), takes.end());
    }
    const std::optional<QString> open = parts_.logs.openBase();
    std::vector<LogFileMeta> out;
    for (const QString& path : files) {
        const QFileInfo fi(path);
        const QString base = fi.completeBaseName();
        // Kept takes pass through this check too, so their names must satisfy it to be uploaded.
        if (!isUploadableLogBase(base)) {
            log_.trace(QStringLiteral("skip non-diagnostic log ") + base);
            continue;
        }
        out.push_back(LogFileMeta{fi.absoluteFilePath(), fi.size(), base, open && *open == base});
    }
    co_return out;
}

QCoro::Task<DebugInfoPayload> FileLogRepository::loadDebugInfo() {
    DebugInfoPayload p;
    if (parts_.debugInfo) {
        QCoro::Task<> loading = parts_.debugInfo->load();
        co_await std::move(loading);
        p.name = parts_.debugInfo->name();
        p.log = parts_.debugInfo->log();
        p.updatedAt = parts_.debugInfo->updatedAt();
    }
    log_.trace(QStringLiteral("debugInfo loaded name=\"%1\" updated=%2")
                   .arg(p.name, p.updatedAt ? p.updatedAt->toString(Qt::ISODateWithMs) : QStringLiteral("null")));
    // The two snapshot functions are called unchecked and must be set, unlike debugInfo and now,
    // which may be empty.
    p.stt = parts_.sttSnapshots();
    p.capture = parts_.captureSnapshots();
    p.diagnosticsCapturedAt = parts_.now ? parts_.now() : QDateTime::currentDateTimeUtc();
    co_return p;
}

// Deletes the file only if it is not in use and still has the size it had when listed; another
// size means its content changed since then, and the file stays. A failure is logged and does not
// reach the caller.
QCoro::Task<> FileLogRepository::deleteUploadedLog(LogFileMeta meta) {
    try {
        const QFileInfo fi(meta.path);
        if (!fi.exists()) co_return;
        if (parts_.logs.isInUse(meta.base)) co_return;
        if (fi.size() != meta.sizeBytes) co_return;
        QFile f(meta.path);
        if (!f.remove()) throw std::runtime_error(f.errorString().toStdString());
    } catch (const std::exception& e) {
        log_.warn(QStringLiteral("failed to delete uploaded log ") + meta.path, LogError::of(e));
    }
}

QString ZipLogRepository::objectNameFor(const LogFileMeta& meta) const {
    return sanitizeUploadName(meta.base) + QStringLiteral(".zip");
}

QCoro::Task<QString> ZipLogRepository::contentNameFor(LogFileMeta meta) {
    const QString objectName = objectNameFor(meta);
    // Only a ".log" file gets a digest in its name, so a log that has grown counts as new content.
    // For other files the object name serves as the content name.
    if (QFileInfo(meta.path).suffix() != QLatin1String("log")) co_return objectName;
    const QString path = meta.path;
    QFuture<OffThread<QString>> hashing = QtConcurrent::run(&workPool(), [path] { return offThread([&] { return sha256OfFile(path); }); });
    const OffThread<QString> digest = co_await hashing;
    co_return contentNameFromDigest(objectName, digest.get());
}

namespace {

const QLatin1String kBundleFolderPrefix("lintra-upload-");

QString tempRootOr(const QString& root) { return root.isEmpty() ? QDir::tempPath() : root; }

}  // namespace

BundleFolder::BundleFolder(QString tempRoot) : tempRoot_(tempRootOr(tempRoot)) {}

BundleFolder::~BundleFolder() { close(); }

// Makes the folder on the first call and returns the same one afterwards. After close() it throws,
// so no late upload can make a new folder that nobody removes.
QString BundleFolder::path() {
    if (closed_) throw ZipWriteError("the upload folder is closed");
    if (!dir_ || !dir_->isValid()) {
        // mkdtemp: a new folder only this user can enter, under a name nobody can guess; the
        // process id tells a later start whether its owner still runs.
        dir_ = std::make_unique<QTemporaryDir>(tempRoot_ + QLatin1Char('/') + kBundleFolderPrefix +
                                               QString::number(::getpid()) + QStringLiteral("-XXXXXX"));
        if (!dir_->isValid()) {
            // The text belongs to the QTemporaryDir and must be read before the reset, which in
            // turn lets the next call try again.
            const QString why = dir_->errorString();
            dir_.reset();
            throw ZipWriteError(("cannot make the upload folder: " + why).toStdString());
        }
        QFile::setPermissions(dir_->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return dir_->path();
}

// May be called more than once; the destructor calls it again.
void BundleFolder::close() {
    closed_ = true;
    dir_.reset();  // QTemporaryDir removes the folder with what is in it
}

int removeStaleBundleFolders(const QString& tempRoot) {
    const QDir root(tempRootOr(tempRoot));
    int removed = 0;
    const QFileInfoList entries =
        root.entryInfoList({kBundleFolderPrefix + QStringLiteral("*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        struct stat st {};
        // Only real folders of this user: never a link, never another user's.
        if (::lstat(QFile::encodeName(entry.absoluteFilePath()).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::getuid())
            continue;
        const QStringView rest = QStringView(entry.fileName()).sliced(kBundleFolderPrefix.size());
        const qsizetype dash = rest.indexOf(u'-');
        bool numbered = false;
        const qint64 pid = dash > 0 ? rest.first(dash).toLongLong(&numbered) : 0;
        bool stale = false;
        if (numbered && pid > 0) {
            // Signal 0 delivers nothing and only asks whether the process exists. Only ESRCH
            // counts as gone: with EPERM the process runs under another user, and the folder
            // stays.
            stale = ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
        } else {
            // Folders of builds that named them without an owner: stale once a day has passed.
            stale = entry.lastModified().secsTo(QDateTime::currentDateTime()) > 24 * 3600;
        }
        if (stale && QDir(entry.absoluteFilePath()).removeRecursively()) ++removed;
    }
    return removed;
}

QString ZipLogRepository::privateFolder() { return folder_->path(); }

QCoro::Task<ZipBundle> ZipLogRepository::createZip(QString contentName, DebugInfoPayload payload, LogFileMeta meta) {
    // The waiting log lines must be in the file before the worker reads it, or the bundle would
    // lack them.
    if (flushLogs_) {
        QCoro::Task<> flushing = flushLogs_();
        co_await std::move(flushing);
    }
    const QString objectName = objectNameFor(meta);
    // Fetched before the worker starts, so the worker gets a plain path and does not touch
    // folder_; a closed folder throws here.
    const QString folder = privateFolder();
    const QByteArray json = QByteArray::fromStdString(payload.toJson().dump());
    const QString source = meta.path;
    QFuture<OffThread<WrittenBundle>> writing = QtConcurrent::run(
        &workPool(), [source, json, folder] { return offThread([&] { return writeZipBundle(source, json, folder); }); });
    const OffThread<WrittenBundle> result = co_await writing;
    const WrittenBundle written = result.get();
    ZipBundle bundle{written.zipPath, objectName, contentName};
    // The log may have grown since contentNameFor() hashed it, so the name is made again from the
    // digest that came with the bundle. For other files the name passed in stays.
    if (QFileInfo(meta.path).suffix() == QLatin1String("log")) bundle.contentName = contentNameFromDigest(objectName, written.sourceDigest);
    co_return bundle;
}

// A failed removal is ignored, as the zip's folder is removed with all its content on close.
void ZipLogRepository::deleteZip(const QString& path) {
    try {
        QFile::remove(path);
    } catch (...) {
    }
}

QCoro::Task<QStringList> readEventLogLines(LogRepository& repository) {
    QCoro::Task<std::vector<LogFileMeta>> listing = repository.listLogFiles();
    const std::vector<LogFileMeta> candidates = co_await std::move(listing);
    const LogFileMeta* newest = nullptr;
    for (const LogFileMeta& m : candidates) {
        // Takes the first ".log" in listing order and compares no times, so the choice rests on
        // the order the repository gives. The pointer refers into candidates, which must stay
        // alive while it is used.
        if (m.path.endsWith(QStringLiteral(".log"))) {
            newest = &m;
            break;
        }
    }
    if (!newest) co_return QStringList{};
    QFile f;
    if (const FileOutcome opened = openRegularFile(newest->path, kMaxSourceBytes, f); !opened.ok())
        throw std::runtime_error(opened.message.toStdString());
    const qint64 length = f.size();
    // A file of 300000 bytes is read from 37856 on; one shorter than the limit is read from 0.
    const qint64 start = std::max<qint64>(0, length - kTailBytes);
    if (!f.seek(start)) throw std::runtime_error("cannot seek in the event log");
    const QByteArray bytes = f.read(kTailBytes);
    f.close();
    // "\r\n" must be the first alternative, or such a break would match as two and add an empty
    // line.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = QString::fromUtf8(bytes).split(breaks);
    // A final line break leaves an empty piece that is no line.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    // A read that starts inside the file most likely begins in the middle of a line, or even of a
    // UTF-8 character, so the first piece is dropped. Read from 0, the first line is whole and
    // stays.
    if (start > 0 && !lines.isEmpty()) lines.removeFirst();
    // Keeps the last lines: of 2500, the first 500 are left out.
    if (lines.size() > kTailLines) lines = lines.mid(lines.size() - kTailLines);
    co_return lines;
}

}  // namespace lintra
