/*
 * Carries samples through two queues and two threads: write() fills input_, the encoder thread
 * pulls chunks and passes them to the codec, the codec's records go through handBack() into
 * records_, and the writer thread drains those to the descriptor. open() starts the chain from its
 * far end, writer before encoder, and close() stops it from the near end, so each stage has a
 * running consumer while it produces. The state decides whether write() accepts samples.
 */
#include "native/engine/encoded_tap.h"

#include <cstdio>

#include "native/engine/float_env.h"

namespace lintra {

namespace {

constexpr size_t kEncoderChunk = 1024;

}  // namespace

EncodedTap::EncodedTap(int fd, const RecordTraits& traits)
    : fd_(fd), traits_(traits), records_(traits.slots, traits.slotBytes, traits.maxSlots) {}

void EncodedTap::startWriter() {
  writerFailed_.store(false, std::memory_order_release);
  writer_.start([this] { writerLoop(); });
}

// Undoes a half-made open, with the control lock already held by open().
int EncodedTap::failOpen(int code) {
  destroyEncoder();
  writer_.stop();
  state.store(kTapFailed, std::memory_order_release);
  return code;
}

int EncodedTap::open() {
  std::lock_guard<std::mutex> lock(control_);
  if (fd_ < 0) {
    state.store(kTapFailed, std::memory_order_release);
    return -1;
  }
  // A second open is refused without touching the state, so a take in progress carries on.
  if (encoderOpen() || encoderWorker_.started()) return -1;

  resetForOpen();
  writer_.reap();
  records_.clear();
  bytesWritten.store(0, std::memory_order_release);
  try {
    startWriter();
  } catch (...) {
    state.store(kTapFailed, std::memory_order_release);
    return -2;
  }
  // A record handed over from here on may fail the tap in the writer; open then leaves it failed.
  int32_t before = state.load(std::memory_order_acquire);

  // The writer already runs here, so records the encoder hands over while being made have a
  // consumer.
  if (const int code = openEncoder(); code != 0) return failOpen(code);

  // Reset before the encoder thread exists, and while write() still refuses samples, so neither
  // end of the buffer is in use.
  input_.reset();
  lostSamples.store(0, std::memory_order_relaxed);
  consumed_.store(0, std::memory_order_release);
  try {
    encoderWorker_.start([this] { encoderLoop(); });
  } catch (...) {
    return failOpen(-2);
  }
  openSucceeded_.store(true, std::memory_order_release);
  // If the writer has moved the state away from before, the exchange fails and that state stays,
  // although open() still returns 0.
  state.compare_exchange_strong(before, kTapRunning, std::memory_order_acq_rel);
  return 0;
}

int EncodedTap::write(const float* samples, int count) {
  if (state.load(std::memory_order_acquire) != kTapRunning) return -1;
  if (samples == nullptr || count <= 0) return 0;
  // A full buffer never blocks the caller: of 1000 samples with room for 600, 400 are counted as
  // lost and the call still returns 0.
  const size_t stored = input_.push(samples, static_cast<size_t>(count));
  if (stored < static_cast<size_t>(count)) {
    lostSamples.fetch_add(static_cast<uint64_t>(count) - stored, std::memory_order_relaxed);
  }
  encoderWorker_.wake();
  return 0;
}

int EncodedTap::flush() {
  std::lock_guard<std::mutex> lock(control_);
  if (traits_.flushOnlyWhileRunning && state.load(std::memory_order_acquire) != kTapRunning) return -1;
  // Everything handed over before this call: encoded, queued, then written.
  flushEncodedToFile(encoderWorker_, consumed_, input_.pushed(), fd_, records_, writer_);
  return 0;
}

int EncodedTap::close() {
  std::lock_guard<std::mutex> lock(control_);
  // Closing the state first makes write() refuse new samples, so the encoder thread can run its
  // input empty. Only after it has stopped may this thread use the encoder in finishStream(), and
  // the writer stops last because that call still produces records. A repeated close finds
  // kTapClosed and skips finishStream().
  const int previous = state.exchange(kTapClosed, std::memory_order_acq_rel);
  encoderWorker_.stop();
  if (previous != kTapClosed && encoderOpen()) finishStream();
  destroyEncoder();
  writer_.stop();
  state.store(kTapClosed, std::memory_order_release);
  return 0;
}

void EncodedTap::encoderLoop() {
  ScopedDenormalsOff denormalsOff;
  float chunk[kEncoderChunk];
  for (;;) {
    const size_t n = input_.pull(chunk, kEncoderChunk);
    if (n == 0) {
      // A stop is looked at only when the input is empty, so samples accepted earlier are still
      // encoded, unless the codec ends the loop itself.
      if (encoderWorker_.stopRequested()) break;
      encoderWorker_.idleWait();
      continue;
    }
    const bool goOn = encodeChunk(chunk, n);
    // Counted after encoding, so whoever sees the new count knows the chunk's records were already
    // handed over. The chunk that ends the loop is counted too.
    consumed_.fetch_add(n, std::memory_order_acq_rel);
    if (!goOn) break;
  }
  encoderStopped();
}

void EncodedTap::handBack(const uint8_t* first, size_t firstLength, const uint8_t* second, size_t secondLength) {
  records_.push(first, firstLength, second, secondLength);
  writer_.wake();
}

void EncodedTap::reportDroppedRecords() {
  if (const uint64_t dropped = records_.takeDropped()) {
    std::fprintf(stderr, "%s: dropped %llu %s (ring buffer full)\n", traits_.tapName,
                 static_cast<unsigned long long>(dropped), traits_.recordName);
  }
}

void EncodedTap::writerLoop() {
  drainRecordsToFile(
      *this, fd_, records_, writer_, writerFailed_, [this](const TapRecord& record) { recordWritten(record); },
      [this] { reportDroppedRecords(); });
}

}  // namespace lintra
