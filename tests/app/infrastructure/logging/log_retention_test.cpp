#include "app/infrastructure/logging/log_retention.h"

#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/logging/json_file_appender.h"
#include "tests/support/fake_scheduler.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

namespace lintra::test {
namespace {

struct FileSpec {
    const char* name;
    int bytes;
    int ageSecs;
};

struct Case {
    const char* what;
    std::vector<FileSpec> files;
    LogRetention bounds;
    QStringList removed;
};

TEST(LogRetention, OldestFilesGoUntilBothBoundsHold) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const std::vector<Case> cases = {
        {"within both bounds nothing goes", {{"a.log", 10, 500}, {"b.log", 10, 400}}, {5, 100, 60}, {}},
        {"too many files: the oldest go",
         {{"new.log", 1, 100}, {"old.log", 1, 900}, {"mid.log", 1, 500}, {"older.zip", 1, 800}, {"x.log", 1, 300}},
         {3, 100, 60},
         {"old.log", "older.zip"}},
        {"too many bytes: oldest go until the rest fits",
         {{"a.log", 10, 300}, {"b.log", 10, 200}, {"c.log", 10, 100}},
         {10, 15, 60},
         {"a.log", "b.log"}},
        {"a file of a running engine is never taken", {{"running.log", 50, 5}, {"old.log", 1, 500}}, {0, 10, 60}, {"old.log"}},
        {"same age: the name decides", {{"b.log", 1, 500}, {"a.log", 1, 500}}, {1, 100, 60}, {"a.log"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkdir("uploads"));  // folders are neither counted nor removed
        for (const FileSpec& f : k.files) {
            QFile file(dir.filePath(f.name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(f.bytes, 'x'));
            file.flush();  // a later flush would stamp the file with the present time again
            ASSERT_TRUE(file.setFileTime(now.addSecs(-f.ageSecs), QFileDevice::FileModificationTime));
        }
        EXPECT_EQ(pruneLogFolder(dir.path(), k.bounds, now), k.removed);
        for (const QString& name : k.removed) EXPECT_FALSE(QFile::exists(dir.filePath(name)));
        EXPECT_TRUE(QDir(dir.filePath("uploads")).exists());
    }
}

void ageFile(const QString& path, int secs) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append)) << path.toStdString();
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-secs), QFileDevice::FileModificationTime));
}

void oldFile(const QString& path, int secs) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    ageFile(path, secs);
}

// The bounds hold while a session runs, not only at its start, and the file the log is writing
// stays even when its time stamp makes it the oldest.
TEST(LogFolderRetention, BoundsAreAppliedHourlyAndNeverToTheFileBeingWritten) {
    static int argc = 1;
    static char name[] = "log_retention_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    test::FakeScheduler sched;
    Container c{sched};
    QTemporaryDir dir;
    AppLog& log = appLog(c);
    log.setConsole([](const QString&) {});
    QCoro::waitFor(log.init(QStringLiteral("lintra-session_now"), LogLevel::info, {}, dir.path()));
    log.get(QStringLiteral("app")).info(QStringLiteral("a line"));
    QCoro::waitFor(log.appender().flush());
    const QString current = log.appender().currentFilePath();
    ASSERT_FALSE(current.isEmpty());
    ageFile(current, 9000);  // a quiet session: nothing written for a while
    oldFile(dir.filePath("a.log"), 5000);
    oldFile(dir.filePath("b.log"), 4000);
    oldFile(dir.filePath("c.log"), 3000);

    LogFolderRetention& retention = c.read(logFolderRetentionProvider);
    retention.start(dir.path(), LogRetention{2, 1LL << 30, 60});
    EXPECT_TRUE(QFile::exists(current));
    EXPECT_FALSE(QFile::exists(dir.filePath("a.log")));
    EXPECT_FALSE(QFile::exists(dir.filePath("b.log")));
    EXPECT_TRUE(QFile::exists(dir.filePath("c.log")));

    oldFile(dir.filePath("d.log"), 2000);
    oldFile(dir.filePath("e.log"), 1000);
    sched.advance(kLogRetentionIntervalMs - 1);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 4);
    sched.advance(1);
    EXPECT_TRUE(QFile::exists(current));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"e.log", "lintra-session_now.log"}));
    log.get(QStringLiteral("app")).info(QStringLiteral("still writing"));
    QCoro::waitFor(log.appender().flush());
    EXPECT_TRUE(QFile::exists(current));
}

TEST(LogRetention, AMissingFolderIsNoError) {
    EXPECT_TRUE(pruneLogFolder(QStringLiteral("/nonexistent/lintra-logs")).isEmpty());
}

}  // namespace
}  // namespace lintra::test
