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
#include "tests/support/checked_process.h"

namespace {

struct LintraRun {
    QTemporaryDir home;
    // Every wait that sees it end checks the end: code 0, or the crash's stacks.
    lintra::test::CheckedProcess proc;
    // A run the test leaves going ends by the ordinary quit, checked as well.
    ~LintraRun() {
        if (proc.state() == QProcess::NotRunning || ::testing::Test::HasFailure()) return;
        ::kill(static_cast<pid_t>(proc.processId()), SIGTERM);
        proc.finish(10000);
    }

    // `desktop` starts it on the X server of DISPLAY with Qt Quick's default renderer, and keeps
    // what it prints to read.
    void start(const QStringList& args = {}, const QProcessEnvironment& desktop = {}) {
        QProcessEnvironment env = lintra::test::lintraEnvironment(home.path());
        if (!desktop.isEmpty()) {
            env.insert("QT_QPA_PLATFORM", "xcb");
            env.remove("QT_QUICK_BACKEND");
            for (const QString& key : desktop.keys()) env.insert(key, desktop.value(key));
        }
        proc.setProcessEnvironment(env);
        proc.setProcessChannelMode(desktop.isEmpty() ? QProcess::ForwardedErrorChannel : QProcess::MergedChannels);
        proc.keepCoresIn(home.filePath("cores"));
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

    lintra::test::CheckedProcess second;
    second.keepCoresIn(run.home.filePath("cores-second"));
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
    run.proc.finish(10000);
}

// Where the graphics driver cannot give the window an OpenGL context (here: indirect rendering,
// which the X server refuses), the application neither aborts, as Qt Quick does when nobody listens
// for the failure, nor stays blank: it starts again drawing in software, once. The test command
// runs this on an X server of its own with that driver setting.
TEST(LintraProcess, AWindowTheGraphicsDriverCannotDrawStartsTheApplicationAgainInSoftware) {
    if (qEnvironmentVariable("LINTRA_TEST_BROKEN_OPENGL") != QLatin1String("1"))
        GTEST_SKIP() << "needs an X server whose OpenGL cannot make a context";
    LintraRun run;
    QProcessEnvironment desktop;
    desktop.insert("LIBGL_ALWAYS_INDIRECT", "1");
    run.start({}, desktop);
    QByteArray printed;
    QElapsedTimer t;
    t.start();
    // Each start writes a session log of its own.
    while (run.logFiles("lintra-session_").size() < 2 && t.elapsed() < 30000 && run.proc.state() == QProcess::Running) {
        run.proc.waitForFinished(100);
        printed += run.proc.readAll();
    }
    ASSERT_EQ(run.proc.state(), QProcess::Running) << "it ended: " << printed.toStdString();
    ASSERT_EQ(run.logFiles("lintra-session_").size(), 2) << printed.toStdString();
    // The second start draws: its window is mapped and it keeps running.
    bool shown = false;
    while (!shown && t.elapsed() < 45000) {
        QProcess search;
        search.start("xdotool", {"search", "--onlyvisible", "--name", "^Lintra$"});
        search.waitForFinished(5000);
        shown = !search.readAllStandardOutput().trimmed().isEmpty();
        run.proc.waitForFinished(200);
        printed += run.proc.readAll();
    }
    EXPECT_TRUE(shown) << "no window showed after the start again";
    run.proc.waitForFinished(2000);
    ASSERT_EQ(run.proc.state(), QProcess::Running) << printed.toStdString();
    ::kill(static_cast<pid_t>(run.proc.processId()), SIGTERM);
    ASSERT_TRUE(run.proc.waitForFinished(10000));
    printed += run.proc.readAll();
    EXPECT_EQ(run.proc.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.proc.exitCode(), 0);
    EXPECT_EQ(printed.count("starting again with the software renderer"), 1) << printed.toStdString();
}
