// The engine with its real processing threads, fed from audio threads while other threads read meters,
// rings and replace callbacks: the results must be right and the race detector quiet.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "engine_test_support.h"
#include "fake_tap.h"

namespace {

using lintra::test::EngineFixture;
using lintra::test::waitUntil;

// Atomic because the callbacks write from engine threads while the test thread polls.
struct Counters {
  std::atomic<int> waveform{0};
  std::atomic<int> errors{0};
  std::atomic<int> lastError{0};
};

void onWaveform(void* ctx, const char*, int, int, int64_t) { static_cast<Counters*>(ctx)->waveform++; }
void onError(void* ctx, const char*, int code, int, const char*, const char*, const char*, const char*) {
  auto* c = static_cast<Counters*>(ctx);
  // The code is stored before the count goes up, so a test that has seen errors reach 1 also reads
  // the code belonging to it.
  c->lastError = code;
  c->errors++;
}

// Runs four threads against a live engine: one feeder per device, one reader and one that keeps
// changing parameters. The two devices differ in sample rate, and each has autogain on channel 0
// and the compressor on channel 1, so both kinds of processing run under contention.
TEST(EngineThreads, ProcessesTwoDevicesFedFromAudioThreadsWhileOthersRead) {
  EngineFixture f(true);
  Counters counters;
  f.engine.setWaveformCallback(&onWaveform, &counters);
  const char* ids[2] = {"coreaudio-uid:A", "appcap:b"};
  const int rates[2] = {48000, 44100};
  for (int d = 0; d < 2; ++d) {
    ASSERT_GE(f.engine.registerDevice(ids[d], rates[d], 2, 2), 0);
    ASSERT_EQ(f.engine.activateDevice(ids[d]), 0);
    for (int c = 0; c < 2; ++c) ASSERT_EQ(f.engine.activateChannel(ids[d], c), 0);
    vexa_channel_set_autogain_enabled(&f.engine, ids[d], 0, 1);
    vexa_channel_set_compressor_enabled(&f.engine, ids[d], 1, 1);
  }
  auto tap = std::make_shared<lintra::test::RecordingTap>();
  tap->open();
  // Installed before any audio is fed, so the tap sees channel 0 from its first sample; the size
  // check at the end relies on that.
  f.engine.getChannel(ids[0], 0)->taps.exchange(0, tap);

  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int d = 0; d < 2; ++d) {
    // The device index is captured by value, because the loop variable changes and ends while the
    // thread still runs.
    threads.emplace_back([&, d] {
      // A block is 10 ms of audio: 480 frames at 48000 Hz, 441 at 44100 Hz. The tone below is 100
      // blocks long, one second.
      const int frames = rates[d] / 100;
      const auto tone = lintra::test::sine(440, rates[d], static_cast<size_t>(frames) * 2 * 50, 0.4);
      size_t at = 0;
      while (!stop.load()) {
        std::vector<float> left(tone.begin() + at, tone.begin() + at + frames);
        const float* planes[2] = {left.data(), left.data()};
        vexa_ingest_audio(&f.engine, ids[d], planes, frames, 2);
        // Wrapping at the size less one block keeps the next copy inside the tone: at 48000 Hz the
        // position runs up to 47040, then 47040 + 480 = 47520 wraps to 0.
        at = (at + frames) % (tone.size() - frames);
        // Each 10 ms block is followed by a sleep of only 2 ms, so audio can arrive several times
        // faster than real time and the test stays short.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  threads.emplace_back([&] {  // the application side reading in place
    std::vector<float> mins(64), maxs(64), raw(4096);
    while (!stop.load()) {
      for (const char* id : ids) {
        const int64_t state = vexa_get_waveform_state(&f.engine, id, 0);
        const float* wmin = vexa_get_waveform_min_buffer(&f.engine, id, 0);
        // The low 32 bits of the state hold the write index. The bucket checked is the one before
        // it in the ring of 1100: index 5 gives 4, and index 0 wraps to 1099. For a tone centred
        // on zero its minimum must not be positive.
        const int index = static_cast<int>(state & 0xFFFFFFFF);
        if (state > 0) {
          EXPECT_LE(vexaLoadSharedSample(wmin, (index + 1099) % 1100), 0.0f);
        }
        vexa_get_oscilloscope_minmax(&f.engine, id, 1, mins.data(), maxs.data(), 64, 2048);
        const float* scope = vexa_get_oscilloscope_buffer(&f.engine, id, 0);
        EXPECT_LE(std::fabs(vexaLoadSharedSample(scope, 77)), 1.0f);
        vexa_get_peak_level(&f.engine, id, 0);
        vexa_get_loudness(&f.engine, id, 1);
        vexa_poll_raw_samples(&f.engine, id, 1, raw.data(), 4096);
        vexa_get_drift_frames(&f.engine, id);
      }
    }
  });
  threads.emplace_back([&] {  // the control side changing parameters and callbacks meanwhile
    int round = 0;
    while (!stop.load()) {
      // The changes avoid stopping the two channels whose totals end the test, channel 0 of the
      // first device and channel 1 of the second. Deactivation hits only channel 0 of the second
      // device, and muting only channel 1 of the first.
      vexa_channel_set_gain(&f.engine, ids[1], 1, static_cast<float>(round % 7));
      vexa_channel_set_mute(&f.engine, ids[0], 1, round % 2);
      vexa_channel_deactivate(&f.engine, ids[1], 0);
      vexa_channel_activate(&f.engine, ids[1], 0);
      // Installs the same function and context again, so the replacement itself is exercised while
      // the count carries on.
      f.engine.setWaveformCallback(&onWaveform, &counters);
      ++round;
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });

  // EXPECT rather than ASSERT: an early return here would destroy threads that are still joinable,
  // which ends the process.
  EXPECT_TRUE(waitUntil([&] {
    return vexa_get_total_samples(&f.engine, ids[0], 0) >= 48000 && vexa_get_total_samples(&f.engine, ids[1], 1) >= 48000;
  }));
  stop = true;
  for (auto& t : threads) t.join();
  EXPECT_GT(counters.waveform.load(), 100);
  EXPECT_GE(tap->received.size(), 48000u);
  EXPECT_EQ(vexa_device_deactivate(&f.engine, ids[0]), 0);
  EXPECT_EQ(vexa_device_deactivate(&f.engine, ids[1]), 0);
  EXPECT_EQ(f.engine.state(), 3);
}

// A tap taken out of its slot while the processing thread runs receives nothing once the exchange returns.
class CountingTap : public lintra::test::RecordingTap {
 public:
  int write(const float*, int count) override {
    // The flag is raised only after the exchange that removed the tap has returned, so a write
    // that sees it set came too late.
    if (retired.load()) lateWrites++;
    samples += count;
    return 0;
  }
  std::atomic<bool> retired{false};
  std::atomic<int> lateWrites{0};
  std::atomic<int64_t> samples{0};
};

// Puts a tap in and takes it out 200 times, moving through the slots by the remainder of the
// round, while audio keeps flowing.
TEST(EngineThreads, TapsSwappedDuringProcessingAreNeverUsedAfterTheirRemoval) {
  EngineFixture f(true);
  f.engine.registerDevice("mic", 48000, 1, 2);
  ASSERT_EQ(f.engine.activateDevice("mic"), 0);
  f.engine.activateChannel("mic", 0);
  auto* channel = f.engine.getChannel("mic", 0);
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    std::vector<float> block(480, 0.1f);
    while (!stop.load()) {
      vexa_ingest_audio(&f.engine, "mic", block.data(), 480, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  int64_t delivered = 0;
  for (int round = 0; round < 200; ++round) {
    auto tap = std::make_shared<CountingTap>();
    tap->open();
    channel->taps.exchange(round % lintra::kTapSlots, tap);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    // The exchange hands back what the slot held, which must be the very tap put in. Once it
    // returns, the processing thread may no longer be using that tap.
    auto removed = std::static_pointer_cast<CountingTap>(channel->taps.exchange(round % lintra::kTapSlots, nullptr));
    ASSERT_EQ(removed, tap);
    removed->retired = true;
    // Leaves time for a late write to show up before the counter is checked.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    EXPECT_EQ(removed->lateWrites.load(), 0);
    // A block comes about once per millisecond and a tap stays in for about half of that, so
    // single rounds may deliver nothing. The sum must still be positive, or the check for late
    // writes would have proved nothing.
    delivered += removed->samples.load();
  }
  stop = true;
  feeder.join();
  EXPECT_TRUE(channel->taps.empty());
  EXPECT_GT(delivered, 0);
}

TEST(EngineThreads, TheWatchdogFiresOnThePumpThreadWhenTheClockPassesThreeSeconds) {
  EngineFixture f(true);
  Counters counters;
  f.engine.setErrorCallback(&onError, &counters);
  f.engine.registerDevice("mic", 48000, 1, 2);
  ASSERT_EQ(f.engine.activateDevice("mic"), 0);
  f.engine.activateChannel("mic", 0);
  std::vector<float> block(480, 0.1f);
  vexa_ingest_audio(&f.engine, "mic", block.data(), 480, 1);
  // The block must be through processing before the clock jumps, so that the silence after it is
  // what the watchdog measures.
  ASSERT_TRUE(waitUntil([&] { return vexa_get_total_samples(&f.engine, "mic", 0) == 480; }));
  // Just past the limit of 3000 ms. The manual clock makes the jump at once, and the pump thread
  // has to notice it without further audio.
  f.clock.advanceMs(3001);
  ASSERT_TRUE(waitUntil([&] { return counters.errors.load() == 1; }));
  EXPECT_EQ(counters.lastError.load(), -601);
}

TEST(EngineThreads, DestroyingTheEngineStopsEveryPumpAndNoCallbackFollows) {
  Counters counters;
  std::atomic<bool> stop{false};
  std::thread feeder;
  {
    // The inner scope destroys the engine while the counters live on, so they can be read after
    // the pumps have stopped.
    EngineFixture f(true);
    f.engine.setWaveformCallback(&onWaveform, &counters);
    for (const char* id : {"a", "b"}) {
      f.engine.registerDevice(id, 48000, 1, 2);
      ASSERT_EQ(f.engine.activateDevice(id), 0);
      f.engine.activateChannel(id, 0);
    }
    std::vector<float> block(480, 0.2f);
    for (int i = 0; i < 10; ++i) {  // within the ring: nothing dropped
      vexa_ingest_audio(&f.engine, "a", block.data(), 480, 1);
      vexa_ingest_audio(&f.engine, "b", block.data(), 480, 1);
    }
    // Ten blocks for each of two devices make 20 callbacks, one per block. The final check wants
    // exactly 20, so an extra or late one would fail it.
    ASSERT_TRUE(waitUntil([&] { return counters.waveform.load() >= 20; }));
  }
  const int after = counters.waveform.load();
  EXPECT_EQ(after, 20);
}

}  // namespace
