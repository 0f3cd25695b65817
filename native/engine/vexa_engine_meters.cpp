// Readers of the meters and rings; lock-free, callable from any thread while the engine exists.

#include <algorithm>
#include <cmath>

#include "native/engine/vexa_engine.h"

namespace lintra {

// Answers callers from what the processing thread leaves in a channel's atomics and rings: held
// peak, loudness, the level log, the oscilloscope window, raw samples and drift. Each reader looks
// up its channel or device first and gives a fixed fallback when there is none. Peak and loudness
// also fall back once blocks have stopped for too long, while a last block time of 0 counts as
// recent. Two calls change channel state: setTakeStart stores a start frame, and pollRawSamples
// switches the raw ring on.
bool VEXAEngine::deliveredLately(const VexaChannelContext& ch) const {
  const int64_t last = ch.lastBlockTime.load(std::memory_order_acquire);
  return last == 0 || options_.clock.now() - last < kMeterSilentAfterNs;
}

float VEXAEngine::peakLevel(const char* id, int channel) const {
  VexaChannelContext* ch = getChannel(id, channel);
  if (ch == nullptr || ch->state.load(std::memory_order_acquire) == 0 || !deliveredLately(*ch)) return 0.0f;
  return ch->peakHold.load(std::memory_order_relaxed);
}

float VEXAEngine::loudness(const char* id, int channel) const {
  VexaChannelContext* ch = getChannel(id, channel);
  if (ch == nullptr || ch->state.load(std::memory_order_acquire) == 0 || !deliveredLately(*ch)) return -60.0f;
  return ch->loudness.load(std::memory_order_relaxed);
}

// Works like a sequence lock: copy the entries, read the counter again, then throw away those the
// writer may have reached. The cursor moves past the discarded entries too, so they are not
// offered again.
int VEXAEngine::readLevels(const char* id, int channel, uint64_t* cursor, uint64_t* startFrames, float* loudnessDb,
                           int max, uint64_t* framesNow) const {
  VexaChannelContext* ch = getChannel(id, channel);
  if (ch == nullptr || cursor == nullptr || max < 0 || (max > 0 && (startFrames == nullptr || loudnessDb == nullptr)))
    return -1;
  // Entries within a few blocks of being overwritten are not read: the writer may be at them.
  constexpr uint64_t kReach = kLevelLogSize - 8;
  const uint64_t count = ch->levelCount.load(std::memory_order_acquire);
  if (framesNow != nullptr) *framesNow = ch->framesTaken.load(std::memory_order_acquire);
  // A cursor beyond the count is pulled back to it, which yields no entries instead of an unsigned
  // underflow in count - from.
  uint64_t from = std::min(*cursor, count);
  if (count > kReach) from = std::max(from, count - kReach);
  const int n = static_cast<int>(std::min<uint64_t>(count - from, static_cast<uint64_t>(max)));
  for (int i = 0; i < n; ++i) {
    const LevelLogEntry& e = ch->levelLog[(from + static_cast<uint64_t>(i)) & (kLevelLogSize - 1)];
    startFrames[i] = e.startFrame.load(std::memory_order_relaxed);
    loudnessDb[i] = e.loudnessDb.load(std::memory_order_relaxed);
  }
  // Keeps the relaxed entry loads above from moving below the second read of the counter, which
  // would make the overwrite check meaningless.
  std::atomic_thread_fence(std::memory_order_acquire);
  // What the writer reached meanwhile may have overwritten the oldest of them.
  const uint64_t after = ch->levelCount.load(std::memory_order_acquire);
  int skip = 0;
  while (skip < n && from + static_cast<uint64_t>(skip) + kReach < after) ++skip;
  if (skip > 0) {
    std::copy(startFrames + skip, startFrames + n, startFrames);
    std::copy(loudnessDb + skip, loudnessDb + n, loudnessDb);
  }
  *cursor = from + static_cast<uint64_t>(n);
  return n - skip;
}

int64_t VEXAEngine::setTakeStart(const char* id, int channel, int64_t frame) {
  VexaChannelContext* ch = getChannel(id, channel);
  if (ch == nullptr) return -1;
  ch->nextTakeStart.store(frame < 0 ? -1 : frame, std::memory_order_release);
  if (frame < 0) return 0;
  const uint64_t now = ch->framesTaken.load(std::memory_order_acquire);
  const uint64_t floor = ch->historyFloor.load(std::memory_order_acquire);
  // The floor is loaded after now and may already be ahead of it; min keeps the lower bound of the
  // clamp from passing the upper one. With 500 frames more than the history size taken and a start
  // at 200, the result below is 300.
  const uint64_t start = std::clamp(static_cast<uint64_t>(frame), std::min(floor, now), now);
  const uint64_t held = static_cast<uint64_t>(kInputHistorySize);
  return now > start + held ? static_cast<int64_t>(now - held - start) : 0;
}

int64_t VEXAEngine::driftFrames(const char* id) const {
  VexaDeviceContext* d = device(id);
  return d != nullptr ? d->driftFrames.load(std::memory_order_relaxed) : 0;
}

int VEXAEngine::getOscilloscopeMinMax(const char* id, int channel, float* mins, float* maxs, int columns,
                                      int windowSamples, float) const {
  if (windowSamples <= 0 || columns <= 0 || mins == nullptr || maxs == nullptr) return 0;
  VexaChannelContext* ch = getChannel(id, channel);
  if (ch == nullptr) return 0;
  const int window = std::min(windowSamples, kOscilloscopeBufferSize);
  const int cols = std::min(columns, window);
  const int64_t last = ch->lastBlockTime.load(std::memory_order_acquire);
  const uint64_t position = ch->scopePosition.load(std::memory_order_acquire);
  const int64_t now = options_.clock.now();
  const int master = masterRate();
  int64_t elapsed = 0;
  if (master >= 1 && last != 0 && now > last) {
    // The product needs 128 bits: at 48000 Hz, nanoseconds times rate would overflow 64 bits after
    // about 53 hours without a block.
    elapsed = static_cast<int64_t>(static_cast<__int128>(now - last) * master / 1'000'000'000);
  }
  const uint64_t back = static_cast<uint64_t>(window) +
                        static_cast<uint64_t>(std::min<int64_t>(elapsed, kOscilloscopeBufferSize - window));
  // May wrap below zero. The mask on each index makes that harmless: position 10 less 30 lands on
  // slot size - 20.
  const uint64_t start = position - back;
  const double step = static_cast<double>(window) / cols;
  for (int i = 0; i < cols; ++i) {
    const int from = static_cast<int>(std::floor(i * step));
    // Rounding outward leaves no sample out. With 1000 samples in 300 columns, column 0 covers 0
    // to 3 and column 1 covers 3 to 6, sharing sample 3.
    const int to = std::min(window, std::max(from + 1, static_cast<int>(std::ceil((i + 1) * step))));
    if (from >= to) {
      mins[i] = 0.0f;
      maxs[i] = 0.0f;
      continue;
    }
    float mn = vexaLoadSharedSample(ch->scope, (start + from) & (kOscilloscopeBufferSize - 1));
    float mx = mn;
    for (int j = from + 1; j < to; ++j) {
      const float v = vexaLoadSharedSample(ch->scope, (start + static_cast<uint64_t>(j)) & (kOscilloscopeBufferSize - 1));
      mn = std::min(mn, v);
      mx = std::max(mx, v);
    }
    mins[i] = mn;
    maxs[i] = mx;
  }
  return cols;
}

int VEXAEngine::pollRawSamples(const char* id, int channel, float* dst, int maxCount) {
  VexaChannelContext* ch = getChannel(id, channel);
  if (ch == nullptr || dst == nullptr) return 0;
  // The first poll only arms the ring and returns 0; samples collect from the next processed block
  // on.
  if (!ch->rawEnabled.exchange(true, std::memory_order_acq_rel)) return 0;
  if (maxCount <= 0) return 0;
  return static_cast<int>(ch->raw.pop(dst, static_cast<size_t>(maxCount)));
}

}  // namespace lintra
