/*
 * Runs the same checks over a table of files the application keeps for itself. Each entry gives
 * the file's place, its size bound, a good content, and the application's own way to read and
 * write it. Home builds the real stores over one root folder, so the tests work through the table
 * without naming a store. What a read said is taken from the log records added during the call, or
 * from the exception text for the room file. One test puts odd entries where the file belongs, one
 * fills the disk, one looks at the permission bits.
 */
#include "app/features/history/room_files.h"
#include "app/features/log_upload/files/completion_store.h"
#include "app/features/log_upload/files/debug_info_store.h"
#include "app/features/log_upload/files/kept_takes.h"
#include "app/features/settings/repository/settings_file_writer.h"
#include "app/features/settings/repository/settings_repository.h"
#include "app/features/settings/state/settings_presets.h"
#include "app/infrastructure/storage/app_storage_paths.h"
#include "tests/app/features/log_upload/log_upload_test_support.h"
#include "tests/support/full_tmpfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lintra {
namespace {

using test::LogScope;
using test::runTask;

// The folders are made first because QFile creates a file but not the folders above it, and a
// fresh root has none of them.
bool put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened gives a marker text, so a lost file fails a comparison instead of
// passing for an empty one.
QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Where the application keeps its files for one test: a temporary folder, or a full tmpfs.
struct Home {
    explicit Home(QString root) : root(std::move(root)) {}
    // Declared before paths, whose initializer reads it: members are initialized in the order of
    // their declaration.
    QString root;
    LogScope scope;
    AppStoragePaths paths{StorageRoots{root + "/support", root + "/documents", root + "/config", root + "/cache",
                                       root + "/state"}};
    QString settingsFile() { return runTask(paths.settingsFile()); }
    QString presetsFile() { return runTask(paths.settingsPresetsFile()); }
    // This path and the next three are spelled out here and handed to the stores or to room_files;
    // the two above are asked of AppStoragePaths.
    QString confirmedFile() { return root + "/support/log_upload_confirmed.json"; }
    QString debugInfoFile() { return root + "/support/debug_info.json"; }
    QString takesDir() { return root + "/support/kept_takes"; }
    QString roomFile() { return root + "/support/g3/chat_history/room.json"; }

    LocalLogUploadCompletionStore completionStore() {
        LocalLogUploadCompletionStore::Parts p;
        // The path is captured by value, so the function does not refer back to this Home. A
        // lambda coroutine reads its captures from the closure, which therefore has to live until
        // the task is done.
        p.locateFile = [f = confirmedFile()]() -> QCoro::Task<QString> { co_return f; };
        // A fixed clock keeps the stored times independent of when the test runs.
        p.now = [] { return QDateTime::fromMSecsSinceEpoch(1'800'000'000'000LL, Qt::UTC); };
        return LocalLogUploadCompletionStore(scope.logger("log.upload.state"), std::move(p));
    }
    // Each call builds a new holder over the same folder, so a test can read the folder through
    // one that did not make the claim itself.
    std::shared_ptr<KeptTakes> keptTakes() {
        KeptTakes::Parts p;
        p.folder = [d = takesDir()]() -> QCoro::Task<QString> {
            QDir().mkpath(d);
            co_return d;
        };
        p.requestedLogBase = [] { return std::optional<QString>(); };
        p.keeping = [] { return true; };
        return std::make_shared<KeptTakes>(scope.logger("audio.retention"), std::move(p));
    }
    // A take kept in the takes folder by a holder that claimed it.
    QString claimedTake() {
        // The path also serves as the flag that the claim is done. Later calls return the same
        // take, so the record's path stays the same throughout a test, and takes keeps the
        // claiming holder alive.
        if (claimed.isEmpty()) {
            takes = keptTakes();
            put(root + "/support/take_1.ogg", "take");
            claimed = runTask(takes->claim(root + "/support/take_1.ogg", "r"));
        }
        return claimed;
    }
    std::shared_ptr<KeptTakes> takes;
    QString claimed;

    // Everything logged since `from`, messages and causes, in one text.
    QString saidSince(std::size_t from) const {
        // Takes a position rather than an iterator, because the records grow between the moment it
        // is noted and this call.
        QString out;
        for (std::size_t i = from; i < scope.records.size(); ++i) {
            const LogRecord& r = scope.records[i];
            out += r.message + u' ' + (r.error ? r.error->text : QString()) + u'\n';
        }
        return out;
    }
};

struct Kind {
    const char* name;
    // May do work of its own: for a held take it claims the take first. The tests call it before
    // they put anything at the path or fill the disk.
    std::function<QString(Home&)> file;
    // The largest accepted size in bytes; the oversized file is made one byte longer.
    std::int64_t bound;
    // Content that has to survive a failed write unchanged, and that a later write replaces.
    QByteArray good;
    // Reads the file as the application does; returns what the application said about it.
    std::function<QString(Home&)> read;
    // Writes it as the application does; true when it says the write went through.
    std::function<bool(Home&)> write;
    // Read from a folder's listing of regular files: what is no regular file is never looked at.
    bool listedFilesOnly = false;
};

const QByteArray kGoodSettings = R"({"_schema_version":6,"theme":"dark"})";
const QByteArray kGoodRoom = R"({"title":"kept","chatColumns":[]})";

std::vector<Kind> kinds() {
    // The bound of the two settings files is written out as 64 << 20, which is 67,108,864 bytes;
    // the other entries take theirs from the code that reads the file.
    return {
        {"settings", [](Home& h) { return h.settingsFile(); }, std::int64_t(64) << 20, kGoodSettings,
         [](Home& h) {
             // The count is taken before the repository exists, so whatever it logs from its
             // construction on belongs to this read.
             const std::size_t from = h.scope.records.size();
             JsonFileSettingsRepository repo(h.scope.logger(kSettingsPersistenceLogger), h.paths);
             runTask(repo.load());
             return h.saidSince(from);
         },
         [](Home& h) {
             JsonFileSettingsRepository repo(h.scope.logger(kSettingsPersistenceLogger), h.paths);
             // Only the save error counts as a refused write; another exception escapes and fails
             // the test.
             try {
                 runTask(repo.save(repo.seededDefaults()));
                 return true;
             } catch (const SettingsSaveError&) {
                 return false;
             }
         }},
        {"settings presets", [](Home& h) { return h.presetsFile(); }, std::int64_t(64) << 20, R"({})",
         [](Home& h) {
             const std::size_t from = h.scope.records.size();
             JsonFileSettingsPresetRepository repo(h.scope.logger("settings.presets"), h.paths);
             runTask(repo.load());
             return h.saidSince(from);
         },
         [](Home& h) {
             JsonFileSettingsPresetRepository repo(h.scope.logger("settings.presets"), h.paths);
             try {
                 runTask(repo.save(PresetBank::empty()));
                 return true;
             } catch (const SettingsSaveError&) {
                 return false;
             }
         }},
        {"room file", [](Home& h) { return h.roomFile(); }, std::int64_t(room_files::kMaxRoomFileBytes), kGoodRoom,
         [](Home& h) {
             // Reading a room reports by throwing, not by logging, so the exception's text is what
             // was said. A read without trouble gives an empty text.
             try {
                 room_files::readRoomMap(h.roomFile());
                 return QString();
             } catch (const room_files::RoomFileError& e) {
                 return QString::fromUtf8(e.what());
             }
         },
         [](Home& h) {
             try {
                 // 45 bytes against the 33 of kGoodRoom, so a write that touched the old file in
                 // place would show when the contents are compared.
                 room_files::writeBytes(h.roomFile(), R"({"title":"newer and longer","chatColumns":[]})");
                 return true;
             } catch (const room_files::RoomFileError&) {
                 return false;
             }
         }},
        {"upload completion store", [](Home& h) { return h.confirmedFile(); },
         std::int64_t(LocalLogUploadCompletionStore::kMaxFileBytes),
         R"({"version":1,"confirmed":{"lintra-session_1.zip":"2026-01-01T00:00:00.000Z"}})",
         [](Home& h) {
             const std::size_t from = h.scope.records.size();
             auto store = h.completionStore();
             // The question about one upload is what makes the store read its file.
             runTask(store.isConfirmed("lintra-session_1.zip"));
             return h.saidSince(from);
         },
         [](Home& h) {
             auto store = h.completionStore();
             // Another name than the one in the good content, so there is a new entry to write.
             return runTask(store.markConfirmed("lintra-session_2.zip"));
         }},
        {"held take record", [](Home& h) { return h.claimedTake() + ".held"; }, KeptTakes::kMaxRecordBytes,
         R"({"colN":1})",
         [](Home& h) {
             const std::size_t from = h.scope.records.size();
             // Asked of a fresh holder, not of h.takes, which still has its own claim on the take.
             runTask(h.keptTakes()->heldOver());
             return h.saidSince(from);
         },
         [](Home& h) {
             const std::size_t from = h.scope.records.size();
             // h.takes is evaluated before claimedTake() runs, so the take must have been claimed
             // already; the tests see to it by calling file first. The outcome is read from the
             // log, which makes the message text below part of the check.
             h.takes->hold(h.claimedTake(), R"({"colN":1,"room":"a longer record than the first"})");
             return !h.saidSince(from).contains("take record not written");
         },
         /*listedFilesOnly=*/true},
        {"debug info", [](Home& h) { return h.debugInfoFile(); }, std::int64_t(DebugInfoStore::kMaxFileBytes),
         R"({"name":"n","log":"l"})",
         [](Home& h) {
             const std::size_t from = h.scope.records.size();
             DebugInfoStore::Parts p;
             p.locateFile = [f = h.debugInfoFile()]() -> QCoro::Task<QString> { co_return f; };
             // The name found in the file is dropped here, since only what the store logs matters.
             p.setLogBaseName = [](const QString&) {};
             DebugInfoStore store(h.scope.logger("debug.info"), h.scope.logger("log.upload.lifecycle"), std::move(p));
             runTask(store.load());
             return h.saidSince(from);
         },
         {}},
    };
}

enum class Odd { pipe, folder, devZero, overBound };

// gtest's ASSERT macros need a function returning void. A failure in here leaves only this helper,
// and the calling test goes on.
void makeOdd(Odd odd, const QString& path, std::int64_t bound) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray p = QFile::encodeName(path);
    switch (odd) {
        // Opening a pipe for reading blocks until somebody opens it for writing, so a reader that
        // does not look at the entry first would hang.
        case Odd::pipe: ASSERT_EQ(::mkfifo(p.constData(), 0600), 0); break;
        case Odd::folder: ASSERT_TRUE(QDir().mkdir(path)); break;
        // Reading /dev/zero never reaches an end, and its reported size does not warn of that.
        case Odd::devZero: ASSERT_EQ(::symlink("/dev/zero", p.constData()), 0); break;
        case Odd::overBound: {
            // Sparse: its length says it all, and nothing of it may be read.
            const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, bound + 1), 0);
            ::close(fd);
            break;
        }
    }
}

TEST(OwnFiles, EachKindRefusesAPipeAFolderADeviceLinkAndAnOversizedFileAndSaysWhichFile) {
    const std::pair<const char*, Odd> odds[] = {
        {"a pipe", Odd::pipe},
        {"a folder", Odd::folder},
        {"a link to /dev/zero", Odd::devZero},
        {"a file over its bound", Odd::overBound},
    };
    // Six kinds by four odd entries: 24 rounds, each with a folder and a log of its own.
    for (const Kind& kind : kinds()) {
        for (const auto& [oddName, odd] : odds) {
            SCOPED_TRACE(std::string(kind.name) + " as " + oddName);
            QTemporaryDir dir;
            Home home(dir.path());
            const QString path = kind.file(home);
            makeOdd(odd, path, kind.bound);
            // A neighbour in the same folder that must come through whole.
            const QString neighbour = QFileInfo(path).absolutePath() + "/neighbour.json";
            ASSERT_TRUE(put(neighbour, "neighbour"));

            const QString said = kind.read(home);  // returns at all: nothing blocked or ran out of memory
            // A listing of regular files passes over the pipe, the folder and the device link in
            // silence. Of the four only the oversized file is a regular one, so there even such a
            // kind has to name it.
            if (!kind.listedFilesOnly || odd == Odd::overBound) {
                EXPECT_TRUE(said.contains(QFileInfo(path).fileName())) << said.toStdString();
            }
            EXPECT_EQ(contentOf(neighbour), "neighbour");
            // The odd entry is left in place or moved aside, never followed into.
            struct stat st {};
            // lstat looks at the entry itself, so the link counts as present without its target
            // being asked. An entry moved aside is expected under the same name with .broken
            // added.
            const bool there = ::lstat(QFile::encodeName(path).constData(), &st) == 0 ||
                               ::lstat(QFile::encodeName(path + ".broken").constData(), &st) == 0;
            EXPECT_TRUE(there);
        }
    }
}

TEST(OwnFiles, OnAFullDiskEachKindKeepsItsGoodFileWholeAndSaysTheWriteFailed) {
    for (const Kind& kind : kinds()) {
        // The debug info entry has an empty write function, which tests as false.
        if (!kind.write) continue;
        SCOPED_TRACE(kind.name);
        LINTRA_FULL_TMPFS_OR_SKIP(disk);
        Home home(disk.path());
        const QString path = kind.file(home);
        // The good file goes in while there is still room; what follows is about replacing it.
        ASSERT_TRUE(put(path, kind.good));
        ASSERT_TRUE(disk.fill());

        EXPECT_FALSE(kind.write(home));
        EXPECT_EQ(contentOf(path), kind.good);
        // A refused write must also clear away the temporary file it began.
        EXPECT_FALSE(QFileInfo::exists(path + ".tmp"));

        disk.drain();
        EXPECT_TRUE(kind.write(home)) << "the same write goes through once there is room";
    }
}

TEST(OwnFiles, EachKindIsWrittenForItsOwnerOnlyWhateverTheUmask) {
    // With 022 a file created with mode 0666 comes out as 0644, readable by all. The expected 0600
    // is therefore reached only if the writer asks for it. The umask belongs to the whole process,
    // so the old one is put back at the end.
    const mode_t saved = ::umask(022);
    for (const Kind& kind : kinds()) {
        if (!kind.write) continue;
        SCOPED_TRACE(kind.name);
        QTemporaryDir dir;
        Home home(dir.path());
        // Over a file an earlier version left readable by all.
        ASSERT_TRUE(put(kind.file(home), kind.good));
        ASSERT_TRUE(kind.write(home));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(kind.file(home)).constData(), &st), 0);
        // The mask drops the file type bits from st_mode and leaves the permissions, printed in
        // octal on a mismatch.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << std::oct << (st.st_mode & 0777);
    }
    ::umask(saved);
}

}  // namespace
}  // namespace lintra
