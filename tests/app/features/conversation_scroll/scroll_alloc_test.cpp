// The queries asked on every scroll notification and every frame allocate nothing.

#include "tests/app/features/conversation_scroll/scroll_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace {
std::atomic<long> gAllocations{0};
thread_local bool gCounting = false;
}  // namespace

void* operator new(std::size_t size) {
    if (gCounting) gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace lintra::scroll::test {
namespace {

TEST(ScrollAllocations, NoneInTheQueriesOfEveryFrame) {
    gAllocations = 0;
    gCounting = true;
    auto* probe = new std::string(64, 'x');
    gCounting = false;
    delete probe;
    ASSERT_GT(gAllocations.load(), 0);

    Rig r;
    r.runtime.stopBottomFollow();
    r.runtime.markElasticExternal();
    r.runtime.endElasticExternal();
    BottomAnchoredScrollPosition pos{[&r] { return r.runtime.shouldAnchorBottom(false, false, ScrollMode::autoScroll); },
                                     &r.anchor};
    gAllocations = 0;
    gCounting = true;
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
    gCounting = false;
    EXPECT_EQ(gAllocations.load(), 0);
    EXPECT_GT(yes, 0);
}

}  // namespace
}  // namespace lintra::scroll::test
