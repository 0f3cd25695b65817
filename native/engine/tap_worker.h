#pragma once
// One of a tap's own threads (encoder or writer): started and stopped by control calls and woken by
// its producer for every block it hands over. The idle wait only bounds how long the thread sleeps
// without one: a short bound woke each idle tap two hundred times a second for nothing.

#include <atomic>
#include <functional>
#include <thread>

#include "native/engine/input_ring_buffer.h"

namespace lintra {

class TapWorker {
 public:
  static constexpr int kIdleWaitMs = 100;

  TapWorker() = default;
  ~TapWorker() { stop(); }
  TapWorker(const TapWorker&) = delete;
  TapWorker& operator=(const TapWorker&) = delete;

  // Runs body on a new thread unless one is running; a thread that ended by itself is joined first.
  // Throws std::system_error when no thread can be made.
  void start(std::function<void()> body) {
    if (running_.load(std::memory_order_acquire)) return;
    if (thread_.joinable()) thread_.join();
    stop_.store(false, std::memory_order_release);
    running_.store(true, std::memory_order_release);
    try {
      thread_ = std::thread([this, body = std::move(body)] {
        body();
        running_.store(false, std::memory_order_release);
      });
    } catch (...) {
      running_.store(false, std::memory_order_release);
      throw;
    }
  }

  // Asks the body to finish (it drains its queue first) and waits for it.
  void stop() {
    stop_.store(true, std::memory_order_release);
    wake_.signal();
    if (thread_.joinable()) thread_.join();
    running_.store(false, std::memory_order_release);
  }

  // Joins a body that already ended by itself (control threads only).
  void reap() {
    if (!running_.load(std::memory_order_acquire) && thread_.joinable()) thread_.join();
  }

  bool running() const { return running_.load(std::memory_order_acquire); }
  bool started() const { return thread_.joinable(); }
  bool stopRequested() const { return stop_.load(std::memory_order_acquire); }
  // Producers: real-time safe.
  void wake() { wake_.signal(); }
  // The body: waits for a wake-up, at most kIdleWaitMs.
  void idleWait() { wake_.waitFor(kIdleWaitMs); }

 private:
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  VexaWaitableEvent wake_;
};

}  // namespace lintra
