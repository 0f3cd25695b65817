#pragma once
// A debug recorder: one channel as AAC-LC in an ADTS stream (self-describing frames, no container), written
// to a descriptor the caller owns. The samples arrive at the master rate and are not converted, so the
// rate given must be the master rate.
//
// Threads as for the Opus tap: the processing thread only calls write(); the encoder thread owns the
// encoder and the frame; the writer thread writes frames.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "native/engine/tap.h"
#include "native/engine/tap_input_buffer.h"
#include "native/engine/tap_record_ring.h"
#include "native/engine/tap_worker.h"

struct AACENCODER;

namespace lintra {

class AacTap : public Tap {
 public:
  static constexpr size_t kFrameSlots = 500;
  static constexpr size_t kFrameBytes = 8192;
  static constexpr int kMaxFrameLength = 1024;

  AacTap(int fd, int sampleRate, int channelCount, int bitrate);
  ~AacTap() override;
  AacTap(const AacTap&) = delete;
  AacTap& operator=(const AacTap&) = delete;

  int getType() const override { return static_cast<int>(TapType::aac); }
  // 0; -1 negative descriptor or already open; -2 encoder open; -3 a parameter refused; -4 initialising
  // call; -5 encoder information; -6 frame length outside 1..1024; -7 frame output above 8192 bytes.
  int open() override;
  int close() override;
  int write(const float* samples, int count) override;
  // -1 unless running.
  int flush() override;

  bool openSucceeded() const { return openSucceeded_.load(std::memory_order_acquire); }
  int frameLength() const { return frameLength_; }
  uint64_t droppedInput() const { return lostSamples.load(std::memory_order_relaxed); }
  // Samples handed over by write() since open, and those the encoder thread has fully handled.
  uint64_t samplesReceived() const { return input_.pushed(); }
  uint64_t samplesConsumed() const { return consumed_.load(std::memory_order_acquire); }

 private:
  void encoderLoop();
  void writerLoop();
  void startWriter();
  void closeEncoder();
  int encodeFrame(const int16_t* pcm, int n);
  bool enqueueFrame(const uint8_t* bytes, size_t length);
  void reportDroppedFrames();
  int failOpen(int code);

  const int fd_;
  const int sampleRate_;
  const int channelCount_;
  const int bitrate_;
  AACENCODER* encoder_ = nullptr;
  int frameLength_ = kMaxFrameLength;
  std::vector<int16_t> frame_;
  int frameFill_ = 0;
  std::vector<uint8_t> outBuffer_;

  TapRecordRing frames_;
  std::atomic<bool> writerFailed_{false};
  // Over a second at 48 kHz: an encoder thread starved that long loses nothing. What it cannot take
  // is counted in lostSamples and reported by the processing thread.
  TapInputBuffer<65536> input_;
  // Samples the encoder has taken from input_ and fully handled (their frames queued).
  std::atomic<uint64_t> consumed_{0};

  std::atomic<bool> openSucceeded_{false};
  std::mutex control_;
  // Last, so that they stop before anything they use goes.
  TapWorker writer_;
  TapWorker encoderWorker_;
};

}  // namespace lintra
