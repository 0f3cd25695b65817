/*
 * Checks where the application keeps its files, which folders a getter makes on the way, and who
 * may read them. Most tests build AppStoragePaths on roots inside a temporary folder, run a getter
 * through await and compare the path and the resulting tree. Others change the environment, umask,
 * current folder or application name, which belong to the whole process, and put them back
 * afterwards. Failures are expected as StorageError.
 */
#include "app/infrastructure/storage/app_storage_paths.h"
#include "tests/support/full_tmpfs.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QFileInfo>

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>

using lintra::AppStoragePaths;
using lintra::StorageError;
using lintra::StorageRoots;

namespace {

// The getters do their work before they first suspend, so the result is there at once.
QString await(QCoro::Task<QString> task) {
    std::optional<QString> value;
    std::exception_ptr error;
    // The lambda captures nothing and takes everything as parameters, because a coroutine keeps
    // its parameters in its frame but not the captures of a temporary lambda. The two references
    // point at locals of await, so the work must be done before await returns.
    [](QCoro::Task<QString> t, std::optional<QString>& v, std::exception_ptr& e) -> QCoro::Task<> {
        try {
            v = co_await std::move(t);
        } catch (...) {
            // Kept for the caller, since the wrapper's own task is dropped and an exception left
            // in it would go unseen.
            e = std::current_exception();
        }
    }(std::move(task), value, error);
    if (error) std::rethrow_exception(error);
    // A getter that suspends fails the test here instead of blocking it.
    if (!value) throw std::logic_error("getter did not finish");
    return *value;
}

// Every entry below dir, relative, sorted.
QStringList tree(const QString& dir) {
    QStringList out;
    // Hidden entries are listed too, so a stray dot file would show up in a comparison.
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

// Neither root exists at the start, so whatever tree() finds was made by the test or by the getter
// under test.
struct StoragePaths : ::testing::Test {
    QTemporaryDir tmp;
    QString support() const { return tmp.path() + "/support"; }
    QString documents() const { return tmp.path() + "/documents"; }
    // Must stay below tmp: members are initialised in order of declaration, and this one uses its
    // path.
    AppStoragePaths paths{StorageRoots{tmp.path() + "/support", tmp.path() + "/documents"}};
};

}  // namespace

TEST_F(StoragePaths, EveryGetterGivesItsPathAndMakesOnlyWhatItShould) {
    using Getter = std::function<QCoro::Task<QString>(const AppStoragePaths&)>;
    struct Case {
        const char* name;
        Getter get;
        QString expected;          // relative to the temporary folder
        // A file getter makes the folder around its file but not the file: chatHistoryFile leaves
        // chat_history empty.
        QStringList createdTree;   // everything that exists afterwards
    };
    const QStringList root = {"support", "support/g3"};
    // Sorts after adding, because tree() gives a sorted list and the comparison depends on order.
    auto with = [](QStringList a, const QStringList& b) { a += b; a.sort(); return a; };
    // Fonts lie beside g3 and not in it, exports touch the documents root alone, and
    // deviceIdentityDir names its folder without making it.
    const std::vector<Case> cases = {
        {"rootDir", &AppStoragePaths::rootDir, "support/g3", root},
        {"logDir", &AppStoragePaths::logDir, "support/g3/logs", with(root, {"support/g3/logs"})},
        {"settingsFile", &AppStoragePaths::settingsFile, "support/g3/settings.json", root},
        {"settingsPresetsFile", &AppStoragePaths::settingsPresetsFile, "support/g3/settings_presets.json", root},
        {"debugInfoFile", &AppStoragePaths::debugInfoFile, "support/g3/debug_info.json", root},
        {"keptTakesDir", &AppStoragePaths::keptTakesDir, "support/g3/kept_takes", with(root, {"support/g3/kept_takes"})},
        {"chatHistoryDir", &AppStoragePaths::chatHistoryDir, "support/g3/chat_history",
         with(root, {"support/g3/chat_history"})},
        {"chatHistoryFile", [](const AppStoragePaths& p) { return p.chatHistoryFile("room_1"); },
         "support/g3/chat_history/room_1.json", with(root, {"support/g3/chat_history"})},
        {"videoBackdropCacheDir", &AppStoragePaths::videoBackdropCacheDir, "support/g3/video_backdrops",
         with(root, {"support/g3/video_backdrops"})},
        {"vexaFontCacheDir", &AppStoragePaths::vexaFontCacheDir, "support/vexa_fonts",
         {"support", "support/vexa_fonts"}},
        {"deviceIdentityDir", &AppStoragePaths::deviceIdentityDir, "support", {}},
        {"exportRootDir", &AppStoragePaths::exportRootDir, "documents/Lintra_data",
         {"documents", "documents/Lintra_data"}},
        {"csvExportDir", &AppStoragePaths::csvExportDir, "documents/Lintra_data/CSV_conversation",
         {"documents", "documents/Lintra_data", "documents/Lintra_data/CSV_conversation"}},
        {"jsonArchiveDir", &AppStoragePaths::jsonArchiveDir, "documents/Lintra_data/JSON_archive",
         {"documents", "documents/Lintra_data", "documents/Lintra_data/JSON_archive"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that what one getter makes cannot hide what another fails
        // to make.
        QTemporaryDir fresh;
        // With just these two roots set, settings, logs and caches land below support as well.
        const AppStoragePaths p(StorageRoots{fresh.path() + "/support", fresh.path() + "/documents"});
        EXPECT_EQ(await(c.get(p)), fresh.path() + "/" + c.expected);
        EXPECT_EQ(tree(fresh.path()), c.createdTree);
    }
}

TEST_F(StoragePaths, FirstLogDirMakesRootAndLogsAndASecondCallChangesNothing) {
    EXPECT_EQ(await(paths.logDir()), support() + "/g3/logs");
    EXPECT_EQ(tree(tmp.path()), (QStringList{"support", "support/g3", "support/g3/logs"}));
    // A file with content shows that the second call neither replaces nor empties the folder.
    QFile marker(support() + "/g3/logs/a.log");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write("x");
    marker.close();
    const QStringList before = tree(tmp.path());
    EXPECT_EQ(await(paths.logDir()), support() + "/g3/logs");
    EXPECT_EQ(tree(tmp.path()), before);
    EXPECT_EQ(marker.size(), 1);
}

TEST_F(StoragePaths, RoomFileNamesThatCouldLeaveTheFolderAreRefused) {
    // Empty and dot names, both kinds of slash, and a NUL, at which the system's file calls would
    // end the path.
    for (const QString& name : {QString(""), QString("."), QString(".."), QString("../settings"),
                               QString("../../x"), QString("a/b"), QString("/etc/passwd"), QString("a\\b"),
                               QString("x") + QChar(0) + QString("y")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_THROW(await(paths.chatHistoryFile(name)), StorageError);
    }
    // The name is refused before any folder is made, so a bad one leaves no trace on disk.
    EXPECT_TRUE(tree(tmp.path()).isEmpty());
    // Names the application makes itself pass: milliseconds, words, dots inside.
    for (const QString& name : {QString("1717000000000"), QString("room_1"), QString("a.b"), QString("..x")}) {
        EXPECT_EQ(await(paths.chatHistoryFile(name)), support() + "/g3/chat_history/" + name + ".json");
    }
}

TEST_F(StoragePaths, FileSystemFailuresArePassedOn) {
    // A plain file in the folder's place makes creating it fail, whatever rights the test runs
    // with.
    QFile blocker(support());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the support folder should be
    blocker.close();
    EXPECT_THROW(await(paths.rootDir()), StorageError);
    EXPECT_THROW(await(paths.logDir()), StorageError);
    // Fails although it just names a file, because it makes the root folder first.
    EXPECT_THROW(await(paths.settingsFile()), StorageError);

    // Roots that were never set are an error, not a path relative to wherever the process runs.
    const AppStoragePaths unknown(StorageRoots{});
    EXPECT_THROW(await(unknown.rootDir()), StorageError);
    EXPECT_THROW(await(unknown.exportRootDir()), StorageError);
}

TEST_F(StoragePaths, DescribeNamesTheFullRoot) {
    EXPECT_EQ(await(paths.describeResolvedPaths()), "root=" + support() + "/g3");
    const QString cwd = QDir::currentPath();
    // Relative roots are resolved against the current folder, so it has to be a known one.
    ASSERT_TRUE(QDir::setCurrent(tmp.path()));
    const AppStoragePaths relative(StorageRoots{"rel/support", "rel/documents"});
    // The canonical form is needed because the current folder is reported with links resolved,
    // while the temporary path may go through one.
    EXPECT_EQ(await(relative.describeResolvedPaths()), "root=" + QDir(tmp.path()).canonicalPath() + "/rel/support/g3");
    // Restored so that later tests do not run in a folder that is about to be deleted.
    QDir::setCurrent(cwd);
}

TEST(StorageRoots, EnvironmentMayPointTheRootsElsewhere) {
    // Kept so that an override set for the whole test run is still there for the tests after this
    // one.
    const QByteArray oldSupport = qgetenv("LINTRA_SUPPORT_DIR");
    const QByteArray oldDocuments = qgetenv("LINTRA_DOCUMENTS_DIR");
    qputenv("LINTRA_SUPPORT_DIR", "/tmp/lintra-support");
    qputenv("LINTRA_DOCUMENTS_DIR", "/tmp/lintra-documents");
    const StorageRoots overridden = StorageRoots::fromEnvironment();
    // Both must be gone before the second reading, which is to show the platform's standard
    // places.
    qunsetenv("LINTRA_SUPPORT_DIR");
    qunsetenv("LINTRA_DOCUMENTS_DIR");
    const StorageRoots standard = StorageRoots::fromEnvironment();
    // qgetenv gives an empty array for an unset variable, which is then left unset.
    if (!oldSupport.isEmpty()) qputenv("LINTRA_SUPPORT_DIR", oldSupport);
    if (!oldDocuments.isEmpty()) qputenv("LINTRA_DOCUMENTS_DIR", oldDocuments);

    EXPECT_EQ(overridden.support, "/tmp/lintra-support");
    EXPECT_EQ(overridden.documents, "/tmp/lintra-documents");
    // One folder holds everything in tests: settings and logs must not leak into the user's homes.
    EXPECT_EQ(overridden.config, "");
    EXPECT_EQ(overridden.cache, "");
    EXPECT_EQ(overridden.state, "");
    EXPECT_EQ(standard.support, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    EXPECT_EQ(standard.documents, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

// The counterpart to the single test folder: settings go to the config home, history and takes to
// data, backdrops and fonts to cache, logs to state.
TEST(StorageRoots, WithoutAnOverrideEachKindOfFileFollowsItsXdgHome) {
    QTemporaryDir home;
    const QByteArray oldSupport = qgetenv("LINTRA_SUPPORT_DIR");
    // With this override set, everything would go below one folder and the XDG homes would not be
    // used.
    qunsetenv("LINTRA_SUPPORT_DIR");
    const char* vars[] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"};
    QByteArray old[4];
    for (int i = 0; i < 4; ++i) {
        old[i] = qgetenv(vars[i]);
        // Each home is a folder named after its variable, so a wrong path shows at once which home
        // was used instead.
        qputenv(vars[i], (home.path() + "/" + vars[i]).toUtf8());
    }
    const QString oldName = QCoreApplication::applicationName();
    // QStandardPaths puts the application's name into its folders, so a fixed one makes the
    // expected paths predictable.
    QCoreApplication::setApplicationName("LintraStorageTest");
    const StorageRoots roots = StorageRoots::fromEnvironment();
    const AppStoragePaths p(roots);
    const QString app = "LintraStorageTest";
    const QString h = home.path();
    EXPECT_EQ(await(p.settingsFile()), h + "/XDG_CONFIG_HOME/" + app + "/g3/settings.json");
    EXPECT_EQ(await(p.settingsPresetsFile()), h + "/XDG_CONFIG_HOME/" + app + "/g3/settings_presets.json");
    EXPECT_EQ(await(p.chatHistoryDir()), h + "/XDG_DATA_HOME/" + app + "/g3/chat_history");
    EXPECT_EQ(await(p.keptTakesDir()), h + "/XDG_DATA_HOME/" + app + "/g3/kept_takes");
    EXPECT_EQ(await(p.videoBackdropCacheDir()), h + "/XDG_CACHE_HOME/" + app + "/g3/video_backdrops");
    EXPECT_EQ(await(p.vexaFontCacheDir()), h + "/XDG_CACHE_HOME/" + app + "/vexa_fonts");
    // The variant that returns a plain string must agree with the task above.
    EXPECT_EQ(p.vexaFontCacheDirNow(), h + "/XDG_CACHE_HOME/" + app + "/vexa_fonts");
    EXPECT_EQ(await(p.logDir()), h + "/XDG_STATE_HOME/" + app + "/g3/logs");
    for (int i = 0; i < 4; ++i) {
        if (old[i].isEmpty()) qunsetenv(vars[i]);
        else qputenv(vars[i], old[i]);
    }
    if (!oldSupport.isEmpty()) qputenv("LINTRA_SUPPORT_DIR", oldSupport);
    QCoreApplication::setApplicationName(oldName);
}

namespace {

// The folder's mode bits as ls shows them in octal.
int modeOf(const QString& path) {
    // Translated bit by bit because Qt keeps one hex digit each for owner, user, group and other.
    // Read, write and execute for the owner give 0400 + 0200 + 0100 = 0700.
    const QFileDevice::Permissions p = QFileInfo(path).permissions();
    int mode = 0;
    if (p & QFileDevice::ReadOwner) mode |= 0400;
    if (p & QFileDevice::WriteOwner) mode |= 0200;
    if (p & QFileDevice::ExeOwner) mode |= 0100;
    if (p & QFileDevice::ReadGroup) mode |= 040;
    if (p & QFileDevice::WriteGroup) mode |= 020;
    if (p & QFileDevice::ExeGroup) mode |= 010;
    if (p & QFileDevice::ReadOther) mode |= 04;
    if (p & QFileDevice::WriteOther) mode |= 02;
    if (p & QFileDevice::ExeOther) mode |= 01;
    return mode;
}

}  // namespace

// Transcripts, logs and kept audio are the user's only, under the usual umask 022 and also when
// an earlier version left the folders open to everyone.
TEST(AppStoragePaths, PrivateFoldersAreTheOwnersOnly) {
    QTemporaryDir dir;
    // Under this mask a new folder gets 0777 without 022, which is 0755, so 0700 below can come
    // only from the getter restricting it.
    const mode_t before = ::umask(022);
    const StorageRoots roots{dir.filePath("support"), dir.filePath("documents"), dir.filePath("config"),
                             dir.filePath("cache"), dir.filePath("state")};
    QDir().mkpath(dir.filePath("support/g3/kept_takes"));
    // 0x7755 is 7 for owner and user, 5 for group and other, so the folder starts as 0755. It
    // stands for one already there; logs and chat_history are made by their getters.
    QFile::setPermissions(dir.filePath("support/g3/kept_takes"), QFileDevice::Permissions(0x7755));
    AppStoragePaths paths(roots);
    const struct {
        const char* name;
        std::function<QCoro::Task<QString>()> folder;
    } cases[] = {
        {"logs", [&] { return paths.logDir(); }},
        {"kept_takes", [&] { return paths.keptTakesDir(); }},
        {"chat_history", [&] { return paths.chatHistoryDir(); }},
    };
    for (const auto& c : cases) {
        const QString folder = await(c.folder());
        EXPECT_TRUE(folder.endsWith(c.name)) << folder.toStdString();
        EXPECT_EQ(modeOf(folder), 0700) << c.name;
    }
    // Folders with nothing private keep the usual mode.
    EXPECT_EQ(modeOf(await(paths.rootDir())), 0755);
    ::umask(before);
}

// On a disk mounted read-only the private folders that are there are given as they stand, neither made
// nor restricted, so that what they hold is read; one that is not there cannot be made and says so.
TEST(AppStoragePaths, OnAReadOnlyDiskThePrivateFoldersThereAreReadAsTheyStand) {
    LINTRA_FULL_TMPFS_OR_SKIP(disk);
    const mode_t before = ::umask(022);
    // Both folders must be made while the disk is still writable. This one stays at 0755, so an
    // attempt to restrict it could be noticed.
    QDir().mkpath(disk.filePath("support/g3/chat_history"));
    QDir().mkpath(disk.filePath("support/g3/kept_takes"));
    // 0x7700 is mode 0700, so this folder is already as a writable disk would have it.
    QFile::setPermissions(disk.filePath("support/g3/kept_takes"), QFileDevice::Permissions(0x7700));
    ::umask(before);
    // MS_REMOUNT changes the flags of the mount already at this path, so source and type may be
    // null. It needs the right to mount, and the assertion stops the test without it.
    ASSERT_EQ(::mount(nullptr, QFile::encodeName(disk.path()).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    AppStoragePaths paths(StorageRoots{disk.filePath("support"), disk.filePath("documents")});
    EXPECT_EQ(await(paths.chatHistoryDir()), disk.filePath("support/g3/chat_history"));
    // On a writable disk the same getter would give 0700; here the old mode stays and the path is
    // still returned.
    EXPECT_EQ(modeOf(disk.filePath("support/g3/chat_history")), 0755) << "a folder on a read-only disk was changed";
    EXPECT_EQ(await(paths.keptTakesDir()), disk.filePath("support/g3/kept_takes"));
    // Unlike the two above, this folder would have to be made.
    EXPECT_THROW(await(paths.logDir()), StorageError) << "no log folder was there to give";
    EXPECT_FALSE(QFileInfo::exists(disk.filePath("support/g3/logs")));
}
