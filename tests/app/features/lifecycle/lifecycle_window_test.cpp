// A real window on the offscreen platform: minimising it must reach the lifecycle as hidden, where
// work goes on, and never as paused, which would bar the microphone.

#include "app/domain/lifecycle/app_lifecycle.h"
#include "app/features/lifecycle/app_lifecycle_controller.h"
#include "platform/toolkit_engine/toolkit_engine.h"
#include "tests/support/fake_scheduler.h"

#include <QGuiApplication>
#include <QQuickView>

#include <gtest/gtest.h>

namespace lintra {
namespace {

TEST(LifecycleWindow, MinimisingMapsToHiddenNeverToPaused) {
    // Outlives the engine, which reports "detached" as it goes.
    std::vector<HostLifecycleState> seen;
    ToolkitEngine engine(std::make_unique<test::FakeScheduler>(), ToolkitEngine::Options{QStringLiteral("main"), true});
    QObject::connect(&engine, &ToolkitEngine::lifecycleChanged, [&](HostLifecycleState s) { seen.push_back(s); });
    engine.view()->show();
    QCoreApplication::processEvents();
    engine.view()->showMinimized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(engine.lifecycleState().has_value());
    EXPECT_EQ(*engine.lifecycleState(), HostLifecycleState::hidden);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), HostLifecycleState::paused), 0);

    const HostProfile here = hostProfileOf();
    AppLifecycle state = lifecycleSeed(HostState::resumed);
    const std::vector<HostLifecycleState> shown = seen;
    for (HostLifecycleState s : shown) state = reduceLifecycle(state, lifecycle_event::Host{toHostState(s)}, here, {}).state;
    EXPECT_TRUE(state.is<Hidden>());
    EXPECT_TRUE(state.worksOn(here));
}

}  // namespace
}  // namespace lintra

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
