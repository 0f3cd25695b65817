#pragma once
// The four tap slots of a channel. Control threads own the taps (shared pointers, under a lock); the
// processing thread sees raw pointers inside a pass it marks on a counter, and a control thread that takes
// a tap out waits for the pass in progress to end, so the processing thread never waits and never frees.

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "native/engine/tap.h"

namespace lintra {

class TapSlots {
 public:
  ~TapSlots() {
    for (int s = 0; s < kTapSlots; ++s) exchange(s, nullptr);
  }

  // Processing thread: calls f(tap) for every filled slot.
  template <typename F>
  void forEach(F&& f) {
    passes_.fetch_add(1, std::memory_order_seq_cst);  // odd: a pass is running
    for (auto& slot : raw_) {
      if (Tap* tap = slot.load(std::memory_order_seq_cst)) f(*tap);
    }
    passes_.fetch_add(1, std::memory_order_seq_cst);
  }

  // Control threads: puts tap into the slot and returns the previous tap once no pass can still use it.
  std::shared_ptr<Tap> exchange(int slot, std::shared_ptr<Tap> tap) {
    std::shared_ptr<Tap> previous;
    {
      std::lock_guard<std::mutex> lock(lock_);
      raw_[slot].store(tap.get(), std::memory_order_seq_cst);
      previous = std::exchange(owned_[slot], std::move(tap));
    }
    if (previous) waitForPass();
    return previous;
  }

  // Control threads: puts tap into the first empty slot; that slot, or -1 when all four are taken.
  int insertFirstEmpty(std::shared_ptr<Tap> tap) {
    std::lock_guard<std::mutex> lock(lock_);
    for (int s = 0; s < kTapSlots; ++s) {
      if (owned_[s]) continue;
      raw_[s].store(tap.get(), std::memory_order_seq_cst);
      owned_[s] = std::move(tap);
      return s;
    }
    return -1;
  }

  // Control threads: empties the first slot holding a tap of the given type and returns that tap once no
  // pass can still use it; null when there is none.
  std::shared_ptr<Tap> takeFirstOfType(int type) {
    std::shared_ptr<Tap> taken;
    {
      std::lock_guard<std::mutex> lock(lock_);
      for (int s = 0; s < kTapSlots && !taken; ++s) {
        if (!owned_[s] || owned_[s]->getType() != type) continue;
        raw_[s].store(nullptr, std::memory_order_seq_cst);
        taken = std::move(owned_[s]);
      }
    }
    if (taken) waitForPass();
    return taken;
  }

  // The tap in the first slot holding one of the given type, or null.
  std::shared_ptr<Tap> firstOfType(int type) const {
    std::lock_guard<std::mutex> lock(lock_);
    for (const auto& tap : owned_) {
      if (tap && tap->getType() == type) return tap;
    }
    return nullptr;
  }

  std::shared_ptr<Tap> get(int slot) const {
    std::lock_guard<std::mutex> lock(lock_);
    return owned_[slot];
  }

  bool empty() const {
    for (const auto& slot : raw_) {
      if (slot.load(std::memory_order_acquire) != nullptr) return false;
    }
    return true;
  }

 private:
  void waitForPass() const {
    const uint64_t seen = passes_.load(std::memory_order_seq_cst);
    if ((seen & 1) == 0) return;
    while (passes_.load(std::memory_order_seq_cst) == seen) std::this_thread::yield();
  }

  std::array<std::atomic<Tap*>, kTapSlots> raw_{};
  std::array<std::shared_ptr<Tap>, kTapSlots> owned_;
  mutable std::mutex lock_;
  std::atomic<uint64_t> passes_{0};
};

}  // namespace lintra
