/*
 * Moves device audio from an IO thread to a processing thread through a ring of per-channel
 * planes. Both push methods hand a copy routine to push, which claims space, copies and then
 * publishes the write index; pullPlanar mirrors that with the read index. The indices count frames
 * without wrapping and are masked into the ring on use. growCapacity and reset rewrite them under
 * growLock_, which pushes try and pulls never take, so both must run on the pulling thread.
 */
#include "native/engine/input_ring_buffer.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>
#include <semaphore>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace lintra {

// Smallest power of two that holds the request, never below 512: 0 gives 512 and 1000 gives 1024.
// Masking the indices relies on the power of two.
size_t InputRingBuffer::capacityFor(size_t requestedFrames) {
  size_t wanted = std::max<size_t>(requestedFrames, 512);
  size_t capacity = 512;
  while (capacity < wanted) capacity <<= 1;
  return capacity;
}

InputRingBuffer::InputRingBuffer(int channelCount, size_t requestedFrames, size_t reserveFrames)
    : channelCount_(std::clamp(channelCount, 1, kMaxChannels)) {
  assert(channelCount >= 1 && channelCount <= kMaxChannels &&
         "InputRingBuffer: channelCount must be in [1, kMaxChannels]");
  const size_t capacity = capacityFor(requestedFrames);
  stride_ = std::max(capacity, capacityFor(reserveFrames));
  allocateAndClear(stride_);
  capacity_.store(capacity, std::memory_order_release);
  mask_ = capacity - 1;
}

InputRingBuffer::~InputRingBuffer() { std::free(data_); }

void InputRingBuffer::allocateAndClear(size_t frames) {
  auto* fresh = static_cast<float*>(std::calloc(frames * static_cast<size_t>(channelCount_), sizeof(float)));
  if (fresh == nullptr) throw std::bad_alloc();
  std::free(data_);
  data_ = fresh;
}

// Copies as many frames as fit and returns that count. copyRun(source frame, ring position, count)
// runs a second time when the run wraps past the end of the planes.
template <typename CopyRun>
size_t InputRingBuffer::push(size_t frames, CopyRun copyRun) {
  // Growth or a reset may be rewriting the ring. The audio thread gives up the whole block instead
  // of waiting for it.
  std::unique_lock<std::mutex> lock(growLock_, std::try_to_lock);
  if (!lock.owns_lock()) {
    droppedFrames_.fetch_add(frames, std::memory_order_relaxed);
    return 0;
  }
  const uint64_t w = writeIndex_.load(std::memory_order_relaxed);
  // Pairs with the release in pullPlanar: a slot counts as free only once the consumer has
  // finished copying out of it.
  const uint64_t r = readIndex_.load(std::memory_order_acquire);
  const size_t capacity = capacity_.load(std::memory_order_relaxed);
  const size_t free = capacity - static_cast<size_t>(w - r);
  const size_t n = std::min(frames, free);
  if (frames > n) droppedFrames_.fetch_add(frames - n, std::memory_order_relaxed);
  if (n == 0) return 0;
  // With capacity 512 and w = 1000, pos is 488, so 100 frames split into 24 at the end and 76 at
  // the start.
  const size_t pos = static_cast<size_t>(w) & mask_;
  const size_t first = std::min(n, capacity - pos);
  copyRun(0, pos, first);
  if (n > first) copyRun(first, 0, n - first);
  // Published after the copies, so a consumer that sees the new index also sees the samples.
  writeIndex_.store(w + n, std::memory_order_release);
  return n;
}

size_t InputRingBuffer::pushDeinterleaved(const float* interleaved, size_t frames) {
  if (interleaved == nullptr || frames == 0) return 0;
  const int channels = channelCount_;
  return push(frames, [&](size_t srcFrame, size_t dstPos, size_t count) {
    float* planes[kMaxChannels];
    for (int c = 0; c < channels; ++c) planes[c] = data_ + static_cast<size_t>(c) * stride_ + dstPos;
    deinterleaveAll(interleaved + srcFrame * channels, planes, static_cast<int>(count), channels);
  });
}

size_t InputRingBuffer::pushPlanar(const float* const* planes, size_t frames) {
  if (planes == nullptr || frames == 0) return 0;
  // Checked before any copying, so one missing plane rejects the block for all channels; such
  // frames are not counted as dropped.
  for (int c = 0; c < channelCount_; ++c) {
    if (planes[c] == nullptr) return 0;
  }
  return push(frames, [&](size_t srcFrame, size_t dstPos, size_t count) {
    for (int c = 0; c < channelCount_; ++c) {
      std::memcpy(data_ + static_cast<size_t>(c) * stride_ + dstPos, planes[c] + srcFrame, count * sizeof(float));
    }
  });
}

// Takes no lock, though growCapacity can free data_ and change stride_ and mask_: both belong to
// the consumer thread. When fewer frames are ready, the rest of each plane is left untouched.
size_t InputRingBuffer::pullPlanar(float* const* planes, size_t frames) {
  if (planes == nullptr || frames == 0) return 0;
  const uint64_t r = readIndex_.load(std::memory_order_relaxed);
  const uint64_t w = writeIndex_.load(std::memory_order_acquire);
  const size_t n = std::min(frames, static_cast<size_t>(w - r));
  if (n == 0) return 0;
  const size_t capacity = capacity_.load(std::memory_order_relaxed);
  const size_t pos = static_cast<size_t>(r) & mask_;
  const size_t first = std::min(n, capacity - pos);
  for (int c = 0; c < channelCount_; ++c) {
    const float* plane = data_ + static_cast<size_t>(c) * stride_;
    std::memcpy(planes[c], plane + pos, first * sizeof(float));
    if (n > first) std::memcpy(planes[c] + first, plane, (n - first) * sizeof(float));
  }
  readIndex_.store(r + n, std::memory_order_release);
  return n;
}

size_t InputRingBuffer::growCapacity(size_t requestedFrames) {
  const size_t oldCapacity = capacity_.load(std::memory_order_relaxed);
  const size_t fresh = capacityFor(requestedFrames);
  if (fresh <= oldCapacity) return oldCapacity;
  if (fresh > stride_) {
    // Beyond the reserve: a new array (not a path the processing thread takes; it grows within the reserve).
    auto* bigger = static_cast<float*>(std::calloc(fresh * static_cast<size_t>(channelCount_), sizeof(float)));
    // Allocation comes before the lock, so pushes are turned away just for the copy, and a failure
    // leaves the ring working at its old size.
    if (bigger == nullptr) return oldCapacity;
    std::lock_guard<std::mutex> lock(growLock_);
    const uint64_t r = readIndex_.load(std::memory_order_relaxed);
    const size_t unread = static_cast<size_t>(writeIndex_.load(std::memory_order_relaxed) - r);
    const size_t pos = static_cast<size_t>(r) & mask_;
    const size_t first = std::min(unread, oldCapacity - pos);
    for (int c = 0; c < channelCount_; ++c) {
      const float* from = data_ + static_cast<size_t>(c) * stride_;
      float* to = bigger + static_cast<size_t>(c) * fresh;
      // The two pieces of a wrapped run are joined at the front of the new plane, which is why the
      // read index restarts at 0.
      std::memcpy(to, from + pos, first * sizeof(float));
      std::memcpy(to + first, from, (unread - first) * sizeof(float));
    }
    std::free(data_);
    data_ = bigger;
    stride_ = fresh;
    readIndex_.store(0, std::memory_order_relaxed);
    writeIndex_.store(unread, std::memory_order_release);
    capacity_.store(fresh, std::memory_order_release);
    mask_ = fresh - 1;
    return fresh;
  }
  std::lock_guard<std::mutex> lock(growLock_);
  const uint64_t r = readIndex_.load(std::memory_order_relaxed);
  const size_t unread = static_cast<size_t>(writeIndex_.load(std::memory_order_relaxed) - r);
  const size_t pos = static_cast<size_t>(r) & mask_;
  const size_t first = std::min(unread, oldCapacity - pos);
  // Unread frames that wrapped to the start of the plane move to just after the old end, so the unread
  // run is contiguous from pos in the larger ring; the reserve always has room for them.
  if (unread > first) {
    // With 512 frames growing to 1024, pos 500 and 100 unread, the 88 wrapped frames go to
    // 512..599 and the indices become 500 and 600.
    for (int c = 0; c < channelCount_; ++c) {
      float* plane = data_ + static_cast<size_t>(c) * stride_;
      std::memcpy(plane + oldCapacity, plane, (unread - first) * sizeof(float));
    }
  }
  // The old counts would mask differently in the larger ring: 1012 is position 500 of 512 but 1012
  // of 1024. Both restart from pos.
  readIndex_.store(pos, std::memory_order_relaxed);
  writeIndex_.store(pos + unread, std::memory_order_release);
  capacity_.store(fresh, std::memory_order_release);
  mask_ = fresh - 1;
  return fresh;
}

void InputRingBuffer::reset() {
  std::lock_guard<std::mutex> lock(growLock_);
  readIndex_.store(0, std::memory_order_relaxed);
  writeIndex_.store(0, std::memory_order_release);
  droppedFrames_.store(0, std::memory_order_relaxed);
}

void VexaWaitableEvent::signal() {
  // Only the call that turns the flag from false to true releases the semaphore, so one post
  // stands for a burst.
  if (!signalled_.exchange(true, std::memory_order_acq_rel)) {
    posts_.fetch_add(1, std::memory_order_relaxed);
    semaphore_.release();
  }
}

bool VexaWaitableEvent::waitFor(int milliseconds) {
  bool expected = true;
  if (signalled_.compare_exchange_strong(expected, false, std::memory_order_acq_rel)) {
    // Consume the post that went with it, so it does not end a later wait early.
    (void)semaphore_.try_acquire();
    return true;
  }
  if (milliseconds < 1) return false;
  (void)semaphore_.try_acquire_for(std::chrono::milliseconds(milliseconds));
  // The flag decides the answer, not the semaphore, so a signal that lands just as the time runs
  // out still counts.
  return signalled_.exchange(false, std::memory_order_acq_rel);
}

const float* PlanarAudioView::channel(int index) const {
  assert(index >= 0 && index < channelCount && "PlanarAudioView::channel \u2014 channel out of range");
  return channelPointers[index];
}

size_t SystemAudioBuffer::writeToPlanarRing(InputRingBuffer& ring) {
  const void* input = data;
  float* conversion = scratch;
  // Cleared on entry, so a second call on the same buffer pushes nothing and returns 0.
  data = nullptr;
  scratch = nullptr;
  if (input == nullptr || frames <= 0) return 0;
  switch (layout) {
    case 2:
      return ring.pushPlanar(static_cast<const float* const*>(input), static_cast<size_t>(frames));
    case 1:
      return ring.pushDeinterleaved(static_cast<const float*>(input), static_cast<size_t>(frames));
    case 0: {
      const size_t values = static_cast<size_t>(frames) * static_cast<size_t>(channelCount);
      // Nothing is allocated here: 480 stereo frames need 960 floats of scratch, and with too
      // little the call returns 0.
      if (conversion == nullptr || scratchSize < values) return 0;
      const auto* pcm = static_cast<const int16_t*>(input);
      // Maps -32768 to -1.0 and 32767 to just under 1.0.
      constexpr float scale = 1.0f / 32768.0f;
      for (size_t i = 0; i < values; ++i) conversion[i] = static_cast<float>(pcm[i]) * scale;
      return ring.pushDeinterleaved(conversion, static_cast<size_t>(frames));
    }
    default:
      return 0;
  }
}

void deinterleaveAll(const float* in, float* const* planes, int frames, int channels) {
  if (in == nullptr || planes == nullptr || frames <= 0 || channels <= 0) return;
  if (channels == 2) {
    int f = 0;
#if defined(__SSE__)
    for (; f + 4 <= frames; f += 4) {
      const __m128 a = _mm_loadu_ps(in + 2 * f);      // L0 R0 L1 R1
      const __m128 b = _mm_loadu_ps(in + 2 * f + 4);  // L2 R2 L3 R3
      // Lanes 0 and 2 of each register give L0 L1 L2 L3; the next line takes lanes 1 and 3 for the
      // right channel.
      _mm_storeu_ps(planes[0] + f, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
      _mm_storeu_ps(planes[1] + f, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
#endif
    for (; f < frames; ++f) {
      planes[0][f] = in[2 * f];
      planes[1][f] = in[2 * f + 1];
    }
    return;
  }
  if (channels < 4) {
    for (int f = 0; f < frames; ++f) {
      for (int c = 0; c < channels; ++c) planes[c][f] = in[f * channels + c];
    }
    return;
  }
  // Whole groups of four channels are transposed as 4 x 4 tiles: 6 channels give one tile and two
  // handled one by one.
  const int tiledChannels = channels & ~3;
  int f = 0;
  for (; f + 4 <= frames; f += 4) {
    for (int c = 0; c < tiledChannels; c += 4) {
#if defined(__SSE__)
      __m128 r0 = _mm_loadu_ps(in + (f + 0) * channels + c);
      __m128 r1 = _mm_loadu_ps(in + (f + 1) * channels + c);
      __m128 r2 = _mm_loadu_ps(in + (f + 2) * channels + c);
      __m128 r3 = _mm_loadu_ps(in + (f + 3) * channels + c);
      _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
      _mm_storeu_ps(planes[c + 0] + f, r0);
      _mm_storeu_ps(planes[c + 1] + f, r1);
      _mm_storeu_ps(planes[c + 2] + f, r2);
      _mm_storeu_ps(planes[c + 3] + f, r3);
#else
      for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) planes[c + j][f + i] = in[(f + i) * channels + c + j];
      }
#endif
    }
    for (int c = tiledChannels; c < channels; ++c) {
      for (int i = 0; i < 4; ++i) planes[c][f + i] = in[(f + i) * channels + c];
    }
  }
  for (; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) planes[c][f] = in[f * channels + c];
  }
}

}  // namespace lintra
