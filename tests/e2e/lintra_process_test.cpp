// Starts the real executable with its App library, offscreen, in an empty home.

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>

#include "tests/e2e/lintra_environment.h"

namespace {

struct LintraRun {
    QTemporaryDir home;
    QProcess proc;

    void start(const QStringList& args = {}) {
        const QProcessEnvironment env = lintra::test::lintraEnvironment(home.path());
        proc.setProcessEnvironment(env);
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc.start(QStringLiteral(LINTRA_BIN_DIR "/Lintra"), args);
        ASSERT_TRUE(proc.waitForStarted(10000));
    }

    QStringList logFiles(const QString& prefix) const {
        QStringList out;
        QDirIterator it(home.path(), {prefix + "*.log"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) out << it.next();
        return out;
    }

    // Waits, within a bound, until a log line with the given message text appears.
    std::vector<nlohmann::ordered_json> waitForLine(const QString& prefix, const std::string& needle, int timeoutMs = 20000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            for (const QString& f : logFiles(prefix)) {
                QFile file(f);
                if (!file.open(QIODevice::ReadOnly)) continue;
                std::vector<nlohmann::ordered_json> lines;
                for (const QByteArray& l : file.readAll().split('\n'))
                    if (!l.isEmpty()) lines.push_back(nlohmann::ordered_json::parse(l.toStdString(), nullptr, false));
                for (const auto& l : lines)
                    if (l.is_object() && l.value("msg", "").find(needle) != std::string::npos) return lines;
            }
            proc.waitForFinished(50);
        }
        return {};
    }
};

}  // namespace

TEST(LintraProcess, BootsWritesItsSessionLogAndStopsOnSigtermWithinTwoSeconds) {
    LintraRun run;
    run.start();
    const auto lines = run.waitForLine("lintra-session_", "Clock-Synced reason=boot");
    ASSERT_FALSE(lines.empty()) << "no boot clock sync in the session log";
    EXPECT_EQ(lines[0]["type"], "meta");
    const QStringList files = run.logFiles("lintra-session_");
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].contains("/state/Lintra/g3/logs/lintra-session_")) << files[0].toStdString();
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string lvl = lines[i].value("lvl", "");
        if (lvl == "error" || lvl == "fatal") {
            EXPECT_EQ(lines[i].value("tag", ""), "boot.resource") << lines[i].dump();
        }
        std::vector<std::string> keys;
        for (auto it = lines[i].begin(); it != lines[i].end(); ++it) keys.push_back(it.key());
        ASSERT_GE(keys.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 5),
                  (std::vector<std::string>{"ts", "mono", "lvl", "tag", "msg"}));
    }

    QElapsedTimer t;
    t.start();
    ::kill(static_cast<pid_t>(run.proc.processId()), SIGTERM);
    ASSERT_TRUE(run.proc.waitForFinished(5000));
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_EQ(run.proc.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.proc.exitCode(), 0);
}

TEST(LintraProcess, AudienceEngineWritesItsOwnLogAtDebug) {
    LintraRun run;
    run.start({"--audience"});
    ASSERT_FALSE(run.waitForLine("lintra-session_", "Clock-Synced").empty());
    QElapsedTimer t;
    t.start();
    while (run.logFiles("lintra-external_").isEmpty() && t.elapsed() < 20000) run.proc.waitForFinished(50);
    ASSERT_EQ(run.logFiles("lintra-external_").size(), 1);
    ::kill(static_cast<pid_t>(run.proc.processId()), SIGTERM);
    ASSERT_TRUE(run.proc.waitForFinished(5000));
    EXPECT_EQ(run.proc.exitCode(), 0);
}

TEST(LintraProcess, ASecondStartHandsItsArgumentsToTheRunningOneAndSighupQuitsCleanly) {
    LintraRun run;
    run.start();
    ASSERT_FALSE(run.waitForLine("lintra-session_", "Clock-Synced").empty());

    QProcess second;
    second.setProcessEnvironment(run.proc.processEnvironment());
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(QStringLiteral(LINTRA_BIN_DIR "/Lintra"), {"--audience"});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    // No second main window: the running instance opened the audience window it was asked for.
    QElapsedTimer t;
    t.start();
    while (run.logFiles("lintra-external_").isEmpty() && t.elapsed() < 20000) run.proc.waitForFinished(50);
    EXPECT_EQ(run.logFiles("lintra-external_").size(), 1);
    EXPECT_EQ(run.logFiles("lintra-session_").size(), 1);
    ASSERT_EQ(run.proc.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(run.proc.processId()), SIGHUP);
    ASSERT_TRUE(run.proc.waitForFinished(5000));
    EXPECT_EQ(run.proc.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.proc.exitCode(), 0);
}

namespace {

// Times the process's main thread was switched out since it started: every wake-up of an idle
// thread ends in one.
long long mainThreadSwitches(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/task/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    long long total = 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
            total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    return total;
}

}  // namespace

// Idle, with no audio device and no controller, the main thread sleeps: a poll or a timer that
// never stops would wake it hundreds of times a second. LINTRA_IDLE_SECONDS shortens the watch.
TEST(LintraProcess, AnIdleApplicationBarelyWakesItsMainThread) {
    const int seconds = qEnvironmentVariableIsSet("LINTRA_IDLE_SECONDS") ? qEnvironmentVariableIntValue("LINTRA_IDLE_SECONDS") : 30;
    LintraRun run;
    run.start();
    ASSERT_FALSE(run.waitForLine("lintra-session_", "Clock-Synced reason=boot").empty());
    // Start-up work (the first frames, reading the folders) is over well within this.
    run.proc.waitForFinished(8000);
    ASSERT_EQ(run.proc.state(), QProcess::Running);
    const long long before = mainThreadSwitches(run.proc.processId());
    ASSERT_GE(before, 0);
    run.proc.waitForFinished(seconds * 1000);
    ASSERT_EQ(run.proc.state(), QProcess::Running);
    const long long after = mainThreadSwitches(run.proc.processId());
    const double perSecond = double(after - before) / seconds;
    std::printf("main thread wake-ups while idle: %.1f per second\n", perSecond);
    EXPECT_LE(perSecond, 5.0);
    ::kill(pid_t(run.proc.processId()), SIGTERM);
    run.proc.waitForFinished(10000);
}
