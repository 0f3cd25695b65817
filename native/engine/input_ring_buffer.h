#pragma once
// Planar single-producer single-consumer ring between a device's audio IO thread and its processing thread.
// Storage for the largest capacity the ring may grow to is reserved up front, so growth on the processing
// thread moves frames but never allocates.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <semaphore>

namespace lintra {

inline constexpr int kMaxChannels = 32;

class InputRingBuffer {
 public:
  // reserveFrames: the capacity growth may reach without allocating (at least the initial capacity).
  InputRingBuffer(int channelCount, size_t requestedFrames, size_t reserveFrames = 0);
  ~InputRingBuffer();
  InputRingBuffer(const InputRingBuffer&) = delete;
  InputRingBuffer& operator=(const InputRingBuffer&) = delete;

  static size_t capacityFor(size_t requestedFrames);

  // Producer side; never waits. Frames that do not fit, or that meet a growth, are counted as dropped.
  size_t pushDeinterleaved(const float* interleaved, size_t frames);
  size_t pushPlanar(const float* const* planes, size_t frames);

  // Consumer side.
  size_t pullPlanar(float* const* planes, size_t frames);
  size_t growCapacity(size_t requestedFrames);
  // Empties the ring (indices and drop count); waits for a push in progress.
  void reset();

  int channelCount() const { return channelCount_; }
  size_t capacity() const { return capacity_.load(std::memory_order_acquire); }
  size_t reservedFrames() const { return stride_; }
  size_t available() const {
    return static_cast<size_t>(writeIndex_.load(std::memory_order_acquire) -
                               readIndex_.load(std::memory_order_acquire));
  }
  uint64_t droppedFrames() const { return droppedFrames_.load(std::memory_order_relaxed); }
  // The lock growth holds; a test holds it to stand in for a growth in progress.
  std::mutex& growLock() { return growLock_; }

 private:
  template <typename CopyRun>
  size_t push(size_t frames, CopyRun copyRun);
  void allocateAndClear(size_t frames);

  const int channelCount_;
  float* data_ = nullptr;  // channel c starts at c * stride_
  size_t stride_ = 0;
  std::atomic<size_t> capacity_{0};
  size_t mask_ = 0;
  alignas(64) std::atomic<uint64_t> writeIndex_{0};
  alignas(64) std::atomic<uint64_t> readIndex_{0};
  alignas(64) std::atomic<uint64_t> droppedFrames_{0};
  std::mutex growLock_;
};

// Wakes the processing thread; a burst of signals before it wakes posts once.
class VexaWaitableEvent {
 public:
  void signal();
  bool waitFor(int milliseconds);
  // Semaphore posts so far (a burst of signals before a wait posts once).
  uint32_t postCount() const { return posts_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> signalled_{false};
  std::atomic<uint32_t> posts_{0};
  std::counting_semaphore<> semaphore_{0};
};

// A read-only view of one pulled block.
struct PlanarAudioView {
  const float* const* channelPointers = nullptr;
  int32_t channelCount = 0;
  int32_t frames = 0;
  const float* channel(int index) const;
};

// One ingest call's buffer, pushed into a device ring once.
struct SystemAudioBuffer {
  const void* data = nullptr;
  int32_t frames = 0;
  int32_t channelCount = 0;
  int32_t layout = 0;
  float* scratch = nullptr;
  size_t scratchSize = 0;

  size_t writeToPlanarRing(InputRingBuffer& ring);
};

// Splits interleaved frames into per-channel planes.
void deinterleaveAll(const float* interleaved, float* const* planes, int frames, int channelCount);

}  // namespace lintra
