#include "platform/hid/hidraw_hid_manager.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

using namespace lintra::hid;

namespace {

// Runs on any machine: with no headset (the usual case on a build machine) nothing matches and
// every call on an interface that is not there fails cleanly.
TEST(HidrawHidManagerTest, EnumeratesWhatIsThereAndFailsCleanlyOnWhatIsNot) {
    HidrawHidManager manager;
    const std::vector<DeviceRef> present = manager.presentDevices();
    EXPECT_EQ(manager.presentDevices(), present) << "references stay stable while the interfaces are present";
    for (DeviceRef ref : present) {
        const DeviceProperties p = manager.properties(ref);
        if (p.vendorId && p.productId) {
            const auto same = manager.copyDevices(*p.vendorId, *p.productId);
            EXPECT_NE(std::find(same.begin(), same.end(), ref), same.end());
        }
    }

    std::mutex mutex;
    std::vector<DeviceRef> matched;
    const Post now = [](std::function<void()> task) { task(); };
    ASSERT_EQ(manager.open(0x0B, now, [&](DeviceRef r) {
        std::lock_guard lock(mutex);
        matched.push_back(r);
    }, [](DeviceRef) {}), kSuccess);
    for (DeviceRef ref : matched) {
        const auto pages = manager.properties(ref).usagePages;
        EXPECT_NE(std::find(pages.begin(), pages.end(), 0x0Bu), pages.end()) << "only telephony interfaces match";
    }

    const DeviceRef missing = 0xDEAD'BEEF;
    EXPECT_EQ(manager.properties(missing), DeviceProperties{});
    EXPECT_TRUE(manager.elements(missing).empty());
    EXPECT_TRUE(manager.copyDevices(0x7FFF'FFFF, 0x7FFF'FFFF).empty());
    EXPECT_EQ(manager.openDevice(missing, true), kError);
    EXPECT_EQ(manager.openDevice(missing, false), kError);
    EXPECT_EQ(manager.setOutputValue(missing, Element{0x08, 0x17, ElementType::output, 1}, 1), kError);
    manager.setInputValueCallback(missing, {0x0B}, now, [](std::uint32_t, std::uint32_t, std::int64_t) {});
    EXPECT_EQ(manager.closeDevice(missing, true), kError);

    // Closing twice, and opening again after a close, are fine; the destructor stops the watcher.
    manager.close();
    manager.close();
    EXPECT_EQ(manager.open(0x0B, now, [](DeviceRef) {}, [](DeviceRef) {}), kSuccess);
}


}  // namespace
