// Once running, a producer frame allocates nothing, however many channels it watches.

#include "tests/media_engine/producer_rig.h"

#include "tests/support/counting_allocator.h"

#include <gtest/gtest.h>

namespace lintra::media::test {
namespace {

TEST(ProducerAllocations, NonePerFrameOnceRunning) {
    ASSERT_TRUE(lintra::test::allocationsAreCounted());

    for (int watched : {1, 8, 32}) {
        ProducerRig rig(watched);
        rig.settle();  // the first frame makes each channel's frame storage
        long allocations = 0;
        {
            lintra::test::CountAllocations counting;
            for (int i = 0; i < 60; ++i) rig.service().onScopeFrame();
            allocations = counting.count();
        }
        EXPECT_EQ(allocations, 0) << watched << " channels";
        // The frames read real samples, not the all-zero shortcut.
        EXPECT_GT(rig.frameMax(watched - 1), 0.2f);
        EXPECT_GT(rig.service().loudness().level(watched - 1), 0.1);
    }
}

}  // namespace
}  // namespace lintra::media::test
