/*
 * Queues records in arrival order between one producer and one consumer, with the slots guarded by
 * one mutex. A push copies its bytes into the free slot behind the queued ones, while the consumer
 * reads the record from front() outside the lock and hands the slot back with pop(). That works
 * because slots are held by pointer: growing the ring moves the pointers, not the records.
 */
#include "native/engine/tap_record_ring.h"

#include <algorithm>
#include <cstring>

namespace lintra {

// A bound below the starting count is raised to it, and a count of 0 still gets one slot, so the
// index arithmetic never takes a remainder by zero.
TapRecordRing::TapRecordRing(size_t slots, size_t slotBytes, size_t maxSlots)
    : maxSlots_(std::max(slots, maxSlots)) {
  slots_.reserve(std::max<size_t>(slots, 1));
  for (size_t i = 0; i < std::max<size_t>(slots, 1); ++i) {
    auto record = std::make_unique<TapRecord>();
    record->bytes.resize(slotBytes);
    slots_.push_back(std::move(record));
  }
}

// Needs lock_ held and a full ring. With 4 slots, a bound of 6 and read_ at 3, old slots 3, 0, 1,
// 2 become 0 to 3 and two empty ones follow, so the waiting push lands in slot 4.
void TapRecordRing::growLocked() {
  const size_t size = slots_.size();
  const size_t grown = std::min(maxSlots_, 2 * size);
  std::vector<std::unique_ptr<TapRecord>> next;
  next.reserve(grown);
  // Queued records first, in order; the record the consumer may be writing keeps its address.
  for (size_t i = 0; i < size; ++i) next.push_back(std::move(slots_[(read_ + i) % size]));
  // Added slots get their buffers when first used.
  while (next.size() < grown) next.push_back(std::make_unique<TapRecord>());
  slots_ = std::move(next);
  read_ = 0;
}

bool TapRecordRing::push(const uint8_t* first, size_t firstLength, const uint8_t* second, size_t secondLength) {
  std::lock_guard<std::mutex> guard(lock_);
  if (count_ == slots_.size()) {
    if (slots_.size() >= maxSlots_) {
      dropped_.fetch_add(1, std::memory_order_acq_rel);
      return false;
    }
    growLocked();
  }
  TapRecord& record = *slots_[(read_ + count_) % slots_.size()];
  const size_t length = firstLength + secondLength;
  // Grown slots hold what their record needs, so a long backlog of small pages stays small.
  if (record.bytes.size() < length) record.bytes.resize(length);
  // An empty part may come with a null pointer, which memcpy must not get even for 0 bytes.
  if (firstLength > 0) std::memcpy(record.bytes.data(), first, firstLength);
  if (secondLength > 0) std::memcpy(record.bytes.data() + firstLength, second, secondLength);
  record.length = length;
  ++count_;
  pushed_.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

const TapRecord* TapRecordRing::front() {
  std::lock_guard<std::mutex> guard(lock_);
  return count_ > 0 ? slots_[read_].get() : nullptr;
}

void TapRecordRing::pop() {
  std::lock_guard<std::mutex> guard(lock_);
  // Popping an empty ring is not counted, so popped_ cannot overtake pushed_.
  if (count_ == 0) return;
  slots_[read_]->length = 0;
  read_ = (read_ + 1) % slots_.size();
  --count_;
  popped_.fetch_add(1, std::memory_order_acq_rel);
}

bool TapRecordRing::empty() const {
  std::lock_guard<std::mutex> guard(lock_);
  return count_ == 0;
}

size_t TapRecordRing::size() const {
  std::lock_guard<std::mutex> guard(lock_);
  return count_;
}

size_t TapRecordRing::slotCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return slots_.size();
}

void TapRecordRing::clear() {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto& slot : slots_) slot->length = 0;
  read_ = 0;
  count_ = 0;
  pushed_.store(0, std::memory_order_release);
  popped_.store(0, std::memory_order_release);
  dropped_.store(0, std::memory_order_release);
}

}  // namespace lintra
