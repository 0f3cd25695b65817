// The main road as a user runs it: the real executable, offscreen, on a simulated microphone that
// speaks two sentences, signed in through the pass payload against the fake gateway process.

#include "tests/e2e/main_road_rig.h"
#include "app/domain/clock/mono_clock.h"
#include "app/features/log_upload/files/kept_takes.h"
#include "app/infrastructure/logging/app_log.h"
#include "tests/support/fake_scheduler.h"
#include "tests/native/engine/tap_test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <optional>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using lintra::test::bannerText;
using lintra::test::Json;
using lintra::test::MainRoad;
using lintra::test::readJson;
using lintra::test::writeFile;
using lintra::test::kTranscriptions;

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

// The 48 kHz samples of an Ogg Opus file.
std::vector<float> decodedSamples(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no kept audio at " << file.toStdString();
        return {};
    }
    const QByteArray bytes = f.readAll();
    const auto decoded = lintra::test::decodeOpus(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_TRUE(decoded.opened) << "the take is not Ogg Opus (" << decoded.openError << ")";
    return decoded.samples;
}

// The seconds of Ogg Opus audio a kept file holds.
double decodedSeconds(const QString& file) { return double(decodedSamples(file).size()) / 48000.0; }

// The voiced spans of the spoken sentences, in seconds of the WAV.
std::vector<std::pair<double, double>> voicedSpans() {
    const Json meta = readJson(QStringLiteral(TWO_SENTENCES_WAV ".json"));
    std::vector<std::pair<double, double>> out;
    for (const Json& span : meta["voiced_seconds"]) out.emplace_back(span[0].get<double>(), span[1].get<double>());
    return out;
}

std::vector<double> voicedSeconds() {
    std::vector<double> out;
    for (const auto& [from, to] : voicedSpans()) out.push_back(to - from);
    return out;
}

constexpr int kEnvelopeFrame = 240;  // 5 ms at 48 kHz
constexpr double kPreRollSeconds = 0.3;

std::vector<double> envelope(const std::vector<float>& samples) {
    std::vector<double> out(samples.size() / kEnvelopeFrame);
    for (std::size_t f = 0; f < out.size(); ++f) {
        double sum = 0;
        for (int i = 0; i < kEnvelopeFrame; ++i) sum += double(samples[f * kEnvelopeFrame + i]) * samples[f * kEnvelopeFrame + i];
        out[f] = std::sqrt(sum / kEnvelopeFrame);
    }
    return out;
}

// The 48 kHz mono 16-bit samples the simulated microphone plays.
std::vector<float> spokenSamples() {
    QFile f(QStringLiteral(TWO_SENTENCES_WAV));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll().mid(44);
    std::vector<float> out(std::size_t(bytes.size()) / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto lo = std::uint8_t(bytes[qsizetype(2 * i)]);
        const auto hi = std::uint8_t(bytes[qsizetype(2 * i + 1)]);
        out[i] = float(std::int16_t(std::uint16_t(lo | hi << 8))) / 32768.0f;
    }
    return out;
}

// Where in what was spoken (`spoken`, its loudness) a take's audio begins, in seconds: the lag at
// which the loudness of the take lines up best with it.
double alignedStartIn(const std::vector<float>& take, const std::vector<double>& spoken) {
    const std::vector<double> heard = envelope(take);
    if (heard.empty() || spoken.size() < heard.size()) return -1;
    double best = -1;
    std::size_t bestLag = 0;
    for (std::size_t lag = 0; lag + heard.size() <= spoken.size(); ++lag) {
        double dot = 0, norm = 0;
        for (std::size_t i = 0; i < heard.size(); ++i) {
            dot += heard[i] * spoken[lag + i];
            norm += spoken[lag + i] * spoken[lag + i];
        }
        const double score = norm > 0 ? dot / std::sqrt(norm) : 0;
        if (score > best) {
            best = score;
            bestLag = lag;
        }
    }
    return double(bestLag * kEnvelopeFrame) / 48000.0;
}

// Where in the spoken WAV a take's audio begins, in seconds.
double alignedStart(const std::vector<float>& take) {
    static const std::vector<double> spoken = envelope(spokenSamples());
    return alignedStartIn(take, spoken);
}

// Each take holds its whole sentence: it starts before the speech, by no more than the pre-roll,
// and ends after it, with at most the silence that ended it.
// With `lead`, the microphone said that many seconds of silence before the WAV.
void expectWholeSentences(const std::vector<QString>& takes, double lead = 0) {
    const auto spans = voicedSpans();
    ASSERT_EQ(takes.size(), spans.size());
    std::vector<float> said(std::size_t(lead * 48000), 0.0f);
    const std::vector<float> wav = spokenSamples();
    said.insert(said.end(), wav.begin(), wav.end());
    const std::vector<double> spoken = envelope(said);
    for (std::size_t i = 0; i < spans.size(); ++i) {
        SCOPED_TRACE(i);
        const std::vector<float> take = decodedSamples(takes[i]);
        const double start = alignedStartIn(take, spoken);
        const double end = start + double(take.size()) / 48000.0;
        const double spokenFrom = spans[i].first + lead;
        const double spokenTo = spans[i].second + lead;
        EXPECT_LE(start, spokenFrom + 0.005) << "the take starts after the speech";
        EXPECT_GE(start, spokenFrom - kPreRollSeconds - 0.02) << "more than the pre-roll before the speech";
        EXPECT_GE(end, spokenTo) << "the take ends before the speech";
        EXPECT_LE(end, spokenTo + 2.1) << "the take runs on past the silence that ends it";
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

// What each window shows: a PNG of it (kept as a test artefact) and, per column number, the texts
// of its cards. A window missing from the answer did not answer within `waitMs` of wall time.
std::map<std::string, Json> grabWindows(MainRoad& r, int request, const std::vector<std::string>& roles, int waitMs = 15000) {
    writeFile(r.probeDir() + "/request", QByteArray::number(request));
    std::map<std::string, Json> out;
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < waitMs && out.size() < roles.size()) {
        for (const std::string& role : roles) {
            const QString base = r.probeDir() + "/" + QString::fromStdString(role) + "-" + QString::number(request);
            if (out.count(role) || !QFileInfo::exists(base + ".done")) continue;
            out[role] = readJson(base + ".json");
            QDir().mkpath(QStringLiteral(LINTRA_ARTEFACT_DIR));
            const QString kept = QStringLiteral(LINTRA_ARTEFACT_DIR "/main-road-") + QString::fromStdString(role) + ".png";
            QFile::remove(kept);
            QFile::copy(base + ".png", kept);
        }
        if (r.app.state() != QProcess::Running) break;
        r.app.waitForFinished(100);
    }
    return out;
}

// A window shows the room's rows: the English transcripts in the microphone's column (1), the
// German and Japanese translations in theirs (2 and 3).
void expectRowsShown(const Json& shown, const std::map<std::string, std::vector<std::string>>& rows) {
    ASSERT_TRUE(shown.is_object() && shown.contains("columns")) << shown.dump();
    const Json& columns = shown["columns"];
    const std::pair<const char*, const char*> places[] = {{"1", "en"}, {"2", "de"}, {"3", "ja"}};
    for (const auto& [colN, lang] : places) {
        SCOPED_TRACE(lang);
        const Json texts = columns.value(colN, Json::array());
        for (const std::string& row : rows.at(lang))
            EXPECT_NE(std::find(texts.begin(), texts.end(), row), texts.end())
                << row << " is not shown in column " << colN << ": " << texts.dump();
    }
}

// The two sentences spoken, transcribed and translated, then SIGTERM ending Lintra with the room flushed.
// With `audience` the audience window is open too, and both windows must show the rows.
void twoSentencesLandAndSigtermFlushes(MainRoad& r, bool overSocket, const std::string& transcriptPrefix, bool audience = false) {
    ASSERT_TRUE(r.dir.isValid());
    const QString sim = r.writeSim();
    ASSERT_FALSE(sim.isEmpty());
    r.startGateway(overSocket);
    r.writeSettings(!overSocket);
    r.startApp(sim, {}, audience ? QStringList{"--audience"} : QStringList{});
    const auto rows = waitForRows(r, 2);
    for (const char* lang : {"en", "de", "ja"}) ASSERT_EQ(rows.at(lang).size(), 2u) << lang << ": rows did not land within 20 s";
    expectTranslatedRows(rows, transcriptPrefix);
    if (audience) {
        // The room file may be written before the windows have drawn the last publication: ask again
        // until every column shows its rows, or the windows stop answering.
        std::map<std::string, Json> shown;
        for (int request = 1; request <= 10; ++request) {
            shown = grabWindows(r, request, {"main", "audience"});
            bool all = shown.size() == 2;
            for (const auto& [role, json] : shown) {
                const Json cols = json.is_object() ? json.value("columns", Json::object()) : Json::object();
                for (const char* colN : {"1", "2", "3"}) all = all && cols.value(colN, Json::array()).size() >= 2;
            }
            if (all || shown.size() < 2) break;
        }
        ASSERT_EQ(shown.size(), 2u) << "a window did not answer the view probe";
        for (const auto& [role, json] : shown) {
            SCOPED_TRACE(role);
            expectRowsShown(json, rows);
        }
    }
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
    ASSERT_NO_FATAL_FAILURE(twoSentencesLandAndSigtermFlushes(r, false, "final transcript of ", true));
    ::umask(umaskBefore);
    expectOwnerOnly(r);

    int finals = 0, selfchecks = 0, translates = 0, redeems = 0;
    std::vector<QString> takes;
    for (const Json& line : r.record()) {
        const std::string path = line.value("path", "");
        if (path == "/auth/redeem") ++redeems;
        if (path == kTranscriptions && line["query"].value("variant", "") == "final") {
            ++finals;
            EXPECT_EQ(line.value("idempotency_key", "").rfind("stt-", 0), 0u) << line.dump();
            for (const Json& part : line.value("form", Json::array()))
                if (part.contains("kept")) takes.push_back(r.path("audio/") + QString::fromStdString(part["kept"]));
        }
        if (line.value("action", Json()) == "selfcheck") ++selfchecks;
        if (line.value("action", Json()) == "translate") ++translates;
    }
    EXPECT_EQ(finals, 2);
    EXPECT_EQ(selfchecks, 2);
    EXPECT_EQ(translates, 4);
    // The first sign-in redeems the card once; everything after it uses that sign-in.
    EXPECT_EQ(redeems, 1);
    expectWholeSentences(takes);
}

// The settings a user starts with: the session socket, and recognition on its realtime lane. Each
// sentence's audio goes over the socket as the take grows and its final text comes from the lane;
// every action goes over the socket too.
TEST(MainRoad, OverTheSessionSocketTheRealtimeLaneHearsEachSentenceAsItIsSpoken) {
    MainRoad r;
    ASSERT_NO_FATAL_FAILURE(twoSentencesLandAndSigtermFlushes(r, true, "final "));

    int opens = 0, closes = 0, selfchecks = 0, translates = 0, httpWork = 0;
    std::vector<QString> takes;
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
            if (line.contains("kept")) takes.push_back(r.path("audio/") + QString::fromStdString(line["kept"]));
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
    expectWholeSentences(takes);
}

bool logsHold(const MainRoad& r, const QByteArray& needle) {
    QDirIterator logs(r.supportDir() + "/g3/logs", {"lintra-chat_*.log"}, QDir::Files);
    while (logs.hasNext()) {
        QFile f(logs.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle)) return true;
    }
    return false;
}

// Milliseconds after the microphone starts at which the first sentence has been heard for `into`
// seconds.
int intoFirstSentenceMs(double into) { return int((voicedSpans().at(0).first + into) * 1000); }

// The first take is the first sentence cut where it was cut: it starts before the speech and holds
// what was said up to the cut, and nothing after it.
void expectCutFirstSentence(const QString& take, double heardSeconds) {
    const std::vector<float> samples = decodedSamples(take);
    const double start = alignedStart(samples);
    const auto [spokenFrom, spokenTo] = voicedSpans().at(0);
    EXPECT_LE(start, spokenFrom + 0.005);
    EXPECT_GE(start, spokenFrom - kPreRollSeconds - 0.02);
    const double seconds = double(samples.size()) / 48000.0;
    EXPECT_GE(seconds, heardSeconds - 0.3) << "the take lost what was heard before the cut";
    EXPECT_LT(start + seconds, spokenTo) << "the take holds the whole sentence: it was not cut";
}

// An unplug mid-sentence: the half heard so far lands as a row, the microphone's error is shown,
// and the sentence spoken after it returns lands too.
TEST(MainRoad, UnpluggedMidSentenceTheHalfHeardLandsAndTheSentenceAfterTheReturnToo) {
    MainRoad r;
    ASSERT_TRUE(r.dir.isValid());
    const int cutMs = intoFirstSentenceMs(1.4);
    const QString sim = r.writeSim(QStringLiteral(R"([{"afterStartMs": %1, "action": "unplug", "uid": "desk"},
        {"afterStartMs": %2, "uid": "desk", "action": "plug", "device": {"uid": "desk", "name": "Desk Mic",
         "inputChannels": 1, "nominalRate": 48000, "signal": {"kind": "wav", "path": "speech.wav"}}}])")
                                       .arg(cutMs)
                                       .arg(cutMs + 2000)
                                       .toUtf8()
                                       .constData());
    ASSERT_FALSE(sim.isEmpty());
    r.startGateway();
    r.writeSettings();
    r.startApp(sim);
    const auto rows = waitForRows(r, 2);
    ASSERT_GE(rows.at("en").size(), 2u) << "the half sentence and the one after the return did not both land";
    for (const char* lang : {"de", "ja"}) EXPECT_EQ(rows.at(lang).size(), rows.at("en").size()) << lang;
    for (const std::string& row : rows.at("en")) EXPECT_EQ(row.rfind("final transcript of ", 0), 0u) << row;
    EXPECT_TRUE(logsHold(r, "AudioEngine-err_device_removed"));
    EXPECT_FALSE(logsHold(r, "Col1-Msg1-RowDiscarded"));
    const std::vector<QString> takes = r.finalTakes();
    ASSERT_GE(takes.size(), 2u);
    expectCutFirstSentence(takes[0], 1.4);
}

// A device that stops delivering for 4 s mid-sentence: the half heard so far ends by its silence
// and lands as a row, before the stall is reported.
TEST(MainRoad, AFourSecondStallMidSentenceLandsTheHalfHeard) {
    MainRoad r;
    ASSERT_TRUE(r.dir.isValid());
    const QString sim = r.writeSim(QStringLiteral(R"([{"afterStartMs": %1, "action": "stall", "uid": "desk", "ms": 4000}])")
                                       .arg(intoFirstSentenceMs(1.4))
                                       .toUtf8()
                                       .constData());
    ASSERT_FALSE(sim.isEmpty());
    r.startGateway();
    r.writeSettings();
    r.startApp(sim);
    const auto rows = waitForRows(r, 1);
    ASSERT_GE(rows.at("en").size(), 1u) << "the half sentence did not land";
    EXPECT_EQ(rows.at("en")[0].rfind("final transcript of ", 0), 0u) << rows.at("en")[0];
    EXPECT_EQ(rows.at("de")[0], "[de] " + rows.at("en")[0]);
    EXPECT_FALSE(logsHold(r, "Col1-Msg1-RowDiscarded"));
    const std::vector<QString> takes = r.finalTakes();
    ASSERT_GE(takes.size(), 1u);
    expectCutFirstSentence(takes[0], 1.4);
}

// The two sentences' WAV with its samples edited by `edit`, written as `name` in the run's folder.
QString writeEditedWav(const MainRoad& r, const QString& name, const std::function<void(QByteArray& samples)>& edit) {
    QFile in(QStringLiteral(TWO_SENTENCES_WAV));
    if (!in.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = in.readAll();
    if (bytes.size() < 44 || bytes.mid(36, 4) != "data") return {};
    QByteArray samples = bytes.mid(44);
    edit(samples);
    bytes = bytes.left(44) + samples;
    auto put32 = [&](int at, quint32 v) {
        for (int b = 0; b < 4; ++b) bytes[at + b] = char((v >> (8 * b)) & 0xff);
    };
    put32(4, quint32(bytes.size() - 8));
    put32(40, quint32(bytes.size() - 44));
    QFile out(r.path(name));
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) return {};
    return out.fileName();
}

// The simulated microphone's WAV with `lead` seconds of silence before the two sentences.
QString writeLeadInWav(const MainRoad& r, double lead) {
    return writeEditedWav(r, "lead_in.wav", [lead](QByteArray& samples) {
        samples.prepend(QByteArray(qsizetype(lead * 48000) * 2, '\0'));
    });
}

// A loaded machine at the first words: the window's thread is held busy from just before the first
// sentence begins until well into it (or past its end), so its onset is judged late. The take still
// begins before the first word, and holds the whole sentence; the second is whole too.
TEST(MainRoad, AWindowThreadHeldAsSpeechBeginsLeavesTheTakeEveryWord) {
    struct Case {
        const char* name;
        double holdFrom;  // seconds into the microphone's signal
        int holdMs;
    };
    // The silence before the first word leaves the hold's order time to reach the window first.
    constexpr double kLead = 2.0;
    for (const Case c : {Case{"held through the sentence's first half", kLead - 0.6, 1500},
                         Case{"held past the sentence's end", kLead - 0.4, 3000}}) {
        SCOPED_TRACE(c.name);
        MainRoad r;
        ASSERT_TRUE(r.dir.isValid());
        const QString wav = writeLeadInWav(r, kLead);
        ASSERT_FALSE(wav.isEmpty());
        const QString sim = r.writeSim("[]", Json{{"kind", "wav"}, {"path", wav.toStdString()}});
        ASSERT_FALSE(sim.isEmpty());
        const QString holdDir = r.path("hold");
        QDir().mkpath(holdDir);
        r.environment << "LINTRA_TEST_WINDOW_HOLD_DIR=" + holdDir;
        r.startGateway();
        r.writeSettings();
        r.startApp(sim);
        QElapsedTimer wall;
        wall.start();
        while (!QFileInfo::exists(r.path("started"))) {
            ASSERT_LT(wall.elapsed(), 20000) << "the microphone never started";
            ASSERT_EQ(r.app.state(), QProcess::Running) << "Lintra ended early";
            r.pause(2);
        }
        QElapsedTimer signal;
        signal.start();
        r.pause(std::max<qint64>(0, qint64(c.holdFrom * 1000) - signal.elapsed()));
        writeFile(holdDir + "/hold-ms.part", QByteArray::number(c.holdMs));
        ASSERT_TRUE(QFile::rename(holdDir + "/hold-ms.part", holdDir + "/hold-ms"));
        const qint64 orderedAt = signal.elapsed();
        const auto rows = waitForRows(r, 2);
        r.readOutput();
        ASSERT_TRUE(QFileInfo::exists(holdDir + "/held")) << "the window's thread was never held";
        ASSERT_TRUE(r.output.contains("test hook: the window's thread is held")) << r.output.toStdString();
        // The hold began before the first word (the order reached the window at once).
        EXPECT_LT(orderedAt, qint64((kLead + voicedSpans().at(0).first) * 1000) - 50) << "the hold was ordered late";
        ASSERT_EQ(rows.at("en").size(), 2u) << "a sentence's row never landed";
        expectTranslatedRows(rows, "final transcript of ");
        expectWholeSentences(r.finalTakes(), kLead);
        EXPECT_TRUE(r.logLines("take start lost").isEmpty()) << "the input held all of it";
        r.quit();
    }
}

// The simulated microphone's WAV: `lead` seconds of silence, then the two sentences' speech said
// twice over without a pause long enough to end a take, then three seconds of silence. Its speech
// outlasts a hold longer than the input holds.
QString writeLongSpeechWav(const MainRoad& r, double lead) {
    const std::vector<float> wav = spokenSamples();
    if (wav.empty()) return {};
    std::vector<float> said(std::size_t(lead * 48000), 0.0f);
    const auto spans = voicedSpans();
    for (int round = 0; round < 2; ++round)
        for (const auto& [from, to] : spans) {
            const std::size_t a = std::size_t(std::max(0.0, from - 0.02) * 48000);
            const std::size_t b = std::min(wav.size(), std::size_t((to + 0.02) * 48000));
            said.insert(said.end(), wav.begin() + qsizetype(a), wav.begin() + qsizetype(b));
            said.insert(said.end(), std::size_t(0.15 * 48000), 0.0f);
        }
    said.insert(said.end(), std::size_t(3.0 * 48000), 0.0f);
    QByteArray bytes(44, '\0');
    auto put32 = [&](int at, quint32 v) {
        for (int b = 0; b < 4; ++b) bytes[at + b] = char((v >> (8 * b)) & 0xff);
    };
    auto put16 = [&](int at, quint16 v) {
        bytes[at] = char(v & 0xff);
        bytes[at + 1] = char(v >> 8);
    };
    std::memcpy(bytes.data(), "RIFF", 4);
    std::memcpy(bytes.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, 48000);
    put32(28, 48000 * 2);
    put16(32, 2);
    put16(34, 16);
    std::memcpy(bytes.data() + 36, "data", 4);
    for (float v : said) {
        const auto sample = std::int16_t(std::clamp(v * 32768.0f, -32768.0f, 32767.0f));
        bytes.append(char(std::uint16_t(sample) & 0xff));
        bytes.append(char(std::uint16_t(sample) >> 8));
    }
    put32(4, quint32(bytes.size() - 8));
    put32(40, quint32(bytes.size() - 44));
    QFile out(r.path("long_speech.wav"));
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) return {};
    return out.fileName();
}

// A window held far longer than the input holds, from just before the speech begins: the take can
// start only where the input still holds it. The loss is said in the log with how much, and the
// row says on its card that its first seconds were not heard, in the window's language; the room
// keeps the mark. On an X server (the test's second run) the window is shown on xcb with the
// default renderer.
TEST(MainRoad, AWindowHeldLongerThanTheInputHoldsMarksTheRowWithTheStartNotHeard) {
    constexpr double kLead = 2.0;
    // The input holds 2^18 frames (5.46 s at 48 kHz): a hold of 7.6 s from 0.4 s before the speech
    // leaves about two seconds of it behind.
    constexpr int kHoldMs = 7600;
    struct Case {
        const char* uiLocale;
        const char* label;  // the mark's text, with "%1" for the seconds
    };
    for (const Case c : {Case{"en", "The first %1 s were not heard"}, Case{"ar", "لم تُسمع أول %1 ث"}}) {
        SCOPED_TRACE(c.uiLocale);
        MainRoad r;
        ASSERT_TRUE(r.dir.isValid());
        if (qEnvironmentVariableIsSet("LINTRA_MAIN_ROAD_ON_X")) r.display = qEnvironmentVariable("DISPLAY");
        const QString wav = writeLongSpeechWav(r, kLead);
        ASSERT_FALSE(wav.isEmpty());
        const QString sim = r.writeSim("[]", Json{{"kind", "wav"}, {"path", wav.toStdString()}});
        ASSERT_FALSE(sim.isEmpty());
        const QString holdDir = r.path("hold");
        QDir().mkpath(holdDir);
        r.environment << "LINTRA_TEST_WINDOW_HOLD_DIR=" + holdDir;
        r.startGateway();
        r.writeSettings();
        Json settings = readJson(r.supportDir() + "/g3/settings.json");
        settings["uiLocale"] = c.uiLocale;
        writeFile(r.supportDir() + "/g3/settings.json", QByteArray::fromStdString(settings.dump(2)));
        r.startApp(sim);
        QElapsedTimer wall;
        wall.start();
        while (!QFileInfo::exists(r.path("started"))) {
            ASSERT_LT(wall.elapsed(), 20000) << "the microphone never started";
            ASSERT_EQ(r.app.state(), QProcess::Running) << "Lintra ended early";
            r.pause(2);
        }
        QElapsedTimer signal;
        signal.start();
        r.pause(std::max<qint64>(0, qint64((kLead - 0.4) * 1000) - signal.elapsed()));
        writeFile(holdDir + "/hold-ms.part", QByteArray::number(kHoldMs));
        ASSERT_TRUE(QFile::rename(holdDir + "/hold-ms.part", holdDir + "/hold-ms"));
        const qint64 orderedAt = signal.elapsed();
        // The first row lands once the long speech has ended and been answered.
        QElapsedTimer landing;
        landing.start();
        while (r.rows()["en"].empty() && landing.elapsed() < 30000 && r.app.state() == QProcess::Running) r.pause(100);
        ASSERT_FALSE(r.rows()["en"].empty()) << "the speech's row never landed";
        ASSERT_TRUE(QFileInfo::exists(holdDir + "/held")) << "the window's thread was never held";
        EXPECT_LT(orderedAt, qint64(kLead * 1000) - 100) << "the hold was ordered late";

        // The log says how much was lost; that much is past what the input holds, and no more than
        // the hold kept the window away.
        const QStringList lost = r.logLines("take start lost col=1: ");
        ASSERT_EQ(lost.size(), 1) << lost.join("\n").toStdString();
        const QRegularExpressionMatch m = QRegularExpression("take start lost col=1: (\\d+) ms").match(lost[0]);
        ASSERT_TRUE(m.hasMatch()) << lost[0].toStdString();
        const int lostMs = m.captured(1).toInt();
        EXPECT_GT(lostMs, 500) << lost[0].toStdString();
        EXPECT_LT(lostMs, kHoldMs - 5000) << lost[0].toStdString();
        EXPECT_FALSE(r.logLines("TakeStartLost").isEmpty()) << "the row's own log says so too";

        // The stored row keeps the mark.
        int marked = 0;
        for (const QString& f : r.roomFiles())
            for (const Json& col : readJson(f).value("chatColumns", Json::array()))
                for (const Json& row : col.value("chatList", Json::array()))
                    if (row.contains("startLostMs")) {
                        ++marked;
                        EXPECT_EQ(col.value("language", ""), "en");
                        EXPECT_EQ(row["startLostMs"], lostMs);
                    }
        EXPECT_EQ(marked, 1) << "only the speaker's row of that take is marked";

        // The card says it, in the window's language, as its accessible description too.
        const QString label = QString::fromUtf8(c.label).arg(QString::number(lostMs / 1000.0, 'f', 1));
        int request = 0;
        Json seen;
        QElapsedTimer looking;
        looking.start();
        bool shown = false;
        while (!shown && looking.elapsed() < 15000 && r.app.state() == QProcess::Running) {
            seen = r.ask(++request);
            for (const Json& cell : seen.value("cells", Json::array()))
                if (!cell.value("startLost", "").empty()) {
                    EXPECT_EQ(QString::fromStdString(cell["startLost"]), label);
                    EXPECT_EQ(cell.value("colN", -1), 1);
                    shown = true;
                }
            if (!shown) r.pause(200);
        }
        ASSERT_TRUE(shown) << "no card shows the start not heard: " << seen.dump();
        // A moment later, for the icon font of a young window.
        r.pause(1000);
        r.ask(++request);
        r.keepPng(request, QStringLiteral(LINTRA_ARTEFACT_DIR) + (r.display.isEmpty() ? "" : "/xcb"),
                  (std::string("start-not-heard-") + c.uiLocale).c_str());
        r.quit();
    }
}

// SIGTERM `atSeconds` into the microphone's signal (the WAV's own time: it starts to play when
// the microphone first starts). The save answers the host within the 2.0 s it waits (the host says
// so when it had to quit without the answer), and Lintra ends.
void sigtermAt(MainRoad& r, bool answering, double atSeconds) {
    ASSERT_TRUE(r.dir.isValid());
    const QString sim = r.writeSim();
    ASSERT_FALSE(sim.isEmpty());
    r.startGateway(false, answering);
    r.writeSettings();
    r.startApp(sim);
    QElapsedTimer wall;
    wall.start();
    while (!QFileInfo::exists(r.path("started"))) {
        ASSERT_LT(wall.elapsed(), 20000) << "the microphone never started";
        ASSERT_EQ(r.app.state(), QProcess::Running) << "Lintra ended early";
        r.pause(2);
    }
    QElapsedTimer signal;
    signal.start();
    r.pause(qint64(atSeconds * 1000));
    ::kill(static_cast<pid_t>(r.app.processId()), SIGTERM);
    ASSERT_TRUE(r.app.waitForFinished(10000));
    r.readOutput();
    EXPECT_EQ(r.app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(r.app.exitCode(), 0);
    EXPECT_FALSE(r.output.contains("no answer from the save") || logsHold(r, "no answer from the save"))
        << "the host quit without waiting for the save";
}

// Every record folder the engine wrote says its recording ended: no take was left unfinished.
void expectRecordingsEnded(const MainRoad& r) {
    QDirIterator it(r.supportDir(), {"session.json"}, QDir::Files, QDirIterator::Subdirectories);
    int folders = 0;
    while (it.hasNext()) {
        const QString file = it.next();
        ++folders;
        EXPECT_EQ(readJson(file).value("ended", false), true) << file.toStdString();
    }
    EXPECT_GE(folders, 1);
}

// The take files left on disk (among the kept takes or in the engine's record folders).
QStringList takeFilesOnDisk(const MainRoad& r) {
    QStringList out;
    QDirIterator it(r.supportDir(), {"*.ogg"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (!file.contains("vexame_interim")) out << file;
    }
    return out;
}

struct QuitCase {
    const char* name;
    double atSeconds;     // into the signal
    double heardSeconds;  // of the first sentence by then; 0: all of it
};

QuitCase quitAfterTheSentence() { return {"after the sentence", voicedSpans().at(0).second + 0.1, 0}; }
QuitCase quitMidSentence() { return {"mid-sentence", voicedSpans().at(0).first + 1.4, 1.4}; }

// With the gateway answering at once, SIGTERM lands the take in the saved room.
void quitLandsTheTake(const QuitCase& c) {
    SCOPED_TRACE(c.name);
    MainRoad r;
    ASSERT_NO_FATAL_FAILURE(sigtermAt(r, true, c.atSeconds));
    // The transcript is in the room on disk; its polish and translations were still under way.
    const std::vector<std::string> saved = r.savedTexts("en");
    ASSERT_EQ(saved.size(), 1u) << "the transcript was not saved";
    EXPECT_EQ(saved[0].rfind("final transcript of ", 0), 0u) << saved[0];
    const std::vector<QString> takes = r.finalTakes();
    ASSERT_EQ(takes.size(), 1u);
    if (c.heardSeconds > 0)
        expectCutFirstSentence(takes[0], c.heardSeconds);
    else
        EXPECT_GE(decodedSeconds(takes[0]), voicedSeconds().at(0) - 0.05);
    expectRecordingsEnded(r);
    EXPECT_TRUE(takeFilesOnDisk(r).isEmpty()) << "a landed take's audio stayed: " << takeFilesOnDisk(r).join(' ').toStdString();
}

// With the gateway never answering, the take is sent, and its finished audio stays on disk.
void quitKeepsTheTake(const QuitCase& c) {
    SCOPED_TRACE(c.name);
    MainRoad r;
    ASSERT_NO_FATAL_FAILURE(sigtermAt(r, false, c.atSeconds));
    EXPECT_TRUE(r.savedTexts("en").empty());
    EXPECT_EQ(r.finalTakes().size(), 1u) << "the take was never sent";
    const QStringList kept = takeFilesOnDisk(r);
    ASSERT_EQ(kept.size(), 1) << kept.join(' ').toStdString();
    if (c.heardSeconds > 0)
        expectCutFirstSentence(kept[0], c.heardSeconds);
    else
        EXPECT_GE(decodedSeconds(kept[0]), voicedSeconds().at(0) - 0.05);
    // The kept speech is the owner's only, and so is the folder that holds it.
    EXPECT_EQ(int(QFileInfo(kept[0]).permissions() & 0x0077), 0) << kept[0].toStdString() << " is readable by others";
    EXPECT_EQ(int(QFileInfo(QFileInfo(kept[0]).absolutePath()).permissions() & 0x0077), 0)
        << QFileInfo(kept[0]).absolutePath().toStdString() << " may be entered by others";
    expectRecordingsEnded(r);
}

TEST(MainRoad, SigtermJustAfterASentenceLandsItInTheSavedRoom) { quitLandsTheTake(quitAfterTheSentence()); }
TEST(MainRoad, SigtermMidSentenceLandsTheHalfHeardInTheSavedRoom) { quitLandsTheTake(quitMidSentence()); }
TEST(MainRoad, SigtermJustAfterASentenceWithNoAnswerKeepsTheTake) { quitKeepsTheTake(quitAfterTheSentence()); }
TEST(MainRoad, SigtermMidSentenceWithNoAnswerKeepsTheTake) { quitKeepsTheTake(quitMidSentence()); }

// The network gone for longer than the grace: the system reports no link and the gateway stops
// answering (frozen, so whatever is sent meanwhile still reaches its record once it thaws). Speech
// input is blocked with its line, and the sentence spoken then is never sent.
TEST(MainRoad, OfflineLongerThanTheGraceBlocksSpeechInputWithItsLine) {
    MainRoad r;
    ASSERT_TRUE(r.dir.isValid());
    // Silence long enough for the gate to close even on a loaded machine, then the sentences.
    constexpr int kSpeechAfterMs = 20000;
    const QString sim = r.writeSim(QStringLiteral(R"([{"afterStartMs": %1, "action": "signal", "uid": "desk",
        "signal": {"kind": "wav", "path": "speech.wav"}}])").arg(kSpeechAfterMs).toUtf8().constData(),
                                   Json{{"kind", "silence"}});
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
    while (!signedIn() && wall.elapsed() < 20000) r.app.waitForFinished(50);
    ASSERT_TRUE(signedIn()) << "Lintra never signed in";
    ::kill(static_cast<pid_t>(r.gateway.processId()), SIGSTOP);
    // Frozen until the gate has closed and the sentences have been spoken into it.
    const double speechEnd = kSpeechAfterMs / 1000.0 + voicedSpans().back().second + 1.0;
    QStringList blocked;
    std::optional<QElapsedTimer> signal;
    while (wall.elapsed() < 60000) {
        if (!signal && QFileInfo::exists(r.path("started"))) signal.emplace().start();
        if (blocked.isEmpty()) blocked = r.logLines("speech input blocked state=networkBlocked reason=network.inputPaused");
        if (r.app.state() != QProcess::Running) break;
        if (!blocked.isEmpty() && signal && signal->elapsed() > qint64(speechEnd * 1000)) break;
        r.app.waitForFinished(100);
    }
    ::kill(static_cast<pid_t>(r.gateway.processId()), SIGCONT);
    ASSERT_EQ(r.app.state(), QProcess::Running) << "Lintra ended early";
    ASSERT_TRUE(signal.has_value()) << "the microphone never started";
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

// Waits up to `ms` of wall time for a log line holding `needle`; Lintra must keep running.
QStringList waitForLog(MainRoad& r, const QByteArray& needle, qint64 ms) {
    QElapsedTimer wall;
    wall.start();
    QStringList lines;
    while (wall.elapsed() < ms) {
        lines = r.logLines(needle);
        if (!lines.isEmpty() || r.app.state() != QProcess::Running) break;
        r.app.waitForFinished(100);
    }
    return lines;
}

bool signedIn(const MainRoad& r) {
    for (const Json& line : r.record())
        if (line.value("path", "") == "/auth/redeem") return true;
    return false;
}

// The engine clock's milliseconds of a log line.
double monoOf(const QString& line) {
    return Json::parse(line.toStdString(), nullptr, false).value("mono", -1.0);
}

// The numbers N of the first column's "Col1-MsgN-<event>" lines, of those logged before `untilMono`.
std::set<int> firstColumnRows(const QStringList& lines, const std::string& event, double untilMono = 1e18) {
    std::set<int> out;
    const std::string format = "Col1-Msg%d-" + event;
    for (const QString& line : lines) {
        const Json j = Json::parse(line.toStdString(), nullptr, false);
        if (!j.is_object() || j.value("mono", 0.0) >= untilMono) continue;
        int n = 0;
        if (std::sscanf(j.value("msg", "").c_str(), format.c_str(), &n) == 1) out.insert(n);
    }
    return out;
}

// Forty seconds without the network while the microphone keeps speaking: the system reports no
// link and the gateway is frozen. No take is lost: every take sent before the link returns (the
// one the closing input cut among them) lands once the gateway is back. The public probe addresses never answer here (nor do they on a machine without
// the internet), so the link comes back on the gateway's own health, within one probe period.
TEST(MainRoad, FortySecondsOfflineWithSpeechThroughoutLoseNoTakeAndTheGatewayBringsTheLinkBack) {
    MainRoad r;
    ASSERT_TRUE(r.dir.isValid());
    const QString sim = r.writeSim();
    ASSERT_FALSE(sim.isEmpty());
    constexpr int kOfflineAtMs = 3000, kOnlineAtMs = 43000;
    writeFile(r.path("network.json"), QStringLiteral(R"({"report": ["wifi"], "script": [{"atMs": %1, "report": ["none"]},
        {"atMs": %2, "report": ["wifi"]}]})").arg(kOfflineAtMs).arg(kOnlineAtMs).toUtf8());
    r.startGateway();
    r.writeSettings();
    QElapsedTimer sinceStart;
    sinceStart.start();
    r.startApp(sim, r.path("network.json"));
    while (!signedIn(r) && sinceStart.elapsed() < 20000) r.app.waitForFinished(50);
    ASSERT_TRUE(signedIn(r)) << "Lintra never signed in";
    ASSERT_LT(sinceStart.elapsed(), kOfflineAtMs) << "signed in too late for the outage";
    ::kill(static_cast<pid_t>(r.gateway.processId()), SIGSTOP);
    while (sinceStart.elapsed() < kOnlineAtMs - 2000) {
        ASSERT_EQ(r.app.state(), QProcess::Running) << "Lintra ended early";
        r.app.waitForFinished(100);
    }
    ::kill(static_cast<pid_t>(r.gateway.processId()), SIGCONT);

    const QStringList online = waitForLog(r, "--> Online", 30000);
    ASSERT_FALSE(online.isEmpty()) << "the link never came back";
    const QStringList lost = r.logLines("net: Online --LinkLost--> Offline");
    ASSERT_FALSE(lost.isEmpty()) << "the outage was never seen";
    double backAt = -1;
    for (const QString& line : r.logLines("--LinkBack-->"))
        if (monoOf(line) > monoOf(lost.front())) {
            backAt = monoOf(line);
            break;
        }
    ASSERT_GT(backAt, 0) << "the system link never reported back";
    double onlineAt = -1;
    for (const QString& line : online)
        if (monoOf(line) >= backAt) {
            onlineAt = monoOf(line);
            break;
        }
    ASSERT_GT(onlineAt, 0) << "no Online verdict after the link came back";
    // One probe period: the first wait of the link's retry timer.
    constexpr double kProbePeriodMs = 5000;
    EXPECT_LE(onlineAt - backAt, kProbePeriodMs) << "back online took longer than one probe period";

    // Every take sent lands once the gateway answers, or its audio stays among the kept takes. Only
    // those sent before the link came back (the one the closing input cut among them) measure what
    // the outage did.
    const std::set<int> before = firstColumnRows(r.logLines("-SttSubmit "), "SttSubmit", backAt);
    ASSERT_FALSE(before.empty()) << "no take was sent before the link came back";
    QElapsedTimer landing;
    landing.start();
    std::set<int> done;
    while (landing.elapsed() < 30000) {
        done = firstColumnRows(r.logLines("-Speak-3VadClosed-Mutated-Complete"), "Speak-3VadClosed");
        if (std::includes(done.begin(), done.end(), before.begin(), before.end())) break;
        ASSERT_EQ(r.app.state(), QProcess::Running) << "Lintra ended early";
        r.app.waitForFinished(200);
    }
    int missing = 0;
    for (int n : before) missing += done.count(n) ? 0 : 1;
    ::kill(static_cast<pid_t>(r.app.processId()), SIGTERM);
    ASSERT_TRUE(r.app.waitForFinished(10000));
    EXPECT_GE(r.keptTakes().size(), std::size_t(missing)) << missing << " takes neither landed nor were kept";
    EXPECT_TRUE(r.logLines("SttParkExpired").isEmpty());
    std::printf("[ offline ] back online %.0f ms after the link; %zu takes from before its return; %.1f s\n",
                onlineAt - backAt, before.size(), double(sinceStart.elapsed()) / 1000.0);
}

// The names of the objects every upload of the recorded runs put in the store.
QStringList uploadedObjects(const MainRoad& r, const QStringList& records) {
    QStringList out;
    for (const QString& name : records) {
        QFile f(r.path(name));
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& l : f.readAll().split('\n')) {
            const Json line = Json::parse(l.toStdString(), nullptr, false);
            if (!line.is_object() || line.value("method", "") != "PUT") continue;
            const QString path = QString::fromStdString(line.value("path", ""));
            if (path.startsWith("/store/")) out << path.mid(7);
        }
    }
    return out;
}

// What an upload sweep would take of the kept takes now: its own listing, by a holder of the kept
// takes that has claimed nothing yet, as at a start before any take is taken back.
std::vector<QString> sweepableTakes(const MainRoad& r) {
    lintra::test::FakeScheduler sched;
    lintra::MonoClock clock{sched};
    lintra::AppLog log{clock};
    lintra::KeptTakes::Parts parts;
    const QString dir = r.supportDir() + "/g3/kept_takes";
    parts.folder = [dir]() -> QCoro::Task<QString> { co_return dir; };
    lintra::KeptTakes kept(log.get(QStringLiteral("audio.retention")), std::move(parts));
    return QCoro::waitFor(kept.unclaimed());
}

// The kept takes held for the next run.
QStringList heldTakes(const MainRoad& r) {
    QStringList held;
    for (const QString& take : r.keptTakes())
        if (QFileInfo::exists(take + ".held")) held << take;
    return held;
}

// A row of a saved room by column language, with the file it is in.
struct SavedRow {
    QString file;
    std::map<std::string, Json> byLanguage;
};

// The rows whose source (English) row is unfinished, by timestamp, from every room file.
std::map<long long, SavedRow> unfinishedRows(const MainRoad& r) {
    std::map<long long, SavedRow> out;
    for (const QString& f : r.roomFiles()) {
        const Json room = readJson(f);
        if (!room.is_object()) continue;
        std::set<long long> cut;
        for (const Json& col : room.value("chatColumns", Json::array()))
            if (col.value("language", "") == "en")
                for (const Json& m : col.value("chatList", Json::array()))
                    if (!m.value("completed", false)) cut.insert(m.value("timestamp", 0LL));
        for (long long ts : cut) out[ts].file = f;
        for (const Json& col : room.value("chatColumns", Json::array()))
            for (const Json& m : col.value("chatList", Json::array()))
                if (cut.count(m.value("timestamp", 0LL))) out[m.value("timestamp", 0LL)].byLanguage[col.value("language", "")] = m;
    }
    return out;
}

// The rows of one timestamp in one room file, by column language.
std::map<std::string, Json> rowsAt(const QString& file, long long ts) {
    std::map<std::string, Json> out;
    const Json room = readJson(file);
    if (!room.is_object()) return out;
    for (const Json& col : room.value("chatColumns", Json::array()))
        for (const Json& m : col.value("chatList", Json::array()))
            if (m.value("timestamp", 0LL) == ts) out[col.value("language", "")] = m;
    return out;
}

// The two sentences spoken (over the session socket when `withSocket`): the first lands, and this
// returns 70 % into the second, by the WAV's own time (it plays from the microphone's first start),
// well before the silence after it ends the take.
void untilMidSecondSentence(MainRoad& r, bool withSocket) {
    ASSERT_TRUE(r.dir.isValid());
    const QString sim = r.writeSim();
    ASSERT_FALSE(sim.isEmpty());
    r.startGateway(withSocket);
    r.writeSettings(/*httpOnly=*/!withSocket);
    r.startApp(sim);
    QElapsedTimer wall;
    wall.start();
    while (!QFileInfo::exists(r.path("started")) && wall.elapsed() < 20000 && r.app.state() == QProcess::Running) r.pause(5);
    ASSERT_TRUE(QFileInfo::exists(r.path("started"))) << "the microphone never started";
    QElapsedTimer signal;
    signal.start();
    const auto rows = waitForRows(r, 1);
    ASSERT_GE(rows.at("ja").size(), 1u) << "the first sentence did not land";
    const auto [from, to] = voicedSpans().at(1);
    const qint64 midMs = qint64((from + 0.7 * (to - from)) * 1000);
    ASSERT_LT(signal.elapsed(), midMs) << "the first sentence landed after the second was nearly over";
    r.pause(midMs - signal.elapsed());
    ASSERT_FALSE(r.logLines("Col1-Msg2").isEmpty()) << "the second sentence's take never began";
}

// Over the session socket, whose lane translates the words as they are heard: the gateway is
// killed 2.5 s into the second sentence, and Lintra quits 4 s later.
void killTheGatewayMidSentence(MainRoad& r) {
    ASSERT_NO_FATAL_FAILURE(untilMidSecondSentence(r, /*withSocket=*/true));
    r.gateway.kill();
    ASSERT_TRUE(r.gateway.waitForFinished(5000));
    r.pause(4000);
    ASSERT_NO_FATAL_FAILURE(r.quit(10000));
    ASSERT_EQ(r.app.exitStatus(), QProcess::NormalExit) << "the quit after the gateway's loss crashed";
}

// The quit after the gateway's loss mid-sentence is an ordinary one: the lane's pages and the
// calls still waiting for the link end with the engine, and Lintra exits with 0. The gateway dies
// 1.6 s into the second take, however long the first took to land on a busy machine.
TEST(MainRoad, AGatewayKilledMidSentenceStillQuitsWithCodeZero) {
    MainRoad r;
    const QString sim = r.writeSim();
    ASSERT_FALSE(sim.isEmpty());
    ASSERT_NO_FATAL_FAILURE(r.startGateway(/*withSocket=*/true));
    r.writeSettings(/*httpOnly=*/false);
    ASSERT_NO_FATAL_FAILURE(r.startApp(sim));
    QElapsedTimer wall;
    wall.start();
    while (r.logLines("Col1-Msg2").isEmpty() && wall.elapsed() < 40000) {
        ASSERT_EQ(r.app.state(), QProcess::Running) << "Lintra ended early";
        r.pause(20);
    }
    ASSERT_FALSE(r.logLines("Col1-Msg2").isEmpty()) << "the second sentence's take never began";
    r.pause(1600);
    r.gateway.kill();
    ASSERT_TRUE(r.gateway.waitForFinished(5000));
    r.pause(4000);
    ASSERT_NO_FATAL_FAILURE(r.quit(10000));
    EXPECT_EQ(r.app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(r.app.exitCode(), 0);
}

// The next start: silent, with a gateway that answers (over the socket when `withSocket`); the
// first run's record is kept as `keptRecord`.
void startAgainSilent(MainRoad& r, bool withSocket, const QString& keptRecord) {
    if (r.gateway.state() != QProcess::NotRunning) {
        r.gateway.kill();
        r.gateway.waitForFinished(5000);
    }
    QFile::rename(r.path("requests.jsonl"), r.path(keptRecord));
    r.startGateway(withSocket);
    QFile::remove(r.path("speech.wav"));
    QFile::remove(r.path("started"));
    const QString silent = r.writeSim("[]", Json{{"kind", "silence"}});
    ASSERT_FALSE(silent.isEmpty());
    r.output.clear();
    r.startApp(silent);
    QElapsedTimer wall;
    wall.start();
    while (!signedIn(r) && wall.elapsed() < 20000) r.app.waitForFinished(50);
    ASSERT_TRUE(signedIn(r)) << "the second start never signed in";
}

// Lintra ends on SIGTERM, with its exit upload.
void quitWithItsUpload(MainRoad& r) {
    ::kill(static_cast<pid_t>(r.app.processId()), SIGTERM);
    ASSERT_TRUE(r.app.waitForFinished(10000));
    EXPECT_EQ(r.app.exitCode(), 0);
}

// The gateway killed while a sentence is being spoken: that row stays unfinished in the saved room,
// and none of its translations, made from the words heard so far, is marked final.
TEST(MainRoad, AGatewayKilledMidSentenceLeavesNoTranslationMarkedFinal) {
    MainRoad r;
    ASSERT_NO_FATAL_FAILURE(killTheGatewayMidSentence(r));

    int unfinished = 0, checked = 0;
    for (const QString& f : r.roomFiles()) {
        const Json room = readJson(f);
        ASSERT_TRUE(room.is_object()) << f.toStdString();
        std::map<long long, bool> sourceDone;
        for (const Json& col : room.value("chatColumns", Json::array()))
            if (col.value("language", "") == "en")
                for (const Json& m : col.value("chatList", Json::array()))
                    sourceDone[m.value("timestamp", 0LL)] = m.value("completed", false);
        for (const auto& [ts, done] : sourceDone) unfinished += done ? 0 : 1;
        for (const Json& col : room.value("chatColumns", Json::array())) {
            if (col.value("language", "") == "en") continue;
            for (const Json& m : col.value("chatList", Json::array())) {
                const auto source = sourceDone.find(m.value("timestamp", 0LL));
                if (source == sourceDone.end() || source->second) continue;
                if (!m.value("content", "").empty()) ++checked;
                EXPECT_FALSE(m.value("completed", false)) << "a translation of unfinished text is final: " << m.dump();
            }
        }
    }
    EXPECT_GE(unfinished, 1) << "no row was cut by the gateway's loss";
    EXPECT_GE(checked, 1) << "the cut row had no translation to check";
}

// The row the gateway's loss cut is finished by the next start, in the room it belongs to (each
// start opens a new room): its transcript completed, its translations final, its take gone, and the
// take never uploaded, neither by the first run's exit upload nor by the second run's sweeps.
TEST(MainRoad, AGatewayKilledMidSentenceHasItsRowFinishedInItsStoredRoomByTheNextStart) {
    MainRoad r;
    ASSERT_NO_FATAL_FAILURE(killTheGatewayMidSentence(r));
    const auto cut = unfinishedRows(r);
    ASSERT_EQ(cut.size(), 1u) << "not one row was cut by the gateway's loss";
    const long long ts = cut.begin()->first;
    const QString room = cut.begin()->second.file;
    const QStringList held = heldTakes(r);
    ASSERT_EQ(held.size(), 1) << "the cut row's take was not held at quit: " << r.keptTakes().join(' ').toStdString();
    const QString take = held.front();
    EXPECT_TRUE(sweepableTakes(r).empty()) << "an upload sweep between the runs would take the held take";

    ASSERT_NO_FATAL_FAILURE(startAgainSilent(r, /*withSocket=*/true, "requests-first.jsonl"));
    EXPECT_FALSE(waitForLog(r, "SttHeldLanded col=", 30000).isEmpty()) << "the held take did not land";
    ASSERT_NO_FATAL_FAILURE(quitWithItsUpload(r));

    const auto rows = rowsAt(room, ts);
    ASSERT_EQ(rows.size(), 3u) << readJson(room).dump();
    const std::string source = rows.at("en").value("content", "");
    // The socket's transcript of the whole take, not the words its lane had heard by the loss.
    EXPECT_EQ(source.rfind("heard ", 0), 0u) << source;
    for (const auto& [lang, row] : rows) {
        SCOPED_TRACE(lang);
        EXPECT_TRUE(row.value("completed", false)) << row.dump();
        EXPECT_FALSE(row.value("error", false)) << row.dump();
        if (lang != "en") { EXPECT_EQ(row.value("content", ""), "[" + lang + "] " + source); }
    }
    EXPECT_FALSE(QFileInfo::exists(take)) << "the landed take's audio stayed";
    EXPECT_FALSE(QFileInfo::exists(take + ".held"));
    // The sweeps ran (the first run's logs went up) and none took the take.
    const QStringList uploaded = uploadedObjects(r, {"requests-first.jsonl", "requests.jsonl"});
    EXPECT_FALSE(uploaded.isEmpty()) << "no upload ran: the check below would see nothing";
    const QString base = QFileInfo(take).completeBaseName();
    for (const QString& object : uploaded) EXPECT_FALSE(object.contains(base)) << "uploaded: " << object.toStdString();
}

// A take sent while the gateway is frozen mid-sentence (it takes the request and never answers),
// then a quit: the take is held, and the next start, whose gateway answers, submits it again and
// finishes its row in the room the first run saved; the take was never in an upload.
TEST(MainRoad, ATakePendingAtQuitLandsInItsStoredRoomOnceTheNextStartsGatewayAnswers) {
    MainRoad r;
    ASSERT_NO_FATAL_FAILURE(untilMidSecondSentence(r, /*withSocket=*/false));
    ::kill(static_cast<pid_t>(r.gateway.processId()), SIGSTOP);
    QElapsedTimer wall;
    wall.start();
    while (r.logLines("Col1-Msg2-SttSubmit").filter("final=true").isEmpty() && wall.elapsed() < 20000) r.pause(50);
    ASSERT_FALSE(r.logLines("Col1-Msg2-SttSubmit").filter("final=true").isEmpty()) << "the second take was never sent";
    r.pause(1000);
    ASSERT_NO_FATAL_FAILURE(quitWithItsUpload(r));
    ::kill(static_cast<pid_t>(r.gateway.processId()), SIGCONT);
    const QStringList held = heldTakes(r);
    ASSERT_FALSE(held.isEmpty()) << "no pending take was held at quit: " << r.keptTakes().join(' ').toStdString();
    const auto cut = unfinishedRows(r);
    ASSERT_FALSE(cut.empty()) << "the pending take left no row in the saved room";
    EXPECT_TRUE(sweepableTakes(r).empty()) << "an upload sweep between the runs would take the held take";

    ASSERT_NO_FATAL_FAILURE(startAgainSilent(r, /*withSocket=*/false, "requests-first.jsonl"));
    EXPECT_FALSE(waitForLog(r, "SttHeldOver col=", 20000).isEmpty()) << "the next run did not take the held take back";
    wall.restart();
    while (r.logLines("SttHeldLanded col=").size() < held.size() && wall.elapsed() < 30000) {
        ASSERT_EQ(r.app.state(), QProcess::Running) << "Lintra ended early";
        r.app.waitForFinished(100);
    }
    ASSERT_NO_FATAL_FAILURE(quitWithItsUpload(r));

    for (const auto& [ts, row] : cut) {
        SCOPED_TRACE(ts);
        const auto rows = rowsAt(row.file, ts);
        ASSERT_EQ(rows.size(), 3u);
        const std::string source = rows.at("en").value("content", "");
        EXPECT_EQ(source.rfind("final transcript of ", 0), 0u) << source;
        for (const auto& [lang, m] : rows) {
            EXPECT_TRUE(m.value("completed", false)) << lang << ": " << m.dump();
            if (lang != "en") { EXPECT_EQ(m.value("content", ""), "[" + lang + "] " + source); }
        }
    }
    const QStringList uploaded = uploadedObjects(r, {"requests-first.jsonl", "requests.jsonl"});
    EXPECT_FALSE(uploaded.isEmpty()) << "no upload ran: the check below would see nothing";
    for (const QString& take : held) {
        EXPECT_FALSE(QFileInfo::exists(take)) << "the landed take's audio stayed: " << take.toStdString();
        EXPECT_FALSE(QFileInfo::exists(take + ".held"));
        for (const QString& object : uploaded)
            EXPECT_FALSE(object.contains(QFileInfo(take).completeBaseName())) << "uploaded: " << object.toStdString();
    }
}

}  // namespace

namespace {

// The gateway's standard output up to the line `wanted`, within 10 s.
bool gatewaySaid(MainRoad& r, const QByteArray& wanted) {
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < 10000) {
        while (r.gateway.canReadLine())
            if (r.gateway.readLine().trimmed() == wanted) return true;
        r.gateway.waitForReadyRead(100);
    }
    return false;
}

int countTo(const std::vector<Json>& record, const std::string& path, std::size_t from = 0) {
    int n = 0;
    for (std::size_t i = from; i < record.size(); ++i)
        if (record[i].value("path", "") == path) ++n;
    return n;
}

// The simulated microphone's WAV cut to its two sentences: looped, the user talks on, a take
// every few seconds.
QString writeTalkingOnWav(const MainRoad& r) {
    return writeEditedWav(r, "talking_on.wav", [](QByteArray& samples) { samples.truncate(qsizetype(9.5 * 48000) * 2); });
}

// The issuer revokes the pass while the user speaks on: the take that finds out asks for a
// sign-in once; every take after it asks the gateway nothing and is kept, and the footer says so.
// Reinstated and signed in again with the card, the takes go to the gateway and land again.
TEST(MainRoad, ARevokedPassIsAskedOnceAndItsTakesAreKeptUntilTheNextSignIn) {
    MainRoad r;
    ASSERT_TRUE(r.dir.isValid());
    const QString wav = writeTalkingOnWav(r);
    ASSERT_FALSE(wav.isEmpty());
    const QString sim = r.writeSim("[]", Json{{"kind", "wav"}, {"path", wav.toStdString()}});
    ASSERT_FALSE(sim.isEmpty());
    r.startGateway();
    r.writeSettings();
    r.startApp(sim);
    ASSERT_GE(waitForRows(r, 1)["en"].size(), 1u) << "no row before the revocation";

    r.gateway.write("revoke pass-e2e\n");
    ASSERT_TRUE(gatewaySaid(r, "revoked pass-e2e"));
    const std::size_t at = r.record().size();
    const qsizetype keptBefore = r.keptTakes().size();
    const qsizetype closedBefore = r.logLines("Speak-3VadClosed").size();
    // Five takes, over about 23 s of talking.
    QElapsedTimer wall;
    wall.start();
    while (r.logLines("Speak-3VadClosed").size() < closedBefore + 5) {
        ASSERT_LT(wall.elapsed(), 60000) << "the microphone stopped taking";
        ASSERT_EQ(r.app.state(), QProcess::Running) << "Lintra ended early";
        r.pause(200);
    }
    std::string footer;
    int request = 0;
    for (wall.restart(); footer != "Recordings are kept and not sent." && wall.elapsed() < 15000;) footer = bannerText(r.ask(++request));
    EXPECT_EQ(footer, "Recordings are kept and not sent.");
    const std::vector<Json> lapsed = r.record();
    EXPECT_LE(countTo(lapsed, "/auth/redeem", at), 1) << "a take asked again for a pass known revoked";
    EXPECT_LE(countTo(lapsed, "/auth/refresh", at), 1);
    EXPECT_LE(countTo(lapsed, kTranscriptions, at), 1) << "a take went out without a sign-in to carry it";
    EXPECT_GE(r.keptTakes().size() - keptBefore, 4) << "a take of the revoked pass was not kept";

    r.gateway.write("reinstate pass-e2e\n");
    ASSERT_TRUE(gatewaySaid(r, "reinstated pass-e2e"));
    ASSERT_NO_FATAL_FAILURE(quitWithItsUpload(r));
    const std::size_t landed = r.rows()["en"].size();
    const std::size_t before = r.record().size();
    r.output.clear();
    r.startApp(sim);
    for (wall.restart(); r.rows()["en"].size() < landed + 2;) {
        ASSERT_LT(wall.elapsed(), 30000) << "no take landed after the new sign-in";
        ASSERT_EQ(r.app.state(), QProcess::Running) << "Lintra ended early";
        r.pause(200);
    }
    ASSERT_NO_FATAL_FAILURE(quitWithItsUpload(r));
    const std::vector<Json> after = r.record();
    EXPECT_EQ(countTo(after, "/auth/redeem", before), 1) << "the card signs in once";
    EXPECT_GE(countTo(after, kTranscriptions, before), 2);
}

}  // namespace
