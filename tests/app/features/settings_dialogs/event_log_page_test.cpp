// The event log page's model over a log folder of the test's own: the bounded tail, the
// scrubbing, re-reading and a failing read.
#include "app/features/log_upload/model/log_upload_types.h"
#include "app/features/settings_dialogs/event_log_page_model.h"
#include "app/features/settings/state/setting_provider.h"
#include "tests/support/settings_state_support.h"
#include "tests/app/features/settings_dialogs/dialog_rooms.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lintra {
namespace {

using test::pumpUntil;

// Lists one log file (or none), or fails.
class FolderRepository final : public LogRepository {
public:
    // Empty, or naming a file that does not exist, it makes the listing come back empty rather
    // than fail.
    QString file;
    bool fail = false;
    QCoro::Task<std::vector<LogFileMeta>> listLogFiles() override {
        // The function is a coroutine, so the exception is stored in the task and reaches the
        // caller when it awaits the result, not at the call.
        if (fail) throw std::runtime_error("the log folder cannot be listed");
        std::vector<LogFileMeta> out;
        // The size is taken at each listing, so a file rewritten between two reads is reported
        // with its present size.
        if (!file.isEmpty() && QFile::exists(file)) out.push_back(LogFileMeta{file, QFileInfo(file).size(), QStringLiteral("chat"), true});
        co_return out;
    }
    QCoro::Task<DebugInfoPayload> loadDebugInfo() override { co_return DebugInfoPayload{}; }
    QCoro::Task<> deleteUploadedLog(LogFileMeta) override { co_return; }
};

// Each numbered line takes 12 characters, then width times x, then a newline: width 88 gives 101
// bytes, width 4 gives 17. The optional last line follows the numbered ones. A failed ASSERT here
// leaves only this helper, not the calling test.
void writeLines(const QString& path, int count, int width, const QString& last = {}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (int i = 0; i < count; ++i) f.write(QStringLiteral("line %1 %2\n").arg(i, 6, 10, QLatin1Char('0')).arg(QString(width, QLatin1Char('x'))).toUtf8());
    if (!last.isEmpty()) f.write((last + QLatin1Char('\n')).toUtf8());
}

// The models made by open() hold a pointer to repo, so the rig has to outlive them; the tests
// declare it first.
struct LogPageRig {
    test::SettingsEngine env;
    QTemporaryDir dir;
    FolderRepository repo;
    LogPageRig() { env.started(); }
    QString path() const { return dir.filePath(QStringLiteral("chat.log")); }
    std::unique_ptr<EventLogPageModel> open() {
        auto m = std::make_unique<EventLogPageModel>(env.c, &repo);
        // Reading runs on after construction, so the model is handed over only once it has left
        // the loading state, whether with lines, empty or failed.
        EXPECT_TRUE(pumpUntil(env.sched, [&] { return m->state() != QLatin1String("loading"); }));
        return m;
    }
};

TEST(EventLogPage, ShowsOnlyTheBoundedTailStartingAtAWholeLine) {
    LogPageRig rig;
    // No file yet.
    auto none = rig.open();
    EXPECT_EQ(none->state(), QStringLiteral("empty"));
    EXPECT_EQ(none->texts().value(QStringLiteral("empty")).toString(), QStringLiteral("No log lines yet"));

    // 400 KiB of 100-byte lines: the tail is 256 KiB, cut to whole lines.
    rig.repo.file = rig.path();
    // 4096 lines of 101 bytes make 413,696 bytes, well above the 262,144 of the tail, so the start
    // of the file has to be dropped.
    writeLines(rig.path(), 4096, 88);
    auto big = rig.open();
    ASSERT_EQ(big->state(), QStringLiteral("lines"));
    const QStringList lines = big->lines();
    EXPECT_LE(lines.size(), 2000);
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("line "))) << lines.first().toStdString();
    // All lines written have the same length, so a first line cut in the middle would be shorter
    // than the last.
    EXPECT_EQ(lines.first().size(), lines.last().size());
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("line 004095")));
    EXPECT_EQ(big->newestFirst().first(), lines.last());

    // More than 2000 short lines in the tail: the last 2000.
    writeLines(rig.path(), 5000, 4);
    auto many = rig.open();
    ASSERT_EQ(many->lines().size(), 2000);
    EXPECT_TRUE(many->lines().first().startsWith(QStringLiteral("line 003000")));
}

TEST(EventLogPage, LinesAreScrubbedWhileTheFileStaysAsWritten) {
    LogPageRig rig;
    rig.repo.file = rig.path();
    const QString secret = QStringLiteral("login ok for ada@example.org with Bearer sk-abcdef0123456789abcdef0123456789 card 4111 1111 1111 1111");
    writeLines(rig.path(), 3, 4, secret);
    auto m = rig.open();
    ASSERT_EQ(m->state(), QStringLiteral("lines"));
    // writeLines() puts the secret after the three numbered lines, so it is the last one shown.
    const QString shown = m->lines().last();
    EXPECT_FALSE(shown.contains(QStringLiteral("ada@example.org"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("sk-abcdef0123456789abcdef0123456789"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("4111 1111 1111 1111"))) << shown.toStdString();
    QFile f(rig.path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Scrubbing belongs to the display: the stored line must still hold the text unchanged.
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains(secret));

    // Each opening reads afresh; so does a reload.
    writeLines(rig.path(), 2, 4, QStringLiteral("a newer line"));
    m->reload();
    ASSERT_TRUE(pumpUntil(rig.env.sched, [&] { return m->state() == QLatin1String("lines"); }));
    EXPECT_EQ(m->lines().last(), QStringLiteral("a newer line"));
}

TEST(EventLogPage, AFailedReadShowsItsErrorAndIsLogged) {
    LogPageRig rig;
    std::vector<QString> seen;
    // Subscribed before the page opens, because opening starts the read and a failure logged
    // earlier would be missed.
    appLog(rig.env.c).subscribe([&](const LogRecord& r) { seen.push_back(r.message); });
    rig.repo.fail = true;
    auto m = rig.open();
    EXPECT_EQ(m->state(), QStringLiteral("failed"));
    // The text is that of the exception thrown by the repository, passed on unchanged.
    EXPECT_EQ(m->error(), QStringLiteral("the log folder cannot be listed"));
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const QString& s) { return s.contains(QStringLiteral("EventLogPage-EventLogReadFailed")); }));
}

TEST(EventLogPage, StaysInEnglishUnderAnotherInterfaceLanguage) {
    LogPageRig rig;
    settings(rig.env.c).setUiLocale(QStringLiteral("ar"));
    // Lets the change of locale take effect before the page is built, so the English texts below
    // are not just those from before the switch.
    rig.env.sched.advance(10);
    auto m = rig.open();
    EXPECT_EQ(m->texts().value(QStringLiteral("title")).toString(), QStringLiteral("Event log"));
    EXPECT_EQ(m->texts().value(QStringLiteral("empty")).toString(), QStringLiteral("No log lines yet"));
}

}  // namespace
}  // namespace lintra
