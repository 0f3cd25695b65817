#pragma once
// Finished records (Ogg pages, AAC frames) on their way from a tap's encoder thread to its writer thread.
// One producer, one consumer, both off the audio path. Slots are allocated up front so that the usual
// record costs no allocation; a full ring either grows (up to a bound) or drops the record and counts it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace lintra {

struct TapRecord {
  std::vector<uint8_t> bytes;  // capacity; only the first `length` bytes are the record
  size_t length = 0;
  const uint8_t* data() const { return bytes.data(); }
};

class TapRecordRing {
 public:
  // `slots` records of `slotBytes` each are allocated now; the ring may grow to `maxSlots`.
  TapRecordRing(size_t slots, size_t slotBytes, size_t maxSlots);

  // Producer: appends a record made of two parts (the second may be empty). False when the ring was full
  // at its bound and the record was dropped (counted in dropped()).
  bool push(const uint8_t* first, size_t firstLength, const uint8_t* second = nullptr, size_t secondLength = 0);

  // Consumer: the oldest record, or null. It stays valid, and in place, until pop().
  const TapRecord* front();
  void pop();

  bool empty() const;
  size_t size() const;
  size_t slotCount() const;
  // Records ever stored and ever removed by pop(); a waiter compares the two.
  uint64_t pushedCount() const { return pushed_.load(std::memory_order_acquire); }
  uint64_t poppedCount() const { return popped_.load(std::memory_order_acquire); }
  // Dropped records since the last call.
  uint64_t takeDropped() { return dropped_.exchange(0, std::memory_order_acq_rel); }
  uint64_t dropped() const { return dropped_.load(std::memory_order_acquire); }

  // Forgets every record; only while the consumer holds no record.
  void clear();

 private:
  void growLocked();

  mutable std::mutex lock_;
  std::vector<std::unique_ptr<TapRecord>> slots_;
  size_t read_ = 0;
  size_t count_ = 0;
  const size_t maxSlots_;
  std::atomic<uint64_t> pushed_{0};
  std::atomic<uint64_t> popped_{0};
  std::atomic<uint64_t> dropped_{0};
};

}  // namespace lintra
