#pragma once
// Fixed-size single-producer single-consumer ring; one slot stays empty to tell full from empty.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>

namespace lintra {

template <typename T, size_t N>
class VexaRingBuffer {
 public:
  VexaRingBuffer() : data_(new T[N]()) {}

  // Producer: keeps what fits and drops the rest; returns the count stored.
  size_t push(const T* values, size_t count) {
    const size_t w = write_.load(std::memory_order_relaxed);
    const size_t r = read_.load(std::memory_order_acquire);
    const size_t used = (w + N - r) % N;
    const size_t n = count < N - 1 - used ? count : N - 1 - used;
    const size_t first = n < N - w ? n : N - w;
    std::copy(values, values + first, data_.get() + w);
    std::copy(values + first, values + n, data_.get());
    write_.store((w + n) % N, std::memory_order_release);
    return n;
  }

  // Consumer: copies up to count values in order.
  size_t pop(T* dst, size_t count) {
    const size_t r = read_.load(std::memory_order_relaxed);
    const size_t w = write_.load(std::memory_order_acquire);
    const size_t used = (w + N - r) % N;
    const size_t n = count < used ? count : used;
    const size_t first = n < N - r ? n : N - r;
    std::copy(data_.get() + r, data_.get() + r + first, dst);
    std::copy(data_.get(), data_.get() + (n - first), dst + first);
    read_.store((r + n) % N, std::memory_order_release);
    return n;
  }

  static constexpr size_t capacity() { return N - 1; }

 private:
  std::unique_ptr<T[]> data_;
  alignas(64) std::atomic<size_t> write_{0};
  alignas(64) std::atomic<size_t> read_{0};
};

}  // namespace lintra
