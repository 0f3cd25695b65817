#include "native/engine/vexa_channel_context.h"
#include "native/engine/vexa_device_context.h"

namespace lintra {

VexaChannelContext::~VexaChannelContext() = default;

void VexaChannelContext::resetProcessingState() {
  strip.reset();
  if (resampler) resamplerReset(resampler.get());
  bucketMin = 1.0f;
  bucketMax = -1.0f;
  bucketCount = 0;
  // A take never starts with audio from before the channel went live; frame numbers go on, so a
  // reader's position in them stays valid.
  historyFloor.store(historyTotal, std::memory_order_release);
}

VexaDeviceContext::VexaDeviceContext(std::string id, int rate, int count)
    : deviceId(std::move(id)),
      sampleRate(rate),
      channelCount(count) {
  ensureChannels(count);
}

VexaDeviceContext::~VexaDeviceContext() {
  joinPump();
  delete ring.exchange(nullptr);
  for (auto& c : channels) delete c.exchange(nullptr);
}

void VexaDeviceContext::joinPump() {
  if (pumpThread.joinable()) {
    stopRequested.store(true, std::memory_order_release);
    wakeEvent.signal();
    pumpThread.join();
  }
  pumpRunning.store(false);
}

void VexaDeviceContext::ensureChannels(int count) {
  for (int c = 0; c < count && c < kMaxChannels; ++c) {
    if (channels[c].load(std::memory_order_relaxed) == nullptr) {
      channels[c].store(new VexaChannelContext(), std::memory_order_release);
    }
  }
}

}  // namespace lintra
