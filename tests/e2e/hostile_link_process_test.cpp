// The session socket under a link that fails: the real executable on the simulated microphone,
// over the session socket, through a hostile link of the test's own in front of the fake
// gateway's process. Each row is compared with the audio its take's buffer held at the gateway.

#include "tests/e2e/hostile_link.h"
#include "tests/e2e/main_road_rig.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <regex>
#include <string>

namespace {

using lintra::test::HostileLink;
using lintra::test::Json;
using lintra::test::MainRoad;

// The pages of an Ogg stream, as far as they are whole.
struct OggPages {
    int count = 0;
    bool startsTheStream = false;  // the first page begins the stream, numbered 0
    bool contiguous = true;        // each page is numbered one after the one before
    std::int64_t lastGranule = 0;  // the samples (at 48 kHz) the stream holds up to its last page
    bool whole = false;            // the bytes are whole pages and nothing else
};

OggPages pagesOf(const QByteArray& b) {
    OggPages out;
    qsizetype at = 0;
    std::uint32_t expected = 0;
    auto le32 = [&](qsizetype i) {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v |= std::uint32_t(std::uint8_t(b[i + k])) << (8 * k);
        return v;
    };
    while (at + 27 <= b.size() && b.mid(at, 4) == "OggS") {
        const int segments = std::uint8_t(b[at + 26]);
        if (at + 27 + segments > b.size()) break;
        qsizetype body = 0;
        for (int s = 0; s < segments; ++s) body += std::uint8_t(b[at + 27 + s]);
        const qsizetype end = at + 27 + segments + body;
        if (end > b.size()) break;
        const std::uint8_t flags = std::uint8_t(b[at + 5]);
        const std::uint32_t seq = le32(at + 18);
        if (out.count == 0) out.startsTheStream = (flags & 0x02) != 0 && seq == 0;
        else if (seq != expected) out.contiguous = false;
        expected = seq + 1;
        out.lastGranule = std::int64_t(le32(at + 6)) | (std::int64_t(le32(at + 10)) << 32);
        ++out.count;
        at = end;
    }
    out.whole = out.count > 0 && at == b.size();
    return out;
}

// The bytes a row says its take held: "final <n>" from the lane, "heard <n> bytes" from a
// transcription of the buffer.
std::optional<std::int64_t> heardBytes(const std::string& row) {
    static const std::regex lane(R"(^final (\d+)$)"), buffer(R"(^heard (\d+) bytes$)");
    std::smatch m;
    if (std::regex_match(row, m, lane) || std::regex_match(row, m, buffer)) return std::stoll(m[1]);
    return std::nullopt;
}

// Every buffer the gateway held when a take was finished with it, by size.
std::map<std::int64_t, std::vector<QString>> finalBuffers(const MainRoad& r) {
    std::map<std::int64_t, std::vector<QString>> out;
    for (const Json& line : r.record()) {
        if (!line.contains("kept")) continue;
        const bool close = line.value("type", "") == "stt_rt_close";
        const bool final = line.value("action", "") == "transcribe" && line.value("is_final", false);
        if (!close && !final) continue;
        const QString file = r.path("audio/") + QString::fromStdString(line["kept"].get<std::string>());
        out[QFileInfo(file).size()].push_back(file);
    }
    return out;
}

// The link's thread runs an event loop, which needs the application object.
void ensureApplication() {
    static int argc = 1;
    static char name[] = "hostile_link_process_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Waits for `count` finished rows in every column, reading the console on the way.
std::map<std::string, std::vector<std::string>> rowsWithin(MainRoad& r, std::size_t count, qint64 ms) {
    QElapsedTimer wall;
    wall.start();
    std::map<std::string, std::vector<std::string>> rows;
    while (wall.elapsed() < ms) {
        rows = r.rows();
        if (rows["en"].size() >= count && rows["de"].size() >= count && rows["ja"].size() >= count) break;
        if (r.app.state() != QProcess::Running) break;
        r.pause(200);
    }
    return rows;
}

// The seconds each spoken sentence lasts.
std::vector<double> voicedSeconds() {
    const Json meta = lintra::test::readJson(QStringLiteral(TWO_SENTENCES_WAV ".json"));
    std::vector<double> out;
    for (const Json& span : meta["voiced_seconds"]) out.push_back(span[1].get<double>() - span[0].get<double>());
    return out;
}

// Lintra over the session socket on the simulated microphone, with the link between it and the
// fake gateway's process.
void startThroughTheLink(MainRoad& r, HostileLink& link) {
    ASSERT_TRUE(r.dir.isValid());
    // On an X server of its own, as a desktop draws the windows: xcb with the default renderer.
    if (qEnvironmentVariableIsSet("LINTRA_HOSTILE_LINK_ON_X")) r.display = qEnvironmentVariable("DISPLAY");
    const QString sim = r.writeSim();
    ASSERT_FALSE(sim.isEmpty());
    ASSERT_NO_FATAL_FAILURE(r.startGateway(/*withSocket=*/true));
    const quint16 port = link.start(quint16(QUrl(r.baseUrl).port()));
    ASSERT_NE(port, 0);
    r.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    r.writeSettings(/*httpOnly=*/false);
    ASSERT_NO_FATAL_FAILURE(r.startApp(sim));
}

// Each row of the speaker's column is the transcript of a buffer that held its whole take: an
// Ogg stream from its first page on, without a hole, as long as the sentence it holds.
void expectRowsFromWholeBuffers(const MainRoad& r, const std::map<std::string, std::vector<std::string>>& rows,
                                const std::vector<double>& voiced) {
    const auto buffers = finalBuffers(r);
    const std::vector<std::string> en = rows.count("en") ? rows.at("en") : std::vector<std::string>{};
    for (std::size_t i = 0; i < en.size() && i < voiced.size(); ++i) {
        SCOPED_TRACE(en[i]);
        const auto bytes = heardBytes(en[i]);
        ASSERT_TRUE(bytes) << "not a transcript of a buffer";
        auto held = buffers.find(*bytes);
        ASSERT_NE(held, buffers.end()) << "no buffer of that size was finished at the gateway";
        bool whole = false;
        for (const QString& file : held->second) {
            const OggPages pages = pagesOf(readAll(file));
            whole = whole || (pages.whole && pages.startsTheStream && pages.contiguous &&
                              double(pages.lastGranule) / 48000.0 >= voiced[i]);
        }
        EXPECT_TRUE(whole) << "the row is the transcript of a buffer with a hole, or of part of its take";
    }
}

// Each translation row is its take's row in the column's language, word for word.
void expectTranslationsOfTheRows(const std::map<std::string, std::vector<std::string>>& rows) {
    if (!rows.count("en")) return;
    for (const char* lang : {"de", "ja"}) {
        if (!rows.count(lang)) continue;
        for (std::size_t i = 0; i < std::min(rows.at(lang).size(), rows.at("en").size()); ++i)
            EXPECT_EQ(rows.at(lang)[i], "[" + std::string(lang) + "] " + rows.at("en")[i]);
    }
}

// Every socket is cut 20 ms after it opens while the first sentence is spoken and ended, so the
// pages and frames written into it are lost; then the link holds. Each row that lands is the
// transcript of a buffer that held its whole take: an Ogg stream from its first page on, without
// a hole, as long as the sentence; none is the transcript of what a broken lane heard.
TEST(HostileLinkProcess, SocketsCutJustAfterTheyOpenWhileATakeIsSpokenLeaveNoRowFromAPartialBuffer) {
    ensureApplication();
    const std::vector<double> voiced = voicedSeconds();
    ASSERT_EQ(voiced.size(), 2u);
    constexpr int kRuns = 6;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        MainRoad r;
        HostileLink link;
        link.cutAfterMs = 20;
        ASSERT_NO_FATAL_FAILURE(startThroughTheLink(r, link));
        // The cuts last while the first sentence is spoken and its take ends.
        QElapsedTimer wall;
        wall.start();
        while (!QFileInfo::exists(r.path("started")) && wall.elapsed() < 20000 && r.app.state() == QProcess::Running) r.pause(20);
        ASSERT_TRUE(QFileInfo::exists(r.path("started"))) << "the microphone never started";
        r.pause(3500);
        link.cutAfterMs = -1;
        EXPECT_GT(link.cuts.load(), 1) << "the link cut no socket";

        const auto rows = rowsWithin(r, 2, 45000);
        EXPECT_EQ(rows.count("en") ? rows.at("en").size() : 0u, 2u) << "a take was lost";
        expectRowsFromWholeBuffers(r, rows, voiced);
        expectTranslationsOfTheRows(rows);
        r.quit(15000);
    }
}

// The state the network status last changed to, as the log tells it ("net: Probing --HealthOk-->
// Online" gives "Online").
std::string lastNetState(const MainRoad& r) {
    const QStringList lines = r.logLines("net: ");
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const Json line = Json::parse(it->toStdString(), nullptr, false);
        const std::string msg = line.is_object() ? line.value("msg", "") : "";
        if (const auto arrow = msg.rfind("--> "); arrow != std::string::npos) return msg.substr(arrow + 4);
    }
    return {};
}

// No socket ever carries an answer, while both sentences are spoken and long after: each is cut
// a millisecond after it opens with nothing of the gateway's let through, or gets a frame that is
// not UTF-8 before the gateway's first and is closed for it. The takes wait for the link instead of spending their tries and being thrown
// away, the status says the gateway is not answering instead of online, and once the link lets
// answers through again every take lands, once, and Lintra quits cleanly.
TEST(HostileLinkProcess, SocketsThatNeverCarryAnAnswerLoseNoRowAndAreNotShownOnline) {
    ensureApplication();
    const std::vector<double> voiced = voicedSeconds();
    ASSERT_EQ(voiced.size(), 2u);
    struct Case {
        const char* name;
        int cutAfterMs;
        bool withhold;
        bool poison;
    };
    for (const Case& c : {Case{"cut 1 ms after opening, before any answer", 1, true, false},
                          Case{"a frame that is not UTF-8 first", -1, false, true}}) {
        SCOPED_TRACE(c.name);
        MainRoad r;
        HostileLink link;
        link.cutAfterMs = c.cutAfterMs;
        link.withholdAnswers = c.withhold;
        link.poisonEachSocket = c.poison;
        ASSERT_NO_FATAL_FAILURE(startThroughTheLink(r, link));
        QElapsedTimer wall;
        wall.start();
        while (!QFileInfo::exists(r.path("started")) && wall.elapsed() < 20000 && r.app.state() == QProcess::Running) r.pause(20);
        ASSERT_TRUE(QFileInfo::exists(r.path("started"))) << "the microphone never started";
        // Longer than a take's tries last when each is spent on a socket that dies.
        r.pause(32000);
        ASSERT_EQ(r.app.state(), QProcess::Running);
        EXPECT_GT(link.upgrades.load(), 3) << "too few sockets opened to tell";
        EXPECT_TRUE(r.logLines("SttRetryExhausted").isEmpty()) << "a take spent its tries on a link that carries nothing";
        const std::string net = lastNetState(r);
        EXPECT_FALSE(net.empty()) << "the status never changed";
        EXPECT_NE(net, "Online") << "shown online while no socket carried an answer";
        EXPECT_EQ(r.rows()["en"].size(), 0u) << "a row landed although nothing was answered";
        // A picture of the window while the link carries nothing: the takes waiting, the dot red.
        ASSERT_FALSE(r.ask(1).is_null()) << "the window did not answer";
        const std::string png = std::string(c.poison ? "never-answered-utf8" : "never-answered-cut") +
                                (r.display.isEmpty() ? "" : "-xcb");
        r.keepPng(1, QStringLiteral(LINTRA_ARTEFACT_DIR), png.c_str());

        link.cutAfterMs = -1;
        link.withholdAnswers = false;
        link.poisonEachSocket = false;
        // The microphone goes on with the clip from its start, so a later take may have landed too
        // by the time every column shows the first two.
        const auto rows = rowsWithin(r, 2, 90000);
        EXPECT_GE(rows.count("en") ? rows.at("en").size() : 0u, 2u) << "a take was lost";
        expectRowsFromWholeBuffers(r, rows, voiced);
        EXPECT_TRUE(r.logLines("SttRetryExhausted").isEmpty());
        EXPECT_TRUE(r.logLines("-RowDiscarded").isEmpty()) << "a take's row was thrown away";
        EXPECT_EQ(lastNetState(r), "Online");
        r.quit(15000);
    }
}

// The socket goes silent while the first sentence is spoken (its connection open, nothing of the
// gateway's let through): it is replaced 3 s after the oldest send nothing answered and 5 s of
// probing, not later, and the take said into it lands from a buffer that holds it whole, sent
// again from its start on the next socket, with its translations.
TEST(HostileLinkProcess, ASocketGoneSilentIsReplacedInTimeAndItsTakeLandsWhole) {
    ensureApplication();
    const std::vector<double> voiced = voicedSeconds();
    ASSERT_EQ(voiced.size(), 2u);
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        MainRoad r;
        HostileLink link;
        ASSERT_NO_FATAL_FAILURE(startThroughTheLink(r, link));
        QElapsedTimer wall;
        wall.start();
        while (link.interims.load() == 0 && wall.elapsed() < 30000 && r.app.state() == QProcess::Running) r.pause(5);
        ASSERT_GT(link.interims.load(), 0) << "no interim text came: nothing was being said";
        const int silent = link.upgrades.load();
        link.silenceUpTo = silent;
        QElapsedTimer since;
        since.start();
        while (link.upgrades.load() == silent && since.elapsed() < 20000 && r.app.state() == QProcess::Running) r.pause(5);
        const qint64 replacedAfter = since.elapsed();
        ASSERT_GT(link.upgrades.load(), silent) << "the silent socket was never replaced";
        std::fprintf(stderr, "run %d: the silent socket was replaced after %lld ms\n", run, static_cast<long long>(replacedAfter));
        // A send just before the silence may be the oldest unanswered one.
        EXPECT_GE(replacedAfter, 7500) << "replaced before its probe had its time";
        EXPECT_LT(replacedAfter, 9500) << "a silent socket held the takes longer than its probe";

        const auto rows = rowsWithin(r, 2, 45000);
        EXPECT_GE(rows.count("en") ? rows.at("en").size() : 0u, 2u) << "a take was lost";
        expectRowsFromWholeBuffers(r, rows, voiced);
        expectTranslationsOfTheRows(rows);
        EXPECT_TRUE(r.logLines("SttRetryExhausted").isEmpty());
        EXPECT_TRUE(r.logLines("-RowDiscarded").isEmpty()) << "a take's row was thrown away";
        r.quit(15000);
    }
}

// A relay that passes every frame of the gateway's twice: each translation is the whole answer
// that ended its stream, not its pieces repeated, and the rows land from whole buffers.
TEST(HostileLinkProcess, EveryFrameRepeatedLeavesEachTranslationWhole) {
    ensureApplication();
    const std::vector<double> voiced = voicedSeconds();
    ASSERT_EQ(voiced.size(), 2u);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        MainRoad r;
        HostileLink link;
        link.repeatEachFrame = true;
        ASSERT_NO_FATAL_FAILURE(startThroughTheLink(r, link));
        const auto rows = rowsWithin(r, 2, 45000);
        EXPECT_GT(link.repeated.load(), 10) << "too few frames repeated to tell";
        EXPECT_GE(rows.count("en") ? rows.at("en").size() : 0u, 2u) << "a take was lost";
        expectRowsFromWholeBuffers(r, rows, voiced);
        expectTranslationsOfTheRows(rows);
        r.quit(15000);
    }
}

// The window's thread, timed from outside it by the application's own hook: between a watch
// and its report, the longest an event posted to that thread waited there before it ran.
struct WindowLatency {
    QString dir;
    explicit WindowLatency(MainRoad& r) : dir(r.path("latency")) {
        QDir().mkpath(dir);
        r.environment << QStringLiteral("LINTRA_TEST_WINDOW_LATENCY_DIR=") + dir;
    }
    // Begins a watch; false when the hook never took the order.
    bool watch(MainRoad& r) const {
        lintra::test::writeFile(dir + "/watch", "1");
        return waitFor(r, [&] { return !QFileInfo::exists(dir + "/watch"); });
    }
    struct Report {
        std::int64_t longestMs = -1;
        std::int64_t longestFromMs = -1;  // when the longest wait began, from the watch's start
        std::int64_t calls = 0;
    };
    // Ends the watch: what it saw, or nothing.
    std::optional<Report> report(MainRoad& r) const {
        QFile::remove(dir + "/latency.json");
        lintra::test::writeFile(dir + "/report", "1");
        if (!waitFor(r, [&] { return QFileInfo::exists(dir + "/latency.json"); })) return std::nullopt;
        const Json j = lintra::test::readJson(dir + "/latency.json");
        if (!j.is_object()) return std::nullopt;
        return Report{j.value("longest_ms", std::int64_t(-1)), j.value("longest_from_ms", std::int64_t(-1)),
                      j.value("calls", std::int64_t(0))};
    }
    template <class Done>
    static bool waitFor(MainRoad& r, Done done) {
        QElapsedTimer wall;
        wall.start();
        while (!done()) {
            if (wall.elapsed() > 10000 || r.app.state() != QProcess::Running) return false;
            r.pause(10);
        }
        return true;
    }
};

// One interim frame of a megabyte, slipped in after the gateway's first once the watch is on: no
// event waits 100 ms or more on the window's thread from before the frame until both rows have
// landed (the watch itself is first shown to see a hold of the thread), the cell shows no more
// than a cell takes, the rows land from whole buffers, no stored text is longer than a cell
// takes, and the quit is prompt. The window's picture is taken only after the watch: drawing one
// is itself a wait on that thread.
TEST(HostileLinkProcess, AMegabyteInterimFrameLeavesTheWindowAnswering) {
    ensureApplication();
    const std::vector<double> voiced = voicedSeconds();
    ASSERT_EQ(voiced.size(), 2u);
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        MainRoad r;
        HostileLink link;
        const WindowLatency latency(r);
        const QString hold = r.path("hold");
        QDir().mkpath(hold);
        r.environment << QStringLiteral("LINTRA_TEST_WINDOW_HOLD_DIR=") + hold;
        ASSERT_NO_FATAL_FAILURE(startThroughTheLink(r, link));
        QElapsedTimer wall;
        wall.start();
        while (!QFileInfo::exists(r.path("started")) && wall.elapsed() < 20000 && r.app.state() == QProcess::Running) r.pause(20);
        ASSERT_TRUE(QFileInfo::exists(r.path("started"))) << "the microphone never started";
        ASSERT_FALSE(r.ask(1).is_null()) << "the window did not answer";

        // The watch sees the thread held.
        ASSERT_TRUE(latency.watch(r)) << "the latency hook took no order";
        // Written whole, then named: the hook reads the order as its name appears.
        lintra::test::writeFile(hold + "/hold-ms.part", "300");
        ASSERT_TRUE(QFile::rename(hold + "/hold-ms.part", hold + "/hold-ms"));
        ASSERT_TRUE(WindowLatency::waitFor(r, [&] { return QFileInfo::exists(hold + "/held"); })) << "the window was not held";
        const auto held = latency.report(r);
        ASSERT_TRUE(held) << "the latency hook gave no report";
        EXPECT_GE(held->longestMs, 290) << "the watch missed a hold of the window's thread";  // posted within 2 ms of the hold's start

        ASSERT_TRUE(latency.watch(r)) << "the latency hook took no order";
        link.injectInterimBytes = 1 << 20;
        wall.restart();
        while (link.injected.load() == 0 && wall.elapsed() < 30000 && r.app.state() == QProcess::Running) r.pause(20);
        ASSERT_EQ(link.injected.load(), 1) << "no interim frame came to follow";
        const qint64 injectedAt = wall.elapsed();
        const auto rows = rowsWithin(r, 2, 30000);
        EXPECT_FALSE(r.logLines("text cut").isEmpty()) << "the frame's text was not cut";
        const auto longest = latency.report(r);
        ASSERT_TRUE(longest) << "the latency hook gave no report";
        std::fprintf(stderr,
                     "run %d: the longest wait on the window's thread was %lld ms, from %lld ms into the watch (the frame "
                     "went at about %lld ms), over %lld calls\n",
                     run, static_cast<long long>(longest->longestMs), static_cast<long long>(longest->longestFromMs),
                     static_cast<long long>(injectedAt), static_cast<long long>(longest->calls));
        EXPECT_LT(longest->longestMs, 100) << "an event waited that long on the window's thread";
        EXPECT_GT(longest->calls, 100) << "too few calls timed to tell";
        ASSERT_FALSE(r.ask(2).is_null()) << "the window did not answer";
        if (run == 0) r.keepPng(2, QStringLiteral(LINTRA_ARTEFACT_DIR), r.display.isEmpty() ? "megabyte-interim" : "megabyte-interim-xcb");

        EXPECT_EQ(rows.count("en") ? rows.at("en").size() : 0u, 2u) << "a take was lost";
        expectRowsFromWholeBuffers(r, rows, voiced);
        for (const char* lang : {"en", "de", "ja"})
            for (const std::string& text : r.savedTexts(lang)) EXPECT_LE(QString::fromStdString(text).size(), 8000) << lang;
        QElapsedTimer quit;
        quit.start();
        r.quit(15000);
        EXPECT_LT(quit.elapsed(), 5000);
    }
}

}  // namespace
