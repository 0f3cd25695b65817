// The media clock and the waveform timeline rings over engine-like memory.

#include "media_engine/bindings/vexa_engine_bindings.h"
#include "media_engine/services/timeline_buffer_service.h"
#include "media_engine/utils/media_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace lintra::media {
namespace {

// Pins down how the media clock trails a growing count and how the waveform rings work over memory
// they are given by address. The clock takes a count and a time, and the expected positions lie
// delay * nominal rate behind the count, never below zero. The ring tests attach plain float
// vectors to numbered slots of one store, feed them a write index and a bucket count, and check
// what survives a repeated attach, a new configuration or a stop. A ring gets its clock position
// from the first real count, so the same arithmetic appears in both halves.
TEST(MediaClock, ResetPlacesThePositionBehindTheCount) {
    MediaClock timeline(100.0, 0.04, 0.05);
    timeline.reset(1000);
    EXPECT_DOUBLE_EQ(timeline.position(), 996.0);
    // Here the delay is 48000 * 0.02 = 960, so a count of 48000 gives 47040, while a count of 0
    // would give -960 and is held at 0.
    MediaClock scope(48000.0, 0.02, 0.01);
    scope.reset(0);
    EXPECT_DOUBLE_EQ(scope.position(), 0.0);
    scope.reset(48000);
    EXPECT_DOUBLE_EQ(scope.position(), 47040.0);
}

TEST(MediaClock, SameTimeAndFallingCount) {
    MediaClock c(100.0, 0.04, 0.05);
    c.reset(100, 0.0);
    const double p = c.tick(110, 0.1);
    // No time has passed since the last tick, so the position stays at p even though the count
    // leaps to 500.
    EXPECT_DOUBLE_EQ(c.tick(500, 0.1), p);
    // The counter restarted: jump to count - delay * nominal.
    EXPECT_DOUBLE_EQ(c.tick(50, 0.2), 46.0);
    // 2 - 4 would be negative, so the restart jump is also held at 0.
    EXPECT_DOUBLE_EQ(c.tick(2, 0.3), 0.0);
}

TEST(MediaClock, FollowsASteadyCountFourBucketsBehind) {
    MediaClock c(100.0, 0.04, 0.05);
    c.reset(0, 0.0);
    double count = 0;
    // Bursts of 10 buckets every 0.1 s, ticked at 60 Hz.
    for (int frame = 1; frame <= 600; ++frame) {
        const double t = frame / 60.0;
        // The count is a staircase: at t = 3.05 it is floor(30.5) * 10 = 300, and it stays there
        // until t reaches 3.1.
        count = std::floor(t * 10.0) * 10.0;
        const double p = c.tick(count, t);
        // The first three seconds are left out so that the clock can settle. The staircase
        // averages 5 buckets below 100 * t, so a steady clock 4 buckets behind that average would
        // move between count - 9 and count + 1; the bounds leave a few buckets on either side.
        if (t > 3.0) {
            EXPECT_GE(p, count - 12.0) << t;
            EXPECT_LE(p, count + 5.0) << t;
        }
    }
    MediaClock smooth(100.0, 0.04, 0.05);
    smooth.reset(0, 0.0);
    double p = 0;
    // Without bursts the count grows evenly to 1000 at t = 10, so only the delay of 4 buckets
    // should remain.
    for (int frame = 1; frame <= 600; ++frame) p = smooth.tick(frame * 100.0 / 60.0, frame / 60.0);
    EXPECT_NEAR(p, 1000.0 - 4.0, 0.2);
}

struct EngineRings {
    // The fill of 0.5 makes clearing visible, because untouched memory would never read as 0. The
    // vectors must keep their size while a ring is attached, since a resize could move the data
    // away from the address handed out.
    std::vector<float> lo = std::vector<float>(1100, 0.5f);
    std::vector<float> hi = std::vector<float>(1100, 0.5f);
    std::uintptr_t loAddr() { return reinterpret_cast<std::uintptr_t>(lo.data()); }
    std::uintptr_t hiAddr() { return reinterpret_cast<std::uintptr_t>(hi.data()); }
};

TEST(TimelineRings, ConfigureOnlyActsOnAChange) {
    EngineRings mem;
    TimelineBufferService store;
    TimelineRingBuffer& ring = store.attachSharedMemory(0, mem.loAddr(), mem.hiAddr(), 1100);
    ring.updateWriteIndex(5, 5);
    // 480 and 48000 are what the store already holds, so nothing changes and the five buckets
    // stay.
    EXPECT_FALSE(store.configure(480, 48000));
    EXPECT_EQ(store.ring(0)->bucketCount(), 5);
    // A bucket size of 0 is stored but leaves the rings alone.
    EXPECT_TRUE(store.configure(0, 48000));
    EXPECT_EQ(store.ring(0)->bucketCount(), 5);
    EXPECT_EQ(store.ring(0)->samplesPerBucket(), 480);
    // A real change clears the rings in engine memory.
    EXPECT_TRUE(store.configure(960, 96000));
    EXPECT_EQ(store.ring(0)->bucketCount(), 0);
    EXPECT_EQ(mem.lo[17], 0.0f);
    EXPECT_EQ(store.ring(0)->samplesPerBucket(), 960);
}

TEST(TimelineRings, WriteIndexStartsTheRingAndAttachReusesSameMemory) {
    EngineRings mem;
    TimelineBufferService store;
    TimelineRingBuffer* ring = &store.attachSharedMemory(2, mem.loAddr(), mem.hiAddr(), 1100);
    // A negative write index is ignored together with its count, and an index with a count of 0
    // does not start the ring either. Only the third call, with 1000 buckets, sets it running.
    ring->updateWriteIndex(-1, 50);
    EXPECT_EQ(ring->bucketCount(), 0);
    ring->updateWriteIndex(3, 0);
    EXPECT_FALSE(ring->running());
    ring->updateWriteIndex(3, 1000);
    EXPECT_TRUE(ring->running());
    ASSERT_NE(ring->clock(), nullptr);
    // The first real count resets the clock: 48000 / 480 gives 100 buckets a second, and 1000 -
    // 0.04 * 100 = 996.
    EXPECT_DOUBLE_EQ(ring->clock()->position(), 996.0);
    // Same slot, addresses and capacity return the same object with its 1000 buckets, so a
    // repeated attach loses no history.
    EXPECT_EQ(&store.attachSharedMemory(2, mem.loAddr(), mem.hiAddr(), 1100), ring);
    EXPECT_EQ(store.ring(2)->bucketCount(), 1000);
    // Other memory replaces the ring.
    EngineRings other;
    EXPECT_EQ(store.attachSharedMemory(2, other.loAddr(), other.hiAddr(), 1100).bucketCount(), 0);
    store.stopCapture();
    store.startCapture();
    EXPECT_TRUE(store.ring(2)->running());
}

TEST(TimelineRings, RefusesMisalignedMemoryAndImpossibleSizes) {
    EngineRings mem;
    // Two bytes past a float boundary is not a multiple of four, so the address cannot hold
    // floats.
    EXPECT_THROW(TimelineRingBuffer::fromNativePointers(mem.loAddr() + 2, mem.hiAddr(), 10), InvalidArgumentError);
    EXPECT_THROW(TimelineRingBuffer::fromNativePointers(mem.loAddr(), mem.hiAddr(), -1), InvalidArgumentError);
    // The shift starts from a 64-bit one because shifting a plain int by 60 is undefined. That
    // many floats would need 2^62 bytes.
    EXPECT_THROW(TimelineRingBuffer::fromNativePointers(mem.loAddr(), mem.hiAddr(), std::int64_t{1} << 60),
                 InvalidArgumentError);
}

TEST(TimelineRings, NativeContextRefusesBlankIdsAndKeepsTheFirstCopy) {
    TimelineBufferService store;
    EXPECT_THROW(store.setNativeContext("  ", 1), InvalidArgumentError);
    store.setNativeContext("coreaudio-uid:a", 1);
    const char* first = store.nativeDeviceIdPtr();
    // The same id with another second argument must not allocate a new string, or a pointer taken
    // earlier would no longer be the current one.
    store.setNativeContext("coreaudio-uid:a", 2);
    EXPECT_EQ(store.nativeDeviceIdPtr(), first);
    EXPECT_STREQ(first, "coreaudio-uid:a");
    store.clearNativeContext();
    EXPECT_EQ(store.nativeDeviceIdPtr(), nullptr);
}

}  // namespace
}  // namespace lintra::media
