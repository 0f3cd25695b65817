#pragma once
// One input channel of a device: its strip, tap slots and the meters that other threads read.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "native/engine/channel_strip.h"
#include "platform/signal/resampler.h"
#include "native/engine/tap_slots.h"
#include "native/engine/vexa_ring_buffer.h"

namespace lintra {

inline constexpr int kWaveformBufferSize = 1100;
inline constexpr int kOscilloscopeBufferSize = 8192;
inline constexpr int kRawRingSize = 48000;
inline constexpr int kDspScratchSize = 8192;
inline constexpr int kResampledBlockSize = 24576;
// The channel's most recent post-strip samples, from which a take starts at its onset less the
// pre-roll: 5.4 s at 48 kHz, so an onset judged seconds late (its reader's thread was busy) still
// finds its first words here.
inline constexpr int kInputHistorySize = 1 << 18;
// The loudness of each processed block with the frame it began at, kept for a reader that judges
// the audio since its last look in the audio's own time: about 10 s of 10 ms blocks.
inline constexpr int kLevelLogSize = 1024;

struct LevelLogEntry {
  std::atomic<uint64_t> startFrame{0};
  std::atomic<float> loudnessDb{-60.0f};
};

// Stores into a buffer that other threads read in place (see vexa_engine_api.h).
inline void storeSharedSample(float* buffer, size_t index, float value) {
  std::atomic_ref<float>(buffer[index]).store(value, std::memory_order_relaxed);
}

struct VexaChannelContext {
  VexaChannelContext() = default;
  ~VexaChannelContext();
  VexaChannelContext(const VexaChannelContext&) = delete;
  VexaChannelContext& operator=(const VexaChannelContext&) = delete;

  // 0 off, 1 active, 2 muted.
  std::atomic<int32_t> state{0};
  ChannelStrip strip;
  TapSlots taps;
  std::atomic<int32_t> openTaps{0};
  // Set by a control thread when the channel goes live; the processing thread clears its state on the next
  // block, so DSP state has a single writer.
  std::atomic<bool> resetPending{false};

  // Meters (written by the processing thread).
  std::atomic<float> peakHold{0.0f};
  std::atomic<float> loudness{-60.0f};
  alignas(64) float waveformMin[kWaveformBufferSize] = {};
  alignas(64) float waveformMax[kWaveformBufferSize] = {};
  std::atomic<int32_t> waveformWriteIndex{0};
  std::atomic<int64_t> totalBuckets{0};
  // Write index (low 32 bits) and total (high 32 bits) published together, so readers never see a torn pair.
  std::atomic<int64_t> waveformState{0};
  float bucketMin = 1.0f;
  float bucketMax = -1.0f;
  int32_t bucketCount = 0;
  std::atomic<int64_t> totalSamples{0};
  std::atomic<uint32_t> quarantinedBlocks{0};
  VexaRingBuffer<float, kRawRingSize> raw;
  std::atomic<bool> rawEnabled{false};
  alignas(64) float scope[kOscilloscopeBufferSize] = {};
  std::atomic<uint64_t> scopePosition{0};
  std::atomic<int64_t> scopeTotal{0};
  std::atomic<int64_t> lastBlockTime{0};
  // Processing thread only: the ring of recent samples, how many it ever took, and the first of
  // them that belongs to the channel's current live period. Left uninitialised: only what was
  // written is read, and a channel that never goes live never touches its pages.
  std::unique_ptr<float[]> history{new float[kInputHistorySize]};
  uint64_t historyTotal = 0;
  std::atomic<uint64_t> historyFloor{0};
  // historyTotal as other threads may read it.
  std::atomic<uint64_t> framesTaken{0};
  // Written by the processing thread, one entry per block; levelCount is published after its entry.
  std::array<LevelLogEntry, kLevelLogSize> levelLog;
  std::atomic<uint64_t> levelCount{0};
  // The frame the next tap opened on the channel starts at (before its pre-roll), -1 for none;
  // set by a control thread and taken by the tap's open.
  std::atomic<int64_t> nextTakeStart{-1};

  alignas(64) float dspScratch[kDspScratchSize] = {};
  ResamplerPtr resampler;
  int32_t resamplerInRate = 0;
  int32_t resamplerOutRate = 0;
  std::vector<float> resampled;

  // Processing thread: the state a channel going live starts from.
  void resetProcessingState();
};

}  // namespace lintra
