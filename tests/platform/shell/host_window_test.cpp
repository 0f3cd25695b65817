// Real Qt windows on the offscreen platform with two virtual screens.

#include "platform/shell/host_window.h"
#include "platform/shell/screens.h"
#include "platform/shell/user_defaults.h"
#include "tests/platform/shell/two_screens.h"
#include "tests/support/fake_scheduler.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace lintra;

// The order follows the screens.json that main has the platform load, so index 1 is the monitor to
// the right. The tests below rely on that index and on its origin at x 1440.
TEST(QtScreens, TwoVirtualScreensInOrder) {
    const auto screens = QtScreenList().screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].name, "Built-in");
    EXPECT_EQ(screens[1].frame, QRectF(1440, 0, 1920, 1080));
    EXPECT_EQ(screenOriginText(screens[1].frame), "{1440, 0}");
}

// The window is driven only through its own calls and no events are processed here, so each state
// and signal checked must already hold when the call returns.
TEST(QtHostWindowTest, PlacesOnTheScreenTogglesFullScreenAndClosesByHiding) {
    QWindow raw;
    QtHostWindow w(&raw);
    w.placeOnScreen(1);
    // The frame is in coordinates shared by both screens: x 1500 to 2300 lies within the monitor's
    // 1440 to 3360, so screenFrame() has to report the monitor.
    w.setFrame(QRectF(1500, 100, 800, 600));
    w.orderFrontWithoutKey();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.screenFrame(), QRectF(1440, 0, 1920, 1080));
    // Content and frame have the same size only because the platform's configuration turns window
    // frame margins off.
    EXPECT_EQ(w.contentSize(), QSizeF(800, 600));

    int entered = 0, exited = 0, closes = 0;
    QObject::connect(&w, &HostWindow::didEnterFullScreen, [&] { ++entered; });
    QObject::connect(&w, &HostWindow::didExitFullScreen, [&] { ++exited; });
    w.toggleFullScreen();
    EXPECT_TRUE(w.isFullScreen());
    w.toggleFullScreen();
    EXPECT_FALSE(w.isFullScreen());
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(exited, 1);

    // The notices are reached through the class and not through one window, so the handler checks
    // which window is closing.
    auto conn = QObject::connect(&HostWindow::notices(), &HostWindowNotices::windowWillClose, [&](HostWindow* h) {
        EXPECT_EQ(h, &w);
        ++closes;
    });
    w.close();
    w.close();  // closed already: no second notice
    // The handler refers to locals of this test, so it must not stay connected when later tests
    // close windows of their own.
    QObject::disconnect(conn);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(raw.isVisible());
}

TEST(QtHostWindowTest, TheAutosavedFrameIsKeptAndRestored) {
    QTemporaryDir dir;
    SettingsUserDefaults defaults(dir.filePath("shell.ini"));
    {
        // The window goes at the end of this block, before the file is read again, so whatever it
        // keeps on its way out counts too.
        QWindow raw;
        QtHostWindow w(&raw);
        w.setFrameAutosaveName("External Window", &defaults);
        w.orderFrontWithoutKey();
        w.setFrame(QRectF(1600, 200, 640, 480));
        QCoreApplication::processEvents();  // the window system reports the move
    }
    // A second object on the same path can know the frame only from the file, which shows that it
    // reached the disk.
    SettingsUserDefaults reread(dir.filePath("shell.ini"));
    // The text is x, y, width and height separated by spaces, under a key made of a fixed prefix
    // and the autosave name.
    EXPECT_EQ(reread.string("NSWindow Frame External Window"), QString("1600 200 640 480"));
    QWindow raw;
    QtHostWindow w(&raw);
    // The name and its store come first, since they tell the restore where to look.
    w.setFrameAutosaveName("External Window", &reread);
    EXPECT_TRUE(w.restoreAutosavedFrame());
    EXPECT_EQ(w.frame(), QRectF(1600, 200, 640, 480));
    // Refused in turn: no text, three numbers instead of four, words, and four numbers with a
    // width of zero.
    for (const char* bad : {"", "1 2 3", "a b c d", "0 0 0 10"}) EXPECT_FALSE(parseFrameText(bad)) << bad;
}

namespace {
// Counts the writes: each is the settings file written on the UI thread.
struct CountingDefaults final : UserDefaults {
    MemoryUserDefaults kept;
    // Values in the order they were set, whatever their key. Setting an equal value again is
    // recorded too, so a needless write shows up.
    std::vector<QString> writes;
    std::optional<QString> string(const QString& key) const override { return kept.string(key); }
    void setString(const QString& key, const QString& value) override {
        writes.push_back(value);
        kept.setString(key, value);
    }
    void remove(const QString& key) override { kept.remove(key); }
    void registerDefault(const QString& key, const QString& value) override { kept.registerDefault(key, value); }
};

// Looks the frame up at the moment of the close notice, which proves that it was kept before the
// delegate was told and not merely by the end of close().
struct RecordingDelegate final : HostWindowDelegate {
    // Must be set before the window closes, because the notice reads through it.
    CountingDefaults* defaults = nullptr;
    std::optional<QString> keptAtClose;
    void windowWillClose(HostWindow&) override { keptAtClose = defaults->string(HostWindow::frameAutosaveKey("Main Window")); }
};
}  // namespace

TEST(QtHostWindowTest, OnlyAFrameOtherThanTheKeptOneIsWritten) {
    CountingDefaults defaults;
    const QString key = HostWindow::frameAutosaveKey("Main Window");
    defaults.setString(key, "100 100 640 480");
    // Seeding the kept frame went through setString and was recorded, so the list is emptied
    // before the window does anything.
    defaults.writes.clear();
    QWindow raw;
    QtHostWindow w(&raw);
    w.setFrameAutosaveName("Main Window", &defaults);
    // Shown where it was kept: nothing to write.
    w.setFrame(QRectF(100, 100, 640, 480));
    w.orderFrontWithoutKey();
    QCoreApplication::processEvents();
    w.setFrame(QRectF(100, 100, 640, 480));
    EXPECT_TRUE(defaults.writes.empty());
    w.setFrame(QRectF(120, 100, 640, 480));
    QCoreApplication::processEvents();
    // The number of writes is left open here. Only the last value matters, with x moved from 100
    // to 120.
    EXPECT_FALSE(defaults.writes.empty());
    EXPECT_EQ(defaults.string(key), QString("120 100 640 480"));
}

// A drag reports every move; the settings file is written once the window has settled, or at
// once when it closes or goes, so the last frame is never lost.
TEST(QtHostWindowTest, ADragIsKeptOnceWhereItEndsAndAClosingWindowKeepsItsLastFrameAtOnce) {
    // Declared before the window, so it outlives the window and can still be advanced after the
    // window has gone.
    test::FakeScheduler queue;
    CountingDefaults defaults;
    const QString key = HostWindow::frameAutosaveKey("Main Window");
    auto delegate = std::make_shared<RecordingDelegate>();
    delegate->defaults = &defaults;
    {
        QWindow raw;
        QtHostWindow w(&raw);
        w.setFrameAutosaveName("Main Window", &defaults, &queue);
        w.setDelegate(delegate);
        w.orderFrontWithoutKey();
        QCoreApplication::processEvents();
        // Showing the window may itself leave a save waiting. Let it run out before clearing the
        // list, or it would be counted among the writes of the drag.
        queue.advance(kFrameSettleMs);
        defaults.writes.clear();
        // Thirty moves, 16 ms of fake time apart, take x from 200 to 200 + 10 * 29 = 490. None of
        // the places in between may reach the store.
        for (int x = 0; x < 30; ++x) {
            w.setFrame(QRectF(200 + 10 * x, 100, 640, 480));
            queue.advance(16);
        }
        EXPECT_TRUE(defaults.writes.empty()) << "written while the window still moved";
        queue.advance(kFrameSettleMs);
        EXPECT_EQ(defaults.writes, std::vector<QString>{"490 100 640 480"});

        // Moved, then closed before it settled: the delegate already finds the new frame kept.
        w.setFrame(QRectF(700, 100, 640, 480));
        // No time passes between the move and the close, so the settle timer cannot have written
        // this frame; close() has to do it.
        w.close();
        EXPECT_EQ(delegate->keptAtClose, QString("700 100 640 480"));
        queue.advance(kFrameSettleMs);
        // One write for the drag and one for the close. A timer left running after the close would
        // have no new frame to add.
        EXPECT_EQ(defaults.writes.size(), 2u);

        // Moved, then the window goes (the application quits) before it settled.
        w.orderFrontWithoutKey();
        // The block ends right after this move, so the destructor has to write the third and last
        // value.
        w.setFrame(QRectF(900, 100, 640, 480));
    }
    EXPECT_EQ(defaults.string(key), QString("900 100 640 480"));
    queue.advance(kFrameSettleMs);  // its timer went with it
    EXPECT_EQ(defaults.writes.size(), 3u);
}

TEST(FitFrameToScreens, AKeptFrameLandsOnAScreenThatIsThere) {
    // The second rectangle of each screen is the part windows may use: the first screen loses 25
    // at the top, the monitor 40 at the bottom.
    const std::vector<ScreenInfo> two{
        {"Built-in", QRectF(0, 0, 1440, 900), QRectF(0, 25, 1440, 875)},
        {"Monitor", QRectF(1440, 0, 1920, 1080), QRectF(1440, 0, 1920, 1040)},
    };
    // Each kept frame is moved, and cut if need be, into the usable part of one screen. Over the
    // monitor's edge, x becomes 1440 + 1920 - 640 = 2720 and y becomes 1040 - 480 = 560. With the
    // monitor gone, x 1600 becomes 1440 - 640 = 800 while y stays 200.
    struct Case {
        const char* what;
        std::vector<ScreenInfo> screens;
        QRectF kept;
        QRectF fitted;
        int screen;
    } cases[] = {
        {"on the second screen: as kept", two, {1600, 200, 640, 480}, {1600, 200, 640, 480}, 1},
        {"its monitor has gone: the first screen", {two[0]}, {1600, 200, 640, 480}, {800, 200, 640, 480}, 0},
        {"off every screen: the first one", two, {9000, -4000, 640, 480}, {800, 25, 640, 480}, 0},
        {"larger than its screen: cut to it", {two[0]}, {-100, 0, 3000, 2000}, {0, 25, 1440, 875}, 0},
        {"over the edge: moved in", two, {3000, 900, 640, 480}, {2720, 560, 640, 480}, 1},
        {"under the panel: moved below it", two, {10, 0, 640, 480}, {10, 25, 640, 480}, 0},
        {"no screen known: as kept", {}, {9000, 9000, 640, 480}, {9000, 9000, 640, 480}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fitFrameToScreens(c.kept, c.screens), c.fitted);
        // The index is taken from the fitted frame, not the kept one. With no screens at all it is
        // still 0.
        EXPECT_EQ(screenIndexFor(c.fitted, c.screens), c.screen);
    }
}

TEST(UserDefaultsTest, StoredValuesWinOverRegisteredOnes) {
    QTemporaryDir dir;
    SettingsUserDefaults d(dir.filePath("shell.ini"));
    d.registerDefault("NSApplicationCrashOnExceptions", "true");
    EXPECT_EQ(d.string("NSApplicationCrashOnExceptions"), QString("true"));
    d.setString("NSApplicationCrashOnExceptions", "false");
    EXPECT_EQ(d.string("NSApplicationCrashOnExceptions"), QString("false"));
    d.setString("Main Window Full Screen", "{0, 0}");
    d.remove("Main Window Full Screen");
    // Nothing was registered for this key, so once removed it has no value at all rather than an
    // empty one.
    EXPECT_FALSE(d.string("Main Window Full Screen"));
}

// The tests need their own main because the platform must be chosen before the application object
// exists, and windows and screens need that object for as long as they run.
int main(int argc, char** argv) {
    // Static, so the folder holding the screens' description is deleted only after the application
    // object has gone.
    static QTemporaryDir dir;
    qputenv("QT_QPA_PLATFORM", lintra::test::twoScreenPlatform(dir.path()).toUtf8());
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
