/*
 * Feeds known signals through a one-channel device and checks what the waveform, oscilloscope, raw
 * sample and level readers return. Mono brings the device and its channel up, then ingests audio
 * in small pieces and pumps after each one, so the results are ready when feed returns. Time comes
 * from the fixture's clock, which moves only when a test advances it; the oscilloscope window and
 * the silence timeout depend on that.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine_test_support.h"

namespace {

using lintra::test::EngineFixture;

// Keeps only a reference to the fixture, which must therefore outlive it. The device is registered
// and activated before its channel, and the channel must be on before audio is fed for the meters
// to see it.
struct Mono {
  explicit Mono(EngineFixture& f, int rate = 48000) : f(f) {
    f.engine.registerDevice("mic", rate, 1, 2);
    f.engine.activateDevice("mic");
    f.engine.activateChannel("mic", 0);
  }
  // Pieces of 480 samples are 10 ms at 48 kHz. The last may be shorter: 8192 samples make 17
  // pieces and one of 32. Pumping until nothing is left empties the ring before the next piece.
  void feed(const std::vector<float>& samples) {
    for (size_t at = 0; at < samples.size(); at += 480) {
      const size_t n = std::min<size_t>(480, samples.size() - at);
      EXPECT_EQ(f.engine.ingestAudio("mic", samples.data() + at, static_cast<int>(n), 1), 0);
      while (f.engine.pumpOnce("mic") > 0) {
      }
    }
  }
  EngineFixture& f;
};

TEST(WaveformBuffers, StoreBucketsWithoutACallbackAndWarnOncePerProcess) {
  // The warning is given once per process, so an earlier test may have used it up. This has to be
  // read before any audio is fed.
  const bool warnedBefore = lintra::vexaWaveformWarningGiven();
  const std::string warning = "[VEXAEngine WARN] Waveform callback NOT registered \u2014 UI will not receive waveform data";
  EngineFixture other;
  Mono otherMic(other);
  otherMic.feed(std::vector<float>(4800, 0.1f));
  EngineFixture f;
  Mono mic(f);
  mic.feed(lintra::test::sine(100, 48000, 4800));
  // If the warning was still due, the engine fed first takes it. The sum and that engine's own
  // count are equal, so the second engine logged none.
  EXPECT_EQ(other.loggedCount(warning) + f.loggedCount(warning), warnedBefore ? 0 : 1);
  EXPECT_EQ(other.loggedCount(warning), warnedBefore ? 0 : 1);
  EXPECT_TRUE(lintra::vexaWaveformWarningGiven());
  // 4800 samples in 10 buckets: the bucket size is 480 unless configured otherwise.
  EXPECT_EQ(vexa_get_waveform_write_index(&f.engine, "mic", 0), 10);
  EXPECT_EQ(vexa_get_waveform_total_buckets(&f.engine, "mic", 0), 10);
  const float* mins = vexa_get_waveform_min_buffer(&f.engine, "mic", 0);
  const float* maxs = vexa_get_waveform_max_buffer(&f.engine, "mic", 0);
  // Each 10 ms bucket of a 100 Hz sine holds one whole period.
  for (int b = 0; b < 10; ++b) {
    EXPECT_NEAR(vexaLoadSharedSample(mins, b), -0.5f, 1e-3f);
    EXPECT_NEAR(vexaLoadSharedSample(maxs, b), 0.5f, 1e-3f);
  }
}

TEST(WaveformBuffers, WrapAfter1100BucketsAndPackTheStateValue) {
  EngineFixture f;
  struct Calls {
    int count = 0;
    int lastIndex = -1;
    int64_t lastTotal = -1;
  } calls;
  f.engine.setWaveformCallback(
      [](void* ctx, const char* device, int channel, int writeIndex, int64_t total) {
        auto* c = static_cast<Calls*>(ctx);
        EXPECT_STREQ(device, "mic");
        EXPECT_EQ(channel, 0);
        ++c->count;
        c->lastIndex = writeIndex;
        c->lastTotal = total;
      },
      &calls);
  Mono mic(f);
  vexa_configure_waveform(&f.engine, 48);
  vexa_configure_waveform(&f.engine, 0);  // ignored
  EXPECT_EQ(f.engine.waveformBucketSize(), 48);
  mic.feed(std::vector<float>(48 * 1100, 0.1f));
  EXPECT_EQ(vexa_get_waveform_write_index(&f.engine, "mic", 0), 0);
  // The state packs the total bucket count in the upper 32 bits and the write index in the lower,
  // so one value gives a matching pair. After 1100 buckets the index is back at 0 while the total
  // goes on.
  EXPECT_EQ(vexa_get_waveform_state(&f.engine, "mic", 0), int64_t{1100} << 32);
  mic.feed(std::vector<float>(48, 0.2f));
  EXPECT_EQ(vexa_get_waveform_state(&f.engine, "mic", 0), (int64_t{1101} << 32) | 1);
  // The callback runs per bucket, not per block: a block of 480 samples holds ten buckets of 48.
  EXPECT_EQ(calls.count, 1101);
  EXPECT_EQ(calls.lastIndex, 1);
  EXPECT_EQ(calls.lastTotal, 1101);
  // Bucket 1101 has replaced the oldest one in slot 0, so 0.2 stands where 0.1 was.
  EXPECT_FLOAT_EQ(vexaLoadSharedSample(vexa_get_waveform_max_buffer(&f.engine, "mic", 0), 0), 0.2f);
}

TEST(WaveformBuffers, ADeviceBucketSizeOverridesTheEngineOneUntilCleared) {
  EngineFixture f;
  Mono mic(f);
  vexa_configure_waveform_device(&f.engine, "mic", 96);
  mic.feed(std::vector<float>(960, 0.1f));
  EXPECT_EQ(vexa_get_waveform_total_buckets(&f.engine, "mic", 0), 10);
  // A negative size is stored as 0, which means the device follows the engine's size again. The
  // next 960 samples then make two buckets of 480, and 10 + 2 = 12.
  vexa_configure_waveform_device(&f.engine, "mic", -5);
  EXPECT_EQ(f.engine.device("mic")->waveformBucketSize.load(), 0);
  mic.feed(std::vector<float>(960, 0.1f));
  EXPECT_EQ(vexa_get_waveform_total_buckets(&f.engine, "mic", 0), 12);
}

TEST(Oscilloscope, ColumnsCoverTheNewestWindowAndShiftWithElapsedTime) {
  EngineFixture f;
  Mono mic(f);
  // A rising ramp gives every sample its own value, so a column's minimum and maximum show exactly
  // which samples it covers.
  std::vector<float> ramp(8192);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = 0.8f * static_cast<float>(i) / 8192.0f;  // below the limiter knee
  mic.feed(ramp);
  EXPECT_EQ(vexa_get_oscilloscope_state(&f.engine, "mic", 0), 8192);
  std::vector<float> mins(200), maxs(200);
  // Right after the block the window ends at the newest sample.
  ASSERT_EQ(vexa_get_oscilloscope_minmax(&f.engine, "mic", 0, mins.data(), maxs.data(), 100, 50), 50);
  for (int i = 0; i < 50; ++i) {
    EXPECT_FLOAT_EQ(mins[i], ramp[8192 - 50 + i]);
    EXPECT_FLOAT_EQ(maxs[i], mins[i]);
  }
  // Four columns of 100 samples each, oldest first.
  ASSERT_EQ(vexa_get_oscilloscope_minmax(&f.engine, "mic", 0, mins.data(), maxs.data(), 4, 400), 4);
  EXPECT_FLOAT_EQ(mins[0], ramp[8192 - 400]);
  EXPECT_FLOAT_EQ(maxs[3], ramp[8191]);
  // 5 ms later at 48 kHz the window ends 240 samples earlier.
  f.clock.advanceMs(5);
  ASSERT_EQ(vexa_get_oscilloscope_minmax(&f.engine, "mic", 0, mins.data(), maxs.data(), 10, 10), 10);
  EXPECT_FLOAT_EQ(maxs[9], ramp[8191 - 240]);
  EXPECT_EQ(vexa_get_oscilloscope_minmax(&f.engine, "mic", 0, mins.data(), maxs.data(), 2, 10000), 2);
  EXPECT_FLOAT_EQ(mins[0], ramp[0]);  // a window of 10000 is cut to the 8192 samples the ring holds
  EXPECT_EQ(vexa_get_oscilloscope_minmax(&f.engine, "mic", 0, mins.data(), nullptr, 2, 100), 0);
  EXPECT_EQ(vexa_get_oscilloscope_minmax(&f.engine, "mic", 0, mins.data(), maxs.data(), 0, 100), 0);
  const float* ring = vexa_get_oscilloscope_buffer(&f.engine, "mic", 0);
  // The 8192 samples filled the ring exactly once, so ring index and sample index still agree.
  EXPECT_FLOAT_EQ(vexaLoadSharedSample(ring, 100), ramp[100]);
}

TEST(RawSamples, CollectionStartsWithTheFirstPollAndKeepsWhatFits) {
  EngineFixture f;
  Mono mic(f);
  // Larger than the collection buffer, so the 47999 below is the engine's limit and not the
  // caller's.
  std::vector<float> out(60000);
  const auto tone = lintra::test::sine(1000, 48000, 96000);
  mic.feed(std::vector<float>(tone.begin(), tone.begin() + 480));
  // This first poll returns 0 and only starts the collection; the 480 samples fed before it are
  // not delivered later.
  EXPECT_EQ(vexa_poll_raw_samples(&f.engine, "mic", 0, out.data(), 1000), 0);
  mic.feed(std::vector<float>(tone.begin(), tone.begin() + 960));
  ASSERT_EQ(vexa_poll_raw_samples(&f.engine, "mic", 0, out.data(), 1000), 960);
  EXPECT_FLOAT_EQ(out[17], tone[17]);
  EXPECT_EQ(vexa_poll_raw_samples(&f.engine, "mic", 0, out.data(), 1000), 0);
  mic.feed(tone);  // two seconds without a poll
  ASSERT_EQ(vexa_poll_raw_samples(&f.engine, "mic", 0, out.data(), 60000), 47999);
  // The oldest samples are kept and later ones dropped. Had the newest been kept, the last would
  // be tone[95999], one step further in the tone's 48-sample period.
  EXPECT_FLOAT_EQ(out[47998], tone[47998]);
  EXPECT_EQ(vexa_poll_raw_samples(&f.engine, "mic", 0, nullptr, 10), 0);
}

TEST(LevelMeters, FollowTheSignalAndResetWhenTheChannelGoesOff) {
  EngineFixture f;
  Mono mic(f);
  mic.feed(lintra::test::sine(1000, 48000, 4800, 0.5));
  EXPECT_NEAR(vexa_get_peak_level(&f.engine, "mic", 0), 0.5f, 1e-3f);
  // A sine of amplitude 0.5 has an RMS of 0.3536, which is -9.03 dB.
  EXPECT_NEAR(vexa_get_loudness(&f.engine, "mic", 0), -9.03f, 0.05f);
  mic.feed(std::vector<float>(480, 0.0f));
  EXPECT_NEAR(vexa_get_peak_level(&f.engine, "mic", 0), 0.495f, 1e-3f);  // held with a 0.99 decay per block
  // Loudness has no hold like the peak's: one silent block takes it to the floor.
  EXPECT_EQ(vexa_get_loudness(&f.engine, "mic", 0), -60.0f);
  EXPECT_EQ(vexa_get_total_samples(&f.engine, "mic", 0), 5280);
  vexa_channel_deactivate(&f.engine, "mic", 0);
  EXPECT_EQ(vexa_get_peak_level(&f.engine, "mic", 0), 0.0f);
  EXPECT_EQ(vexa_get_loudness(&f.engine, "mic", 0), -60.0f);
  EXPECT_NE(vexaLoadSharedSample(vexa_get_waveform_max_buffer(&f.engine, "mic", 0), 0), 0.0f);  // rings keep data
}

// A device that stops delivering (a stall) reads as silence once a short while has passed, not as
// the level it last had: the level detector then ends the take by its silence gap.
TEST(LevelMeters, ReadAsSilenceWhenTheDeviceDeliversNothing) {
  EngineFixture f;
  Mono mic(f);
  mic.feed(lintra::test::sine(1000, 48000, 4800, 0.5));
  // One millisecond short of the limit, and the 2 ms below pass it by one. Nothing is pumped in
  // between, so the age of the last block is weighed when a meter is read.
  f.clock.advanceNs(lintra::kMeterSilentAfterNs - 1'000'000);
  EXPECT_NEAR(vexa_get_peak_level(&f.engine, "mic", 0), 0.5f, 1e-3f);
  EXPECT_NEAR(vexa_get_loudness(&f.engine, "mic", 0), -9.03f, 0.05f);
  f.clock.advanceMs(2);
  EXPECT_EQ(vexa_get_peak_level(&f.engine, "mic", 0), 0.0f);
  EXPECT_EQ(vexa_get_loudness(&f.engine, "mic", 0), -60.0f);
  // Delivery again: the meters follow the signal at once.
  mic.feed(lintra::test::sine(1000, 48000, 480, 0.5));
  EXPECT_NEAR(vexa_get_loudness(&f.engine, "mic", 0), -9.03f, 0.05f);
}

}  // namespace
