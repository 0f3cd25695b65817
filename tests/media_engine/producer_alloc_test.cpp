// Once running, a producer frame allocates nothing, however many channels it watches.

#include "tests/media_engine/producer_rig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> gAllocations{0};
// Only this thread counts: the engine's own threads run meanwhile.
thread_local bool gCounting = false;
}  // namespace

void* operator new(std::size_t size) {
    if (gCounting) gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace lintra::media::test {
namespace {

TEST(ProducerAllocations, NonePerFrameOnceRunning) {
    // The counter itself works.
    gAllocations = 0;
    gCounting = true;
    auto* probe = new std::string(64, 'x');
    gCounting = false;
    delete probe;
    ASSERT_GT(gAllocations.load(), 0);

    for (int watched : {1, 8, 32}) {
        ProducerRig rig(watched);
        rig.settle();  // the first frame makes each channel's frame storage
        gAllocations = 0;
        gCounting = true;
        for (int i = 0; i < 60; ++i) rig.service().onScopeFrame();
        gCounting = false;
        EXPECT_EQ(gAllocations.load(), 0) << watched << " channels";
        // The frames read real samples, not the all-zero shortcut.
        EXPECT_GT(rig.frameMax(watched - 1), 0.2f);
        EXPECT_GT(rig.service().loudness().level(watched - 1), 0.1);
    }
}

}  // namespace
}  // namespace lintra::media::test
