/*
 * Tests the ring that carries audio from the pushing side to the pulling side, together with the
 * 16-bit input wrapper and the event used for waking. Most ring tests push ramps, whose values
 * equal their frame positions plus an offset, so a lost, repeated or reordered frame shows in a
 * plain comparison. Capacity, partial pushes, growth and channel separation are each checked
 * through the counts returned and the samples pulled back.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <numeric>
#include <vector>

#include "native/engine/input_ring_buffer.h"

namespace {

using lintra::InputRingBuffer;

std::vector<float> ramp(size_t n, float start = 0.0f) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), start);
  return v;
}

TEST(InputRingBuffer, RoundsCapacityUpToAPowerOfTwoOfAtLeast512) {
  EXPECT_EQ(InputRingBuffer(1, 600).capacity(), 1024u);
  EXPECT_EQ(InputRingBuffer(2, 10).capacity(), 512u);
  EXPECT_EQ(InputRingBuffer(1, 8192).capacity(), 8192u);
}

TEST(InputRingBuffer, StoresWhatFitsAndCountsTheRestAsDropped) {
  InputRingBuffer ring(1, 512);
  auto first = ramp(100);
  const float* planes[1] = {first.data()};
  ASSERT_EQ(ring.pushPlanar(planes, 100), 100u);
  auto more = ramp(1000, 100);
  planes[0] = more.data();
  // With 100 of 512 frames taken, 412 of the 1000 fit and the other 588 are counted as dropped.
  // The frames kept are the earliest ones, so the ring then holds an unbroken ramp from 0 to 511.
  EXPECT_EQ(ring.pushPlanar(planes, 1000), 412u);
  EXPECT_EQ(ring.droppedFrames(), 588u);
  std::vector<float> out(512);
  float* outPlanes[1] = {out.data()};
  // Asking for more than is stored returns what there is.
  ASSERT_EQ(ring.pullPlanar(outPlanes, 600), 512u);
  EXPECT_EQ(out, ramp(512));
}

TEST(InputRingBuffer, GrowthKeepsUnreadFramesInOrderAcrossTheWrap) {
  for (size_t reserve : {size_t{0}, size_t{4096}}) {  // beyond the reserve, and within it
    InputRingBuffer ring(2, 600, reserve);
    std::vector<float> a(1024), b(1024), sink(1024);
    // Advance the indices so the unread run wraps round the end of the ring.
    const float* in[2] = {a.data(), b.data()};
    float* out[2] = {sink.data(), sink.data()};
    // The capacity is 1024, so after 900 frames in and out the next 800 fill the last 124 places
    // and go on with 676 at the start.
    ring.pushPlanar(in, 900);
    ring.pullPlanar(out, 900);
    auto left = ramp(800), right = ramp(800, 5000);
    in[0] = left.data();
    in[1] = right.data();
    ASSERT_EQ(ring.pushPlanar(in, 800), 800u);
    // 1500 rounds up to 2048. The request for 100 that follows must leave the capacity alone: the
    // ring does not shrink.
    EXPECT_EQ(ring.growCapacity(1500), 2048u);
    EXPECT_EQ(ring.growCapacity(100), 2048u);
    EXPECT_EQ(ring.available(), 800u);
    auto more = ramp(1000, 800), moreRight = ramp(1000, 5800);
    in[0] = more.data();
    in[1] = moreRight.data();
    // 800 unread and 1000 new frames make 1800, more than the old 1024 could hold, so this push
    // depends on the growth.
    EXPECT_EQ(ring.pushPlanar(in, 1000), 1000u);
    std::vector<float> l(1800), r(1800);
    float* pulled[2] = {l.data(), r.data()};
    ASSERT_EQ(ring.pullPlanar(pulled, 1800), 1800u);
    EXPECT_EQ(l, ramp(1800));
    EXPECT_EQ(r, ramp(1800, 5000));
  }
}

TEST(InputRingBuffer, APushThatMeetsAGrowthDropsEverythingWithoutWaiting) {
  InputRingBuffer ring(1, 512);
  auto data = ramp(64);
  // Holding the lock stands in for a growth in progress. The push must come back at once with 0
  // and count all 64 frames as dropped.
  std::lock_guard<std::mutex> growing(ring.growLock());
  EXPECT_EQ(ring.pushDeinterleaved(data.data(), 64), 0u);
  EXPECT_EQ(ring.droppedFrames(), 64u);
}

TEST(InputRingBuffer, DeinterleavesEveryChannelCount) {
  for (int channels : {1, 2, 3, 4, 5, 7, 8, 32}) {
    const size_t frames = 37;
    InputRingBuffer ring(channels, 512);
    std::vector<float> interleaved(frames * channels);
    for (size_t f = 0; f < frames; ++f) {
      // Each sample encodes its channel and frame, so frame 5 of channel 2 is 2005 and a swapped
      // channel is easy to spot.
      for (int c = 0; c < channels; ++c) interleaved[f * channels + c] = static_cast<float>(c * 1000 + f);
    }
    ASSERT_EQ(ring.pushDeinterleaved(interleaved.data(), frames), frames);
    std::vector<std::vector<float>> planes(channels, std::vector<float>(frames));
    std::vector<float*> ptrs;
    for (auto& p : planes) ptrs.push_back(p.data());
    ASSERT_EQ(ring.pullPlanar(ptrs.data(), frames), frames);
    for (int c = 0; c < channels; ++c) EXPECT_EQ(planes[c], ramp(frames, c * 1000.0f)) << channels;
  }
}

TEST(SystemAudioBuffer, Converts16BitSamplesThroughTheScratch) {
  InputRingBuffer ring(2, 512);
  const int16_t pcm[4] = {-32768, 32767, 0, 16384};
  std::vector<float> scratch(8);
  // Two frames of two channels need 4 scratch floats, and 8 are provided. The smaller buffer
  // further down offers only 3 and is refused.
  lintra::SystemAudioBuffer buffer{pcm, 2, 2, 0, scratch.data(), scratch.size()};
  ASSERT_EQ(buffer.writeToPlanarRing(ring), 2u);
  EXPECT_EQ(buffer.writeToPlanarRing(ring), 0u);  // one use only
  float l[2], r[2];
  float* out[2] = {l, r};
  ring.pullPlanar(out, 2);
  EXPECT_FLOAT_EQ(l[0], -1.0f);
  // Samples are divided by 32768, so the lowest value gives exactly -1 while 32767 stays just
  // below 1.
  EXPECT_NEAR(r[0], 0.999969f, 1e-6f);
  EXPECT_FLOAT_EQ(r[1], 0.5f);
  lintra::SystemAudioBuffer small{pcm, 2, 2, 0, scratch.data(), 3};
  EXPECT_EQ(small.writeToPlanarRing(ring), 0u);
  lintra::SystemAudioBuffer badLayout{pcm, 2, 2, 3, nullptr, 0};
  EXPECT_EQ(badLayout.writeToPlanarRing(ring), 0u);
}

TEST(VexaWaitableEvent, ABurstOfSignalsPostsOnceAndTheNextWaitReturnsAtOnce) {
  lintra::VexaWaitableEvent event;
  for (int i = 0; i < 10; ++i) event.signal();
  // Signals that arrive before a wait merge into one post: ten of them satisfy a single wait, and
  // the next wait times out.
  EXPECT_EQ(event.postCount(), 1u);
  EXPECT_TRUE(event.waitFor(0));
  EXPECT_FALSE(event.waitFor(0));
  EXPECT_FALSE(event.waitFor(1));
  event.signal();
  EXPECT_TRUE(event.waitFor(1000));
  EXPECT_EQ(event.postCount(), 2u);
}

}  // namespace
