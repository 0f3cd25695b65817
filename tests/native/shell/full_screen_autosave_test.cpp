// Full-screen memory: what is kept, when a window goes back into full screen, and how a restore
// waits for another window's transition.

#include "native/shell/full_screen_autosave.h"
#include "tests/native/shell/shell_test_support.h"

#include <gtest/gtest.h>

using namespace lintra;
using namespace lintra::test;

namespace {

const QRectF kSecond(1440, 0, 2560, 1440);
const QRectF kFirst(0, 0, 1440, 900);
const QString kMainKey = QStringLiteral("Main Window Full Screen");

class FullScreenTest : public ::testing::Test {
protected:
    void SetUp() override { FullScreenAutosave::setAppIsClosing(false); }
    void TearDown() override { FullScreenAutosave::setAppIsClosing(false); }

    std::shared_ptr<FullScreenAutosave> memory(FakeHostWindow& w, const char* name = "Main Window") {
        return FullScreenAutosave::create(&w, QString::fromLatin1(name), defaults, sched);
    }
    FakeScheduler sched;
    MemoryUserDefaults defaults;
};

}  // namespace

TEST_F(FullScreenTest, TheScreenIsKeptWhileInFullScreenAndForgottenWhenLeftByHand) {
    FakeHostWindow w(kSecond, {});
    auto m = memory(w);
    w.setFullScreen(true);
    EXPECT_EQ(defaults.string(kMainKey), QString("{1440, 0}"));
    w.setFullScreen(false);
    EXPECT_FALSE(defaults.string(kMainKey));
}

TEST_F(FullScreenTest, LeavingFullScreenWhileTheAppClosesKeepsTheMemoryForTheNextLaunch) {
    {
        FakeHostWindow w(kSecond, {});
        auto m = memory(w);
        w.setFullScreen(true);
        FullScreenAutosave::setAppIsClosing(true);
        w.setFullScreen(false);
        EXPECT_EQ(defaults.string(kMainKey), QString("{1440, 0}"));
    }
    FullScreenAutosave::setAppIsClosing(false);
    // The next launch: the window opens on that display and goes back into full screen.
    FakeHostWindow next(kSecond, {});
    next.visible = true;
    auto m = memory(next);
    int then = 0;
    m->restore(nullptr, [&] { ++then; });
    EXPECT_TRUE(next.fullScreen);
    EXPECT_EQ(then, 1);
    EXPECT_EQ(defaults.string(kMainKey), QString("{1440, 0}"));  // stored again on entering
}

TEST_F(FullScreenTest, RestoreCases) {
    struct Case {
        const char* name;
        std::optional<QString> stored;
        QRectF screen;
        bool visible, alreadyFull;
        int toggles, thens;
    } cases[] = {
        {"nothing stored", std::nullopt, kSecond, true, false, 0, 0},
        {"another display", QString("{1440, 0}"), kFirst, true, false, 0, 0},
        {"same display", QString("{1440, 0}"), kSecond, true, false, 1, 1},
        {"not shown", QString("{1440, 0}"), kSecond, false, false, 0, 0},
        {"already in full screen", QString("{1440, 0}"), kSecond, true, true, 0, 0},
    };
    for (const Case& c : cases) {
        MemoryUserDefaults d;
        if (c.stored) d.setString(kMainKey, *c.stored);
        FakeHostWindow w(c.screen, {});
        w.visible = c.visible;
        w.fullScreen = c.alreadyFull;
        auto m = FullScreenAutosave::create(&w, "Main Window", d, sched);
        int thens = 0;
        m->restore(nullptr, [&] { ++thens; });
        EXPECT_EQ(w.toggles, c.toggles) << c.name;
        EXPECT_EQ(thens, c.thens) << c.name;
        EXPECT_FALSE(m->restoring()) << c.name;
        // A restore is tried once: the memory is gone unless the window entered again.
        EXPECT_EQ(d.string(kMainKey).has_value(), c.thens == 1) << c.name;
    }
}

TEST_F(FullScreenTest, AToggleThatDoesNotTakeEffectIsAbandonedAfterOneSecond) {
    defaults.setString(kMainKey, "{1440, 0}");
    FakeHostWindow w(kSecond, {});
    w.visible = true;
    w.immediateFullScreen = false;
    auto m = memory(w);
    FakeHostWindow other(kFirst, {});
    other.visible = true;
    auto waiter = memory(other, "External Window");
    defaults.setString("External Window Full Screen", "{0, 0}");
    int mainThen = 0, waiterThen = 0;
    m->restore(nullptr, [&] { ++mainThen; });
    waiter->restore(m, [&] { ++waiterThen; });
    EXPECT_EQ(other.toggles, 0);  // waits for the main window
    sched.advance(999);
    EXPECT_TRUE(m->restoring());
    sched.advance(1);
    EXPECT_FALSE(m->restoring());
    EXPECT_EQ(mainThen, 0);
    EXPECT_EQ(other.toggles, 1);  // released by the abandon
    EXPECT_EQ(waiterThen, 1);
}

TEST_F(FullScreenTest, ANewAudienceWindowWaitsForTheReleasedOneToLeaveFullScreen) {
    FakeHostWindow old(kSecond, {});
    old.visible = true;
    auto released = memory(old, "External Window");
    old.setFullScreen(true);
    released->release();
    EXPECT_TRUE(released->restoring());

    FakeHostWindow fresh(kSecond, {});
    fresh.visible = true;
    auto next = memory(fresh, "External Window");
    int then = 0;
    next->restore(released, [&] { ++then; });
    EXPECT_EQ(fresh.toggles, 0);
    // The old window leaves full screen; its memory stays and it stops 0.4 s later.
    old.setFullScreen(false);
    EXPECT_EQ(defaults.string("External Window Full Screen"), std::nullopt);  // taken by the restore
    sched.advance(399);
    EXPECT_EQ(fresh.toggles, 0);
    sched.advance(1);
    EXPECT_TRUE(fresh.fullScreen);
    EXPECT_EQ(then, 1);
}

TEST_F(FullScreenTest, AReleaseStopsWithinOneAndAHalfSecondsEvenWithoutAnExitNotice) {
    FakeHostWindow old(kSecond, {});
    old.visible = true;
    auto released = memory(old, "External Window");
    old.setFullScreen(true);
    released->release();
    int waited = 0;
    FakeHostWindow fresh(kSecond, {});
    auto next = memory(fresh, "External Window");
    next->restore(released, [&] { ++waited; });  // stored key came from the old window's entry
    sched.advance(1499);
    EXPECT_TRUE(released->restoring());
    sched.advance(1);
    EXPECT_FALSE(released->restoring());
    // The fresh window is not shown, so its own restore is abandoned too.
    EXPECT_FALSE(next->restoring());
    EXPECT_EQ(waited, 0);
    // After stopping nothing more is observed: a late exit does not touch the memory.
    defaults.setString("External Window Full Screen", "{1440, 0}");
    old.setFullScreen(false);
    EXPECT_EQ(defaults.string("External Window Full Screen"), QString("{1440, 0}"));
}

TEST(MainWindowFullScreen, TheMainWindowGoesBackIntoFullScreenAtLaunchOnItsScreen) {
    ShellRig rig;
    rig.defaults->setString("Main Window Full Screen", "{0, 0}");  // the first screen
    rig.launch();
    EXPECT_TRUE(rig.mainWindow().visible);
    EXPECT_TRUE(rig.mainWindow().fullScreen);

    // Without a kept frame the window opens on the first screen: a memory of the second is dropped.
    ShellRig other;
    other.defaults->setString("Main Window Full Screen", "{1440, 0}");
    other.launch();
    EXPECT_FALSE(other.mainWindow().fullScreen);
    EXPECT_FALSE(other.defaults->contains("Main Window Full Screen"));
}

// The main window keeps its frame, so it opens on the screen it was on, and full screen there
// comes back; its first frame is the one the window was given, not one it reports back.
TEST(MainWindowFullScreen, TheMainWindowComesBackOnItsScreenAndInFullScreenThere) {
    auto defaults = std::make_shared<MemoryUserDefaults>();
    {
        ShellRig first;
        first.defaults = defaults;
        first.launch();
        EXPECT_EQ(first.mainWindow().screenFrame(), kTwoScreens[0].frame);
        first.mainWindow().setFrame(QRectF(1600, 100, 1200, 800));  // the user moves it to the monitor
    }
    EXPECT_EQ(defaults->string("NSWindow Frame Main Window"), QString("1600 100 1200 800"));
    {
        ShellRig second;
        second.defaults = defaults;
        second.launch();
        EXPECT_EQ(second.mainWindow().screenFrame(), kTwoScreens[1].frame);
        EXPECT_EQ(second.mainWindow().frame(), QRectF(1600, 100, 1200, 800));
        second.mainWindow().setFullScreen(true);  // the user's full screen, on the monitor
        second.shell->requestTermination();
        second.sched.advance(2000);
        ASSERT_EQ(second.exits.size(), 1u);
    }
    EXPECT_EQ(defaults->string("Main Window Full Screen"), QString("{1440, 0}"));
    ShellRig third;
    third.defaults = defaults;
    third.launch();
    EXPECT_EQ(third.mainWindow().screenFrame(), kTwoScreens[1].frame);
    EXPECT_TRUE(third.mainWindow().fullScreen);
    EXPECT_EQ(defaults->string("Main Window Full Screen"), QString("{1440, 0}"));
}
