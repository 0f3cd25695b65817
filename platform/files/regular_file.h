#pragma once
// Every file the application keeps is read and written here. A read refuses what is not a regular
// file (a pipe would block the opening thread for good, a device such as /dev/zero never ends)
// and stops at a bound chosen for the file's kind. A write goes to a temporary file in the same
// folder, checks every write and flush, syncs the file and its folder and only then renames it
// over the old one: a full disk, a crash or a short write leaves the old file whole.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>

class QFile;

namespace lintra {

// The largest take a recording makes (hours of Opus speech); a larger file is none of ours.
inline constexpr std::int64_t kMaxTakeFileBytes = 512LL << 20;

enum class FileFault {
    none,
    missing,     // nothing at the path
    notRegular,  // a pipe, a folder, a device, a link
    tooLarge,    // over the bound given for its kind
    failed,      // the system refused an open, read, write, flush or rename
};

// What went wrong, in a line that names the file; empty when nothing did.
struct FileOutcome {
    FileFault fault = FileFault::none;
    int code = 0;  // errno, where the system gave one
    QString message;
    bool ok() const { return fault == FileFault::none; }
};

struct FileRead : FileOutcome {
    QByteArray bytes;
};

// The application's own files are never read through a link (one placed there could name a
// device or another user's file); a file the user picked may be one.
enum class Links { refuse, follow };

// Reads the whole file at `path`, of at most `maxBytes`. Never blocks on a pipe or a device.
FileRead readRegularFile(const QString& path, std::int64_t maxBytes, Links links = Links::refuse);

// Opens `path` for reading into `file` (unbuffered reads from a checked descriptor) for the
// callers that stream a file (a take to upload, a log into a bundle) rather than read it whole.
// A QFile opened on a descriptor has no name of its own: fileName() is empty.
FileOutcome openRegularFile(const QString& path, std::int64_t maxBytes, QFile& file);

// Opens `path` for appending (a log), made when missing; what is there and no regular file is
// refused unopened, so a pipe at a log's name never holds up its writer.
FileOutcome openRegularFileForAppend(const QString& path, QFile& file, bool ownerOnly);

// Starts a file written in pieces (a download): whatever was at `path` goes (a folder fails it) and
// a new regular file takes its place. End it with finishStreamedFile before renaming it into use.
FileOutcome createFileForStreaming(const QString& path, QFile& file, bool ownerOnly);
// Flushes, syncs and closes the streamed file at `path`; fails when any write to it fell short.
// (A QFile opened on a checked descriptor has no name of its own.)
FileOutcome finishStreamedFile(QFile& file, const QString& path);

// Present as anything other than a regular file: a pipe, a folder, a device, a link (dangling or not).
bool presentButNotRegular(const QString& path);

struct DurableWrite {
    bool ownerOnly = false;  // 0600 whatever the umask; else 0666 less the umask
    // Appended to the path for the temporary file; writers in several processes at once pass one
    // of their own.
    QString temporarySuffix = QStringLiteral(".tmp");
};

// Replaces the file at `path` by `bytes`, or leaves what was there as it was and says why. The
// folder must exist. The temporary file never outlives the call.
FileOutcome writeFileDurably(const QString& path, QByteArrayView bytes, DurableWrite how = {});

// Renames, replacing an existing target (QFile::rename refuses to). Empty on success, else the reason.
QString renameReplacing(const QString& from, const QString& to);

}  // namespace lintra
