#pragma once
// What the processing thread needs of an encoder tap. The encoder taps derive from it and plug into the
// four tap slots of every channel; the thread hands them post-strip samples through write().

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "native/engine/loss_report.h"
#include "native/engine/vexa_tap_api.h"

namespace lintra {

enum class TapType : int { opus = 1, wavDebug = 2, aac = 4 };

// A tap's state, as the flat interface reports it. Unscoped, so that the atomic holding it stays
// a plain int32.
enum TapState : int32_t {
  kTapClosed = VEXA_TAP_STATE_CLOSED,
  kTapRunning = VEXA_TAP_STATE_RUNNING,
  kTapPaused = VEXA_TAP_STATE_PAUSED,
  kTapFailed = VEXA_TAP_STATE_FAILED,
};

class Tap {
 public:
  virtual ~Tap() = default;
  virtual int getType() const = 0;
  virtual int open() = 0;
  virtual int close() = 0;
  virtual int pause() {
    int32_t running = kTapRunning;
    return state.compare_exchange_strong(running, kTapPaused, std::memory_order_acq_rel) ? 0 : -1;
  }
  virtual int resume() {
    int32_t paused = kTapPaused;
    return state.compare_exchange_strong(paused, kTapRunning, std::memory_order_acq_rel) ? 0 : -1;
  }
  // Called on the processing thread only while the tap runs; must not block or allocate.
  virtual int write(const float* samples, int count) = 0;
  virtual int flush() = 0;

  // A TapState.
  std::atomic<int32_t> state{kTapClosed};
  std::atomic<uint64_t> bytesWritten{0};
  // Set by the tap's writer thread before errorPending; turned into an engine error by the processing thread.
  std::atomic<int32_t> lastErrno{0};
  std::atomic<bool> errorPending{false};
  // Input samples write() could not take since open (the encoder fell behind). The processing thread
  // reports them through inputLoss, which only it touches.
  std::atomic<uint64_t> lostSamples{0};
  // Samples of the channel's input history that the processing thread hands over before the first
  // live block (set before open; taken once).
  std::atomic<int32_t> preRollSamples{0};
  // With a value of 0 or more: the channel frame the take starts at, before its pre-roll (set before
  // open; taken once). A start further back than the history holds loses the part it no longer has.
  std::atomic<int64_t> startFrame{-1};
  // How many more samples write() can take now; the history the tap still owes it is handed over
  // in such parts, block after block, while the live blocks wait in the history.
  virtual size_t writable() const { return static_cast<size_t>(-1); }
  // Processing thread only: whether the tap's start was placed, and the next channel frame it gets.
  bool placed = false;
  uint64_t nextFrame = 0;
  LossReport inputLoss;
};

inline constexpr int kTapSlots = 4;

}  // namespace lintra
