/*
 * Turns one channel's samples in place, a block at a time. ChannelStrip runs auto gain, then the
 * compressor, then the mute fade, whose last step is the soft limiter; the input gain is a
 * separate call that must come earlier. Each stage keeps its gain between blocks and glides from
 * there, so changing a parameter causes no click. prepare() derives the rate-dependent
 * coefficients of auto gain and compressor and clears their state, so it has to run before audio
 * at a new rate. The C functions at the end are stateless helpers for planar sample arrays.
 */
#include "native/engine/channel_strip.h"

#include <algorithm>
#include <cmath>

#include "native/engine/vexa_engine_api.h"

namespace lintra {

// Works on the magnitude and puts the sign back, so both halves of the wave are shaped alike. The
// slope of tanh is 1 at zero, so the curve leaves the knee without a corner. An input of 1.0 gives
// 0.9 + 0.1 * tanh(1), about 0.976.
float softLimit(float x) {
  const float a = std::fabs(x);
  if (a <= kLimiterKnee) return x;
  constexpr float span = 1.0f - kLimiterKnee;
  const float shaped = kLimiterKnee + span * std::tanh((a - kLimiterKnee) / span);
  return x < 0.0f ? -shaped : shaped;
}

void GainProcessor::processBuffer(float* block, int count) {
  if (block == nullptr || count <= 0) return;
  const float target = std::pow(10.0f, gainDb.load(std::memory_order_relaxed) / 20.0f);
  // A one-pole glide only creeps towards its target, so once within 0.0001 the gain snaps to it
  // and the block takes the cheaper constant path.
  if (std::fabs(currentGain - target) < 0.0001f) {
    currentGain = target;
    // Headroom in float: the limiter at the end of the strip is the only stage that bounds the signal.
    for (int i = 0; i < count; ++i) block[i] *= target;
    return;
  }
  float g = currentGain;
  const float s = smoothing;
  for (int i = 0; i < count; ++i) {
    // With smoothing at 0.995 each sample closes 0.5 % of the remaining distance: from 1.0 towards
    // 2.0 the first sample gets 1.005.
    g = s * g + (1.0f - s) * target;
    block[i] *= g;
  }
  currentGain = g;
}

void GainProcessor::reset() { currentGain = std::pow(10.0f, gainDb.load(std::memory_order_relaxed) / 20.0f); }

AutoGainProcessor::AutoGainProcessor() { computeCoefficients(48000.0); }

void AutoGainProcessor::computeCoefficients(double rate) {
  // The level is measured over a tenth of a second, 4800 samples at 48 kHz. The lower bound of 1
  // keeps the window from being empty at very low rates.
  windowSamples = std::max(1, static_cast<int32_t>(rate / 10.0));
  const double d = windowSamples / rate;
  // The coefficients apply once per window, not per sample. With a 0.1 s window and 0.3 s down
  // time, downCoef is 1 - exp(-1/3), about 0.28; 2 s up time gives about 0.05, so gain falls much
  // faster than it rises.
  downCoef = static_cast<float>(1.0 - std::exp(-d / std::max(static_cast<double>(downTimeSec), 0.001)));
  upCoef = static_cast<float>(1.0 - std::exp(-d / std::max(static_cast<double>(upTimeSec), 0.001)));
}

void AutoGainProcessor::prepare(double rate) {
  if (rate <= 0.0) rate = 48000.0;
  computeCoefficients(rate);
  smoothing = static_cast<float>(std::exp(-1.0 / (rate * 0.01)));
  reset();
}

void AutoGainProcessor::reset() {
  sumSquares = 0.0f;
  windowCount = 0;
  levelDb = -60.0f;
  gainDb = 0.0f;
  targetGain = 1.0f;
  currentGain = 1.0f;
}

void AutoGainProcessor::updateGainFromWindow() {
  const float meanSquare = windowCount > 0 ? sumSquares / static_cast<float>(windowCount) : 0.0f;
  // Digital silence gets a fixed -100 dB, since the logarithm of zero has no finite value.
  levelDb = meanSquare == 0.0f ? -100.0f : 20.0f * std::log10(std::sqrt(meanSquare));
  sumSquares = 0.0f;
  windowCount = 0;
  // Below the gate the old gain is held, so pauses are not pulled up to the target. The sums were
  // cleared first, so a quiet window does not leak into the next measurement.
  if (gateDb > levelDb) return;
  const float wanted = std::clamp(targetDb.load(std::memory_order_relaxed) - levelDb, -20.0f, 20.0f);
  // Moves part of the way in dB. At level -30 and target -18 the wanted gain is 12 dB; starting
  // from 0 with upCoef 0.049, the first window raises it by about 0.6 dB.
  gainDb += (wanted - gainDb) * (gainDb > wanted ? downCoef : upCoef);
  targetGain = std::pow(10.0f, gainDb / 20.0f);
}

void AutoGainProcessor::processBuffer(float* block, int count) {
  if (block == nullptr || count <= 0) return;
  for (int i = 0; i < count; ++i) {
    const float x = block[i];
    // Measures the sample before gain is applied, so the correction never feeds back into its own
    // measurement. Windows run across block borders.
    sumSquares += x * x;
    if (++windowCount >= windowSamples) updateGainFromWindow();
    currentGain = smoothing * currentGain + (1.0f - smoothing) * targetGain;
    block[i] = currentGain * x;
  }
}

void CompressorProcessor::prepare(double rate) {
  if (rate <= 0.0) rate = 48000.0;
  sampleRate = rate;
  // Per-sample decay factors: 10 ms at 48 kHz is 480 samples, giving exp(-1/480), about 0.9979.
  // The 0.01 ms floor prevents a division by zero.
  attackCoef = static_cast<float>(std::exp(-1.0 / (std::max(attackMs, 0.01f) * 0.001 * rate)));
  releaseCoef = static_cast<float>(std::exp(-1.0 / (std::max(releaseMs, 0.01f) * 0.001 * rate)));
  reset();
}

// Returns zero or negative dB. With t = -20, w = 6, r = 4, a level of -8 gives 0.75 * -12 = -9 dB.
// At the upper knee edge, -17, both formulas give -2.25 dB, so the curve has no jump. A zero w
// never reaches the division, because the first two cases then cover every level.
float CompressorProcessor::gainDbForLevel(float level, float t, float w, float r) {
  if (level <= t - w / 2.0f) return 0.0f;
  if (level > t + w / 2.0f) return (1.0f - 1.0f / r) * (t - level);
  const float over = level - t + w / 2.0f;
  return (1.0f / r - 1.0f) * over * over / (2.0f * w);
}

void CompressorProcessor::processBuffer(float* block, int count) {
  if (block == nullptr || count <= 0) return;
  const float t = thresholdDb.load(std::memory_order_relaxed);
  const float r = std::max(1.0f, ratio.load(std::memory_order_relaxed));
  // The envelope follows every sample, but the gain curve with its log and pow is evaluated once
  // per 32 samples and the gain ramped across them. The last piece may be shorter.
  for (int start = 0; start < count; start += 32) {
    const int length = std::min(32, count - start);
    float* sub = block + start;
    for (int i = 0; i < length; ++i) {
      const float a = std::fabs(sub[i]);
      const float coef = a > envelope ? attackCoef : releaseCoef;
      envelope = a + (envelope - a) * coef;
      // Cuts the endless release tail at -120 dB, which also keeps the envelope out of the slow
      // denormal range.
      if (envelope < 0.000001f) envelope = 0.0f;
    }
    const float level = envelope == 0.0f ? -100.0f : 20.0f * std::log10(envelope);
    float wanted = 1.0f;
    if (level <= t - kneeDb / 2.0f) {
      // Below the knee at unity gain there is nothing to apply. If gain is still reduced, wanted
      // stays 1.0 and the ramp below leads back to it.
      if (gain == 1.0f) continue;
    } else {
      wanted = std::pow(10.0f, gainDbForLevel(level, t, kneeDb, r) / 20.0f);
    }
    if (wanted == gain) {
      if (wanted != 1.0f) {
        for (int i = 0; i < length; ++i) sub[i] *= wanted;
      }
      continue;
    }
    const float step = (wanted - gain) / static_cast<float>(length);
    for (int k = 1; k <= length; ++k) {
      // The last sample takes wanted itself rather than the rounded sum, so it matches the gain
      // stored for the next piece.
      sub[k - 1] *= k == length ? wanted : gain + static_cast<float>(k) * step;
    }
    gain = wanted;
  }
}

void ChannelStrip::prepare(double rate) {
  autoGain.prepare(rate);
  compressor.prepare(rate);
}

void ChannelStrip::reset() {
  gain.reset();
  autoGain.reset();
  compressor.reset();
  muteGain = 1.0f;
}

void ChannelStrip::processMute(float* block, int count) {
  const bool isMuted = muted.load(std::memory_order_relaxed);
  const float m = isMuted ? 0.0f : 1.0f;
  // The fade counts as finished within 0.001 of its end. At 0.99 per sample a full fade needs
  // about 690 samples, and the check is made only at the start of a block.
  if (std::fabs(muteGain - m) < 0.001f) {
    if (isMuted) {
      std::fill(block, block + count, 0.0f);
      muteGain = 0.0f;
    } else {
      for (int i = 0; i < count; ++i) block[i] = softLimit(block[i]);
      muteGain = 1.0f;
    }
    return;
  }
  float g = muteGain;
  const float s = muteSmoothing;
  for (int i = 0; i < count; ++i) {
    g = s * g + (1.0f - s) * m;
    // The limiter comes after the fade gain, so it shapes what actually leaves the strip.
    block[i] = softLimit(g * block[i]);
  }
  muteGain = g;
}

// Does not run the input gain. A disabled stage is skipped whole, so its state stands still and it
// resumes from there. Muting comes last, so the stages before it keep tracking the signal while
// the channel is silent.
void ChannelStrip::processBufferPostGain(float* block, int count) {
  if (block == nullptr || count <= 0) return;
  if (autoGain.enabled.load(std::memory_order_relaxed)) autoGain.processBuffer(block, count);
  if (compressor.enabled.load(std::memory_order_relaxed)) compressor.processBuffer(block, count);
  processMute(block, count);
}

}  // namespace lintra

extern "C" {

void apply_gain_planar(float* samples, int count, float gain) {
  if (samples == nullptr || count <= 0 || gain == 1.0f) return;
  for (int i = 0; i < count; ++i) samples[i] *= gain;
}

void compute_waveform_planar(const float* samples, int count, float* outMin, float* outMax, float* outRmsDb) {
  float mn = 0.0f, mx = 0.0f, rmsDb = -120.0f;
  if (samples != nullptr && count > 0) {
    // Starting from the first sample rather than zero gives the true minimum of a block that lies
    // wholly above zero, and likewise the maximum below it.
    mn = samples[0];
    mx = samples[0];
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
      mn = std::min(mn, samples[i]);
      mx = std::max(mx, samples[i]);
      // Summed in double so that small squares are not lost in a long block. Samples of 0.5 and
      // -0.5 give an RMS of about -6 dB; silence or no input leaves -120.
      sum += static_cast<double>(samples[i]) * samples[i];
    }
    const double meanSquare = sum / count;
    if (meanSquare > 0.0) rmsDb = static_cast<float>(20.0 * std::log10(std::sqrt(meanSquare)));
  }
  if (outMin != nullptr) *outMin = mn;
  if (outMax != nullptr) *outMax = mx;
  if (outRmsDb != nullptr) *outRmsDb = rmsDb;
}

}  // extern "C"
