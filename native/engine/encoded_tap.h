#pragma once
// What every encoder tap shares: the processing thread's hand-over, an encoder thread that turns samples
// into records (pages, frames), a writer thread that writes them to a descriptor the caller owns, and
// the control calls (open, close, flush) that start and stop both. What a record is, and how samples
// become one, is the codec's: a tap derives from this and supplies the codec hooks below.
//
// Threads: the processing thread only calls write() (a FIFO copy and a wake-up). The encoder thread owns
// the encoder; the writer thread writes records in order. Control calls are serialised by the tap.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "native/engine/tap.h"
#include "native/engine/tap_input_buffer.h"
#include "native/engine/tap_record_ring.h"
#include "native/engine/tap_worker.h"
#include "native/engine/tap_writer.h"

namespace lintra {

class EncodedTap : public Tap {
 public:
  // The fixed traits of a codec's records and of its writer.
  struct RecordTraits {
    size_t slots;
    size_t slotBytes;
    size_t maxSlots;
    const char* tapName;     // the tap's name in its reports
    const char* recordName;  // what a record is called there (plural)
    bool flushOnlyWhileRunning;  // flush() gives -1 unless running
  };

  EncodedTap(const EncodedTap&) = delete;
  EncodedTap& operator=(const EncodedTap&) = delete;

  int open() override;
  int close() override;
  int write(const float* samples, int count) override;
  int flush() override;
  size_t writable() const override { return input_.space(); }

  bool openSucceeded() const { return openSucceeded_.load(std::memory_order_acquire); }
  uint64_t droppedInput() const { return lostSamples.load(std::memory_order_relaxed); }
  // Samples handed over by write() since open, and those the encoder thread has fully handled.
  uint64_t samplesReceived() const { return input_.pushed(); }
  uint64_t samplesConsumed() const { return consumed_.load(std::memory_order_acquire); }

 protected:
  EncodedTap(int fd, const RecordTraits& traits);
  ~EncodedTap() override = default;

  // The codec. Every hook but encodeChunk and recordWritten runs on a control thread under the control
  // lock; the deriving tap's destructor must call close() while its codec still exists.
  virtual bool encoderOpen() const = 0;
  // Before the writer starts: back to the state of a fresh take.
  virtual void resetForOpen() = 0;
  // Makes the encoder and hands over any leading records; 0, or the error open() returns.
  virtual int openEncoder() = 0;
  // On the encoder thread, for every chunk taken from the hand-over; false ends the thread.
  virtual bool encodeChunk(const float* samples, size_t count) = 0;
  // On the encoder thread once it ends.
  virtual void encoderStopped() {}
  // At close of an opened take: whatever the encoder still holds, handed over.
  virtual void finishStream() = 0;
  virtual void destroyEncoder() = 0;
  // On the writer thread, for every record once its turn came; the bytes are valid during the call.
  virtual void recordWritten(const TapRecord&) {}

  // Starts the writer thread; the deriving constructor calls it last.
  void startWriter();
  // Hands a record (two parts, the second may be empty) to the writer.
  void handBack(const uint8_t* first, size_t firstLength, const uint8_t* second = nullptr, size_t secondLength = 0);
  bool writeFailed() const { return writerFailed_.load(std::memory_order_acquire); }
  const TapRecordRing& records() const { return records_; }
  std::mutex& controlLock() { return control_; }

 private:
  void encoderLoop();
  void writerLoop();
  void reportDroppedRecords();
  int failOpen(int code);

  const int fd_;
  const RecordTraits traits_;
  TapRecordRing records_;
  std::atomic<bool> writerFailed_{false};
  // Over a second at 48 kHz: an encoder thread starved that long loses nothing. What it cannot take
  // is counted in lostSamples and reported by the processing thread.
  TapInputBuffer<65536> input_;
  // Samples the encoder has taken from input_ and fully handled (their records queued).
  std::atomic<uint64_t> consumed_{0};

  std::atomic<bool> openSucceeded_{false};
  std::mutex control_;
  // Last, so that they stop before anything they use goes.
  TapWorker writer_;
  TapWorker encoderWorker_;
};

}  // namespace lintra
