// The keyboard CUT on a real X server: Xvfb, the toolkit's own X11 platform, and key events
// synthesised through the X server by xdotool. Typing "?" or "!" with either Shift order, and a
// CUT key held while the keyboard focus leaves the window, never leave the CUT stuck.

#include "app/features/audio/cut_input/cut_input_router.h"
#include "app/features/audio/cut_input/input_bindings.h"
#include "app/features/audio/cut_input/qt_key_event_source.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QWindow>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace lintra {
namespace {

// One Xvfb for the whole program, on a display number no other run uses.
class XServer : public ::testing::Environment {
public:
    void SetUp() override {
        // Both come with the test packages; without them the tests say so and skip.
        if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty()) return;
        // -displayfd: the server picks a free display itself and writes its number to the pipe.
        // A number found free by looking could be taken by a server started beside this one.
        int fds[2];
        if (::pipe(fds) != 0) return;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
                     "640x480x24", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c = 0;
        // The server writes the number and a newline once it listens; EOF means it did not start.
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) {
            ::waitpid(pid, nullptr, 0);
            return;
        }
        pid_ = pid;
        display_ = QStringLiteral(":%1").arg(QString::fromStdString(number));
        if (pid_ <= 0) return;
        ::setenv("DISPLAY", display_.toUtf8().constData(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "cut_keys_x11_test";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
    }
    void TearDown() override {
        delete QCoreApplication::instance();
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    static bool up() { return pid_ > 0; }
    static QString display() { return display_; }

private:
    static inline pid_t pid_ = -1;
    static inline QString display_;
};

::testing::Environment* const xServer = ::testing::AddGlobalTestEnvironment(new XServer);

bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ::usleep(2000);
    }
    return true;
}

// Runs xdotool against the test's X server; its events reach the window through the server.
void xdotool(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", XServer::display());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    ASSERT_TRUE(p.waitForFinished(20000)) << args.join(' ').toStdString();
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

class CutKeysOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!XServer::up()) GTEST_SKIP() << "no Xvfb and xdotool to run with";
        CutInputRouter::Callbacks cb;
        cb.bindings = [] { return QStringList{keyboardCutBinding({Qt::Key_K})}; };
        cb.onCut = [this](QString, std::optional<QString>) -> QCoro::Task<> {
            ++cuts;
            co_return;
        };
        cb.onControlPress = [](const QString&, const QString&) { return std::optional<CutInputRouter::Release>(); };
        cb.onCutError = [](std::exception_ptr, const QString&) {};
        router = std::make_unique<CutInputRouter>(std::move(cb));
        binding = std::make_unique<CutKeyboardBinding>(*router, source, [this](const CutKeyEvent& e, bool) {
            if (e.phase == CutKeyPhase::up) ++ups;
            else ++downs;
        });
        binding->attach();
        window.resize(200, 200);
        window.show();
        focusWindow();
    }
    void TearDown() override {
        if (binding) binding->detach();
    }
    void focusWindow() {
        window.requestActivate();
        ASSERT_TRUE(waitFor([&] { return window.isExposed() && window.isActive(); })) << "the window never got the focus";
    }
    // Sends the keys and waits until the window has seen `events` more key events.
    void type(const QStringList& args, int events) {
        const int before = downs + ups;
        xdotool(args);
        ASSERT_TRUE(waitFor([&] { return downs + ups >= before + events; })) << args.join(' ').toStdString();
        QCoreApplication::processEvents();
    }
    void focusAwayReleasingK(bool* ok);
    void cutWithK(int expectedCuts) {
        type({"key", "k"}, 2);
        ASSERT_TRUE(waitFor([&] { return cuts >= expectedCuts; }, 2000)) << "the keyboard CUT did not fire";
        EXPECT_EQ(cuts, expectedCuts);
        EXPECT_TRUE(source.pressedLogicalKeys().isEmpty());
    }

    QWindow window;
    QtKeyEventSource source;
    std::unique_ptr<CutInputRouter> router;
    std::unique_ptr<CutKeyboardBinding> binding;
    int cuts = 0, downs = 0, ups = 0;
};

TEST_F(CutKeysOnX11, ShiftReleasedFirstOrLastLeavesTheCutWorking) {
    cutWithK(1);
    // "?": Shift and slash, Shift released first.
    type({"keydown", "shift", "keydown", "slash", "keyup", "shift", "keyup", "slash"}, 4);
    EXPECT_TRUE(source.pressedLogicalKeys().isEmpty());
    cutWithK(2);
    // "1", then Shift, then the key released as "!".
    type({"keydown", "1", "keydown", "shift", "keyup", "1", "keyup", "shift"}, 4);
    EXPECT_TRUE(source.pressedLogicalKeys().isEmpty());
    cutWithK(3);
}

// The X server takes the keyboard focus away from every window, K goes up elsewhere, and the focus
// comes back the same way (the window's own request would carry an older time). The toolkit may
// still be settling its own deactivation then, so the server is asked until it shows.
void CutKeysOnX11::focusAwayReleasingK(bool* ok) {
    *ok = false;
    int screen = 0;
    xcb_connection_t* x = xcb_connect(XServer::display().toUtf8().constData(), &screen);
    ASSERT_FALSE(xcb_connection_has_error(x));
    xcb_set_input_focus(x, XCB_INPUT_FOCUS_NONE, XCB_NONE, XCB_CURRENT_TIME);
    xcb_flush(x);
    ASSERT_TRUE(waitFor([&] { return !window.isActive(); })) << "the focus did not leave";
    xdotool({"keyup", "k"});
    EXPECT_TRUE(source.pressedLogicalKeys().isEmpty());
    bool back = false;
    for (int attempt = 0; attempt < 10 && !back; ++attempt) {
        xcb_set_input_focus(x, XCB_INPUT_FOCUS_POINTER_ROOT, xcb_window_t(window.winId()), XCB_CURRENT_TIME);
        xcb_flush(x);
        back = waitFor([&] { return window.isActive(); }, 1000);
    }
    xcb_disconnect(x);
    ASSERT_TRUE(back) << "the focus did not come back";
    *ok = true;
}

// Held briefly, or past the keyboard's repeat delay, so that the server's repeats were coming when
// the focus left: either way the next press after the focus is back cuts.
TEST_F(CutKeysOnX11, ACutKeyHeldWhileTheFocusLeavesIsNotRememberedDown) {
    for (const bool pastRepeatDelay : {false, true}) {
        SCOPED_TRACE(pastRepeatDelay ? "held past the repeat delay" : "held briefly");
        const int cutsBefore = cuts;
        const int downsBefore = downs;
        type({"keydown", "k"}, 1);
        ASSERT_TRUE(waitFor([&] { return cuts == cutsBefore + 1; }, 2000));
        // The server repeats a held key after its delay (660 ms by default): wait for its repeats.
        if (pastRepeatDelay) { ASSERT_TRUE(waitFor([&] { return downs >= downsBefore + 3; }, 5000)) << "no repeats came"; }
        bool ok = false;
        focusAwayReleasingK(&ok);
        ASSERT_TRUE(ok);
        cutWithK(cutsBefore + 2);
    }
}

}  // namespace
}  // namespace lintra
