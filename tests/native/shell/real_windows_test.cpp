// The shell with real Qt windows on the offscreen platform: each window's engine draws its own
// window, the audience window lands on the last screen, and closing the main window quits
// through the save handshake.

#include "tests/native/shell/shell_test_support.h"

#include "platform/shell/shell_channels.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickView>
#include <QScreen>
#include <qqml.h>

#include <gtest/gtest.h>

using namespace lintra;
using namespace lintra::test;

namespace {

struct RealWindowsRig : ShellRig {
    int flushes = 0;
    ShellServices realServices() {
        ShellServices s = services();
        s.screens = std::make_shared<QtScreenList>();
        s.makeEngine = [this](const QString& name) {
            enginesMade.push_back(name);
            return std::make_unique<ToolkitEngine>(std::make_unique<SchedulerRef>(sched), ToolkitEngine::Options{name, true});
        };
        s.makeWindow = [](ToolkitEngine& engine, int index, const QRectF& frame) {
            auto w = std::make_unique<QtHostWindow>(engine.view());
            w->placeOnScreen(index);
            w->setFrame(frame);
            return std::unique_ptr<HostWindow>(std::move(w));
        };
        return s;
    }
    void start() {
        appMain = [this](ToolkitEngine& e) {
            setMethodReplyHandler(e.channels().app(), shell_channels::kQuit, [this](const MethodCall&, MethodResult r) {
                ++flushes;
                sched.schedule(120, [r] { r.success(); });
            });
        };
        FullScreenAutosave::setAppIsClosing(false);
        shell = std::make_unique<ShellApplication>(realServices(), [this](int code) {
            exits.push_back(code);
            exitTimesMs.push_back(sched.elapsedMs());
        });
        shell->launch();
        sched.runPending();
    }
};

}  // namespace

// Each case runs in a process of its own under ctest, so nothing has imported QtQuick before this.
TEST(RealWindows, AWindowsEngineKnowsQtQuicksTypesBeforeTheWindowSeesAnEvent) {
    FakeScheduler sched;
    ToolkitEngine engine(std::make_unique<SchedulerRef>(sched), ToolkitEngine::Options{QStringLiteral("Main"), true});
    EXPECT_GE(qmlTypeId("QtQuick", 2, 0, "Item"), 0);
}

TEST(RealWindows, TheAudienceWindowHasItsOwnEngineOnTheLastScreenAndClosingTheMainWindowQuits) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    RealWindowsRig rig;
    rig.start();
    QPointer<QQuickView> mainView = rig.shell->mainWindow().engine()->view();
    ASSERT_TRUE(mainView);
    EXPECT_TRUE(mainView->isVisible());

    rig.shell->openAudienceWindow();
    rig.sched.runPending();
    ToolkitEngine* audience = rig.shell->bridge().externalEngine.get();
    ASSERT_NE(audience, nullptr);
    QPointer<QQuickView> audienceView = audience->view();
    ASSERT_TRUE(audienceView);
    EXPECT_NE(audienceView.data(), mainView.data());
    EXPECT_TRUE(audienceView->isVisible());
    EXPECT_EQ(audienceView->screen()->name(), "Monitor");
    EXPECT_EQ(audienceView->geometry(), QRect(1440, 0, 1920, 1080));
    EXPECT_EQ(audienceView->title(), "External View");

    // The user closes the main window: the audience window closes with it, App is asked to save,
    // and both engines end once it answered.
    QCloseEvent close;
    QCoreApplication::sendEvent(mainView.data(), &close);
    EXPECT_FALSE(mainView->isVisible());
    EXPECT_FALSE(audienceView->isVisible());
    rig.sched.advance(119);
    EXPECT_TRUE(rig.exits.empty());
    rig.sched.advance(1);
    EXPECT_EQ(rig.flushes, 1);
    EXPECT_EQ(rig.exits, std::vector<int>{0});
    EXPECT_FALSE(mainView);
    EXPECT_FALSE(audienceView);
    EXPECT_EQ(rig.defaults->string("External Window Open"), QString("External View"));
}

TEST(RealWindows, DisconnectShutsTheAudienceEngineDown) {
    RealWindowsRig rig;
    rig.start();
    auto created = call(rig.mainEngine().channels().app(), shell_channels::kDisplayController, "createWindow",
                        CodecValue::map({{"targetScreen", 0}, {"width", 800}, {"height", 600}}));
    rig.sched.runPending();
    ASSERT_NE(rig.shell->bridge().externalEngine, nullptr);
    QPointer<QQuickView> view = rig.shell->bridge().externalEngine->view();
    EXPECT_EQ(view->screen()->name(), "Built-in");
    EXPECT_EQ(view->geometry(), QRect(320, 150, 800, 600));
    auto gone = call(rig.mainEngine().channels().app(), shell_channels::kDisplayController, "disconnect");
    rig.sched.runPending();
    EXPECT_EQ(gone->value, CodecValue(true));
    EXPECT_EQ(rig.shell->bridge().externalEngine, nullptr);
    EXPECT_FALSE(view);  // its window went with its engine
}
