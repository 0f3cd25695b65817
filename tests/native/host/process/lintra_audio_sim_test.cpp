// The executable started on a simulated audio system named by LINTRA_AUDIO_SIM.

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "tests/support/checked_process.h"

#include <csignal>

namespace {

// One run of the executable in a home directory of its own, so the logs found under it come from
// this run alone. The home is declared before the process, so the process object is destroyed
// first and the directory is still there until then.
struct LintraRun {
    QTemporaryDir home;
    // Each wait that sees it end checks the end: code 0 unless told otherwise, a crash's stacks.
    lintra::test::CheckedProcess proc;
    // Standard output and standard error together. Text read from the process cannot be read from
    // it again, so the waits append here what they drain.
    QByteArray out;

    // The environment is inherited, so the XDG variables are replaced along with HOME: a value set
    // on the developer's desktop would otherwise lead the logs out of the temporary home.
    void start(const QString& simFile, const QStringList& args = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_CACHE_HOME", home.path() + "/cache");
        env.insert("XDG_STATE_HOME", home.path() + "/state");
        // With the offscreen platform and the software renderer the windows need neither a display
        // nor a GPU.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_QUICK_BACKEND", "software");
        env.insert("LINTRA_AUDIO_SIM", simFile);
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        proc.setProcessEnvironment(env);
        proc.keepCoresIn(home.filePath("cores"));
        proc.setProcessChannelMode(QProcess::MergedChannels);
        proc.start(QStringLiteral(LINTRA_BIN_DIR "/Lintra"), args);
        ASSERT_TRUE(proc.waitForStarted(10000));
    }
    bool waitFor(const QByteArray& needle, int times = 1, int timeoutMs = 20000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            proc.waitForReadyRead(50);
            out += proc.readAll();
            if (out.count(needle) >= times) return true;
            if (proc.state() == QProcess::NotRunning) break;
        }
        out += proc.readAll();
        return out.count(needle) >= times;
    }
    // App has booted (and the executable's signal handling is in place) once its session log
    // records the boot clock sync.
    bool waitForBoot(int timeoutMs = 20000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            // The search starts afresh in each round, because the log file may not exist yet or
            // may have grown since the last look.
            QDirIterator it(home.path(), {"lintra-session_*.log"}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile f(it.next());
                if (f.open(QIODevice::ReadOnly) && f.readAll().contains("Clock-Synced")) return true;
            }
            proc.waitForReadyRead(50);
            out += proc.readAll();
            if (proc.state() == QProcess::NotRunning) return false;
        }
        return false;
    }
    // How often a text occurs in the windows' logs (each window writes its own).
    int countInLogs(const QByteArray& needle) const {
        // Files are read whole each time, so the result is a total and not what is new since the
        // last call: two window logs with the text once each give 2.
        int n = 0;
        QDirIterator it(home.path(), {"lintra-*.log"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly)) n += int(f.readAll().count(needle));
        }
        return n;
    }
    bool waitInLogs(const QByteArray& needle, int times, int timeoutMs = 20000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (countInLogs(needle) >= times) return true;
            proc.waitForReadyRead(50);
            out += proc.readAll();
            if (proc.state() == QProcess::NotRunning) break;
        }
        // One more count after the loop, since the process can write its last lines between the
        // count and the check that finds it ended.
        return countInLogs(needle) >= times;
    }
    // The file is closed, and so flushed, when f goes out of scope; the caller can hand the
    // returned path to the process at once.
    QString writeFile(const QString& name, const QByteArray& text) {
        const QString path = QDir(home.path()).filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        return path;
    }
};

TEST(LintraOnAudioSimulation, StartsWithItsEngineHostAndQuitsCleanly) {
    LintraRun r;
    const QString sim = r.writeFile("sim.json", R"({"defaultInput": "desk",
        "devices": [{"uid": "desk", "name": "Desk Mic", "inputChannels": 1}]})");
    r.start(sim, {"--audience"});
    ASSERT_TRUE(r.waitForBoot()) << r.out.toStdString();
    // The host's lines are the windows' log records, not console output: one engine per window.
    EXPECT_TRUE(r.waitInLogs("VEXA-ME: MediaEngine created (handle=", 2)) << "one engine per window";
    EXPECT_FALSE(r.out.contains("VEXA-ME: MediaEngine created")) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("[VEXAEngine]")) << r.out.toStdString();
    ::kill(static_cast<pid_t>(r.proc.processId()), SIGTERM);
    // A SIGTERM left to its default action would show as CrashExit, which is why the signal is
    // sent only after the boot. NormalExit with code 0 means the process ended itself.
    ASSERT_TRUE(r.proc.waitForFinished(15000));
    r.out += r.proc.readAll();
    EXPECT_EQ(r.proc.exitStatus(), QProcess::NormalExit) << r.out.toStdString();
    EXPECT_EQ(r.proc.exitCode(), 0) << r.out.toStdString();
}

TEST(LintraOnAudioSimulation, ABadDescriptionStopsTheStartWithTheReason) {
    LintraRun r;
    // The rate is a string where a number belongs; the error must name that field.
    const QString sim = r.writeFile("broken.json", R"({"devices": [{"uid": "a", "nominalRate": "fast"}]})");
    r.start(sim);
    // Has to come before the wait, which would otherwise check for code 0.
    r.proc.expectExit(1);
    ASSERT_TRUE(r.proc.waitForFinished(15000));
    r.out += r.proc.readAll();
    EXPECT_EQ(r.proc.exitCode(), 1);
    EXPECT_TRUE(r.out.contains("audio simulation: device field \"nominalRate\" has the wrong type"))
        << r.out.toStdString();
}

}  // namespace
