// The real executable on the simulated microphone against the fake gateway process, started with a
// pipe where the upload completion store belongs and a room file that is a link to /dev/zero: a
// pipe once held the quit in open() for good (SIGTERM did nothing), and the link was read without
// end. The start and the quit must both finish, with exit code 0. The same with pipes at the
// desktop's toolkit settings files, read at the start where no settings portal answers.

#include "tests/e2e/main_road_rig.h"

#include <QElapsedTimer>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

using lintra::test::MainRoad;

bool isFifo(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

TEST(OddFilesProcess, APipeAtTheCompletionStoreAndARoomLinkedToDevZeroLeaveTheStartAndTheQuitWhole) {
    MainRoad r;
    // Under an X server of its own (on_x_server.sh) the windows show on it, as a desktop draws them.
    if (qEnvironmentVariableIsSet("LINTRA_ODD_FILES_ON_X")) r.display = qEnvironmentVariable("DISPLAY");
    ASSERT_NO_FATAL_FAILURE(r.startGateway());
    r.writeSettings();
    const QString store = r.supportDir() + "/g3/log_upload_confirmed.json";
    const QString rooms = r.supportDir() + "/g3/chat_history";
    ASSERT_TRUE(QDir().mkpath(rooms));
    ASSERT_EQ(::mkfifo(QFile::encodeName(store).constData(), 0600), 0);
    const QString zero = rooms + "/lintra-chat_zero.json";
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(zero).constData()), 0);
    const QString sim = r.writeSim();
    ASSERT_FALSE(sim.isEmpty());
    ASSERT_NO_FATAL_FAILURE(r.startApp(sim));

    // Started: the main window answers its view probe.
    ASSERT_FALSE(r.ask(1).is_null()) << "the main window never answered; console:\n" << r.app.readAll().toStdString();
    r.pause(1500);
    ASSERT_EQ(r.app.state(), QProcess::Running);

    QElapsedTimer quit;
    quit.start();
    ::kill(static_cast<pid_t>(r.app.processId()), SIGTERM);
    const bool ended = r.app.waitForFinished(15000);
    r.readOutput();
    ASSERT_TRUE(ended) << "SIGTERM did not end Lintra; console:\n" << r.output.toStdString();
    EXPECT_LT(quit.elapsed(), 5000);
    EXPECT_EQ(r.app.exitStatus(), QProcess::NormalExit) << r.output.toStdString();
    EXPECT_EQ(r.app.exitCode(), 0) << r.output.toStdString();

    // The quit's upload ran, so the store was looked up (an upload asks it first); the room list
    // refused the link with a line that names it.
    int uploads = 0;
    for (const lintra::test::Json& line : r.record())
        if (line.value("method", "") == "PUT" && line.value("path", "").rfind("/store/", 0) == 0) ++uploads;
    EXPECT_GE(uploads, 1) << "no upload ran: the store was never looked up";
    EXPECT_FALSE(r.logLines("lintra-chat_zero.json is not a regular file").isEmpty());
    // Neither was replaced or followed: both are where they were, as they were.
    EXPECT_TRUE(isFifo(store));
    EXPECT_EQ(QFileInfo(zero).symLinkTarget(), "/dev/zero");
}

// No session bus, so no settings portal: the start reads the toolkit's settings files for the
// animations switch, and finds a pipe at each. The window comes up and SIGTERM ends the run.
TEST(OddFilesProcess, PipesAtTheToolkitSettingsFilesLeaveTheStartAndTheQuitWhole) {
    MainRoad r;
    if (qEnvironmentVariableIsSet("LINTRA_ODD_FILES_ON_X")) r.display = qEnvironmentVariable("DISPLAY");
    ASSERT_NO_FATAL_FAILURE(r.startGateway());
    r.writeSettings();
    QStringList pipes;
    for (const char* sub : {"gtk-4.0", "gtk-3.0"}) {
        const QString dir = r.path("home/config/") + sub;
        ASSERT_TRUE(QDir().mkpath(dir));
        pipes << dir + "/settings.ini";
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipes.back()).constData(), 0600), 0);
    }
    const QString sim = r.writeSim();
    ASSERT_FALSE(sim.isEmpty());
    ASSERT_NO_FATAL_FAILURE(r.startApp(sim));

    ASSERT_FALSE(r.ask(1).is_null()) << "the main window never answered; console:\n" << r.app.readAll().toStdString();
    QElapsedTimer quit;
    quit.start();
    ::kill(static_cast<pid_t>(r.app.processId()), SIGTERM);
    const bool ended = r.app.waitForFinished(15000);
    r.readOutput();
    ASSERT_TRUE(ended) << "SIGTERM did not end Lintra; console:\n" << r.output.toStdString();
    EXPECT_LT(quit.elapsed(), 5000);
    EXPECT_EQ(r.app.exitStatus(), QProcess::NormalExit) << r.output.toStdString();
    EXPECT_EQ(r.app.exitCode(), 0) << r.output.toStdString();
    for (const QString& p : pipes) EXPECT_TRUE(isFifo(p)) << p.toStdString();
}

}  // namespace
