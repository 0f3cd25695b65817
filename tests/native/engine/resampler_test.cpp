/*
 * Exercises the streaming sample-rate converter through its C-style calls, mostly by feeding it
 * known signals and checking output counts and levels. A context carries filter history and
 * position from one call to the next, so several tests feed one context block by block and collect
 * the output in a single vector. Exact counts show that start-up costs output once and that block
 * borders cost nothing; a parameterised sweep then measures gain per frequency.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine_test_support.h"
#include "native/engine/resampler.h"

namespace {

using lintra::ResamplerPtr;

// Pushes one block through the context and appends what comes out, so repeated calls build one
// continuous stream; the return value counts this call only. The scratch buffer has four times the
// input length plus 64, well above the 48000/44100 ratio used here, so capacity never cuts a block
// short.
int run(ResamplerContext* ctx, const float* in, int n, std::vector<float>& out) {
  std::vector<float> buffer(static_cast<size_t>(n) * 4 + 64);
  int produced = -1;
  EXPECT_EQ(resampler_process(ctx, in, n, buffer.data(), static_cast<int>(buffer.size()), &produced), 0);
  out.insert(out.end(), buffer.begin(), buffer.begin() + produced);
  return produced;
}

TEST(Resampler, RefusesBadRatesAndNullPointers) {
  EXPECT_EQ(resampler_create(0, 48000), nullptr);
  EXPECT_EQ(resampler_create(44100, -1), nullptr);
  ResamplerPtr ctx(resampler_create(48000, 16000));
  ASSERT_NE(ctx, nullptr);
  float in[4] = {}, out[4];
  int count = 7;
  EXPECT_EQ(resampler_process(ctx.get(), in, 4, nullptr, 4, &count), -1);
  EXPECT_EQ(resampler_process(ctx.get(), nullptr, 4, out, 4, &count), -1);
  EXPECT_EQ(resampler_process(nullptr, in, 4, out, 4, &count), -1);
  EXPECT_EQ(resampler_process(ctx.get(), in, 4, out, 4, nullptr), -1);
}

// Equal rates need no priming: the very first call already fills all three slots. The capacity
// ends the copy before the 2.0 at index 3.
TEST(Resampler, EqualRatesCopyUpToTheCapacity) {
  ResamplerPtr ctx(resampler_create(16000, 16000));
  const float in[5] = {0.1f, -0.2f, 0.3f, 2.0f, 0.5f};
  float out[3];
  int count = 0;
  ASSERT_EQ(resampler_process(ctx.get(), in, 5, out, 3, &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_FLOAT_EQ(out[2], 0.3f);
}

// 1024 / 3 would be about 341 samples, but 331 arrive, because the filter must fill first. Over
// 144000 samples the ideal 48000 also falls short by just ten, so 300 calls pay that cost once,
// not per block.
TEST(Resampler, DownTo16kGivesTheExactCounts) {
  const auto input = lintra::test::sine(440, 48000, 144000);
  {
    ResamplerPtr ctx(resampler_create(48000, 16000));
    std::vector<float> out;
    EXPECT_EQ(run(ctx.get(), input.data(), 1024, out), 331);
  }
  ResamplerPtr ctx(resampler_create(48000, 16000));
  std::vector<float> out;
  int total = 0;
  for (int call = 0; call < 300; ++call) total += run(ctx.get(), input.data() + call * 480, 480, out);
  EXPECT_EQ(total, 47990);
}

TEST(Resampler, UpTo48kFromCdRateDoesNotDrift) {
  const auto input = lintra::test::sine(440, 44100, 441 * 2000);
  ResamplerPtr ctx(resampler_create(44100, 48000));
  std::vector<float> out;
  // 441 input samples are worth 480 at the new rate; the first block gives 33 fewer. After 1000
  // blocks the shortfall is still 33 (480000 - 33 = 479967), and the next 1000 blocks give exactly
  // 480000.
  EXPECT_EQ(run(ctx.get(), input.data(), 441, out), 447);
  int total = 447;
  for (int block = 1; block < 1000; ++block) total += run(ctx.get(), input.data() + block * 441, 441, out);
  EXPECT_EQ(total, 479967);
  for (int block = 1000; block < 2000; ++block) total += run(ctx.get(), input.data() + block * 441, 441, out);
  EXPECT_EQ(total, 479967 + 480000);
}

TEST(Resampler, KeepsUnitGainAtDcAndClampsItsOutput) {
  ResamplerPtr ctx(resampler_create(44100, 48000));
  std::vector<float> half(4410, 0.5f), loud(4410, 2.0f), out;
  run(ctx.get(), half.data(), 4410, out);
  EXPECT_NEAR(out.back(), 0.5f, 1e-4);
  // The context keeps running, so only the collected output is emptied; 4410 loud samples push the
  // earlier 0.5 level out of the history before the last sample is checked.
  out.clear();
  run(ctx.get(), loud.data(), 4410, out);
  EXPECT_FLOAT_EQ(out.back(), 1.0f);
}

TEST(Resampler, ResetRestartsFromSilenceWithoutPrimingAgain) {
  ResamplerPtr ctx(resampler_create(48000, 16000));
  std::vector<float> ones(4800, 0.8f), out;
  run(ctx.get(), ones.data(), 4800, out);
  lintra::resamplerReset(ctx.get());
  out.clear();
  // A single input sample yields output at once, so the count tells a reset from a new context,
  // while the low level tells it from a history still full of 0.8.
  EXPECT_EQ(run(ctx.get(), ones.data(), 1, out), 1);  // no new 32-sample priming
  EXPECT_LT(std::fabs(out[0]), 0.05f);                // computed from an all-zero history
}

// A stepped sine sweep through the converter: the passband keeps its level, tones that would fold back
// below the new Nyquist rate are attenuated.
struct Band {
  int inRate;
  int outRate;
  double frequency;
  double minDb;
  double maxDb;
};

class ResamplerSweep : public ::testing::TestWithParam<Band> {};

TEST_P(ResamplerSweep, MeasuresPassbandAndStopband) {
  const Band band = GetParam();
  const size_t n = static_cast<size_t>(band.inRate);  // one second
  const auto input = lintra::test::sine(band.frequency, band.inRate, n, 0.5);
  ResamplerPtr ctx(resampler_create(band.inRate, band.outRate));
  std::vector<float> out;
  for (size_t at = 0; at < n; at += 480) run(ctx.get(), input.data() + at, static_cast<int>(std::min<size_t>(480, n - at)), out);
  // The first quarter is dropped so that the filter's start-up does not colour the level. Dividing
  // by 0.5 / sqrt(2), the RMS of the input sine, makes 0 dB mean unchanged level.
  const size_t skip = out.size() / 4;
  const double level = lintra::test::dbfs(lintra::test::rms(out.data() + skip, out.size() - skip) / (0.5 / std::sqrt(2.0)));
  EXPECT_GE(level, band.minDb) << band.frequency << " Hz";
  EXPECT_LE(level, band.maxDb) << band.frequency << " Hz";
}

INSTANTIATE_TEST_SUITE_P(
    Sweep, ResamplerSweep,
    ::testing::Values(
        // 48 kHz to 16 kHz: passband up to 3 kHz within 0.5 dB, everything above 12 kHz far below.
        Band{48000, 16000, 100, -0.5, 0.5}, Band{48000, 16000, 1000, -0.5, 0.5},
        Band{48000, 16000, 3000, -0.5, 0.5}, Band{48000, 16000, 12000, -400, -60},
        Band{48000, 16000, 15000, -400, -60}, Band{48000, 16000, 20000, -400, -60},
        // 44.1 kHz to 48 kHz: an upward conversion keeps the passband of the input.
        Band{44100, 48000, 1000, -0.5, 0.5}, Band{44100, 48000, 10000, -0.5, 0.5},
        Band{44100, 48000, 15000, -1.0, 0.5}));

}  // namespace
