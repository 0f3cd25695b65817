/*
 * Checks the settings store against real files: what it writes, what it reads back and what it
 * does when the file cannot be used. Most tests set values through one object and read them
 * through a fresh one on the same path, which separates what reached the disk from what the first
 * object merely remembers. QSettings serves as the second reader and writer of the format. Where
 * saving fails, the running object must go on with its new values while the file keeps its old
 * ones or stays unopened.
 */
#include "platform/shell/user_defaults.h"

#include "tests/support/full_tmpfs.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

namespace lintra {
namespace {

TEST(SettingsUserDefaults, KeepsValuesInTheFileAcrossRunsReadableByItsOwnerOnly) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shell.ini"));
    // Under this mask a file created with the usual 0666 would end up as 0644, readable by
    // everyone. The 0600 expected below therefore has to come from the store itself.
    const mode_t saved = ::umask(022);
    {
        SettingsUserDefaults d(path);
        d.setString(QStringLiteral("full screen"), QStringLiteral("1"));
    }
    ::umask(saved);
    SettingsUserDefaults again(path);
    EXPECT_EQ(again.string(QStringLiteral("full screen")), QStringLiteral("1"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask 0777 drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Values the shell keeps and ones that test Qt's escapes: the file stays one that QSettings reads
// and writes, as earlier runs and the process tests do.
const std::pair<const char*, const char*> kOddValues[] = {
    {"NSWindow Frame External Window", "1440 0 1920 1080"},
    {"External Window Open", "External View"},
    {"Fen\u00eatre \u2713", "\u00e9t\u00e9 \u2713"},
    {"list-like", "a, b; c=d"},
    {"padded", "  both ends  "},
    {"quoted", "say \"hi\" \\ back"},
    {"at", "@Variant(not one)"},
    {"lines", "one\ntwo\tthree\x01"},
    {"empty", ""},
};

// Runs the odd values both ways: our file read by QSettings, and a file of QSettings read by our
// store.
TEST(SettingsUserDefaults, WritesTheFileQtSettingsReadsAndReadsTheOneItWrites) {
    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("ours.ini"));
    const QString qts = dir.filePath(QStringLiteral("qt.ini"));
    {
        SettingsUserDefaults d(ours);
        QSettings q(qts, QSettings::IniFormat);
        for (const auto& [k, v] : kOddValues) {
            d.setString(QString::fromUtf8(k), QString::fromUtf8(v));
            q.setValue(QString::fromUtf8(k), QString::fromUtf8(v));
        }
        // QSettings takes the slash as a group separator, so this lands in a section of its own,
        // outside the keys the store sets here.
        q.setValue(QStringLiteral("Group/inner"), QStringLiteral("kept"));
        // Forces the values out to disk now, so that a failed write shows in the status and not as
        // a puzzling mismatch later.
        q.sync();
        ASSERT_EQ(q.status(), QSettings::NoError);
    }
    QSettings readBack(ours, QSettings::IniFormat);
    SettingsUserDefaults fromQt(qts);
    for (const auto& [k, v] : kOddValues) {
        SCOPED_TRACE(k);
        // An unquoted comma makes QSettings read a list, and the text of a list with several
        // entries is empty. The "list-like" value thus fails here if it is written without quotes.
        EXPECT_EQ(readBack.value(QString::fromUtf8(k)).toString(), QString::fromUtf8(v));
        EXPECT_EQ(fromQt.string(QString::fromUtf8(k)), QString::fromUtf8(v));
    }
    // A group of Qt's own survives our next write.
    fromQt.setString(QStringLiteral("frame"), QStringLiteral("1 2 3 4"));
    QSettings after(qts, QSettings::IniFormat);
    EXPECT_EQ(after.value(QStringLiteral("Group/inner")).toString(), QStringLiteral("kept"));
    EXPECT_EQ(after.value(QStringLiteral("frame")).toString(), QStringLiteral("1 2 3 4"));
}

TEST(SettingsUserDefaults, APipePutAtTheLockFileDuringTheRunDoesNotHoldUpTheNextSave) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shell.ini"));
    SettingsUserDefaults d(path);
    d.setString(QStringLiteral("frame"), QStringLiteral("0 0 10 10"));
    // mkfifo fails if the path exists, so these two lines also show that the first save left
    // neither a lock nor a temporary file behind.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path + ".lock").constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path + ".tmp").constData(), 0600), 0);
    d.setString(QStringLiteral("frame"), QStringLiteral("1 1 5 5"));  // would block in open() before
    // Read through a new object, since the old one would return the value even if the save had
    // been given up.
    EXPECT_EQ(SettingsUserDefaults(path).string(QStringLiteral("frame")), QStringLiteral("1 1 5 5"));
}

TEST(SettingsUserDefaults, OnAFullDiskTheFileKeepsItsLastGoodValuesAndTheRunItsNewOnes) {
    LINTRA_FULL_TMPFS_OR_SKIP(disk);
    const QString path = disk.filePath(QStringLiteral("shell.ini"));
    SettingsUserDefaults d(path);
    d.setString(QStringLiteral("full screen"), QStringLiteral("1"));
    ASSERT_TRUE(disk.fill());
    // Neither of these two changes can reach the file, but the object has to remember both.
    d.setString(QStringLiteral("full screen"), QStringLiteral("0"));
    d.setString(QStringLiteral("frame"), QStringLiteral("1 1 5 5"));
    EXPECT_EQ(d.string(QStringLiteral("full screen")), QStringLiteral("0"));  // this run goes on with it
    {
        SettingsUserDefaults reread(path);
        EXPECT_EQ(reread.string(QStringLiteral("full screen")), QStringLiteral("1"));
        // The frame was first set on the full disk, so the file must not know it, not even as an
        // empty value.
        EXPECT_EQ(reread.string(QStringLiteral("frame")), std::nullopt);
    }
    disk.drain();
    d.setString(QStringLiteral("frame"), QStringLiteral("2 2 5 5"));  // the next change writes them all
    SettingsUserDefaults reread(path);
    // This value was not set again after space was freed. It is in the file because the save of
    // the frame also wrote what had failed before.
    EXPECT_EQ(reread.string(QStringLiteral("full screen")), QStringLiteral("0"));
    EXPECT_EQ(reread.string(QStringLiteral("frame")), QStringLiteral("2 2 5 5"));
}

TEST(SettingsUserDefaults, AFileOrLockThatIsNoRegularFileIsNeverOpened) {
    // A pipe at either path would block the open for good; a folder can hold nothing.
    struct Case {
        const char* name;
        const char* at;
        // True puts a named pipe at the path, false a folder.
        bool pipe;
    };
    const Case cases[] = {
        {"pipe at the lock file", "shell.ini.lock", true},
        {"pipe at the settings file", "shell.ini", true},
        {"folder at the lock file", "shell.ini.lock", false},
        {"folder at the settings file", "shell.ini", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("shell.ini"));
        const QString odd = dir.filePath(QString::fromLatin1(c.at));
        if (c.pipe)
            ASSERT_EQ(::mkfifo(QFile::encodeName(odd).constData(), 0600), 0);
        else
            ASSERT_TRUE(QDir().mkdir(odd));
        // The odd entry is there before the store is created, so the first read is put to the test
        // as well as the later saves.
        SettingsUserDefaults d(path);
        d.registerDefault(QStringLiteral("frame"), QStringLiteral("0 0 10 10"));
        EXPECT_EQ(d.string(QStringLiteral("frame")), QStringLiteral("0 0 10 10"));
        d.setString(QStringLiteral("frame"), QStringLiteral("1 1 5 5"));
        EXPECT_EQ(d.string(QStringLiteral("frame")), QStringLiteral("1 1 5 5"));  // kept for the run
        // Removing drops only the value set during the run, and the registered one shows through
        // again.
        d.remove(QStringLiteral("frame"));
        EXPECT_EQ(d.string(QStringLiteral("frame")), QStringLiteral("0 0 10 10"));
    }
}

}  // namespace
}  // namespace lintra
