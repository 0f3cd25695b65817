// Once running, a frame of the level meter and of the oscilloscope allocates nothing: they read
// the stores in place and reuse their arrays.

#include "app/features/diagnostics/viz_items.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/quick_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lintra {
namespace {

TEST(VizAllocations, NonePerFrameOnceRunning) {
    ASSERT_TRUE(test::allocationsAreCounted());
    test::guiApp();
    media::ScopeBufferService scope;
    scope.configure();
    media::LoudnessService loudness;
    media::TimelineBufferService* timeline = nullptr;
    VizStores stores([&] { return VizStoreSet{&scope, &loudness, timeline}; });
    DeviceVizScope viz;
    viz.setStores(&stores);
    LoudnessMeterBar bar(&viz);
    ScopeTrace trace(&viz);
    bar.setChannel(1);
    trace.setChannel(1);
    bar.componentComplete();
    trace.componentComplete();
    bar.setSize({20, 40});
    trace.setSize({400, 72});

    float mins[512], maxs[512];
    auto feed = [&](int frame) {
        for (int i = 0; i < 512; ++i) {
            const float v = float(0.8 * std::sin((frame * 37 + i) * 0.05));
            mins[i] = -std::abs(v);
            maxs[i] = std::abs(v);
        }
        scope.updateChannel(1, mins, maxs, 512);
        loudness.set(1, 0.3 + 0.2 * std::sin(frame * 0.3));
    };
    std::int64_t now = 0;
    feed(0);
    bar.step(now += 16'000);
    trace.step(now);  // the first frame makes the scope's arrays

    long allocations = 0;
    const int before = trace.repaints();
    {
        test::CountAllocations counting;
        for (int f = 1; f <= 60; ++f) {
            feed(f);
            bar.step(now += 16'000);
            trace.step(now);
        }
        allocations = counting.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(trace.repaints() - before, 60);  // every frame had a new picture
    EXPECT_EQ(trace.columns(), 512);
    EXPECT_GT(bar.level(), -20);
}

}  // namespace
}  // namespace lintra
