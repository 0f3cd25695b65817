/*
 * Passes error records from many posting threads to one forwarding thread through a ring of slots.
 * post() claims a position, copies the texts and publishes the slot; run() then delivers slots in
 * position order and sleeps when none is ready. The claimed and delivered counts let flush() and
 * the shutdown know when the callback has caught up.
 */
#include "native/engine/error_forwarder.h"

#include <cstring>

namespace lintra {

namespace {

// Needs a capacity of at least 1. Null is stored as an empty text, and 200 characters going into
// 160 bytes keep the first 159 plus the terminator.
void copyText(char* into, size_t capacity, const char* text) {
  if (text == nullptr) text = "";
  const size_t n = strnlen(text, capacity - 1);
  std::memcpy(into, text, n);
  into[n] = '\0';
}

}  // namespace

ErrorForwarder::ErrorForwarder(Deliver deliver) : deliver_(std::move(deliver)) {
  // Sequence i marks slot i as free for position i. It must be set before the thread starts
  // reading.
  for (size_t i = 0; i < kSlots; ++i) slots_[i].sequence.store(i, std::memory_order_relaxed);
  thread_ = std::thread([this] { run(); });
}

ErrorForwarder::~ErrorForwarder() { stop(); }

void ErrorForwarder::stop() {
  // Makes a repeated stop harmless, as when the destructor follows an explicit one.
  if (!thread_.joinable()) return;
  stop_.store(true, std::memory_order_release);
  wake_.signal();
  thread_.join();
}

bool ErrorForwarder::post(const char* deviceId, int code, int osCode, const char* osText, const char* origin,
                          const char* captureId) {
  // A bounded queue with a sequence number per slot: producers claim a position, fill its slot, then
  // publish it; the single consumer takes slots in position order.
  size_t position = tail_.load(std::memory_order_relaxed);
  Slot* slot = nullptr;
  for (;;) {
    slot = &slots_[position & (kSlots - 1)];
    const size_t sequence = slot->sequence.load(std::memory_order_acquire);
    // Position 64 maps to slot 0: a sequence of 64 means free, while 1 means the error from
    // position 0 is undelivered and the queue is full.
    const auto diff = static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position);
    if (diff == 0) {
      if (tail_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) break;
    } else if (diff < 0) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return false;
    } else {
      position = tail_.load(std::memory_order_relaxed);
    }
  }
  // Counted before the record is filled, so a flush that sees the count also waits for a record
  // still being written.
  claimed_.fetch_add(1, std::memory_order_acq_rel);
  EngineErrorRecord& r = slot->record;
  copyText(r.deviceId, sizeof r.deviceId, deviceId);
  copyText(r.osText, sizeof r.osText, osText);
  copyText(r.origin, sizeof r.origin, origin);
  copyText(r.captureId, sizeof r.captureId, captureId);
  r.code = code;
  r.osCode = osCode;
  slot->sequence.store(position + 1, std::memory_order_release);
  wake_.signal();
  return true;
}

bool ErrorForwarder::deliverOne() {
  Slot& slot = slots_[head_ & (kSlots - 1)];
  // Also false when a later slot is ready but this one is not, which keeps delivery in claim
  // order.
  if (slot.sequence.load(std::memory_order_acquire) != head_ + 1) return false;
  // The callback gets the slot's own record, which a producer may overwrite once the slot is
  // released below, so it must copy what it wants to keep.
  if (deliver_) deliver_(slot.record);
  slot.sequence.store(head_ + kSlots, std::memory_order_release);
  ++head_;
  delivered_.fetch_add(1, std::memory_order_acq_rel);
  deliveredEvent_.signal();
  return true;
}

void ErrorForwarder::run() {
  for (;;) {
    while (deliverOne()) {
    }
    if (stop_.load(std::memory_order_acquire)) {
      // Whatever was claimed before the stop is delivered once its producer published it.
      while (delivered_.load(std::memory_order_acquire) < claimed_.load(std::memory_order_acquire)) {
        // The missing record's producer is between claiming and publishing, so yielding gives it
        // time to finish.
        if (!deliverOne()) std::this_thread::yield();
      }
      return;
    }
    wake_.waitFor(1000);
  }
}

// The target is fixed on entry, so later posts do not prolong the wait. It must not be called from
// the callback: the error being delivered is counted only after the callback returns.
void ErrorForwarder::flush() {
  const uint64_t target = claimed_.load(std::memory_order_acquire);
  while (delivered_.load(std::memory_order_acquire) < target) {
    // With the forwarding thread gone nothing would raise the count, so waiting would never end.
    if (!thread_.joinable()) return;
    wake_.signal();
    deliveredEvent_.waitFor(5);
  }
}

}  // namespace lintra
