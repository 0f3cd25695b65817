// A long session as a user holds one: the real executable, four columns, on a simulated microphone
// that speaks a sentence every five seconds, against the fake gateway process, for ten minutes (or
// LINTRA_SOAK_MINUTES). Each minute it prints the resident memory, the UI thread's CPU time per row,
// the process's CPU time (of the minute and per row), the frames the window drew per second and the
// time from a sentence's end to its translations (LINTRA_SOAK_MOTION=off: with the desktop's
// animations off); it fails when the memory or the UI thread's CPU time a row costs grows from the
// first minutes to the last.

#include "tests/e2e/main_road_rig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSize>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

using lintra::test::Json;
using lintra::test::MainRoad;
using lintra::test::readJson;

// Resident bytes, summed over every mapping of the process.
long long residentBytes(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("Rss:")) return line.mid(4).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// CPU seconds a stat file of /proc counts: a thread's or the whole process's.
double cpuSecondsOf(const QString& statPath) {
    QFile f(statPath);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray stat = f.readAll();
    // The fields after the command's closing parenthesis; utime and stime are the 14th and 15th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// CPU seconds of each of the process's threads by name (threads of one name summed).
std::map<QString, double> threadCpuSeconds(qint64 pid) {
    std::map<QString, double> out;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly)) continue;
        QString name = QString::fromUtf8(comm.readAll()).trimmed();
        if (tid == QString::number(pid)) name = QStringLiteral("UI");
        const double s = cpuSecondsOf(tasks.filePath(tid + QStringLiteral("/stat")));
        if (s >= 0) out[name] += s;
    }
    return out;
}

// CPU seconds the process's main thread (the UI thread) has used.
double mainThreadCpuSeconds(qint64 pid) { return cpuSecondsOf(QStringLiteral("/proc/%1/task/%1/stat").arg(pid)); }

// CPU seconds all of the process's threads have used.
double processCpuSeconds(qint64 pid) { return cpuSecondsOf(QStringLiteral("/proc/%1/stat").arg(pid)); }

// The clip's two sentences with the pause after them cut short: said over and over, they make a
// row every few seconds.
bool writeShortClip(const QString& to, double seconds) {
    QFile in(QStringLiteral(TWO_SENTENCES_WAV));
    if (!in.open(QIODevice::ReadOnly)) return false;
    const QByteArray wav = in.readAll();
    const int data = wav.indexOf("data");
    if (!wav.startsWith("RIFF") || data < 0 || data + 8 > wav.size()) return false;
    const int fmt = wav.indexOf("fmt ");
    if (fmt < 0) return false;
    auto u32 = [&](int at) { return quint32(quint8(wav[at])) | quint32(quint8(wav[at + 1])) << 8 | quint32(quint8(wav[at + 2])) << 16 | quint32(quint8(wav[at + 3])) << 24; };
    const quint32 byteRate = u32(fmt + 16);
    const quint32 keep = std::min<quint32>(u32(data + 4), quint32(seconds * byteRate) / 2 * 2);
    QByteArray out = wav.left(data + 8) + wav.mid(data + 8, int(keep));
    auto put = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i) out[at + i] = char((v >> (8 * i)) & 0xff);
    };
    put(4, quint32(out.size() - 8));
    put(data + 4, keep);
    QFile f(to);
    return f.open(QIODevice::WriteOnly) && f.write(out) == out.size();
}

// The times, in ms of the engine's clock, from each sentence's end (its final take sent) to the
// last of its translations shown, by row, from the session's log.
std::map<int, double> translationLatencies(const MainRoad& r) {
    std::map<int, double> sent, shown;
    for (const QString& line : r.logLines("-Msg")) {
        const Json j = Json::parse(line.toStdString(), nullptr, false);
        if (!j.is_object()) continue;
        const std::string msg = j.value("msg", "");
        const double mono = j.value("mono", 0.0);
        int col = 0, row = 0;
        char rest[64] = {};
        if (std::sscanf(msg.c_str(), "Col%d-Msg%d-%63s", &col, &row, rest) != 3) continue;
        const std::string what = rest;
        if (col == 1 && what == "SttSubmit" && msg.find("final=true") != std::string::npos && !sent.count(row)) sent[row] = mono;
        if (col > 1 && what == "CellState-Rendering-Rendered") shown[row] = std::max(shown[row], mono);
    }
    std::map<int, double> out;
    for (const auto& [row, at] : sent)
        if (const auto s = shown.find(row); s != shown.end() && s->second >= at) out[row] = s->second - at;
    return out;
}

struct Minute {
    double atSeconds;
    long long rss;
    double cpu;
    double processCpu;
    int rows;  // rows of the speaking column with their translations in every other column
    long long roomBytes;
};

struct RoomCount {
    int rows = 0;
    long long bytes = 0;
};

RoomCount translatedRows(const MainRoad& r) {
    RoomCount out;
    for (const QString& f : r.roomFiles()) {
        out.bytes += QFileInfo(f).size();
        const Json room = readJson(f);
        if (!room.is_object()) continue;
        std::map<std::string, int> perLanguage;
        for (const Json& col : room.value("chatColumns", Json::array())) {
            int n = 0;
            for (const Json& m : col.value("chatList", Json::array()))
                if (m.value("completed", false) && !m.value("content", "").empty()) ++n;
            perLanguage[col.value("language", "")] = n;
        }
        out.rows += std::min({perLanguage["en"], perLanguage["de"], perLanguage["ja"], perLanguage["fr"]});
    }
    return out;
}

// The cost per row over minutes [from, to] of the samples.
double perRow(const std::vector<Minute>& m, std::size_t from, std::size_t to, auto value) {
    const int rows = m[to].rows - m[from].rows;
    return rows > 0 ? double(value(m[to]) - value(m[from])) / rows : 0.0;
}

TEST(SessionSoak, MemoryAndUiThreadCpuPerRowStayFlatOverALongSession) {
    const int minutes = qEnvironmentVariableIsSet("LINTRA_SOAK_MINUTES") ? qEnvironmentVariableIntValue("LINTRA_SOAK_MINUTES") : 10;
    ASSERT_GE(minutes, 3);
    MainRoad r;
    ASSERT_TRUE(r.dir.isValid());
    const QString sim = r.writeSim();
    ASSERT_FALSE(sim.isEmpty());
    // The simulated microphone loops its clip: two sentences every ten seconds, for ever.
    QFile::remove(r.path("speech.wav"));
    ASSERT_TRUE(writeShortClip(r.path("speech.wav"), 10.0));
    r.startGateway();
    r.writeSettings();
    // A fourth column, French, reads along with German and Japanese.
    {
        Json settings = readJson(r.supportDir() + "/g3/settings.json");
        settings["allColumns"].push_back({{"id", 4}, {"language", "fr"}, {"channel", -1}});
        settings["next_col_n"] = 5;
        // LINTRA_SOAK_LINE_MS=<ms>: the reading pace's time a line, as the advanced settings set it
        // (730 unless set): slower, a room that keeps up at 1280 x 800 falls behind.
        if (qEnvironmentVariableIsSet("LINTRA_SOAK_LINE_MS")) settings["lineScrollMs"] = qEnvironmentVariableIntValue("LINTRA_SOAK_LINE_MS");
        std::printf("the reading pace %d ms a line\n", settings.value("lineScrollMs", 730));
        lintra::test::writeFile(r.supportDir() + "/g3/settings.json", QByteArray::fromStdString(settings.dump(2)));
    }
    // The render loop logs each frame it draws: the minute's frames are counted from the console.
    const QString rules = qEnvironmentVariable("QT_LOGGING_RULES");
    // The software renderer logs what each frame repainted: those that repainted nothing are counted.
    r.environment << QStringLiteral("QT_LOGGING_RULES=") + (rules.isEmpty() ? QString() : rules + QLatin1Char(';')) +
                         QStringLiteral("qt.scenegraph.time.renderloop.debug=true;qt.scenegraph.softwarecontext.renderer.debug=true");
    // LINTRA_SOAK_MOTION=off: the desktop's animations switched off in the toolkit settings file
    // (the run has no session bus, so no settings portal answers), to set the cost of motion
    // beside a run with them on.
    const bool motionOff = qEnvironmentVariable("LINTRA_SOAK_MOTION") == QLatin1String("off");
    if (motionOff) lintra::test::writeFile(r.path("home/config/gtk-3.0/settings.ini"), "[Settings]\ngtk-enable-animations=false\n");
    std::printf("the desktop's animations %s\n", motionOff ? "off" : "on");
    // LINTRA_SOAK_SCREEN=<width>x<height>: a screen of that size, where the room's window opens at
    // its preferred 1280 x 800 or the screen's size (the first window fits the screen). Without it,
    // the offscreen platform's own 800 x 800: four narrow columns whose rows arrive faster than the
    // reading pace opens them from the start. At 1280 x 800 the room keeps up for some minutes or
    // for the whole run, and a run's cost per row changes when it falls behind.
    const QStringList screen = qEnvironmentVariable("LINTRA_SOAK_SCREEN").split(QLatin1Char('x'));
    if (screen.size() == 2 && screen[0].toInt() > 0 && screen[1].toInt() > 0) {
        lintra::test::writeFile(r.path("screen.json"), QStringLiteral(R"({"screens": [{"name": "soak", "x": 0, "y": 0, "width": %1, "height": %2, "dpr": 1}]})")
                                                           .arg(screen[0].toInt())
                                                           .arg(screen[1].toInt())
                                                           .toUtf8());
        r.environment << QStringLiteral("QT_QPA_PLATFORM=offscreen:configfile=") + r.path("screen.json");
    }
    r.startApp(sim);
    qsizetype consoleRead = 0;
    // LINTRA_SOAK_CONSOLE=<file>: the application's console kept there, each frame's timings in it.
    QFile console(qEnvironmentVariable("LINTRA_SOAK_CONSOLE"));
    if (!console.fileName().isEmpty()) EXPECT_TRUE(console.open(QIODevice::WriteOnly)) << qPrintable(console.fileName());
    // The frames drawn since the last look, those of them that repainted nothing, and the area the
    // others repainted (the bounds of each frame's region, in pixels, summed).
    struct Frames {
        int drawn = 0;
        int empty = 0;
        double area = 0;
        // Frames that repainted the whole list, or near it (its slides): a room behind the reading
        // pace slides all the time.
        int wholeList = 0;
    };
    const QSize windowSize = screen.size() == 2 && screen[0].toInt() > 0 && screen[1].toInt() > 0 ? QSize(screen[0].toInt(), screen[1].toInt()) : QSize(800, 800);
    const auto framesSinceLastLook = [&] {
        r.readOutput();
        const QByteArray fresh = r.output.mid(consoleRead);
        consoleRead = r.output.size();
        if (console.isOpen()) console.write(fresh), console.flush();
        Frames f{int(fresh.count("Frame rendered with")), int(fresh.count("render QRegion(null)") + fresh.count("render QRegion(empty)"))};
        // "render QRegion(x,y wxh)", or "render QRegion(size=N, bounds=(x,y wxh) - [...])"
        for (qsizetype at = fresh.indexOf("render QRegion("); at >= 0; at = fresh.indexOf("render QRegion(", at + 1)) {
            const QByteArray line = fresh.mid(at + 15, fresh.indexOf('\n', at) - at - 15);
            const qsizetype bounds = line.indexOf("bounds=(");
            const QByteArray box = line.mid(bounds >= 0 ? bounds + 8 : 0).split(')').value(0);
            const QList<QByteArray> size = box.split(' ').value(1).split('x');
            if (size.size() != 2) continue;
            f.area += size[0].toDouble() * size[1].toDouble();
            if (size[0].toDouble() >= 0.8 * windowSize.width() && size[1].toDouble() >= 0.5 * windowSize.height()) ++f.wholeList;
        }
        return f;
    };

    std::vector<Minute> samples;
    std::size_t latenciesShown = 0;
    std::map<QString, double> threadsBefore;
    QElapsedTimer wall;
    wall.start();
    // The first sample once the first row has landed: start-up is not the session's cost.
    while (translatedRows(r).rows == 0 && wall.elapsed() < 30000) {
        ASSERT_EQ(r.app.state(), QProcess::Running) << "Lintra ended early";
        r.app.waitForFinished(200);
    }
    ASSERT_GT(translatedRows(r).rows, 0) << "no row landed within 30 s";
    const qint64 pid = r.app.processId();
    for (int i = 0; i <= minutes; ++i) {
        if (i > 0) {
            const qint64 until = samples.front().atSeconds * 1000 + qint64(i) * 60000;
            while (wall.elapsed() < until) {
                ASSERT_EQ(r.app.state(), QProcess::Running) << "Lintra ended early";
                r.app.waitForFinished(int(std::min<qint64>(1000, until - wall.elapsed() + 1)));
            }
        }
        const RoomCount room = translatedRows(r);
        const Frames look = framesSinceLastLook();
        const int frames = look.drawn, emptyFrames = look.empty;
        samples.push_back({double(wall.elapsed()) / 1000.0, residentBytes(pid), mainThreadCpuSeconds(pid), processCpuSeconds(pid),
                           room.rows, room.bytes});
        const Minute& m = samples.back();
        std::printf("minute %2d: rows %4d, resident %7.1f MiB, room files %7.1f KiB", i, m.rows, double(m.rss) / 1048576.0,
                    double(m.roomBytes) / 1024.0);
        if (i > 0) {
            const Minute& p = samples[samples.size() - 2];
            const int rows = m.rows - p.rows;
            std::printf(", UI thread %.1f ms per row, memory %+.1f KiB per row", rows > 0 ? (m.cpu - p.cpu) * 1000.0 / rows : 0.0,
                        rows > 0 ? double(m.rss - p.rss) / 1024.0 / rows : 0.0);
            const double cpuSeconds = m.processCpu - p.processCpu, wallSeconds = m.atSeconds - p.atSeconds;
            std::printf(", process CPU %.1f s (%.1f %% of a core), %.1f ms per row, %.1f frames a second (%.0f %% repainting nothing, "
                        "the others %.2f Mpx each, %.1f a second the whole list)",
                        cpuSeconds, wallSeconds > 0 ? cpuSeconds * 100.0 / wallSeconds : 0.0, rows > 0 ? cpuSeconds * 1000.0 / rows : 0.0,
                        wallSeconds > 0 ? frames / wallSeconds : 0.0, frames > 0 ? 100.0 * emptyFrames / frames : 0.0,
                        frames > emptyFrames ? look.area / (frames - emptyFrames) / 1e6 : 0.0, wallSeconds > 0 ? look.wholeList / wallSeconds : 0.0);
            std::vector<double> minute;
            std::size_t n = 0;
            for (const auto& [row, ms] : translationLatencies(r))
                if (n++ >= latenciesShown) minute.push_back(ms);
            latenciesShown = n;
            std::sort(minute.begin(), minute.end());
            if (!minute.empty())
                std::printf(", sentence end to translations %.0f ms median, %.0f ms worst", minute[minute.size() / 2], minute.back());
            // Where the minute's CPU went, by thread (a thread that ended within it is not counted).
            const std::map<QString, double> threads = threadCpuSeconds(pid);
            std::vector<std::pair<double, QString>> spent;
            for (const auto& [name, s] : threads) {
                const auto was = threadsBefore.find(name);
                const double d = s - (was != threadsBefore.end() ? was->second : 0.0);
                if (d >= 0.05) spent.push_back({d, name});
            }
            std::sort(spent.rbegin(), spent.rend());
            std::printf("\n    threads:");
            for (const auto& [d, name] : spent) std::printf(" %s %.2f s", qPrintable(name), d);
            threadsBefore = threads;
        } else {
            threadsBefore = threadCpuSeconds(pid);
        }
        std::printf("\n");
        std::fflush(stdout);
    }

    ASSERT_GE(samples.back().rows - samples.front().rows, 10 * minutes) << "the session landed too few rows to judge";
    // The first minutes against the last, a third of the session each.
    const std::size_t third = std::size_t(minutes) / 3, last = samples.size() - 1;
    const auto cpu = [](const Minute& m) { return m.cpu; };
    const auto rss = [](const Minute& m) { return double(m.rss); };
    const auto bytes = [](const Minute& m) { return double(m.roomBytes); };
    const double cpuEarly = perRow(samples, 0, third, cpu), cpuLate = perRow(samples, last - third, last, cpu);
    const auto processCpu = [](const Minute& m) { return m.processCpu; };
    const double processEarly = perRow(samples, 0, third, processCpu), processLate = perRow(samples, last - third, last, processCpu);
    const double sessionSeconds = samples.back().atSeconds - samples.front().atSeconds;
    std::printf("process CPU per row: %.2f ms first, %.2f ms last (%+.1f %%); %.1f %% of a core over the session\n",
                processEarly * 1000.0, processLate * 1000.0, processEarly > 0 ? (processLate / processEarly - 1) * 100.0 : 0.0,
                sessionSeconds > 0 ? (samples.back().processCpu - samples.front().processCpu) * 100.0 / sessionSeconds : 0.0);
    // Memory moves in steps (pages, allocator arenas), so it is judged per row since the start:
    // over the first third against over the whole session. A cost per row that grows with the
    // room makes the second the larger; growth within a few times the room's own bytes per row
    // is what the room itself holds.
    const double memEarly = perRow(samples, 0, third, rss), memLate = perRow(samples, 0, last, rss);
    const double roomPerRow = perRow(samples, 0, last, bytes);
    std::printf("UI thread per row: %.2f ms first, %.2f ms last; memory per row: %.1f KiB over the first third, %.1f KiB over the session; room %.2f KiB per row\n",
                cpuEarly * 1000.0, cpuLate * 1000.0, memEarly / 1024.0, memLate / 1024.0, roomPerRow / 1024.0);
    // A minute's figure moves by a third either way while the rest of the test suite runs beside
    // it; work that grows with the room shows as far more over ten minutes.
    EXPECT_LE(cpuLate, cpuEarly * 1.5 + 0.002) << "the UI thread's work per row grows with the room";
    EXPECT_LE(memLate, std::max(memEarly, 0.0) * 1.2 + std::max(4.0 * roomPerRow, 8192.0)) << "memory per row grows with the room";

    ::kill(pid_t(pid), SIGTERM);
    ASSERT_TRUE(r.app.waitForFinished(10000));
    EXPECT_EQ(r.app.exitCode(), 0);
}

}  // namespace
