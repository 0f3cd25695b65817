// The main road as a user runs it: the real executable, offscreen, on a simulated microphone that
// speaks two sentences, signed in through the pass payload against the fake gateway process.

#include "tests/e2e/main_road_rig.h"
#include "tests/native/engine/tap_test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using lintra::test::Json;
using lintra::test::MainRoad;
using lintra::test::readJson;
using lintra::test::writeFile;

// The room's rows once every language has `count` of them, or what landed within 20 s of wall time.
std::map<std::string, std::vector<std::string>> waitForRows(MainRoad& r, std::size_t count) {
    QElapsedTimer wall;
    wall.start();
    std::map<std::string, std::vector<std::string>> rows;
    while (wall.elapsed() < 20000) {
        rows = r.rows();
        if (rows["en"].size() >= count && rows["de"].size() >= count && rows["ja"].size() >= count) break;
        if (r.app.state() != QProcess::Running) {
            ADD_FAILURE() << "Lintra ended early";
            break;
        }
        r.app.waitForFinished(100);
    }
    return rows;
}

// SIGTERM ends Lintra within 2 s, and the room on disk then holds `rows`: nothing waited for a later save.
void sigtermEndsWithTheRoomFlushed(MainRoad& r, std::map<std::string, std::vector<std::string>> rows) {
    QElapsedTimer quit;
    quit.start();
    ::kill(static_cast<pid_t>(r.app.processId()), SIGTERM);
    ASSERT_TRUE(r.app.waitForFinished(5000));
    EXPECT_LT(quit.elapsed(), 2000);
    EXPECT_EQ(r.app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(r.app.exitCode(), 0);
    auto flushed = r.rows();
    for (const char* lang : {"en", "de", "ja"}) EXPECT_EQ(flushed[lang], rows[lang]) << lang;
}

// The seconds of Ogg Opus audio a kept file holds.
double decodedSeconds(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no kept audio at " << file.toStdString();
        return 0;
    }
    const QByteArray bytes = f.readAll();
    const auto decoded = lintra::test::decodeOpus(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_TRUE(decoded.opened) << "the take is not Ogg Opus (" << decoded.openError << ")";
    return double(decoded.samples.size()) / 48000.0;
}

std::vector<double> voicedSeconds() {
    const Json meta = readJson(QStringLiteral(TWO_SENTENCES_WAV ".json"));
    std::vector<double> out;
    for (const Json& span : meta["voiced_seconds"]) out.push_back(span[1].get<double>() - span[0].get<double>());
    return out;
}

// A take holds its sentence and at most the silence that ended it.
void expectSpokenLengths(const std::vector<double>& takeSeconds) {
    const std::vector<double> spoken = voicedSeconds();
    ASSERT_EQ(takeSeconds.size(), spoken.size());
    for (std::size_t i = 0; i < spoken.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(takeSeconds[i], spoken[i] - 0.2);
        EXPECT_LE(takeSeconds[i], spoken[i] + 2.0);
    }
}

void expectTranslatedRows(const std::map<std::string, std::vector<std::string>>& rows, const std::string& transcriptPrefix) {
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows.at("en")[i].rfind(transcriptPrefix, 0), 0u) << rows.at("en")[i];
        EXPECT_EQ(rows.at("de")[i], "[de] " + rows.at("en")[i]);
        EXPECT_EQ(rows.at("ja")[i], "[ja] " + rows.at("en")[i]);
    }
}

// The two sentences spoken, transcribed and translated, then SIGTERM ending Lintra with the room flushed.
void twoSentencesLandAndSigtermFlushes(MainRoad& r, bool overSocket, const std::string& transcriptPrefix) {
    ASSERT_TRUE(r.dir.isValid());
    const QString sim = r.writeSim();
    ASSERT_FALSE(sim.isEmpty());
    r.startGateway(overSocket);
    r.writeSettings(!overSocket);
    r.startApp(sim);
    const auto rows = waitForRows(r, 2);
    for (const char* lang : {"en", "de", "ja"}) ASSERT_EQ(rows.at(lang).size(), 2u) << lang << ": rows did not land within 20 s";
    expectTranslatedRows(rows, transcriptPrefix);
    sigtermEndsWithTheRoomFlushed(r, rows);
}

// Transcripts are private under the usual umask: their folders are the owner's only (0700), and so
// is every room file, log and kept take in them (0600).
void expectOwnerOnly(const MainRoad& r) {
    for (const QString& folder : {r.supportDir() + "/g3/chat_history", r.supportDir() + "/g3/logs", r.supportDir() + "/g3/kept_takes"}) {
        SCOPED_TRACE(folder.toStdString());
        const QFileInfo info(folder);
        if (!info.exists()) continue;  // kept takes: only once a take was kept
        EXPECT_EQ(int(info.permissions() & 0x0077), 0) << "group or others may enter";
        QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString f = files.next();
            EXPECT_EQ(int(QFileInfo(f).permissions() & 0x0077), 0) << f.toStdString() << " is readable by others";
        }
    }
    EXPECT_TRUE(QFileInfo::exists(r.supportDir() + "/g3/chat_history"));
    EXPECT_TRUE(QFileInfo::exists(r.supportDir() + "/g3/logs"));
}

TEST(MainRoad, TwoSpokenSentencesLandTranscribedAndTranslatedAndSigtermFlushesTheRoom) {
    MainRoad r;
    const mode_t umaskBefore = ::umask(022);
    ASSERT_NO_FATAL_FAILURE(twoSentencesLandAndSigtermFlushes(r, false, "final transcript of "));
    ::umask(umaskBefore);
    expectOwnerOnly(r);

    int finals = 0, selfchecks = 0, translates = 0, redeems = 0;
    std::vector<double> takeSeconds;
    for (const Json& line : r.record()) {
        const std::string path = line.value("path", "");
        if (path == "/auth/redeem") ++redeems;
        if (path == "/v2/passthrough/auto/v1/audio/transcriptions" && line["query"].value("variant", "") == "final") {
            ++finals;
            EXPECT_EQ(line.value("idempotency_key", "").rfind("stt-", 0), 0u) << line.dump();
            for (const Json& part : line.value("form", Json::array()))
                if (part.contains("kept")) takeSeconds.push_back(decodedSeconds(r.path("audio/") + QString::fromStdString(part["kept"])));
        }
        if (line.value("action", Json()) == "selfcheck") ++selfchecks;
        if (line.value("action", Json()) == "translate") ++translates;
    }
    EXPECT_EQ(finals, 2);
    EXPECT_EQ(selfchecks, 2);
    EXPECT_EQ(translates, 4);
    // The first sign-in redeems the card once; everything after it uses that sign-in.
    EXPECT_EQ(redeems, 1);
    expectSpokenLengths(takeSeconds);
}

// The settings a user starts with: the session socket, and recognition on its realtime lane. Each
// sentence's audio goes over the socket as the take grows and its final text comes from the lane;
// every action goes over the socket too.
TEST(MainRoad, OverTheSessionSocketTheRealtimeLaneHearsEachSentenceAsItIsSpoken) {
    MainRoad r;
    ASSERT_NO_FATAL_FAILURE(twoSentencesLandAndSigtermFlushes(r, true, "final "));

    int opens = 0, closes = 0, selfchecks = 0, translates = 0, httpWork = 0;
    std::vector<double> takeSeconds;
    for (const Json& line : r.record()) {
        const std::string path = line.value("path", "");
        if (path.rfind("/v2/passthrough", 0) == 0 || path == "/v2/actions/invoke") ++httpWork;
        if (!line.contains("frame")) continue;
        const std::string type = line.value("type", "");
        if (type == "stt_rt_open") {
            ++opens;
            EXPECT_EQ(line.value("translate_targets", Json::array()), (Json{"de", "ja"})) << line.dump();
        }
        if (type == "stt_rt_close") {
            ++closes;
            if (line.contains("kept")) takeSeconds.push_back(decodedSeconds(r.path("audio/") + QString::fromStdString(line["kept"])));
        }
        if (type == "action_invoke" && line.value("action", "") == "transcribe" && line.value("is_final", false))
            ADD_FAILURE() << "the lane's final was not used: " << line.dump();
        if (line.value("action", "") == "selfcheck") ++selfchecks;
        if (line.value("action", "") == "translate") ++translates;
    }
    EXPECT_EQ(httpWork, 0) << "no transcription or action went over HTTP";
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(selfchecks, 2);
    EXPECT_EQ(translates, 4);
    expectSpokenLengths(takeSeconds);
}

TEST(MainRoad, UnpluggedMidSentenceTheMicrophoneShowsItsErrorAndTheSentenceAfterItsReturnLands) {
    MainRoad r;
    ASSERT_TRUE(r.dir.isValid());
    const QString sim = r.writeSim(R"([{"afterStartMs": 900, "action": "unplug", "uid": "desk"},
        {"afterStartMs": 3000, "uid": "desk", "action": "plug", "device": {"uid": "desk", "name": "Desk Mic",
         "inputChannels": 1, "nominalRate": 48000, "signal": {"kind": "wav", "path": "speech.wav"}}}])");
    ASSERT_FALSE(sim.isEmpty());
    r.startGateway();
    r.writeSettings();
    r.startApp(sim);
    QElapsedTimer wall;
    wall.start();
    std::map<std::string, std::vector<std::string>> rows;
    while (wall.elapsed() < 20000) {
        rows = r.rows();
        if (!rows["en"].empty() && rows["de"].size() == rows["en"].size()) break;
        ASSERT_EQ(r.app.state(), QProcess::Running) << "Lintra ended early";
        r.app.waitForFinished(100);
    }
    ASSERT_FALSE(rows["en"].empty()) << "nothing landed after the microphone returned";
    EXPECT_EQ(rows["de"].size(), rows["en"].size());
    EXPECT_EQ(rows["ja"].size(), rows["en"].size());
    for (const std::string& row : rows["en"]) EXPECT_EQ(row.rfind("final transcript of ", 0), 0u) << row;
    bool removalShown = false, cutRowDiscarded = false;
    QDirIterator logs(r.supportDir() + "/g3/logs", {"lintra-chat_*.log"}, QDir::Files);
    while (logs.hasNext()) {
        QFile f(logs.next());
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray log = f.readAll();
        removalShown = removalShown || log.contains("AudioEngine-err_device_removed");
        cutRowDiscarded = cutRowDiscarded || log.contains("Col1-Msg1-RowDiscarded");
    }
    EXPECT_TRUE(removalShown);
    // The sentence cut by the unplug is discarded, never sent half-heard: every take sent holds a
    // whole sentence.
    EXPECT_TRUE(cutRowDiscarded);
    const std::vector<double> spoken = voicedSeconds();
    const double shortest = *std::min_element(spoken.begin(), spoken.end());
    for (const Json& line : r.record()) {
        if (line.value("path", "") != "/v2/passthrough/auto/v1/audio/transcriptions") continue;
        for (const Json& part : line.value("form", Json::array()))
            if (part.contains("kept"))
                EXPECT_GE(decodedSeconds(r.path("audio/") + QString::fromStdString(part["kept"])), shortest - 0.2) << line.dump();
    }
}

// The network gone for longer than the grace: the system reports no link and the gateway stops
// answering (frozen, so whatever is sent meanwhile still reaches its record once it thaws). Speech
// input is blocked with its line, and the sentence spoken then is never sent.
TEST(MainRoad, OfflineLongerThanTheGraceBlocksSpeechInputWithItsLine) {
    MainRoad r;
    ASSERT_TRUE(r.dir.isValid());
    // Silence until the gate has had its 5 s to close, then the sentences.
    const QString sim = r.writeSim(R"([{"afterStartMs": 10000, "action": "signal", "uid": "desk",
        "signal": {"kind": "wav", "path": "speech.wav"}}])", Json{{"kind", "silence"}});
    ASSERT_FALSE(sim.isEmpty());
    writeFile(r.path("network.json"), R"({"report": ["wifi"], "script": [{"atMs": 3000, "report": ["none"]}]})");
    r.startGateway();
    r.writeSettings();
    r.startApp(sim, r.path("network.json"));
    QElapsedTimer wall;
    wall.start();
    auto signedIn = [&] {
        for (const Json& line : r.record())
            if (line.value("path", "") == "/auth/redeem") return true;
        return false;
    };
    while (!signedIn() && wall.elapsed() < 10000) r.app.waitForFinished(50);
    ASSERT_TRUE(signedIn()) << "Lintra never signed in";
    ::kill(static_cast<pid_t>(r.gateway.processId()), SIGSTOP);
    QStringList blocked;
    while (wall.elapsed() < 17000) {
        blocked = r.logLines("speech input blocked state=networkBlocked reason=network.inputPaused");
        if (r.app.state() != QProcess::Running) break;
        r.app.waitForFinished(100);
    }
    ::kill(static_cast<pid_t>(r.gateway.processId()), SIGCONT);
    ASSERT_EQ(r.app.state(), QProcess::Running) << "Lintra ended early";
    EXPECT_FALSE(blocked.isEmpty()) << "no line said that speech input was blocked";
    EXPECT_TRUE(r.logLines("net: Online --LinkLost--> Offline").size() >= 1);
    r.app.waitForFinished(2000);  // what was sent while the gateway was frozen reaches its record now
    EXPECT_EQ(r.transcriptionRequests(), 0) << "a take was sent while input was blocked";
}

// A take too short to hold speech is discarded, and the room saved at the end (a room is saved
// once it holds a sentence) keeps no blank row for it, in any column.
TEST(MainRoad, ATooShortTakeLeavesNoBlankRowInTheSavedRoom) {
    MainRoad r;
    ASSERT_TRUE(r.dir.isValid());
    // The two sentences, then a 0.3 s blip well after them.
    const QString sim = r.writeSim(R"([
        {"afterStartMs": 11000, "action": "signal", "uid": "desk", "signal": {"kind": "sine", "frequency": 300, "amplitude": 0.3}},
        {"afterStartMs": 11300, "action": "signal", "uid": "desk", "signal": {"kind": "silence"}}])");
    ASSERT_FALSE(sim.isEmpty());
    r.startGateway();
    r.writeSettings();
    r.startApp(sim);
    QElapsedTimer wall;
    wall.start();
    std::map<std::string, std::vector<std::string>> landed;
    while (wall.elapsed() < 25000) {
        landed = r.rows();
        if (landed["ja"].size() == 2 && !r.logLines("Col1-Msg3-RowDiscarded").isEmpty()) break;
        ASSERT_EQ(r.app.state(), QProcess::Running) << "Lintra ended early";
        r.app.waitForFinished(100);
    }
    ASSERT_FALSE(r.logLines("Col1-Msg3-RowDiscarded").isEmpty()) << "the short take was not discarded";
    for (const char* lang : {"en", "de", "ja"}) ASSERT_EQ(landed[lang].size(), 2u) << lang;
    ::kill(static_cast<pid_t>(r.app.processId()), SIGTERM);
    ASSERT_TRUE(r.app.waitForFinished(5000));
    const QStringList files = r.roomFiles();
    ASSERT_FALSE(files.isEmpty());
    for (const QString& f : files) {
        const Json room = readJson(f);
        ASSERT_TRUE(room.is_object()) << f.toStdString();
        for (const Json& col : room.value("chatColumns", Json::array()))
            for (const Json& m : col.value("chatList", Json::array()))
                EXPECT_FALSE(m.value("content", "").empty()) << "a blank row is left in " << f.toStdString() << ": " << m.dump();
    }
}

}  // namespace
