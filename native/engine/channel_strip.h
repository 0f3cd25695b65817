#pragma once
// The per-channel processing strip: input gain, auto gain, compressor and the mute fader with its limiter.
// Parameters (the atomics) are written by control threads and read once per block; everything else is state
// owned by the device's processing thread.

#include <atomic>
#include <cstdint>

namespace lintra {

// Continuous soft limiter: identity up to the knee, then a tanh shoulder that reaches full scale only
// asymptotically, so a sample just above full scale stays just below it.
inline constexpr float kLimiterKnee = 0.9f;
float softLimit(float x);

class GainProcessor {
 public:
  std::atomic<float> gainDb{0.0f};
  float currentGain = 1.0f;
  float smoothing = 0.995f;

  void processBuffer(float* block, int count);
  // Jumps straight to the requested gain (a channel going live must not glide in from an old gain).
  void reset();
};

class AutoGainProcessor {
 public:
  AutoGainProcessor();

  std::atomic<bool> enabled{false};
  std::atomic<float> targetDb{-18.0f};
  float sumSquares = 0.0f;
  int32_t windowSamples = 4800;
  int32_t windowCount = 0;
  float levelDb = -60.0f;
  float gainDb = 0.0f;
  float targetGain = 1.0f;
  float currentGain = 1.0f;
  float downTimeSec = 0.3f;
  float upTimeSec = 2.0f;
  float downCoef = 0.0f;
  float upCoef = 0.0f;
  float smoothing = 0.995f;
  float gateDb = -55.0f;

  void prepare(double sampleRate);
  void processBuffer(float* block, int count);
  void updateGainFromWindow();
  void reset();

 private:
  void computeCoefficients(double sampleRate);
};

class CompressorProcessor {
 public:
  std::atomic<bool> enabled{false};
  std::atomic<float> thresholdDb{-20.0f};
  std::atomic<float> ratio{4.0f};
  float envelope = 0.0f;
  float gain = 1.0f;
  float attackMs = 10.0f;
  float releaseMs = 100.0f;
  double sampleRate = 48000.0;
  float attackCoef = 0.997919f;
  float releaseCoef = 0.999792f;
  float kneeDb = 6.0f;

  void prepare(double rate);
  void setRatio(float value) { ratio.store(value < 1.0f ? 1.0f : value, std::memory_order_relaxed); }
  void processBuffer(float* block, int count);
  // Gain in dB wanted for an envelope level (static curve with soft knee).
  static float gainDbForLevel(float levelDb, float thresholdDb, float kneeDb, float ratio);
  void reset() {
    envelope = 0.0f;
    gain = 1.0f;
  }
};

class ChannelStrip {
 public:
  GainProcessor gain;
  AutoGainProcessor autoGain;
  CompressorProcessor compressor;
  std::atomic<bool> muted{false};
  float muteGain = 1.0f;
  float muteSmoothing = 0.99f;

  void prepare(double sampleRate);
  void processBufferPostGain(float* block, int count);
  // Clears the processing state as a channel going live needs it; processing thread only.
  void reset();

 private:
  void processMute(float* block, int count);
};

}  // namespace lintra
