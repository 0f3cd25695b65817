#include "platform/shell/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

namespace lintra {
namespace {

TEST(SettingsUserDefaults, KeepsValuesInTheFileAcrossRuns) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shell.ini"));
    {
        SettingsUserDefaults d(path);
        d.setString(QStringLiteral("full screen"), QStringLiteral("1"));
    }
    SettingsUserDefaults again(path);
    EXPECT_EQ(again.string(QStringLiteral("full screen")), QStringLiteral("1"));
}

TEST(SettingsUserDefaults, AFileOrLockThatIsNoRegularFileIsNeverOpened) {
    // A pipe at either path would block the open for good; a folder can hold nothing.
    struct Case {
        const char* name;
        const char* at;
        bool pipe;
    };
    const Case cases[] = {
        {"pipe at the lock file", "shell.ini.lock", true},
        {"pipe at the settings file", "shell.ini", true},
        {"folder at the lock file", "shell.ini.lock", false},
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
        SettingsUserDefaults d(path);
        d.registerDefault(QStringLiteral("frame"), QStringLiteral("0 0 10 10"));
        EXPECT_EQ(d.string(QStringLiteral("frame")), QStringLiteral("0 0 10 10"));
        d.setString(QStringLiteral("frame"), QStringLiteral("1 1 5 5"));
        EXPECT_EQ(d.string(QStringLiteral("frame")), QStringLiteral("1 1 5 5"));  // kept for the run
        d.remove(QStringLiteral("frame"));
        EXPECT_EQ(d.string(QStringLiteral("frame")), QStringLiteral("0 0 10 10"));
    }
}

}  // namespace
}  // namespace lintra
