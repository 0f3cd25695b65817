// The queries asked on every scroll notification and every frame allocate nothing.

#include "tests/app/features/conversation_scroll/scroll_fixture.h"

#include "tests/support/counting_allocator.h"

#include <gtest/gtest.h>

namespace lintra::scroll::test {
namespace {

TEST(ScrollAllocations, NoneInTheQueriesOfEveryFrame) {
    // If allocations were not being counted, the zero expected at the end would prove nothing, so
    // the test stops here.
    ASSERT_TRUE(lintra::test::allocationsAreCounted());

    Rig r;
    r.runtime.stopBottomFollow();
    r.runtime.markElasticExternal();
    // No frame ends in this test, so the settling that follows the external elastic drive is still
    // in progress during the queries.
    r.runtime.endElasticExternal();
    BottomAnchoredScrollPosition pos{[&r] { return r.runtime.shouldAnchorBottom(false, false, ScrollMode::autoScroll); },
                                     &r.anchor};
    // Counting starts after the rig and the position's callback are built, since their setup may
    // allocate.
    lintra::test::CountAllocations counting;
    int yes = 0;
    for (int i = 0; i < 200; ++i) {
        for (auto intent : {ColumnScrollIntent::followBottom, ColumnScrollIntent::jumpToBottom,
                            ColumnScrollIntent::applyAnchor, ColumnScrollIntent::applyDelta})
            yes += r.runtime.shouldDeferIntent(intent, i % 2, i % 3 == 0, ScrollMode::autoScroll);
        yes += r.runtime.shouldAnchorBottom(false, false, ScrollMode::autoScroll);
        yes += r.runtime.isPinnedToBottom() + r.runtime.isUserControlled() + r.runtime.shouldSuppressAnchorSend() +
               r.runtime.isApplyingBottomScroll() + r.runtime.isApplyingRemoteScroll();
        yes += pos.correctForNewDimensions({0, 1000, 999, 600}, {0, 1000.0 + i, 999, 600}).has_value();
        yes += ownAnchorGuideFraction(r.surface.m, 0, 0.74) > 0.5;
    }
    EXPECT_EQ(counting.count(), 0);
    // The results are summed so that they are used. The guide fraction alone adds 200: the list is
    // at its bottom, where it is 0.74.
    EXPECT_GT(yes, 0);
}

}  // namespace
}  // namespace lintra::scroll::test
