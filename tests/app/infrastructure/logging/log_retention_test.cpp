#include "app/infrastructure/logging/log_retention.h"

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

TEST(LogRetention, AMissingFolderIsNoError) {
    EXPECT_TRUE(pruneLogFolder(QStringLiteral("/nonexistent/lintra-logs")).isEmpty());
}

}  // namespace
}  // namespace lintra::test
