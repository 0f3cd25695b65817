#pragma once
// A child process whose end is always checked: every wait that sees it finish fails the test
// unless it ended as the test expects (a normal exit with code 0 unless told otherwise), and a
// crash fails it with every thread's stack, read from the core the child leaves in its working
// folder.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace lintra::test {

// The stacks gdb reads from `core` of `exe`, only the frame and thread lines; empty without gdb.
inline std::string coreStacks(const QString& exe, const QString& core) {
    const QString gdb = QStandardPaths::findExecutable("gdb");
    if (gdb.isEmpty() || !QFileInfo::exists(core)) return {};
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(gdb, {"-q", "-batch", "-ex", "echo Thread that crashed:\\n", "-ex", "bt 40", "-ex", "thread apply all bt 25",
                  exe, core});
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    std::string out;
    for (const QByteArray& line : p.readAll().split('\n'))
        if (line.startsWith('#') || line.startsWith("Thread")) out += line.toStdString() + "\n";
    return out;
}

class CheckedProcess : public QProcess {
public:
    // How the process is meant to end: a normal exit with `code`...
    void expectExit(int code) {
        code_ = code;
        signal_ = 0;
    }
    // ...or by `signal` (one the test sends).
    void expectSignal(int signal) { signal_ = signal; }
    // Ending by `signal` is accepted besides the expected end: a signal the test sends may meet a
    // process that was ending by itself anyway.
    void mayEndBy(int signal) { allowed_ = signal; }

    // A crash leaves its core in `dir`, the child's working folder.
    void keepCoresIn(const QString& dir) {
        QDir().mkpath(dir);
        setWorkingDirectory(dir);
        setChildProcessModifier([] {
            const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
            ::setrlimit(RLIMIT_CORE, &unlimited);
        });
    }

    void start(const QString& program, const QStringList& arguments = {}) {
        program_ = program;
        checked_ = false;
        QProcess::start(program, arguments);
    }

    // QProcess's wait, and the check of how the process ended when it has.
    bool waitForFinished(int msecs = 30000) {
        const bool ended = QProcess::waitForFinished(msecs);
        if (state() == QProcess::NotRunning) check();
        return ended;
    }

    // Kills the process (a test's own way to stop it): it may end by SIGKILL, or as it was
    // ending anyway.
    void kill() {
        mayEndBy(SIGKILL);
        QProcess::kill();
    }

    // Waits up to `msecs` for the end and checks it; fails when the process is still running.
    void finish(int msecs = 30000) {
        if (!waitForFinished(msecs)) {
            if (state() != QProcess::NotRunning) ADD_FAILURE() << program_.toStdString() << " did not end within " << msecs << " ms";
        }
    }

    // The process's end has been checked; a wait or the teardown checks it once.
    void check() {
        if (checked_ || program_.isEmpty()) return;
        checked_ = true;
        const int code = code_, expected = signal_, allowed = allowed_;
        code_ = 0;  // the next run of this process is expected to end normally again
        signal_ = 0;
        allowed_ = 0;
        const bool crashed = exitStatus() == QProcess::CrashExit;
        // QProcess gives the signal as the code of a crash.
        const int signal = crashed ? exitCode() : 0;
        if (crashed && allowed != 0 && signal == allowed) return;
        if (expected != 0) {
            if (signal == expected) return;
        } else if (!crashed && exitCode() == code) {
            return;
        }
        std::string how = crashed ? std::string("signal ") + std::to_string(signal) + " (" + ::strsignal(signal) + ")"
                                  : "exit code " + std::to_string(exitCode());
        std::string wanted = expected != 0 ? "signal " + std::to_string(expected) : "exit code " + std::to_string(code);
        std::string stacks;
        if (crashed && !workingDirectory().isEmpty()) {
            for (const QFileInfo& core : QDir(workingDirectory()).entryInfoList({"core*"}, QDir::Files)) {
                stacks += coreStacks(program_, core.filePath());
                QFile::remove(core.filePath());
            }
        }
        ADD_FAILURE() << QFileInfo(program_).fileName().toStdString() << " ended by " << how << ", not by " << wanted
                      << (stacks.empty() ? std::string() : "\n" + stacks);
    }

    // A process still running here was never seen to end: after a failure it is only stopped,
    // otherwise the test forgot to end it, which fails it.
    ~CheckedProcess() override {
        if (state() != QProcess::NotRunning) {
            if (!::testing::Test::HasFailure())
                ADD_FAILURE() << QFileInfo(program_).fileName().toStdString() << " was still running at the test's end";
            QProcess::kill();
            QProcess::waitForFinished(5000);
            return;
        }
        check();
    }

private:
    QString program_;
    int code_ = 0;
    int signal_ = 0;
    int allowed_ = 0;
    bool checked_ = false;
};

// Runs this test program's tests that `filter` names `repeat` times over, in `processes` processes
// at once: each must end by itself with code 0, having run and passed them. For a fault of timing,
// which one run may miss. A crash leaves its core, with the stacks, under `coreDir`.
inline void runOverInProcesses(const QString& filter, int repeat, int processes, const QString& coreDir) {
    std::vector<std::unique_ptr<CheckedProcess>> runs;
    for (int i = 0; i < processes; ++i) {
        auto p = std::make_unique<CheckedProcess>();
        // Its console is shown only when it fails.
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->keepCoresIn(QDir(coreDir).filePath(QStringLiteral("run-%1").arg(i)));
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=") + filter, QStringLiteral("--gtest_repeat=%1").arg(repeat),
                  QStringLiteral("--gtest_brief=1")});
        runs.push_back(std::move(p));
    }
    for (auto& p : runs) {
        p->finish(240000);
        // Brief: the run's output is its failures, its summaries and its console.
        const QByteArray out = p->readAll();
        EXPECT_TRUE(out.contains("[  PASSED  ] ") && !out.contains("[  PASSED  ] 0 tests"))
            << "the run ran nothing: " << out.right(8000).toStdString();
        if (p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0) ADD_FAILURE() << out.right(8000).toStdString();
    }
}

}  // namespace lintra::test
