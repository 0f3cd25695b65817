/*
 * Runs synthetic blocks through the channel strip and its processors and compares samples, gains
 * and coefficients with values worked out from their formulas. A strip takes two calls on the same
 * buffer: gain.processBuffer, then processBufferPostGain, which ends in the limiter. prepare comes
 * first, because time constants and window lengths depend on the sample rate. Gains, envelopes and
 * mute fades carry over from block to block, so a check of a starting value needs a fresh object,
 * and buffers are refilled because processing is in place.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine_test_support.h"
#include "native/engine/channel_strip.h"

namespace {

using lintra::AutoGainProcessor;
using lintra::ChannelStrip;
using lintra::CompressorProcessor;
using lintra::GainProcessor;
using lintra::softLimit;

TEST(ChannelStrip, DefaultsPassInRangeAudio) {
  ChannelStrip strip;
  strip.prepare(48000);
  auto block = lintra::test::sine(1000, 48000, 480, 0.5);
  const auto original = block;
  strip.gain.processBuffer(block.data(), 480);
  strip.processBufferPostGain(block.data(), 480);
  EXPECT_EQ(block, original);
}

// Input gain pushes peaks past full scale; only the limiter at the end may bound them, so the strip's
// output is the limiter's curve of the gained signal, not a flat top.
TEST(ChannelStrip, GainKeepsHeadroomUpToTheLimiter) {
  for (const bool autoGain : {false, true}) {
    ChannelStrip strip;
    strip.prepare(48000);
    strip.gain.gainDb = 3.0f;
    // Brings the current gain to 3 dB at once. Without it the gain would glide up from 1, and the
    // first samples would not match the fixed factor used below.
    strip.gain.reset();
    strip.autoGain.enabled = autoGain;
    // One block of 480 samples is shorter than the auto gain's window of 4800, so this pass shows
    // only that switching it on brings in no clip.
    strip.autoGain.targetDb = 0.0f;
    auto block = lintra::test::sine(1000, 48000, 480, 0.8);
    const auto original = block;
    strip.gain.processBuffer(block.data(), 480);
    EXPECT_GT(*std::max_element(block.begin(), block.end()), 1.1f);
    strip.processBufferPostGain(block.data(), 480);
    const float gain = std::pow(10.0f, 3.0f / 20.0f) * (autoGain ? strip.autoGain.currentGain : 1.0f);
    float peak = 0.0f;
    for (size_t i = 0; i < block.size(); ++i) {
      peak = std::max(peak, std::fabs(block[i]));
      if (!autoGain) {
        EXPECT_NEAR(block[i], softLimit(gain * original[i]), 1e-5f) << i;
      }
    }
    EXPECT_LT(peak, 1.0f);
    // A clip before the limiter would flatten the crests to the limiter's value at full scale.
    int flat = 0;
    // The gained peak is 0.8 * 1.41 = 1.13. A clip at 1 would level about 7 samples on each of the
    // 20 crests, some 140 in all, so fewer than 3 leaves room only for chance hits.
    for (float v : block) flat += std::fabs(std::fabs(v) - softLimit(1.0f)) < 1e-6f ? 1 : 0;
    EXPECT_LT(flat, 3) << (autoGain ? "auto gain" : "input gain");
    EXPECT_GT(peak, softLimit(1.0f) + 0.01f);
  }
}

TEST(SoftLimiter, IsContinuousAtItsKneeAndNeverReachesFullScale) {
  EXPECT_FLOAT_EQ(softLimit(0.5f), 0.5f);
  EXPECT_FLOAT_EQ(softLimit(lintra::kLimiterKnee), lintra::kLimiterKnee);
  EXPECT_NEAR(softLimit(lintra::kLimiterKnee + 1e-4f), lintra::kLimiterKnee + 1e-4f, 1e-5f);
  // Just above full scale stays just below it; it must not collapse to half amplitude.
  EXPECT_GT(softLimit(1.0001f), 0.97f);
  EXPECT_NEAR(softLimit(1.0001f), softLimit(1.0f), 1e-4f);
  float previous = 0.0f;
  // The curve must not fall as the input rises, must not pass full scale and must treat both signs
  // alike, or it would bend or shift the waveform.
  for (float x = 0.0f; x < 50.0f; x += 0.01f) {
    const float y = softLimit(x);
    EXPECT_GE(y, previous);
    EXPECT_LE(y, 1.0f);
    EXPECT_FLOAT_EQ(softLimit(-x), -y);
    previous = y;
  }
}

TEST(GainProcessor, GlidesToANewGainThenHoldsIt) {
  GainProcessor gain;
  gain.gainDb = 6.0f;
  const float target = std::pow(10.0f, 6.0f / 20.0f);
  int samples = 0;
  float lastGain = 1.0f;
  std::vector<float> block(480);
  // The sample cap ends the loop if the gain does not settle, so a fault shows as a wrong count
  // below and not as a hang.
  while (std::fabs(gain.currentGain - target) >= 0.0001f && samples < 10000) {
    std::fill(block.begin(), block.end(), 0.6f);
    gain.processBuffer(block.data(), 480);
    for (float v : block) {
      EXPECT_GT(v / 0.6f, lastGain - 1e-6f);  // rising, sample by sample
      lastGain = v / 0.6f;
    }
    EXPECT_GT(block.back(), 1.0f);  // headroom: bounded only by the limiter
    samples += 480;
  }
  // About 1840 samples at a coefficient of 0.995, so the fourth block settles.
  EXPECT_EQ(samples, 1920);
  // After 1920 samples the glide alone would still be 0.995 * 0.995^1920, about 0.00007, short of
  // the target. An exact match therefore needs the gain to be set to the target once it is within
  // 0.0001.
  float settled[2] = {0.6f, 0.1f};
  gain.processBuffer(settled, 2);
  EXPECT_FLOAT_EQ(settled[0], 0.6f * target);
  EXPECT_NEAR(settled[1], 0.1f * target, 1e-6f);
  EXPECT_FLOAT_EQ(gain.currentGain, target);
}

// The window is 0.1 s. The coefficients match 1 - exp(-0.1 / 0.3) for down, 1 - exp(-0.1 / 2) for
// up and exp(-1 / 480) per sample for the smoothing. A rate of 0 must not give an empty window.
TEST(AutoGain, DerivesItsCoefficientsFromTheRate) {
  AutoGainProcessor agc;
  agc.prepare(48000);
  EXPECT_EQ(agc.windowSamples, 4800);
  EXPECT_NEAR(agc.downCoef, 0.2835f, 1e-4f);
  EXPECT_NEAR(agc.upCoef, 0.0488f, 1e-4f);
  EXPECT_NEAR(agc.smoothing, 0.997919f, 1e-6f);
  agc.prepare(0);
  EXPECT_EQ(agc.windowSamples, 4800);
}

// The target is -18 dB, so a tone at -38 dB wants 20 dB. Each window closes 4.88 % of what is
// left: 0.98 dB after the first, 1.90 after the second, 4.43 after the fifth. The level stays at
// -38, as it is measured before the gain.
TEST(AutoGain, RaisesAQuietToneByItsUpCoefficientPerWindow) {
  AutoGainProcessor agc;
  agc.prepare(48000);
  agc.enabled = true;
  const double amplitude = std::pow(10.0, -38.0 / 20.0) * std::sqrt(2.0);  // -38 dBFS RMS
  auto tone = lintra::test::sine(480, 48000, 4800 * 5, amplitude);
  double expected = 0.0;
  for (int window = 0; window < 5; ++window) {
    agc.processBuffer(tone.data() + window * 4800, 4800);
    expected += (20.0 - expected) * agc.upCoef;
    EXPECT_NEAR(agc.levelDb, -38.0f, 0.05f);
    EXPECT_NEAR(agc.gainDb, expected, 0.01) << window;
  }
  EXPECT_NEAR(agc.gainDb, 20.0 * (1.0 - std::pow(1.0 - 0.0488, 5)), 0.02);
  EXPECT_NEAR(agc.targetGain, std::pow(10.0f, agc.gainDb / 20.0f), 1e-5f);
}

// A tone at -6 dB is 12 dB too loud, and one window takes off 12 * 0.2835 = 3.4 dB, a step almost
// six times the upward one. Ten windows at -60 dB change nothing; without the gate, silence would
// be pulled up by as much as 42 dB.
TEST(AutoGain, LowersALoudToneQuicklyAndIgnoresWindowsBelowTheGate) {
  AutoGainProcessor agc;
  agc.prepare(48000);
  auto loud = lintra::test::sine(480, 48000, 4800, std::pow(10.0, -6.0 / 20.0) * std::sqrt(2.0));
  agc.processBuffer(loud.data(), 4800);
  EXPECT_NEAR(agc.gainDb, -12.0f * agc.downCoef, 0.02f);

  AutoGainProcessor gated;
  gated.prepare(48000);
  auto quiet = lintra::test::sine(480, 48000, 48000, std::pow(10.0, -60.0 / 20.0) * std::sqrt(2.0));
  gated.processBuffer(quiet.data(), 48000);
  EXPECT_FLOAT_EQ(gated.gainDb, 0.0f);
  EXPECT_FLOAT_EQ(gated.targetGain, 1.0f);
}

// At 0 dB the level is 20 over the threshold, and a ratio of 4 removes three quarters of it, 15
// dB. At the threshold the 6 dB knee gives 0.75 * 3 * 3 / 12 = 0.5625, and at -23, where the knee
// begins, nothing.
TEST(Compressor, StaticCurveMatchesThresholdKneeAndRatio) {
  EXPECT_FLOAT_EQ(CompressorProcessor::gainDbForLevel(0.0f, -20.0f, 6.0f, 4.0f), -15.0f);
  EXPECT_FLOAT_EQ(CompressorProcessor::gainDbForLevel(-20.0f, -20.0f, 6.0f, 4.0f), -0.5625f);
  EXPECT_FLOAT_EQ(CompressorProcessor::gainDbForLevel(-23.0f, -20.0f, 6.0f, 4.0f), 0.0f);
  CompressorProcessor c;
  // A ratio below 1 would raise loud audio, so it is held at 1.
  c.setRatio(0.5f);
  EXPECT_FLOAT_EQ(c.ratio.load(), 1.0f);
  c.prepare(48000);
  EXPECT_NEAR(c.attackCoef, 0.997919f, 1e-6f);
  EXPECT_NEAR(c.releaseCoef, 0.999792f, 1e-6f);
}

TEST(Compressor, ReducesASteadyFullScaleSineByFifteenDb) {
  CompressorProcessor c;
  c.prepare(48000);
  c.enabled = true;
  auto tone = lintra::test::sine(1000, 48000, 48000, 1.0);
  const auto input = tone;
  c.processBuffer(tone.data(), 48000);
  // Only the second half is measured, when the attack is over.
  const double reduction = lintra::test::dbfs(lintra::test::rms(tone.data() + 24000, 24000) /
                                              lintra::test::rms(input.data() + 24000, 24000));
  // The peak envelope of a sine settles a little below 1 (10 ms attack, 100 ms release), so the reduction
  // lands just short of the 15 dB that a level of exactly 0 dB would get.
  EXPECT_GT(reduction, -15.0);
  EXPECT_LT(reduction, -14.0);
  const float level = 20.0f * std::log10(c.envelope);
  EXPECT_NEAR(c.gain, std::pow(10.0f, CompressorProcessor::gainDbForLevel(level, -20.0f, 6.0f, 4.0f) / 20.0f), 0.01f);
  // Quiet audio below the knee is left untouched once the gain is back at 1.
  CompressorProcessor idle;
  idle.prepare(48000);
  auto soft = lintra::test::sine(1000, 48000, 480, 0.01);
  const auto softCopy = soft;
  idle.processBuffer(soft.data(), 480);
  EXPECT_EQ(soft, softCopy);
}

// The fade multiplies by 0.99 a sample: 0.008 is left after 480, and 0.001 is passed near sample
// 688, in the second block. From there the gain is exactly 0, which the third block shows.
TEST(MuteFader, FadesOutThenZeroesAndFadesBackThroughTheLimiter) {
  ChannelStrip strip;
  strip.prepare(48000);
  std::vector<float> block(480, 0.5f);
  strip.muted = true;
  strip.processBufferPostGain(block.data(), 480);
  EXPECT_NEAR(block[0], 0.5f * 0.99f, 1e-6f);
  EXPECT_NEAR(block[479], 0.5f * std::pow(0.99f, 480), 1e-5f);
  std::fill(block.begin(), block.end(), 0.5f);
  strip.processBufferPostGain(block.data(), 480);  // reaches 0.001 within this block
  std::fill(block.begin(), block.end(), 0.5f);
  strip.processBufferPostGain(block.data(), 480);
  for (float v : block) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(strip.muteGain, 0.0f);

  strip.muted = false;
  std::fill(block.begin(), block.end(), 0.5f);
  strip.processBufferPostGain(block.data(), 480);
  EXPECT_NEAR(block[0], 0.5f * 0.01f, 1e-6f);
  EXPECT_GT(block[479], block[0]);
  for (int i = 0; i < 3; ++i) {
    std::fill(block.begin(), block.end(), 0.5f);
    strip.processBufferPostGain(block.data(), 480);
  }
  EXPECT_EQ(strip.muteGain, 1.0f);
  EXPECT_FLOAT_EQ(block[100], 0.5f);
}

TEST(StripHelpers, ComputeWaveformAndApplyGain) {
  const float four[4] = {0.5f, -0.5f, 0.5f, -0.5f};
  float mn = 1, mx = 1, db = 1;
  compute_waveform_planar(four, 4, &mn, &mx, &db);
  EXPECT_FLOAT_EQ(mn, -0.5f);
  EXPECT_FLOAT_EQ(mx, 0.5f);
  EXPECT_NEAR(db, -6.0206f, 1e-3f);
  // Null input still writes all three results, so the caller does not read stale values; -120 is
  // the level for silence.
  compute_waveform_planar(nullptr, 4, &mn, &mx, &db);
  EXPECT_EQ(mn, 0.0f);
  EXPECT_EQ(mx, 0.0f);
  EXPECT_EQ(db, -120.0f);
  float x[2] = {0.25f, -0.5f};
  apply_gain_planar(x, 2, 2.0f);
  EXPECT_FLOAT_EQ(x[1], -1.0f);
  apply_gain_planar(nullptr, 2, 2.0f);
}

}  // namespace
