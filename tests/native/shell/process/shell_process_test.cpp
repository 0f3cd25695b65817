// The real executable with its App library, offscreen on two virtual screens, in an empty home.

#include "tests/platform/shell/two_screens.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "tests/support/checked_process.h"

#include <csignal>

namespace {

struct Home {
    QTemporaryDir dir;
    QString platform = lintra::test::twoScreenPlatform(dir.path());
    QStringList files(const QString& pattern) const {
        QStringList out;
        QDirIterator it(dir.path(), {pattern}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) out << it.next();
        return out;
    }
};

struct LintraRun {
    // Each wait that sees it end checks the end: code 0 unless told otherwise, a crash's stacks.
    lintra::test::CheckedProcess proc;
    QByteArray err;

    void start(const Home& home, const QStringList& args = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.dir.path());
        env.insert("XDG_DATA_HOME", home.dir.path() + "/data");
        env.insert("XDG_CONFIG_HOME", home.dir.path() + "/config");
        env.insert("XDG_CACHE_HOME", home.dir.path() + "/cache");
        env.insert("XDG_STATE_HOME", home.dir.path() + "/state");
        env.insert("QT_QPA_PLATFORM", home.platform);
        env.insert("QT_QUICK_BACKEND", "software");
        env.insert("LINTRA_SPEECH_SIM", "1");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        proc.setProcessEnvironment(env);
        proc.keepCoresIn(home.dir.filePath("cores"));
        proc.start(QStringLiteral(LINTRA_BIN_DIR "/Lintra"), args);
        ASSERT_TRUE(proc.waitForStarted(10000));
    }
    bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (done()) return true;
            proc.waitForFinished(50);
            err += proc.readAllStandardError();
        }
        return done();
    }
    // SIGTERM, then the time until the process ended.
    qint64 terminate() {
        QElapsedTimer t;
        t.start();
        ::kill(static_cast<pid_t>(proc.processId()), SIGTERM);
        EXPECT_TRUE(proc.waitForFinished(5000));
        err += proc.readAllStandardError();
        return t.elapsed();
    }
};

}  // namespace

TEST(ShellProcess, TheAudienceWindowOpensOnTheLastScreenQuitsCleanlyAndIsRememberedForTheNextStart) {
    Home home;
    {
        LintraRun run;
        run.start(home, {"--audience"});
        ASSERT_TRUE(run.waitFor([&] { return home.files("lintra-external_*.log").size() == 1; }))
            << "the audience engine did not start";
        ASSERT_TRUE(run.waitFor([&] { return home.files("lintra-session_*.log").size() == 1; }));
        // Let both windows' App finish booting before the quit.
        run.waitFor([] { return false; }, 1500);
        const qint64 took = run.terminate();
        EXPECT_LT(took, 2000);
        EXPECT_EQ(run.proc.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.proc.exitCode(), 0);
        EXPECT_FALSE(run.err.contains("Lintra quit:")) << run.err.toStdString();  // App answered the save
    }
    const QStringList ini = home.files("shell.ini");
    ASSERT_EQ(ini.size(), 1);
    {
        QSettings s(ini.front(), QSettings::IniFormat);
        EXPECT_EQ(s.value("External Window Open").toString(), "External View");
        // Its frame was kept on the second screen, centred: the whole 1920 x 1080 fits there.
        EXPECT_EQ(s.value("NSWindow Frame External Window").toString(), "1440 0 1920 1080");
    }

    // The next start, without "--audience", opens the audience window again: its engine starts a
    // second log once App's main window listens on "monitorStateListener".
    LintraRun next;
    next.start(home);
    ASSERT_TRUE(next.waitFor([&] { return home.files("lintra-session_*.log").size() == 2; }));
    EXPECT_TRUE(next.waitFor([&] { return home.files("lintra-external_*.log").size() == 2; }))
        << "the remembered audience window did not open";
    next.waitFor([] { return false; }, 1500);
    next.terminate();
    EXPECT_EQ(next.proc.exitCode(), 0);
    QSettings s(ini.front(), QSettings::IniFormat);
    EXPECT_EQ(s.value("External Window Open").toString(), "External View");
}
