#pragma once
// Samples on their way from the processing thread to a tap's encoder thread: a single-producer
// single-consumer float FIFO with monotonic indices, so full and empty never look alike.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace lintra {

template <size_t N>
class TapInputBuffer {
  static_assert((N & (N - 1)) == 0, "the capacity must be a power of two");

 public:
  TapInputBuffer() : data_(new float[N]()) {}

  // Producer: stores what fits and returns the count stored.
  size_t push(const float* samples, size_t n) {
    const uint64_t w = writeIndex_.load(std::memory_order_relaxed);
    const uint64_t r = readIndex_.load(std::memory_order_acquire);
    const size_t count = std::min(n, static_cast<size_t>(N - (w - r)));
    const size_t at = static_cast<size_t>(w & (N - 1));
    const size_t first = std::min(count, N - at);
    std::memcpy(data_.get() + at, samples, first * sizeof(float));
    std::memcpy(data_.get(), samples + first, (count - first) * sizeof(float));
    writeIndex_.store(w + count, std::memory_order_release);
    return count;
  }

  // Consumer: takes up to n samples in order.
  size_t pull(float* dst, size_t n) {
    const uint64_t r = readIndex_.load(std::memory_order_relaxed);
    const uint64_t w = writeIndex_.load(std::memory_order_acquire);
    const size_t count = std::min(n, static_cast<size_t>(w - r));
    const size_t at = static_cast<size_t>(r & (N - 1));
    const size_t first = std::min(count, N - at);
    std::memcpy(dst, data_.get() + at, first * sizeof(float));
    std::memcpy(dst + first, data_.get(), (count - first) * sizeof(float));
    readIndex_.store(r + count, std::memory_order_release);
    return count;
  }

  bool empty() const {
    return readIndex_.load(std::memory_order_acquire) == writeIndex_.load(std::memory_order_acquire);
  }
  // Producer: how many samples a push can store now.
  size_t space() const {
    return N - static_cast<size_t>(writeIndex_.load(std::memory_order_relaxed) -
                                   readIndex_.load(std::memory_order_acquire));
  }
  // Samples ever stored (not counting those that did not fit).
  uint64_t pushed() const { return writeIndex_.load(std::memory_order_acquire); }

  // Only while neither side runs.
  void reset() {
    writeIndex_.store(0, std::memory_order_relaxed);
    readIndex_.store(0, std::memory_order_relaxed);
  }

  static constexpr size_t capacity() { return N; }

 private:
  std::unique_ptr<float[]> data_;
  alignas(64) std::atomic<uint64_t> writeIndex_{0};
  alignas(64) std::atomic<uint64_t> readIndex_{0};
};

}  // namespace lintra
