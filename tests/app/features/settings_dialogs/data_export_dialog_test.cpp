// The data export and import dialog's model on the real session engine and its exports, in a
// temporary folder: what each action leaves on disk and in the status line.
#include "app/features/settings_dialogs/data_export_dialog_model.h"
#include "app/features/settings_dialogs/dialog_texts.h"
#include "app/features/history/chat_history.h"
#include "app/i18n/strings.h"
#include "app/i18n/locale_settings.h"
#include "app/infrastructure/storage/app_storage_paths.h"
#include "tests/app/features/settings_dialogs/dialog_rooms.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

namespace lintra {
namespace {

using test::pumpUntil;
using test::SessionRig;
using test::TwoRooms;

// Lets the engine run until the model is idle, then reads the status line. A timeout is recorded
// as a failure, but the status is still returned, so the caller's comparison shows what was there.
QString statusAfter(DataExportDialogModel& m, test::FakeScheduler& sched) {
    EXPECT_TRUE(pumpUntil(sched, [&] { return !m.busy(); }));
    return m.status();
}

// Points the exports' picker at a file (or at none).
void pickFile(Container& c, std::optional<QString> path) {
    // Replaces the picker set before, so the choice holds for every later import until the next
    // call. The coroutine reads path from the closure, so swap the picker only when no import is
    // running.
    c.read(exportDesktopProvider).pickArchiveFile = [path]() -> QCoro::Task<std::optional<QString>> { co_return path; };
}

// A folder that does not exist lists as empty, so the checks for no file hold whether or not an
// export created its folder.
QStringList filesIn(const QString& dir) { return QDir(dir).entryList(QDir::Files); }

TEST(DataExportDialog, TwoRoomsLeaveTwoCsvFilesAndAnArchiveThatImportsOnce) {
    TwoRooms rooms;
    SessionRig& rig = rooms.rig;
    DataExportDialogModel m(rig.c);
    // The location is filled in after construction, so the test has to let the engine run before
    // reading it.
    ASSERT_TRUE(pumpUntil(rig.sched, [&] { return !m.location().isEmpty(); }));
    EXPECT_TRUE(m.location().endsWith(QStringLiteral("Lintra_data"))) << m.location().toStdString();

    m.exportCsv();
    // Busy is checked before anything is pumped: exportCsv() has to raise it before it returns, or
    // statusAfter() could read the status too early.
    EXPECT_TRUE(m.busy());
    EXPECT_EQ(statusAfter(m, rig.sched), QStringLiteral("Saved 2 CSV files"));
    EXPECT_EQ(filesIn(rig.storage.filePath(QStringLiteral("documents/Lintra_data/CSV_conversation"))).size(), 2);
    EXPECT_EQ(rig.messages(QStringLiteral("SubMenu-Advanced-ExportAllCsv")).size(), 1u);

    // The archive: the prompt's empty field gives the suggested name.
    QSignalSpy asked(&m, &DataExportDialogModel::nameRequested);
    m.exportArchive();
    ASSERT_TRUE(pumpUntil(rig.sched, [&] { return asked.count() == 1; }));
    // The first index picks the emission, the second its argument: the suggested name travels as
    // the signal's first argument.
    const QString suggested = asked.at(0).at(0).toString();
    EXPECT_TRUE(suggested.startsWith(QStringLiteral("lintra_all_"))) << suggested.toStdString();
    EXPECT_TRUE(m.busy());  // while the prompt is open
    m.exportCsv();          // a tap meanwhile does nothing
    // The count is still 1 from the first export, which shows that the tap during the prompt did
    // not record a second one.
    EXPECT_EQ(rig.messages(QStringLiteral("SubMenu-Advanced-ExportAllCsv")).size(), 1u);
    // Three blanks count as an empty field once trimmed, so the file takes the suggested name.
    m.answerName(QStringLiteral("   "));
    EXPECT_EQ(statusAfter(m, rig.sched), QStringLiteral("Saved 2 conversations to ") + suggested + QStringLiteral(".json"));
    const QString archive = rig.storage.filePath(QStringLiteral("documents/Lintra_data/JSON_archive/")) + suggested + QStringLiteral(".json");
    ASSERT_TRUE(QFile::exists(archive));

    // Another engine imports the archive once; the second time every room is already there.
    SessionRig other({QStringLiteral("en")});
    // This rig has its own container and storage, so its history starts without the two rooms and
    // the first import can add both.
    DataExportDialogModel there(other.c);
    pickFile(other.c, archive);
    there.importArchive();
    EXPECT_EQ(statusAfter(there, other.sched), QStringLiteral("Imported 2 · skipped 0 already here"));
    EXPECT_EQ(other.c.read(chatHistoryProvider).state().size(), 2);
    there.importArchive();
    EXPECT_EQ(statusAfter(there, other.sched), QStringLiteral("Imported 0 · skipped 2 already here"));
    EXPECT_EQ(other.c.read(chatHistoryProvider).state().size(), 2);
    // Both imports record their event, including the second, which added nothing.
    EXPECT_EQ(other.messages(QStringLiteral("SubMenu-Advanced-ImportArchiveJson")).size(), 2u);
}

TEST(DataExportDialog, CancelsAndRefusalsGiveTheirOwnStatus) {
    TwoRooms rooms;
    SessionRig& rig = rooms.rig;
    DataExportDialogModel m(rig.c);
    // The spy counts over the whole test and is never cleared, so the second prompt is awaited as
    // count 2.
    QSignalSpy asked(&m, &DataExportDialogModel::nameRequested);

    // Cancelling the name prompt: no status, no event, no file.
    m.exportArchive();
    ASSERT_TRUE(pumpUntil(rig.sched, [&] { return asked.count() == 1; }));
    m.cancelName();
    // Nothing is pumped between the cancel and this check, so cancelName() has to clear the busy
    // state itself before returning.
    EXPECT_FALSE(m.busy());
    EXPECT_EQ(m.status(), QString());
    EXPECT_TRUE(rig.messages(QStringLiteral("ExportArchiveJson")).empty());
    EXPECT_TRUE(filesIn(rig.storage.filePath(QStringLiteral("documents/Lintra_data/JSON_archive"))).isEmpty());

    // A named archive under a name of the user's.
    m.exportArchive();
    ASSERT_TRUE(pumpUntil(rig.sched, [&] { return asked.count() == 2; }));
    m.answerName(QStringLiteral("  my rooms "));
    EXPECT_EQ(statusAfter(m, rig.sched), QStringLiteral("Saved 2 conversations to my rooms.json"));

    // Closing the picker without a file.
    pickFile(rig.c, std::nullopt);
    m.importArchive();
    EXPECT_EQ(statusAfter(m, rig.sched), QStringLiteral("Import canceled"));

    // Files that are no archive.
    struct Case {
        const char* bytes;
        const char* status;
    };
    // Each case stops at a different check: the first does not parse, the second has the right
    // format but no sessions, the third has a sessions list but the wrong format. The third has to
    // stay last, because the Arabic check below reads the file it leaves behind.
    const Case cases[] = {
        {"not json at all", "Not imported — Not a JSON file"},
        {R"({"format":"lintra_conversations","version":1})", "Not imported — Archive has no sessions list"},
        {R"({"format":"something else","version":1,"sessions":[]})", "Not imported — Not a Lintra conversations archive"},
    };
    for (const Case& c : cases) {
        const QString path = rig.storage.filePath(QStringLiteral("bad.json"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        // Closing flushes the bytes to disk; without it the import could read an empty or partial
        // file.
        f.close();
        pickFile(rig.c, path);
        m.importArchive();
        EXPECT_EQ(statusAfter(m, rig.sched), QString::fromUtf8(c.status)) << c.bytes;
    }

    // A file that cannot be read says so, not that it holds no JSON.
    const QString fifo = rig.storage.filePath(QStringLiteral("pipe.json"));
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // here does. The import therefore has to look at the kind of file before opening it, or this
    // test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QDir().mkpath(rig.storage.filePath(QStringLiteral("folder.json")));
    // A path that does not exist gets the general message, while a pipe or folder that does exist
    // gets the one naming its kind.
    const struct {
        QString path;
        const char* status;
    } unread[] = {
        {rig.storage.filePath(QStringLiteral("missing/nowhere.json")), "Not imported — The file could not be read"},
        {fifo, "Not imported — Not a file that can be read: a folder, a pipe or a device"},
        {rig.storage.filePath(QStringLiteral("folder.json")),
         "Not imported — Not a file that can be read: a folder, a pipe or a device"},
    };
    for (const auto& c : unread) {
        pickFile(rig.c, c.path);
        m.importArchive();
        EXPECT_EQ(statusAfter(m, rig.sched), QString::fromUtf8(c.status)) << c.path.toStdString();
    }

    // The reason is told in the interface language, as the rest of the line.
    localeSettings(rig.c).setLocaleSync(AppLocale::ar);
    // bad.json still holds the last case of the loop above, so the reason expected is the one for
    // a wrong format.
    pickFile(rig.c, rig.storage.filePath(QStringLiteral("bad.json")));
    m.importArchive();
    const QString arabic = statusAfter(m, rig.sched);
    // t() is called after the switch of locale, so the expected reason comes from the Arabic
    // table, not the English one.
    EXPECT_EQ(arabic, QStringLiteral("لم يتم الاستيراد — ") +
                          dialogText(t(rig.c), QStringLiteral("settings.dataExport.rejectedNotArchive")));
    EXPECT_FALSE(arabic.contains(QStringLiteral("Lintra conversations archive"))) << arabic.toStdString();
    // Back to English, since the statuses and the toast below are compared with English texts.
    localeSettings(rig.c).setLocaleSync(AppLocale::en);

    // The system declines to open the folder.
    rig.c.read(exportDesktopProvider).openFolder = [](const QUrl&) { return false; };
    m.openFolder();
    EXPECT_EQ(statusAfter(m, rig.sched), QStringLiteral("Couldn't open the folder"));
    rig.c.read(exportDesktopProvider).openFolder = [](const QUrl&) { return true; };
    // A folder that opens leaves the status empty, so the message of the failed attempt before it
    // does not linger.
    m.openFolder();
    EXPECT_EQ(statusAfter(m, rig.sched), QString());

    // The cloud segment only says it is not there yet.
    QSignalSpy toast(&m, &DataExportDialogModel::toastRequested);
    m.tapCloud();
    ASSERT_EQ(toast.count(), 1);
    EXPECT_EQ(toast.at(0).at(0).toString(), QStringLiteral("Cloud storage is under construction"));
    EXPECT_EQ(rig.messages(QStringLiteral("SubMenu-Advanced-DataExportCloudTapped")).size(), 1u);
}

TEST(DataExportDialog, WithNoRoomsBothExportsSayNothingToExportAndWriteNoFile) {
    SessionRig rig({QStringLiteral("en")});
    // TwoRooms would set a device name, but this test uses a bare rig and has to supply its own.
    rig.c.read(exportIdentityProvider).deviceName = [](Container&) -> QCoro::Task<QString> { co_return QStringLiteral("x"); };
    DataExportDialogModel m(rig.c);
    m.exportCsv();
    EXPECT_EQ(statusAfter(m, rig.sched), QStringLiteral("Nothing to export"));
    QSignalSpy asked(&m, &DataExportDialogModel::nameRequested);
    m.exportArchive();
    // The name is asked for even with no rooms; that there is nothing to export is told only after
    // the answer.
    ASSERT_TRUE(pumpUntil(rig.sched, [&] { return asked.count() == 1; }));
    m.answerName(QString());
    EXPECT_EQ(statusAfter(m, rig.sched), QStringLiteral("Nothing to export"));
    EXPECT_TRUE(filesIn(rig.storage.filePath(QStringLiteral("documents/Lintra_data/JSON_archive"))).isEmpty());
    EXPECT_TRUE(filesIn(rig.storage.filePath(QStringLiteral("documents/Lintra_data/CSV_conversation"))).isEmpty());
}

TEST(DataExportDialog, AHostileArchiveIsRefusedEntryByEntryAndNothingLandsOutsideTheHistory) {
    TwoRooms rooms;
    const QString archive = rooms.archive();
    QFile in(archive);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    nlohmann::ordered_json doc = nlohmann::ordered_json::parse(in.readAll().toStdString());
    ASSERT_TRUE(doc["sessions"].is_array());
    // A copy, not a reference: doc["sessions"] is replaced below, while the room serves as the
    // pattern for every entry.
    const nlohmann::ordered_json room = doc["sessions"][0];

    // One good room and three whose names would leave the folder or mislead the reader.
    nlohmann::ordered_json sessions = nlohmann::ordered_json::array();
    sessions.push_back(room);
    // The first name climbs two folders up. The second is 305 bytes long, above the 255 that
    // common file systems allow for one name. In the third, the bytes E2 80 AE are U+202E in
    // UTF-8, which reverses how the text after it is displayed.
    const std::string names[] = {"../../escaped.json", std::string(300, 'a') + ".json",
                                 "room\xE2\x80\xAEnosj.exe.json"};  // a right-to-left override
    for (const std::string& name : names) {
        nlohmann::ordered_json hostile = room;
        // With the id gone, the entry is left with its filename to go by and does not repeat the
        // id of the good room.
        hostile.erase("session_id");
        hostile["filename"] = name;
        sessions.push_back(hostile);
    }
    doc["sessions"] = sessions;

    SessionRig target({QStringLiteral("en")});
    const QString path = target.storage.filePath(QStringLiteral("hostile.json"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray::fromStdString(doc.dump()));
    out.close();
    // Hidden files are asked for explicitly, because QDir::Files alone leaves them out and a stray
    // dot file would go unnoticed.
    auto listAll = [&] {
        QStringList all;
        QDirIterator it(target.storage.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) all << it.next();
        return all;
    };
    // Taken after hostile.json is written, so the archive itself does not count as a file the
    // import made.
    const QStringList before = listAll();

    DataExportDialogModel m(target.c);
    pickFile(target.c, path);
    m.importArchive();
    // The four entries add up: one imported, none skipped, three unreadable. A bad entry does not
    // stop the good one.
    EXPECT_EQ(statusAfter(m, target.sched), QStringLiteral("Imported 1 · skipped 0 already here · 3 could not be read"));

    const QString history = runTask(appStoragePaths(target.c).chatHistoryDir(), &target.sched);
    for (const QString& file : listAll()) {
        if (before.contains(file)) continue;
        // The slash matters: without it a file in a sibling folder whose name merely begins like
        // the history folder's would pass.
        EXPECT_TRUE(file.startsWith(history + QLatin1Char('/'))) << file.toStdString();
    }
    // Checked by its own path as well, since two levels above the history folder need not lie
    // within the tree that listAll() walks.
    EXPECT_FALSE(QFile::exists(QDir(history).filePath(QStringLiteral("../../escaped.json"))));
    EXPECT_EQ(target.c.read(chatHistoryProvider).state().size(), 1);
}

TEST(DataExportDialog, ImportResultMessagePicksTheTextByTheUnreadableCount) {
    SessionRig rig({QStringLiteral("en")});
    const Translations& en = t(rig.c);
    // The counts stand in the order imported, already here, unreadable. With the last at 0 its
    // part of the text is left out; with {0, 0, 2} it appears even though nothing was imported.
    EXPECT_EQ(DataExportDialogModel::importResultMessage(en, {3, 1, 0}), QStringLiteral("Imported 3 · skipped 1 already here"));
    EXPECT_EQ(DataExportDialogModel::importResultMessage(en, {0, 0, 2}),
              QStringLiteral("Imported 0 · skipped 0 already here · 2 could not be read"));
}

}  // namespace
}  // namespace lintra
