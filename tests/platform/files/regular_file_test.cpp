/*
 * Reads, replaces, appends to and streams files on a real file system, and checks the fault, the
 * message and what is left on the disk. Most tests first put something odd at the path or at its
 * ".tmp" name, such as a pipe, a link or a folder. Whole-file writes go through that temporary
 * name, so a failed write must leave the old content as it was. Two tests use a small full disk to
 * get a true out-of-space error.
 */
#include "platform/files/regular_file.h"

#include "tests/support/full_tmpfs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace lintra {
namespace {

// The marker keeps a file that cannot be opened from passing as an empty one.
QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// What can stand at a path in place of a good file. `overBound` is 65 bytes, one more than the
// bound of 64 used for reading, and `missing` puts nothing there.
enum class Odd { fifo, folder, devZero, linkToFile, overBound, missing };

// Puts the odd thing at `path`; a file of the right kind and size is `fine`.
void makeOdd(Odd odd, const QString& path, const QString& aside) {
    // The system calls take bytes, so the name is encoded the same way as `QFile` does it.
    const QByteArray p = QFile::encodeName(path);
    switch (odd) {
        case Odd::fifo: ASSERT_EQ(::mkfifo(p.constData(), 0600), 0); break;
        case Odd::folder: ASSERT_TRUE(QDir().mkdir(path)); break;
        case Odd::devZero: ASSERT_EQ(::symlink("/dev/zero", p.constData()), 0); break;
        case Odd::linkToFile:
            // The target gets known content, so a test can tell afterwards whether something was
            // written through the link.
            ASSERT_TRUE(put(aside, "{}"));
            ASSERT_EQ(::symlink(QFile::encodeName(aside).constData(), p.constData()), 0);
            break;
        case Odd::overBound: ASSERT_TRUE(put(path, QByteArray(65, 'x'))); break;
        case Odd::missing: break;
    }
}

TEST(RegularFile, ReadingRefusesWhatIsNoRegularFileOrOverItsBoundAndNamesTheFile) {
    struct Case {
        const char* name;
        Odd odd;
        FileFault fault;
    };
    // The link to a regular file is refused although its target is small and readable: what counts
    // is the thing at the name itself, not where it leads.
    const Case cases[] = {
        {"a pipe, which would block the open for good", Odd::fifo, FileFault::notRegular},
        {"a folder", Odd::folder, FileFault::notRegular},
        {"a link to /dev/zero, which never ends", Odd::devZero, FileFault::notRegular},
        {"a link to a regular file", Odd::linkToFile, FileFault::notRegular},
        {"a file over its bound", Odd::overBound, FileFault::tooLarge},
        {"nothing there", Odd::missing, FileFault::missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("state.json"));
        makeOdd(c.odd, path, dir.filePath(QStringLiteral("elsewhere.json")));
        const FileRead read = readRegularFile(path, 64);
        EXPECT_EQ(read.fault, c.fault);
        // A fault comes with no bytes at all, not even the first 64 of a file that is too large.
        EXPECT_TRUE(read.bytes.isEmpty());
        EXPECT_TRUE(read.message.contains(path)) << read.message.toStdString();

        QFile streamed;
        // Opening for streaming follows the same rules and leaves the caller's `QFile` closed on a
        // fault.
        const FileOutcome opened = openRegularFile(path, 64, streamed);
        EXPECT_EQ(opened.fault, c.fault);
        EXPECT_FALSE(streamed.isOpen());
    }
}

TEST(RegularFile, ReadsAFileUpToItsBoundWholeAndStreamsIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    // Exactly 64 bytes against a bound of 64: the bound itself is still allowed.
    const QByteArray bytes(64, 'y');
    ASSERT_TRUE(put(path, bytes));
    const FileRead read = readRegularFile(path, 64);
    ASSERT_TRUE(read.ok()) << read.message.toStdString();
    EXPECT_EQ(read.bytes, bytes);

    // `put` truncates, so the file is now empty. That is a valid read with no bytes, not a fault.
    ASSERT_TRUE(put(path, {}));
    EXPECT_TRUE(readRegularFile(path, 64).ok());

    ASSERT_TRUE(put(path, bytes));
    QFile streamed;
    ASSERT_TRUE(openRegularFile(path, 64, streamed).ok());
    EXPECT_EQ(streamed.readAll(), bytes);
}

TEST(RegularFile, AWriteReplacesTheFileWholeAndLeavesNoTemporaryFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    // The old content is longer than the new, so writing over it without truncating would leave
    // its tail behind "new".
    ASSERT_TRUE(put(path, "old and longer"));
    const FileOutcome w = writeFileDurably(path, "new", DurableWrite{.ownerOnly = true});
    ASSERT_TRUE(w.ok()) << w.message.toStdString();
    EXPECT_EQ(contentOf(path), "new");
    EXPECT_FALSE(QFile::exists(path + ".tmp"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask keeps only the permission bits; 0600 is what `ownerOnly` asks for.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RegularFile, WhatSitsAtTheTemporaryNameNeitherBlocksNorReceivesTheWrite) {
    struct Case {
        const char* name;
        Odd odd;
        bool written;
    };
    // A pipe or link at the temporary name is cleared away and the write goes on. A folder cannot
    // be cleared, so the write fails, names the temporary path and leaves the old file alone.
    const Case cases[] = {
        {"a pipe left at the temporary name", Odd::fifo, true},
        {"a link to another file", Odd::linkToFile, true},
        {"a folder, which cannot be cleared", Odd::folder, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("state.json"));
        const QString aside = dir.filePath(QStringLiteral("elsewhere.json"));
        ASSERT_TRUE(put(path, "old"));
        makeOdd(c.odd, path + ".tmp", aside);
        const FileOutcome w = writeFileDurably(path, "new");
        EXPECT_EQ(w.ok(), c.written) << w.message.toStdString();
        EXPECT_EQ(contentOf(path), c.written ? "new" : "old");
        if (c.odd == Odd::linkToFile) { EXPECT_EQ(contentOf(aside), "{}"); }  // the link's target is untouched
        if (!c.written) { EXPECT_TRUE(w.message.contains(path + ".tmp")) << w.message.toStdString(); }
    }
}

TEST(RegularFile, OnAFullDiskTheOldFileStaysWholeAndTheWriteSaysSo) {
    LINTRA_FULL_TMPFS_OR_SKIP(disk);
    const QString path = disk.filePath(QStringLiteral("log_upload_confirmed.json"));
    const QByteArray good(103, 'g');
    ASSERT_TRUE(put(path, good));
    ASSERT_TRUE(disk.fill());

    // A tmpfs hands out whole pages, so on a full one even a single byte finds no room, just like
    // 200 or 5000.
    for (const QByteArray& next : {QByteArray(200, 'n'), QByteArray(5000, 'n'), QByteArray(1, 'n')}) {
        const FileOutcome w = writeFileDurably(path, next);
        EXPECT_EQ(w.fault, FileFault::failed);
        EXPECT_EQ(w.code, ENOSPC);
        EXPECT_TRUE(w.message.contains(path)) << w.message.toStdString();
        EXPECT_EQ(contentOf(path), good);
        // The failed write also clears its temporary file, which would otherwise be left behind on
        // a disk that is already full.
        EXPECT_FALSE(QFile::exists(path + ".tmp"));
    }
    // Once there is room again the same write goes through.
    disk.drain();
    EXPECT_TRUE(writeFileDurably(path, "n").ok());
    EXPECT_EQ(contentOf(path), "n");
}

TEST(RegularFile, AMissingFolderFailsTheWriteClearly) {
    QTemporaryDir dir;
    // The folder "gone" is never made, and the write does not make it. It fails at its first step,
    // creating the temporary file, so that is the name in the message.
    const QString path = dir.filePath(QStringLiteral("gone/state.json"));
    const FileOutcome w = writeFileDurably(path, "new");
    EXPECT_EQ(w.fault, FileFault::failed);
    EXPECT_EQ(w.code, ENOENT);
    EXPECT_TRUE(w.message.contains(path + ".tmp"));
}

TEST(RegularFile, AppendingRefusesAPipeOrALinkAtTheLogsNameAndAddsToAFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lintra-session_1.log"));
    for (const Odd odd : {Odd::fifo, Odd::linkToFile, Odd::folder}) {
        SCOPED_TRACE(int(odd));
        // All three kinds use the same path. `remove` takes away a pipe or a link, `rmdir` a
        // folder, and the call that does not fit simply fails, as both do on the first round.
        QFile::remove(path);
        QDir().rmdir(path);
        makeOdd(odd, path, dir.filePath(QStringLiteral("elsewhere.log")));
        QFile log;
        const FileOutcome opened = openRegularFileForAppend(path, log, true);
        EXPECT_EQ(opened.fault, FileFault::notRegular) << opened.message.toStdString();
        EXPECT_TRUE(opened.message.contains(path));
    }
    QFile::remove(path);
    QDir().rmdir(path);
    // Each line goes through a newly opened file, so the second open must add to the first line
    // and not truncate it. `log` is closed at the end of each round, which puts its text on disk.
    for (const char* line : {"one\n", "two\n"}) {
        QFile log;
        ASSERT_TRUE(openRegularFileForAppend(path, log, true).ok());
        ASSERT_EQ(log.write(line), qint64(std::strlen(line)));
    }
    EXPECT_EQ(contentOf(path), "one\ntwo\n");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RegularFile, AStreamedFileTakesThePlaceOfAPipeAndAFullDiskFailsItsEnd) {
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("video.mp4.part"));
        // Unlike appending, which refuses a pipe, starting a streamed file replaces it, so the
        // write does not wait for a reader.
        makeOdd(Odd::fifo, path, {});
        QFile part;
        ASSERT_TRUE(createFileForStreaming(path, part, false).ok());
        part.write("bytes");
        EXPECT_TRUE(finishStreamedFile(part, path).ok());
        // `part` was not closed here, so finding the bytes shows that `finishStreamedFile` has
        // written out what was still buffered.
        EXPECT_EQ(contentOf(path), "bytes");
        QDir().mkdir(dir.filePath(QStringLiteral("folder.part")));
        EXPECT_EQ(createFileForStreaming(dir.filePath(QStringLiteral("folder.part")), part, false).fault, FileFault::notRegular);
    }
    // The part above stands first so that it still runs where no full disk can be set up and the
    // test is skipped from here.
    LINTRA_FULL_TMPFS_OR_SKIP(disk);
    ASSERT_TRUE(disk.fill());
    QFile part;
    const QString path = disk.filePath(QStringLiteral("video.mp4.part"));
    // Creating the empty file succeeds even on the full disk; only its data finds no room.
    ASSERT_TRUE(createFileForStreaming(path, part, false).ok());
    // The result of the write is not looked at, because the point is that `finishStreamedFile`
    // reports the failure even when the caller has missed it.
    part.write(QByteArray(64 << 10, 'v'));
    const FileOutcome end = finishStreamedFile(part, path);
    EXPECT_FALSE(end.ok());
    EXPECT_TRUE(end.message.contains(QStringLiteral("video.mp4.part"))) << end.message.toStdString();
}

}  // namespace
}  // namespace lintra
