#pragma once
// The main road's rig: the real executable, offscreen, on a simulated microphone, signed in through
// the pass payload against the fake gateway process, in a folder of its own.

#include "tests/e2e/lintra_environment.h"
#include "tests/support/checked_process.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace lintra::test {

using Json = nlohmann::ordered_json;

inline Json readJson(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    return Json::parse(f.readAll().toStdString(), nullptr, false);
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// The text of a column's footer banner in a view probe's answer, without its direction mark;
// empty when none is shown.
inline std::string bannerText(const Json& answer, const char* colN = "1") {
    if (!answer.is_object() || !answer.contains("meters")) return {};
    const Json b = answer["meters"].value(colN, Json::object()).value("banner", Json(nullptr));
    if (!b.is_object() || !b.value("visible", false)) return {};
    std::string text = b.value("text", std::string());
    for (const char* mark : {"\u200e", "\u200f"})
        if (text.starts_with(mark)) text.erase(0, std::char_traits<char>::length(mark));
    return text;
}

inline constexpr const char* kTranscriptions = "/v2/passthrough/auto/v1/audio/transcriptions";

// Every line of every log file in `dir` whose message holds `needle`.
inline QStringList logLinesIn(const QString& dir, const QByteArray& needle) {
    QStringList out;
    QDirIterator logs(dir, {"*.log"}, QDir::Files);
    while (logs.hasNext()) {
        QFile f(logs.next());
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.contains(needle)) out << QString::fromUtf8(line);
    }
    return out;
}

struct MainRoad {
    QTemporaryDir dir;
    // Every wait that sees either end checks how it ended: the application with code 0, unless the
    // test says otherwise (app.expectExit / app.expectSignal), a crash failing with its stacks.
    CheckedProcess gateway;
    CheckedProcess app;
    QString baseUrl;
    // An X display (":N") to show the windows on, as a desktop user gets them: xcb with the default
    // renderer. Empty: offscreen in software.
    QString display;
    // More of the application's environment, "NAME=value" each.
    QStringList environment;
    // More of the fake gateway's arguments ("--html-action", "vexa").
    QStringList gatewayArgs;

    QString path(const QString& name) const { return dir.filePath(name); }
    QString supportDir() const { return path("support"); }
    // Where the windows answer the harness's view probe.
    QString probeDir() const { return path("probe"); }

    // With `answerTranscriptions` false the gateway records every transcription and never answers.
    void startGateway(bool withSocket = false, bool answerTranscriptions = true) {
        QDir().mkpath(path("audio"));
        gateway.setProcessChannelMode(QProcess::SeparateChannels);
        // Its errors go to a file beside the run's: kept when a test fails, and a pipe nobody
        // reads would stop the gateway once it filled.
        gateway.setStandardErrorFile(path("gateway.log"));
        QStringList args{"--record", path("requests.jsonl"), "--audio-dir", path("audio"), "--pass", "pass-e2e", "key-e2e", "Road Test"};
        if (withSocket) args << "--socket";
        if (!answerTranscriptions) args << "--hold" << QString::fromLatin1(kTranscriptions);
        args << gatewayArgs;
        gateway.start(QStringLiteral(FAKE_GATEWAY_SERVER), args);
        ASSERT_TRUE(gateway.waitForStarted(5000));
        while (!gateway.canReadLine()) ASSERT_TRUE(gateway.waitForReadyRead(5000)) << "the fake gateway printed no address";
        const QString line = QString::fromUtf8(gateway.readLine()).trimmed();
        ASSERT_TRUE(line.startsWith("listening ")) << line.toStdString();
        baseUrl = line.mid(10);
    }

    // Three live columns: English on the speaking microphone, German and Japanese on none; the
    // microphone opens by voice. Without `httpOnly` the routing is the one a user starts with.
    void writeSettings(bool httpOnly = true) {
        Json settings = {
            {"allColumns",
             {{{"id", 1}, {"language", "en"}, {"channel", 1}, {"source_device_id", "desk"}, {"source_display_name", "Desk Mic"}},
              {{"id", 2}, {"language", "de"}, {"channel", -1}},
              {{"id", 3}, {"language", "ja"}, {"channel", -1}}}},
            {"next_col_n", 4},
            {"audioDeviceId", "desk"},
            {"micMode", "talk/mute"},
            {"microphoneMode", "perColumn"},
            {"_schema_version", 6}};
        if (httpOnly) settings["aiRouting"] = "vexa_http";
        writeFile(supportDir() + "/g3/settings.json", QByteArray::fromStdString(settings.dump(2)));
    }

    // How the microphone opens: "talk/mute" (by voice), "pushToTalk" or "pttNoButton".
    void setMicMode(const char* mode) {
        Json settings = readJson(supportDir() + "/g3/settings.json");
        settings["micMode"] = mode;
        writeFile(supportDir() + "/g3/settings.json", QByteArray::fromStdString(settings.dump(2)));
    }

    // The simulated microphone that speaks the two sentences (or plays `signal`), with the events of
    // `script` and the standing `failures` of the audio system, when given.
    QString writeSim(const char* script = "[]", Json signal = {{"kind", "wav"}, {"path", "speech.wav"}},
                     const Json& failures = nullptr) {
        if (!QFile::copy(QStringLiteral(TWO_SENTENCES_WAV), path("speech.wav"))) return {};
        const Json desk = {{"uid", "desk"}, {"name", "Desk Mic"}, {"inputChannels", 1}, {"nominalRate", 48000},
                           {"signal", signal}};
        Json sim = {{"defaultInput", "desk"},
                    {"devices", {desk}},
                    {"script", Json::parse(script)},
                    {"startedFile", path("started").toStdString()}};
        if (!failures.is_null()) sim["failures"] = failures;
        QFile f(path("sim.json"));
        if (!f.open(QIODevice::WriteOnly)) return {};
        f.write(QByteArray::fromStdString(sim.dump()));
        return f.fileName();
    }

    void startApp(const QString& simFile, const QString& networkSim = {}, const QStringList& args = {}) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const QByteArray payload = R"({"p":"pass-e2e","k":"key-e2e","n":"Road Test"})";
        ASSERT_EQ(::write(fds[1], payload.constData(), size_t(payload.size())), payload.size());
        ::close(fds[1]);
        QProcessEnvironment env = lintra::test::lintraEnvironment(path("home"));
        env.insert("LINTRA_AUDIO_SIM", simFile);
        env.insert("LINTRA_SUPPORT_DIR", supportDir());
        env.insert("LINTRA_DOCUMENTS_DIR", path("documents"));
        env.insert("LINTRA_SECRET_STORE", "memory");  // no desktop keyring here; nothing outlives the run
        env.insert("LINTRA_TEST_RUN", "1");
        env.insert("LINTRA_TEST_GUIDES_SEEN", "1");  // the guides stay off the columns the tests drive
        env.insert("LINTRA_TEST_PASS_FD", QString::number(fds[0]));
        env.insert("LINTRA_TEST_GATEWAY_URL", baseUrl);
        if (!networkSim.isEmpty()) env.insert("LINTRA_NETWORK_SIM", networkSim);
        QDir().mkpath(probeDir());
        env.insert("LINTRA_TEST_VIEW_PROBE_DIR", probeDir());
        for (const QString& e : environment) env.insert(e.section('=', 0, 0), e.section('=', 1));
        if (!display.isEmpty()) {
            env.insert("QT_QPA_PLATFORM", "xcb");
            env.insert("DISPLAY", display);
            for (const char* chosen : {"QT_QUICK_BACKEND", "QSG_RENDER_LOOP", "QSG_RHI_BACKEND", "WAYLAND_DISPLAY"}) env.remove(chosen);
        }
        app.setProcessEnvironment(env);
        // Lintra's own output is read (a host that gave up on the save says so there).
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.keepCoresIn(path("cores"));
        // The read end stays open across exec: QProcess closes only its own descriptors.
        app.start(QStringLiteral(LINTRA_BIN_DIR "/Lintra"), args);
        ::close(fds[0]);
        ASSERT_TRUE(app.waitForStarted(10000));
    }

    // Asks the main window's view probe (running `action` first, when given) and returns its
    // answer, or null when it gave none within 15 s of wall time.
    Json ask(int request, const Json& action = nullptr) {
        if (!action.is_null())
            writeFile(probeDir() + "/action-" + QString::number(request) + ".json", QByteArray::fromStdString(action.dump()));
        writeFile(probeDir() + "/request", QByteArray::number(request));
        const QString base = probeDir() + "/main-" + QString::number(request);
        QElapsedTimer wall;
        wall.start();
        while (wall.elapsed() < 15000) {
            if (QFileInfo::exists(base + ".done")) return readJson(base + ".json");
            if (app.state() != QProcess::Running) return nullptr;
            app.waitForFinished(50);
        }
        return nullptr;
    }

    // Lintra's console so far.
    QByteArray output;
    void readOutput() { output += app.readAll(); }
    // Waits ms of wall time while reading the console.
    void pause(qint64 ms) {
        QElapsedTimer wall;
        wall.start();
        while (wall.elapsed() < ms) {
            app.waitForReadyRead(std::max<qint64>(1, std::min<qint64>(20, ms - wall.elapsed())));
            readOutput();
        }
    }

    // The audio files kept for diagnosis.
    QStringList keptTakes() const {
        QStringList out;
        QDirIterator it(supportDir() + "/g3/kept_takes", {"*.ogg"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) out << it.next();
        out.sort();
        return out;
    }

    // The final takes the gateway received, in the order they were sent, where it kept them.
    std::vector<QString> finalTakes() const {
        std::vector<QString> out;
        for (const Json& line : record()) {
            if (line.value("path", "") != kTranscriptions || line["query"].value("variant", "") != "final") continue;
            for (const Json& part : line.value("form", Json::array()))
                if (part.contains("kept")) out.push_back(path("audio/") + QString::fromStdString(part["kept"]));
        }
        return out;
    }

    // Keeps the main window's PNG of a probe answer as a test artefact, `<artefactDir>/<name>.png`.
    void keepPng(int request, const QString& artefactDir, const char* name) const {
        QDir().mkpath(artefactDir);
        const QString kept = artefactDir + "/" + name + ".png";
        QFile::remove(kept);
        QFile::copy(probeDir() + "/main-" + QString::number(request) + ".png", kept);
    }

    std::vector<Json> record() const {
        std::vector<Json> lines;
        QFile f(path("requests.jsonl"));
        if (!f.open(QIODevice::ReadOnly)) return lines;
        for (const QByteArray& l : f.readAll().split('\n'))
            if (!l.trimmed().isEmpty()) lines.push_back(Json::parse(l.toStdString(), nullptr, false));
        return lines;
    }

    // Every line of every log file whose message holds `needle`.
    QStringList logLines(const QByteArray& needle) const { return logLinesIn(supportDir() + "/g3/logs", needle); }

    int transcriptionRequests() const {
        int n = 0;
        for (const Json& line : record())
            if (line.value("path", "") == "/v2/passthrough/auto/v1/audio/transcriptions") ++n;
        return n;
    }

    QStringList roomFiles() const {
        QStringList out;
        QDirIterator it(supportDir() + "/g3/chat_history", {"*.json"}, QDir::Files);
        while (it.hasNext()) out << it.next();
        return out;
    }

    // The texts of a column's rows in the saved rooms, finished or still being polished.
    std::vector<std::string> savedTexts(const std::string& language) const {
        std::vector<std::string> out;
        for (const QString& f : roomFiles()) {
            const Json room = readJson(f);
            if (!room.is_object() || !room.contains("chatColumns")) continue;
            for (const Json& col : room["chatColumns"])
                if (col.value("language", "") == language)
                    for (const Json& m : col.value("chatList", Json::array()))
                        if (!m.value("content", "").empty()) out.push_back(m["content"]);
        }
        return out;
    }

    // Completed messages per column language, in order, from every room file.
    std::map<std::string, std::vector<std::string>> rows() const {
        std::map<std::string, std::vector<std::string>> out;
        for (const QString& f : roomFiles()) {
            const Json room = readJson(f);
            if (!room.is_object() || !room.contains("chatColumns")) continue;
            for (const Json& col : room["chatColumns"]) {
                const std::string lang = col.value("language", "");
                for (const Json& m : col.value("chatList", Json::array()))
                    if (m.value("completed", false) && !m.value("content", "").empty()) out[lang].push_back(m["content"]);
            }
        }
        return out;
    }

    // The user's quit (SIGTERM): Lintra ends within `ms` with code 0 (or as the test expects).
    void quit(int ms = 10000) {
        ASSERT_EQ(app.state(), QProcess::Running) << "Lintra had already ended";
        ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
        app.finish(ms);
    }

    // A test that leaves Lintra running ends it as a user would, and its end is checked too; after
    // a failure it is only stopped.
    void TearDown() {
        if (app.state() != QProcess::NotRunning) {
            if (::testing::Test::HasFailure()) {
                app.kill();
                app.waitForFinished(5000);
            } else {
                quit(15000);
            }
        }
        if (gateway.state() != QProcess::NotRunning) {
            gateway.kill();
            gateway.waitForFinished(5000);
        }
    }
    ~MainRoad() {
        TearDown();
        // A failed run keeps its folder (logs, record, room files) for the one who reads the failure.
        if (::testing::Test::HasFailure()) {
            dir.setAutoRemove(false);
            std::fprintf(stderr, "the run's files are kept in %s\n", qPrintable(dir.path()));
        }
    }
};

}  // namespace lintra::test
