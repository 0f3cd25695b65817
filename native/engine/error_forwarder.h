#pragma once
// Engine errors raised on a processing thread leave it through a fixed-size queue: a thread of its own
// hands them to App's error callback, which may allocate and take locks. Posting takes no lock and
// allocates nothing; texts longer than a slot holds are cut, and an error that finds the queue full is
// counted instead.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

#include "native/engine/input_ring_buffer.h"

namespace lintra {

struct EngineErrorRecord {
  static constexpr size_t kIdBytes = 192;
  static constexpr size_t kTextBytes = 160;
  char deviceId[kIdBytes] = {};
  char osText[kTextBytes] = {};
  char origin[kTextBytes] = {};
  char captureId[kIdBytes] = {};
  int code = 0;
  int osCode = 0;
};

class ErrorForwarder {
 public:
  static constexpr size_t kSlots = 64;  // a power of two
  using Deliver = std::function<void(const EngineErrorRecord&)>;

  // Starts the forwarding thread, which calls `deliver` for each error in the order posted.
  explicit ErrorForwarder(Deliver deliver);
  // Delivers what is still queued, then stops.
  ~ErrorForwarder();
  ErrorForwarder(const ErrorForwarder&) = delete;
  ErrorForwarder& operator=(const ErrorForwarder&) = delete;

  // Any thread, real-time safe. False when the queue was full (the error is counted in dropped()).
  bool post(const char* deviceId, int code, int osCode, const char* osText, const char* origin,
            const char* captureId);
  // Control threads: returns once every error posted before the call was delivered.
  void flush();
  void stop();
  uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  struct Slot {
    std::atomic<size_t> sequence{0};
    EngineErrorRecord record;
  };
  void run();
  bool deliverOne();

  Deliver deliver_;
  std::array<Slot, kSlots> slots_;
  std::atomic<size_t> tail_{0};  // next position to claim
  size_t head_ = 0;              // next position to deliver (forwarding thread only)
  std::atomic<uint64_t> claimed_{0};
  std::atomic<uint64_t> delivered_{0};
  std::atomic<uint64_t> dropped_{0};
  std::atomic<bool> stop_{false};
  VexaWaitableEvent wake_;
  VexaWaitableEvent deliveredEvent_;
  std::thread thread_;
};

}  // namespace lintra
