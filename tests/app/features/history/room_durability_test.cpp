// A room saved in a loop by another process that is killed at random moments: the file on disk is
// always one whole version of the room, the last one written or the one being written.

#include "app/domain/session/session.h"
#include "app/features/history/room_files.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace lintra;

namespace {

constexpr int kKills = 120;

// The version a room file holds, checked row by row; none when the file is not one whole version.
std::optional<long long> versionOf(const QString& path, QString* why) {
    Json map;
    try {
        map = room_files::readRoomMap(path);
        const Session room = Session::fromJson(map, SessionEnv::standard([] { return std::int64_t(0); }));
        const QString title = room.title();
        if (!title.startsWith(QLatin1Char('v'))) throw std::runtime_error("title " + title.toStdString());
        const long long v = title.mid(1).toLongLong();
        int rows = 0;
        for (const Column& c : room.chatColumns())
            for (const Message& m : c.chatList) {
                if (!m.content.startsWith(QStringLiteral("v%1-r").arg(v))) throw std::runtime_error("row of another version");
                ++rows;
            }
        if (rows != 50 + int(v % 50)) throw std::runtime_error("rows " + std::to_string(rows));
        return v;
    } catch (const std::exception& e) {
        *why = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

}  // namespace

TEST(RoomDurability, ASaveKilledAtAnyMomentLeavesTheOldOrTheNewRoomWhole) {
    QTemporaryDir root;
    const QString file = root.filePath(QStringLiteral("g3/chat_history/1700000000000.json"));
    long long lastSeen = -1;
    long long next = 0;
    for (int round = 0; round < kKills; ++round) {
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QStringLiteral(ROOM_SAVE_CHILD), {root.path(), QString::number(next)});
        ASSERT_TRUE(child.waitForStarted(10'000));
        long long reported = -1;
        // Let it write a few versions, then kill it a random moment later: in a write, a flush,
        // a rename or between saves.
        const int wanted = 1 + QRandomGenerator::global()->bounded(3);
        int lines = 0;
        while (lines < wanted && child.waitForReadyRead(10'000))
            while (child.canReadLine()) {
                reported = QString::fromLatin1(child.readLine()).section(QLatin1Char(' '), 1).trimmed().toLongLong();
                ++lines;
            }
        ASSERT_GE(reported, next) << "the child saved nothing";
        QThread::usleep(QRandomGenerator::global()->bounded(4'000));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10'000));
        while (child.canReadLine())
            reported = QString::fromLatin1(child.readLine()).section(QLatin1Char(' '), 1).trimmed().toLongLong();

        QString why;
        const auto v = versionOf(file, &why);
        ASSERT_TRUE(v) << "round " << round << ": " << why.toStdString();
        // The last version the child finished, or the one it was writing.
        EXPECT_GE(*v, std::max(reported, lastSeen)) << "round " << round;
        EXPECT_LE(*v, reported + 1) << "round " << round;
        lastSeen = *v;
        next = *v + 1;
    }
    // Whatever temporary file a kill left behind is no room of the list.
    for (const QString& name : QDir(root.filePath("g3/chat_history")).entryList(QDir::Files))
        EXPECT_TRUE(name == QLatin1String("1700000000000.json") || name.endsWith(QLatin1String(".tmp"))) << name.toStdString();
}
