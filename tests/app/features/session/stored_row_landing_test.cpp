// A row of a room that is no longer the live one, finished in its stored file: the room left with a
// row cut short, the live room another one, the real history on a folder of the test's own.

#include "tests/app/features/session/session_test_support.h"

#include "app/features/history/chat_history.h"
#include "app/features/history/room_files.h"
#include "app/features/session/state/stored_row_landing.h"

#include <QFile>

using namespace lintra;
using namespace lintra::test;

namespace {

QString roomPath(SessionRig& rig, const QString& name) {
    return rig.storage.filePath(QStringLiteral("support/g3/chat_history/") + name + QStringLiteral(".json"));
}

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The rows of the stored room at `ts`, by column language.
std::map<std::string, Json> rowsAt(SessionRig& rig, const QString& name, std::int64_t ts) {
    std::map<std::string, Json> out;
    const Json room = room_files::readRoomMap(roomPath(rig, name));
    for (const Json& column : room["chatColumns"])
        for (const Json& m : column["chatList"])
            if (m["timestamp"].get<std::int64_t>() == ts) out[column["language"].get<std::string>()] = m;
    return out;
}

struct CutRoom {
    QString stored;
    QString live;
    std::int64_t ts = 0;
};

// A room whose first row was heard in part and translated as heard, then retired: a new room is live.
CutRoom cutRoom(SessionRig& rig) {
    auto& sp = rig.sp();
    CutRoom out;
    out.stored = sp.live().filename();
    out.ts = rig.now() + 1;
    sp.addInterim(0, QStringLiteral("half a"), out.ts, true);
    rig.sched.advance(100);
    sp.newChat();
    EXPECT_TRUE(pumpUntil([&] { return QFileInfo::exists(roomPath(rig, out.stored)); }, &rig.sched));
    out.live = sp.live().filename();
    return out;
}

TEST(StoredRowLanding, ACutRowIsFinishedPolishedAndTranslatedInItsStoredRoomAndTheLiveRoomIsLeftAlone) {
    SessionRig rig({"en", "de", "ja"});
    const CutRoom room = cutRoom(rig);
    auto before = rowsAt(rig, room.stored, room.ts);
    ASSERT_EQ(before.size(), 3u);
    ASSERT_FALSE(before["en"]["completed"].get<bool>());
    rig.scripted->scriptNext(QStringLiteral("selfcheck"),
                             {.output = Json{{"corrected_text", "Half a sentence, whole."}}});

    StoredRowLanding landing(rig.c);
    const StoredLanding landed =
        runTask(landing.land(room.stored, 0, QStringLiteral("half a sentence whole"), room.ts), &rig.sched);
    EXPECT_EQ(landed, StoredLanding::landed);

    auto after = rowsAt(rig, room.stored, room.ts);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after["en"]["content"], "Half a sentence, whole.");
    EXPECT_EQ(after["de"]["content"], "[de] Half a sentence, whole.");
    EXPECT_EQ(after["ja"]["content"], "[ja] Half a sentence, whole.");
    for (const auto& [lang, row] : after) {
        EXPECT_TRUE(row["completed"].get<bool>()) << lang;
        EXPECT_FALSE(row.value("error", false)) << lang;
    }
    // The live room is another one and gets nothing.
    EXPECT_EQ(rig.sp().live().filename(), room.live);
    for (const Column& column : rig.sp().live().chatColumns()) EXPECT_TRUE(column.chatList.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(roomPath(rig, room.stored) + QStringLiteral(".tmp")));
}

TEST(StoredRowLanding, ARoomOrRowThatIsGoneTakesNothingAndItsFileStaysAsItWas) {
    SessionRig rig({"en", "de"});
    const CutRoom room = cutRoom(rig);
    const QByteArray stored = bytesOf(roomPath(rig, room.stored));
    struct Case {
        const char* name;
        QString roomFile;
        std::int64_t ts;
    };
    const Case cases[] = {
        {"no such row", room.stored, room.ts + 5},
        {"no such room", QStringLiteral("lintra-chat_00000000-0000-4000-8000-000000000000"), room.ts},
        {"a name that leaves the folder", QStringLiteral("../") + room.stored, room.ts},
    };
    StoredRowLanding landing(rig.c);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runTask(landing.land(c.roomFile, 0, QStringLiteral("late words"), c.ts), &rig.sched), StoredLanding::noRow);
        EXPECT_EQ(bytesOf(roomPath(rig, room.stored)), stored);
    }
    EXPECT_TRUE(rig.scripted->callsOf(QStringLiteral("selfcheck")).empty());

    // A room being deleted keeps no late row either.
    ChatHistory& history = rig.c.read(chatHistoryProvider);
    history.loadList();
    ASSERT_TRUE(pumpUntil([&] { return history.listLoaded(); }, &rig.sched));
    ASSERT_EQ(history.state().size(), 1);
    history.removeFromList(0);
    EXPECT_EQ(runTask(landing.land(room.stored, 0, QStringLiteral("late words"), room.ts), &rig.sched), StoredLanding::noRow);
}

// A translation that does not end in time is written unfinished: text cut short is never final.
TEST(StoredRowLanding, ATranslationStillRunningAtTheLimitIsWrittenUnfinished) {
    SessionRig rig({"en", "de"});
    const CutRoom room = cutRoom(rig);
    rig.scripted->hangAll(QStringLiteral("translate"));
    StoredRowLanding landing(rig.c);
    StartedTask<StoredLanding> started = startTask(landing.land(room.stored, 0, QStringLiteral("whole words"), room.ts));
    // The room is read on a worker; then the translation starts and hangs.
    ASSERT_TRUE(pumpUntil([&] { return rig.scripted->hanging() > 0; }, &rig.sched));
    rig.sched.advance(StoredRowLanding::kSettleLimitMs - 1);
    EXPECT_FALSE(started.finished());
    rig.sched.advance(1);
    ASSERT_TRUE(pumpUntil([&] { return started.finished(); }, &rig.sched));
    EXPECT_EQ(started.get(), StoredLanding::landed);
    auto after = rowsAt(rig, room.stored, room.ts);
    EXPECT_EQ(after["en"]["content"], "whole words");
    EXPECT_TRUE(after["en"]["completed"].get<bool>());
    EXPECT_FALSE(after["de"]["completed"].get<bool>()) << after["de"].dump();
    rig.scripted->hangAll(QStringLiteral("translate"), false);
    rig.scripted->release();
}

// The room opened from the history while its row was being finished: the stored file is left to
// the live room, which holds the row now.
TEST(StoredRowLanding, ARoomOpenedWhileItsRowIsFinishedIsLeftToTheLiveRoom) {
    SessionRig rig({"en", "de"});
    const CutRoom room = cutRoom(rig);
    const QByteArray stored = bytesOf(roomPath(rig, room.stored));
    rig.scripted->hangAll(QStringLiteral("translate"));
    StoredRowLanding landing(rig.c);
    StartedTask<StoredLanding> started = startTask(landing.land(room.stored, 0, QStringLiteral("whole words"), room.ts));
    ASSERT_TRUE(pumpUntil([&] { return rig.scripted->hanging() > 0; }, &rig.sched));

    ChatHistory& history = rig.c.read(chatHistoryProvider);
    history.loadList();
    ASSERT_TRUE(pumpUntil([&] { return history.listLoaded(); }, &rig.sched));
    ASSERT_TRUE(runTask(history.loadChat(0, [&](std::unique_ptr<Session> s) { rig.sp().load(std::move(s)); }), &rig.sched));
    ASSERT_EQ(rig.sp().live().filename(), room.stored);

    rig.scripted->hangAll(QStringLiteral("translate"), false);
    rig.scripted->release();
    ASSERT_TRUE(pumpUntil([&] { return started.finished(); }, &rig.sched));
    EXPECT_EQ(started.get(), StoredLanding::roomLive);
    EXPECT_EQ(bytesOf(roomPath(rig, room.stored)), stored);
}

}  // namespace
