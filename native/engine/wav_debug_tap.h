#pragma once
// A debug recorder: one channel as 16-bit mono PCM in a WAV file, for looking at the signal path. The
// processing thread converts into a ring; a writer thread writes it out; close fills in the two sizes of
// the header.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "native/engine/tap.h"
#include "native/engine/tap_worker.h"

namespace lintra {

class WavDebugTap : public Tap {
 public:
  static constexpr size_t kHeaderBytes = 44;

  WavDebugTap(int fd, int sampleRate);
  ~WavDebugTap() override;
  WavDebugTap(const WavDebugTap&) = delete;
  WavDebugTap& operator=(const WavDebugTap&) = delete;

  int getType() const override { return static_cast<int>(TapType::wavDebug); }
  // 0; -1 negative descriptor or already open; -2 the header was not written by one write.
  int open() override;
  int close() override;
  int write(const float* samples, int count) override;
  int flush() override;

  bool openSucceeded() const { return openSucceeded_.load(std::memory_order_acquire); }
  // Samples the ring holds: 2 s at the tap's rate, at least 4096.
  static size_t ringSizeFor(int sampleRate);
  size_t ringSize() const { return ringSize_; }
  int64_t samplesWritten() const { return samplesWritten_.load(std::memory_order_acquire); }

 private:
  void writerLoop();
  void patchHeader();

  const int fd_;
  const int sampleRate_;
  std::atomic<int64_t> samplesWritten_{0};
  std::vector<int16_t> pcmRing_;
  size_t ringSize_ = 0;
  alignas(64) std::atomic<uint64_t> ringWrite_{0};
  alignas(64) std::atomic<uint64_t> ringRead_{0};
  bool headerWritten_ = false;
  std::atomic<bool> openSucceeded_{false};
  std::mutex control_;
  TapWorker writer_;
};

}  // namespace lintra
