/*
 * Checks the scroll offset that a scene reads and the names of the design scenes. The offset
 * starts at zero and signals only when its value really changes.
 */
#include "app/design/scene_scroll/scene_scroll.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

namespace lintra {
namespace {

TEST(DesignSceneScrollOffset, StartsAtZeroAndAnnouncesEachChangeOnce) {
    test::FakeScheduler scheduler;
    Container engine(scheduler);
    auto& offset = engine.read(designSceneScrollOffsetProvider);
    EXPECT_EQ(offset.state(), 0.0);
    int changes = 0;
    QObject::connect(&offset, &HolderSignals::changed, [&] { ++changes; });
    offset.set(120.5);
    offset.set(120.5);
    offset.set(0);
    // Three calls make two signals: 0 to 120.5 counts, the second 120.5 changes nothing, and 120.5
    // back to 0 counts again.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(offset.state(), 0.0);
}

TEST(DesignSceneScrollOffset, EverySceneHasAName) {
    for (DesignScene s : {DesignScene::none, DesignScene::nesScene, DesignScene::a500Tunnel, DesignScene::mangaPanels,
                          DesignScene::roseGarden})
        EXPECT_FALSE(designSceneName(s).isEmpty());
    EXPECT_EQ(designSceneName(designThemeSpecFor("8bit")->scene), "nesScene");
}

}  // namespace
}  // namespace lintra
