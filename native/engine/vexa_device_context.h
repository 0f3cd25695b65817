#pragma once
// One registered capture device: its channels, input ring, processing thread and health figures.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "native/engine/input_ring_buffer.h"
#include "native/engine/loss_report.h"
#include "native/engine/retained_value.h"
#include "native/engine/vexa_channel_context.h"

namespace lintra {

struct VexaDeviceContext {
  VexaDeviceContext(std::string id, int rate, int channels);
  ~VexaDeviceContext();
  VexaDeviceContext(const VexaDeviceContext&) = delete;
  VexaDeviceContext& operator=(const VexaDeviceContext&) = delete;

  VexaChannelContext* channel(int index) const {
    return index >= 0 && index < kMaxChannels ? channels[index].load(std::memory_order_acquire) : nullptr;
  }
  // Creates the missing channel contexts below count (control thread, device not processing).
  void ensureChannels(int count);
  // Stops the processing thread, if any, and waits for it (used by the destructor as a last resort).
  void joinPump();

  const std::string deviceId;
  RetainedValue<std::string> captureId;
  // 0 gone, 1 registered, 2 activating, 3 active, 4 failed.
  std::atomic<int32_t> state{1};
  std::atomic<bool> stallWatchdog{true};
  std::atomic<int64_t> framesPulled{0};
  std::atomic<int64_t> firstSignalFrame{-1};
  std::mutex hostInfoLock;
  std::string hostInfo;
  std::recursive_mutex deviceLock;
  std::atomic<int32_t> sampleRate;
  std::atomic<int32_t> channelCount;
  std::vector<float> int16Scratch;
  std::array<std::atomic<VexaChannelContext*>, kMaxChannels> channels{};
  std::atomic<int32_t> activeChannels{0};
  std::atomic<InputRingBuffer*> ring{nullptr};
  std::atomic<bool> saturationWarned{false};
  // Frames of a stream's opening backlog the ring could not take (dropped on purpose, not lost).
  std::atomic<uint64_t> openingDropped{0};
  std::thread pumpThread;
  std::atomic<bool> pumpRunning{false};
  std::atomic<bool> stopRequested{false};
  VexaWaitableEvent wakeEvent;
  std::vector<float> pullScratch;
  size_t blockFrames = 480;
  size_t ringMaxFrames = 32768;
  std::atomic<uint32_t> notActiveIngests{0};
  std::atomic<uint32_t> noPumpIngests{0};
  std::atomic<uint32_t> badFormatIngests{0};
  // Ingest calls between their state check and their last touch of the ring; the ring is replaced or the
  // slot reused only when this is 0 and the pump is not running.
  std::atomic<uint32_t> ingestsInFlight{0};
  uint32_t pumpIterations = 0;
  std::atomic<int32_t> waveformBucketSize{0};
  std::atomic<int64_t> framesProcessed{0};
  int64_t driftStart = 0;
  std::atomic<int64_t> driftFrames{0};
  // Processing-thread locals kept here so a block step can also run synchronously.
  uint64_t lastDropped = 0;
  LossReport ringLoss;
  int64_t lastDelivery = 0;
  bool stalled = false;
  // Order of last use, to pick the idle slot to give to a new device when all slots are taken.
  std::atomic<uint64_t> lastUse{0};
};

}  // namespace lintra
