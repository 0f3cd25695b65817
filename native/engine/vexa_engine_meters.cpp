// Readers of the meters and rings; lock-free, callable from any thread while the engine exists.

#include <algorithm>
#include <cmath>

#include "native/engine/vexa_engine.h"

namespace lintra {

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
    elapsed = static_cast<int64_t>(static_cast<__int128>(now - last) * master / 1'000'000'000);
  }
  const uint64_t back = static_cast<uint64_t>(window) +
                        static_cast<uint64_t>(std::min<int64_t>(elapsed, kOscilloscopeBufferSize - window));
  const uint64_t start = position - back;
  const double step = static_cast<double>(window) / cols;
  for (int i = 0; i < cols; ++i) {
    const int from = static_cast<int>(std::floor(i * step));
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
  if (!ch->rawEnabled.exchange(true, std::memory_order_acq_rel)) return 0;
  if (maxCount <= 0) return 0;
  return static_cast<int>(ch->raw.pop(dst, static_cast<size_t>(maxCount)));
}

}  // namespace lintra
