// A first start of the real executable signs in through its screens: offscreen, on a memory
// secret store, against the fake gateway's process, with a pass card held to a simulated camera
// or picked as an image file through the harness's hook.

#include "tests/e2e/lintra_environment.h"
#include "tests/support/checked_process.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>

namespace {

using Json = nlohmann::ordered_json;

struct FirstStart {
    QTemporaryDir dir;
    // Each wait that sees either end checks it: Lintra's with code 0, a crash with its stacks.
    lintra::test::CheckedProcess gateway;
    lintra::test::CheckedProcess app;
    QString baseUrl;

    QString path(const QString& name) const { return dir.filePath(name); }
    QString supportDir() const { return path("support"); }

    // Lintra ends by the ordinary quit, and how it ended is checked; after a failure it is only
    // stopped.
    ~FirstStart() {
        if (app.state() != QProcess::NotRunning) {
            if (::testing::Test::HasFailure()) {
                app.kill();
                app.waitForFinished(5000);
            } else {
                ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
                app.finish(10000);
            }
        }
        if (gateway.state() != QProcess::NotRunning) {
            gateway.kill();
            gateway.waitForFinished(5000);
        }
        if (::testing::Test::HasFailure()) dir.setAutoRemove(false);
    }

    void startGateway(QStringList extra = {}) {
        QStringList args{"--record", path("requests.jsonl"), "--pass", "pass-e2e", "key-e2e", "Road Test"};
        args << extra;
        gateway.start(QStringLiteral(FAKE_GATEWAY_SERVER), args);
        ASSERT_TRUE(gateway.waitForStarted(5000));
        while (!gateway.canReadLine()) ASSERT_TRUE(gateway.waitForReadyRead(10000)) << "the fake gateway printed no address";
        const QString line = QString::fromUtf8(gateway.readLine()).trimmed();
        ASSERT_TRUE(line.startsWith("listening ")) << line.toStdString();
        baseUrl = line.mid(10);
    }

    // The pass card's QR code as a picture, made by qrencode.
    QString card(const QByteArray& payload) {
        const QString file = path("card.png");
        QProcess q;
        q.start(QStringLiteral(QRENCODE), {"-s", "10", "-m", "4", "-o", file, QString::fromUtf8(payload)});
        EXPECT_TRUE(q.waitForFinished(30000));
        EXPECT_EQ(q.exitCode(), 0);
        return file;
    }

    void startApp(const char* hook, const QString& picture) {
        QProcessEnvironment env = lintra::test::lintraEnvironment(path("home"));
        env.insert("LINTRA_SUPPORT_DIR", supportDir());
        env.insert("LINTRA_DOCUMENTS_DIR", path("documents"));
        env.insert("LINTRA_SECRET_STORE", "memory");
        env.insert("LINTRA_TEST_RUN", "1");
        env.insert("LINTRA_TEST_GATEWAY_URL", baseUrl);
        env.insert(hook, picture);
        // On an X server (the rooms test's second run) the window is shown on xcb with the default
        // renderer, as a desktop user gets it.
        if (qEnvironmentVariableIsSet("LINTRA_SIGN_IN_ON_X")) {
            env.insert("QT_QPA_PLATFORM", "xcb");
            env.insert("DISPLAY", qEnvironmentVariable("DISPLAY"));
            for (const char* chosen : {"QT_QUICK_BACKEND", "QSG_RENDER_LOOP", "QSG_RHI_BACKEND", "WAYLAND_DISPLAY"}) env.remove(chosen);
        }
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.keepCoresIn(path("cores"));
        app.start(QStringLiteral(LINTRA_BIN_DIR "/Lintra"), {});
        ASSERT_TRUE(app.waitForStarted(10000));
    }

    QStringList logLines(const QByteArray& needle) const {
        QStringList out;
        QDirIterator logs(supportDir() + "/g3/logs", {"*.log"}, QDir::Files);
        while (logs.hasNext()) {
            QFile f(logs.next());
            if (!f.open(QIODevice::ReadOnly)) continue;
            for (const QByteArray& line : f.readAll().split('\n'))
                if (line.contains(needle)) out << QString::fromUtf8(line);
        }
        return out;
    }
    int redeems() const {
        QFile f(path("requests.jsonl"));
        if (!f.open(QIODevice::ReadOnly)) return 0;
        int n = 0;
        for (const QByteArray& l : f.readAll().split('\n'))
            if (!l.trimmed().isEmpty() && Json::parse(l.toStdString(), nullptr, false).value("path", "") == "/auth/redeem") ++n;
        return n;
    }
    // Waits (generously: the machine may be loaded) until `done` holds or the app has gone.
    bool waitFor(const std::function<bool()>& done, int ms = 120000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (done()) return true;
            if (app.state() == QProcess::NotRunning) return done();
            app.waitForFinished(100);
        }
        return done();
    }
};

class SignInScreensProcess : public ::testing::TestWithParam<const char*> {};

TEST_P(SignInScreensProcess, AFirstStartEnrolsFromThePassCardAndReachesTheColumns) {
    FirstStart r;
    r.startGateway();
    r.startApp(GetParam(), r.card(R"({"p":"pass-e2e","k":"key-e2e","n":"Road Test"})"));
    ASSERT_TRUE(r.waitFor([&] { return !r.logLines("sign-in modal shown").isEmpty(); }));
    ASSERT_TRUE(r.waitFor([&] { return !r.logLines("sign-in modal closed").isEmpty(); }))
        << "the modal stayed open; redeems=" << r.redeems();
    EXPECT_EQ(r.redeems(), 1);
    EXPECT_FALSE(r.logLines("pass health unprovisioned \xe2\x86\x92 working (recompute)").isEmpty());
    EXPECT_EQ(r.app.state(), QProcess::Running);
}

// Signed in from the card held to the camera, which goes on seeing it: the start keeps the one room
// it began, whatever the sign-in set going. Each room writes a chat log of its own and asks for the
// upload of what the last one left, so both are counted, and no caller began a room of its own.
TEST(SignInScreensProcessRooms, AQrSignInThroughTheCameraBeginsOneRoom) {
    FirstStart r;
    r.startGateway();
    r.startApp("LINTRA_TEST_CAMERA_IMAGE", r.card(R"({"p":"pass-e2e","k":"key-e2e","n":"Road Test"})"));
    ASSERT_TRUE(r.waitFor([&] { return !r.logLines("sign-in modal closed").isEmpty(); })) << "redeems=" << r.redeems();
    // The camera's frames keep coming for a while after the sign-in.
    r.waitFor([] { return false; }, 4000);
    ASSERT_EQ(r.app.state(), QProcess::Running);
    const QStringList chatLogs = QDir(r.supportDir() + "/g3/logs").entryList({"lintra-chat_*.log"}, QDir::Files);
    EXPECT_EQ(chatLogs.size(), 1) << chatLogs.join(" ").toStdString();
    // Nor did a room of its own reach the disk (a room with no rows yet may not be written at all).
    const QStringList rooms = QDir(r.supportDir() + "/g3/chat_history").entryList({"*.json"}, QDir::Files);
    EXPECT_LE(rooms.size(), 1) << rooms.join(" ").toStdString();
    EXPECT_TRUE(r.logLines("new room ").isEmpty()) << r.logLines("new room ").join("\n").toStdString();
    EXPECT_EQ(r.redeems(), 1);
}

INSTANTIATE_TEST_SUITE_P(Hooks, SignInScreensProcess,
                         ::testing::Values("LINTRA_TEST_CAMERA_IMAGE", "LINTRA_TEST_PICK_IMAGE"),
                         [](const auto& info) { return std::string(info.param).substr(12); });

TEST(SignInScreensProcessRefused, ACardPastTheDeviceLimitShowsTheLimitAndEnrolsNothing) {
    FirstStart r;
    r.startGateway({"--refuse-redeem", "409", "device_cap_exceeded"});
    r.startApp("LINTRA_TEST_PICK_IMAGE", r.card(R"({"p":"pass-e2e","k":"key-e2e"})"));
    ASSERT_TRUE(r.waitFor([&] { return !r.logLines("auth: device cap hit on redeem (409)").isEmpty(); }));
    EXPECT_EQ(r.redeems(), 1);
    // The modal stays, with nothing enrolled.
    r.app.waitForFinished(1500);
    EXPECT_TRUE(r.logLines("sign-in modal closed").isEmpty());
    EXPECT_TRUE(r.logLines("(recompute)").isEmpty());
    EXPECT_EQ(r.app.state(), QProcess::Running);
}

}  // namespace
