/*
 * Moves finished takes into a folder of their own and decides when each may be uploaded or
 * deleted. claim() moves a take in and enters its path in claimed_, and release() takes it out
 * again. A ".held" file beside a take carries the claim over a restart, where heldOver() restores
 * it. unclaimed() and prune() both pass over claimed and held takes, so a take in use is neither
 * offered for upload nor removed for age or size.
 */
#include "app/features/log_upload/files/kept_takes.h"

#include "app/features/log_upload/model/log_upload_types.h"
#include "app/infrastructure/storage/owner_only.h"
#include "platform/files/regular_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cstdio>

namespace lintra {

namespace {
const QString kPart = QStringLiteral(".part");
}

// Fills in rename, nowWallMs and keeping when they are empty, so the other methods call them
// unchecked. The folder part has no default and must be set by the caller.
KeptTakes::KeptTakes(AppLogger log, Parts parts) : log_(std::move(log)), parts_(std::move(parts)) {
    if (!parts_.rename) {
        parts_.rename = [](const QString& from, const QString& to) {
            // Plain rename: it fails across file systems instead of copying on its own.
            return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
        };
    }
    if (!parts_.nowWallMs) parts_.nowWallMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    if (!parts_.keeping) parts_.keeping = [] { return true; };
}

QString KeptTakes::keptTakeName(const QString& room, const QString& takeFile, const QString& uuid) {
    // Only the last extension goes: "a.b.wav" becomes "a.b". The uuid keeps two takes of the same
    // name apart.
    const QString take = QFileInfo(takeFile).completeBaseName();
    return QStringLiteral("lintra-chat_%1_take_%2_%3.ogg").arg(sanitizeUploadName(room), sanitizeUploadName(take), uuid);
}

QString KeptTakes::activeRoom() const {
    QString base = parts_.requestedLogBase ? parts_.requestedLogBase().value_or(QStringLiteral("startup")) : QStringLiteral("startup");
    const QString prefix = QStringLiteral("lintra-chat_");
    // Takes the prefix out where it first occurs, so "lintra-chat_kitchen" gives "kitchen"; a base
    // without it is returned unchanged.
    const qsizetype at = base.indexOf(prefix);
    if (at >= 0) base.remove(at, prefix.size());
    return base;
}

// A runtime error on the way is logged and answered with the original path, so the caller can go
// on with the take where it was.
QCoro::Task<QString> KeptTakes::claim(QString file, QString room) {
    if (!parts_.keeping()) co_return file;
    std::optional<QString> destination;
    std::optional<QString> failure;
    QString kept;
    try {
        QCoro::Task<QString> locating = parts_.folder();
        const QString folder = co_await std::move(locating);
        const QDir dir(folder);
        const QString candidate = dir.absoluteFilePath(keptTakeName(room, file, QUuid::createUuid().toString(QUuid::WithoutBraces)));
        // The sanitised name has no separators; still, never write outside the folder.
        if (QFileInfo(candidate).absoluteDir() != QDir(dir.absolutePath()))
            throw KeptTakeIoError("kept take would leave its folder");
        destination = candidate;
        // Claimed before the move, because prune() deletes a ".part" file whose destination is not
        // claimed and counts an unclaimed ".ogg" as removable.
        claimed_.insert(candidate);
        kept = moveTo(file, candidate);
        prune(folder);
    } catch (const std::runtime_error& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure) co_return kept;
    log_.warn(QStringLiteral("take move failed take=") + QFileInfo(file).fileName(), LogError::text_(*failure));
    // The destination is set only after the folder check, so an earlier failure has neither a
    // claim nor a partial copy to undo.
    if (destination) abandon(*destination);
    co_return file;
}

QString KeptTakes::moveTo(const QString& file, const QString& destination) {
    const QString kept = moveUnrestricted(file, destination);
    // The take file keeps the mode it was made with; kept speech is its owner's only.
    restrictToOwner(kept);
    return kept;
}

// Tries a rename first and copies only when that fails. The copy grows under a ".part" name, which
// unclaimed() does not list, and takes the final name only when complete.
QString KeptTakes::moveUnrestricted(const QString& file, const QString& destination) {
    if (parts_.rename(file, destination)) return destination;
    const QString part = destination + kPart;
    // Copied across file systems with every write checked and synced before the rename: a full
    // disk leaves no short take under the kept name.
    QFile source;
    if (const FileOutcome opened = openRegularFile(file, kMaxTakeFileBytes, source); !opened.ok())
        throw KeptTakeIoError(("copy failed: " + opened.message).toStdString());
    QFile copy;
    if (const FileOutcome made = createFileForStreaming(part, copy, /*ownerOnly=*/true); !made.ok())
        throw KeptTakeIoError(("copy failed: " + made.message).toStdString());
    for (;;) {
        const QByteArray chunk = source.read(1 << 20);
        // An empty chunk means either the end or a read error; the check of error() and atEnd()
        // after the loop tells them apart.
        if (chunk.isEmpty()) break;
        if (copy.write(chunk) != chunk.size()) break;
    }
    const bool readWhole = source.error() == QFileDevice::NoError && source.atEnd();
    const FileOutcome finished = finishStreamedFile(copy, part);
    if (!readWhole || !finished.ok()) {
        QFile::remove(part);
        throw KeptTakeIoError(("copy failed: " + (finished.ok() ? source.errorString() : finished.message)).toStdString());
    }
    // Both names are in the same folder, so this rename does not cross file systems. If it fails,
    // the ".part" file is left for abandon() to remove.
    if (!parts_.rename(part, destination)) throw KeptTakeIoError("rename of the copy failed");
    // The kept copy is already complete here, so a source that cannot be removed costs disk space
    // and a warning, not the claim.
    if (!QFile::remove(file)) {
        log_.warn(QStringLiteral("take source left behind take=") + QFileInfo(file).fileName(),
                  LogError::text_(QStringLiteral("remove failed")));
    }
    return destination;
}

void KeptTakes::abandon(const QString& destination) {
    const QString part = destination + kPart;
    if (QFileInfo::exists(part) && !QFile::remove(part)) {
        log_.warn(QStringLiteral("partial take left behind take=") + QFileInfo(destination).fileName(),
                  LogError::text_(QStringLiteral("remove failed")));
    }
    claimed_.remove(destination);
}

// If the record cannot be removed, isHeld() stays true and the take is still left out of uploads,
// although its claim in memory is gone.
void KeptTakes::release(const QString& file) {
    claimed_.remove(file);
    const QString record = file + QLatin1String(kHeldSuffix);
    if (QFileInfo::exists(record) && !QFile::remove(record))
        log_.warn(QStringLiteral("take record left behind take=") + QFileInfo(file).fileName(),
                  LogError::text_(QStringLiteral("remove failed")));
}

// The mere existence of the record marks a take as held; its content is not looked at here.
bool KeptTakes::isHeld(const QString& path) { return QFileInfo::exists(path + QLatin1String(kHeldSuffix)); }

void KeptTakes::hold(const QString& file, const QByteArray& record) {
    if (!claimed_.contains(file)) return;
    // An unwritten record only costs the claim's life past this run: the take still submits now.
    const FileOutcome written =
        writeFileDurably(file + QLatin1String(kHeldSuffix), record, DurableWrite{.ownerOnly = true});
    if (!written.ok())
        log_.warn(QStringLiteral("take record not written take=") + QFileInfo(file).fileName(),
                  LogError::text_(written.message));
}

// A missing folder is treated as a failure and logged, not as an empty listing, though the caller
// gets an empty list for both.
QCoro::Task<std::vector<QFileInfo>> KeptTakes::listFolder() {
    std::vector<QFileInfo> out;
    std::optional<QString> failure;
    try {
        QCoro::Task<QString> locating = parts_.folder();
        const QString folder = co_await std::move(locating);
        const QDir dir(folder);
        if (!dir.exists()) throw KeptTakeIoError("kept takes folder is missing");
        // Links are left out: a link placed in the folder must not ship the file it points to.
        const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
        out.assign(files.begin(), files.end());
    } catch (const std::runtime_error& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (failure) {
        log_.warn(QStringLiteral("kept takes unreadable"), LogError::text_(*failure));
        out.clear();
    }
    co_return out;
}

QCoro::Task<std::vector<KeptTakes::HeldTake>> KeptTakes::heldOver() {
    auto listing = listFolder();
    const std::vector<QFileInfo> files = co_await std::move(listing);
    std::vector<HeldTake> out;
    const QString suffix = QLatin1String(kHeldSuffix);
    for (const QFileInfo& fi : files) {
        const QString path = fi.absoluteFilePath();
        if (!path.endsWith(suffix)) continue;
        // "x.ogg.held" gives "x.ogg", the take the record belongs to. The record is deleted when
        // that take is gone, is a link or does not end in ".ogg".
        const QString take = path.chopped(suffix.size());
        const QFileInfo takeInfo(take);
        if (!takeInfo.exists() || takeInfo.isSymLink() || !take.endsWith(QStringLiteral(".ogg"))) {
            QFile::remove(path);
            continue;
        }
        FileRead record = readRegularFile(path, kMaxRecordBytes);
        // The unreadable record stays on disk, so the take is still held: it is not uploaded or
        // pruned, and a later call can try again.
        if (!record.ok()) {
            log_.warn(QStringLiteral("take record not read take=") + takeInfo.fileName(), LogError::text_(record.message));
            continue;
        }
        // Puts the take in the same state as after claim(), so that hold() and release() work on
        // it in this run.
        claimed_.insert(take);
        out.push_back(HeldTake{take, std::move(record.bytes)});
    }
    co_return out;
}

QCoro::Task<std::vector<QString>> KeptTakes::unclaimed() {
    auto listing = listFolder();
    const std::vector<QFileInfo> files = co_await std::move(listing);
    std::vector<QString> out;
    for (const QFileInfo& fi : files) {
        const QString path = fi.absoluteFilePath();
        // A held take is another run's until that run's successor lets it go.
        if (path.endsWith(QStringLiteral(".ogg")) && !claimed_.contains(path) && !isHeld(path)) out.push_back(path);
    }
    co_return out;
}

// Removes takes past the age limit and then, oldest first, as many more as the size limit asks
// for. Claimed and held takes are not deleted and do not count towards the total, so the folder
// itself can be larger than maxBytes.
void KeptTakes::prune(const QString& folder) {
    const QDir dir(folder);
    std::vector<QFileInfo> takes;
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::NoSort)) {
        const QString path = fi.absoluteFilePath();
        if (path.endsWith(kPart)) {
            // A copy left by an interrupted move; the one in progress is claimed.
            if (!claimed_.contains(path.chopped(kPart.size()))) QFile::remove(path);
        } else if (path.endsWith(QStringLiteral(".ogg")) && !claimed_.contains(path) && !isHeld(path)) {
            takes.push_back(fi);
        }
    }
    std::sort(takes.begin(), takes.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() < b.lastModified(); });
    std::int64_t total = 0;
    for (const QFileInfo& fi : takes) total += fi.size();
    const std::int64_t now = parts_.nowWallMs();
    int removed = 0;
    for (const QFileInfo& fi : takes) {
        const bool tooOld = now - fi.lastModified().toMSecsSinceEpoch() > parts_.maxAgeMs;
        // The order is by age, so once a take is young enough and the total fits, the later ones
        // pass as well. With three young takes of 100 MiB and a limit of 256 MiB, the first goes,
        // 200 MiB remain and the loop ends.
        if (!tooOld && total <= parts_.maxBytes) break;
        // A take that cannot be removed stays in the total, so the next oldest may go in its
        // place.
        if (QFile::remove(fi.absoluteFilePath())) {
            total -= fi.size();
            ++removed;
        }
    }
    if (removed > 0) log_.info(QStringLiteral("kept takes pruned count=%1").arg(removed));
}

}  // namespace lintra
