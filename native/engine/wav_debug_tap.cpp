/*
 * Records float samples as 16-bit PCM through a ring with one producer and one consumer. open
 * writes a header with zero sizes, prepares the ring, starts the writer thread and only then lets
 * write accept samples; close reverses this and patches the sizes. The two ring counters only grow
 * while the tap is open, and their difference is the fill level. open, flush and close exclude one
 * another through control_, while write takes no lock. The descriptor comes from outside and is
 * not closed here.
 */
#include "native/engine/wav_debug_tap.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "native/engine/tap_writer.h"

namespace lintra {

static_assert(std::endian::native == std::endian::little, "PCM samples are written in memory order");

namespace {

void putLe16(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

// Low half first: 44100 is 0xAC44 and becomes the bytes 44 AC 00 00.
void putLe32(uint8_t* at, uint32_t v) {
  putLe16(at, v & 0xFFFF);
  putLe16(at + 2, v >> 16);
}

// Scaling by 32767 truncates toward zero: 0.5 gives 16383 and -1 gives -32767. NaN has to be
// caught before the cast, which is undefined for it.
int16_t toPcm16(float x) {
  const float clamped = std::clamp(x, -1.0f, 1.0f);
  return std::isnan(clamped) ? 0 : static_cast<int16_t>(clamped * 32767.0f);
}

bool writeAt(int fd, uint32_t value, off_t offset) {
  uint8_t bytes[4];
  putLe32(bytes, value);
  return ::pwrite(fd, bytes, sizeof bytes, offset) == static_cast<ssize_t>(sizeof bytes);
}

}  // namespace

WavDebugTap::WavDebugTap(int fd, int sampleRate) : fd_(fd), sampleRate_(sampleRate) {}

WavDebugTap::~WavDebugTap() { close(); }

// 48000 gives 96000 samples; rates up to 2048, zero and negative ones included, give 4096.
size_t WavDebugTap::ringSizeFor(int sampleRate) {
  return sampleRate < 2049 ? 4096 : 2 * static_cast<size_t>(sampleRate);
}

int WavDebugTap::open() {
  std::lock_guard<std::mutex> lock(control_);
  if (fd_ < 0) {
    state.store(kTapFailed, std::memory_order_release);
    return -1;
  }
  if (writer_.started()) return -1;

  uint8_t header[kHeaderBytes];
  std::memcpy(header, "RIFF", 4);
  // This size and the one at offset 40 stay zero until close knows the sample count.
  putLe32(header + 4, 0);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  putLe32(header + 16, 16);
  putLe16(header + 20, 1);  // PCM
  putLe16(header + 22, 1);  // channels
  putLe32(header + 24, static_cast<uint32_t>(sampleRate_));
  putLe32(header + 28, 2 * static_cast<uint32_t>(sampleRate_));
  putLe16(header + 32, 2);
  putLe16(header + 34, 16);
  std::memcpy(header + 36, "data", 4);
  putLe32(header + 40, 0);
  if (writeOnceOnControlThread(fd_, header, sizeof header) != static_cast<long>(sizeof header)) {
    state.store(kTapFailed, std::memory_order_release);
    return -2;
  }
  headerWritten_ = true;

  ringSize_ = ringSizeFor(sampleRate_);
  pcmRing_.assign(ringSize_, 0);
  ringWrite_.store(0, std::memory_order_relaxed);
  ringRead_.store(0, std::memory_order_relaxed);
  samplesWritten_.store(0, std::memory_order_relaxed);
  bytesWritten.store(0, std::memory_order_relaxed);
  try {
    writer_.start([this] { writerLoop(); });
  } catch (...) {
    state.store(kTapFailed, std::memory_order_release);
    return -2;
  }
  // The ring is ready before the running state is released, so a write that sees the state also
  // sees the ring.
  openSucceeded_.store(true, std::memory_order_release);
  state.store(kTapRunning, std::memory_order_release);
  return 0;
}

int WavDebugTap::write(const float* samples, int count) {
  if (state.load(std::memory_order_acquire) != kTapRunning) return -1;
  if (fd_ < 0) return -2;
  if (samples == nullptr || count <= 0) return 0;
  const uint64_t w = ringWrite_.load(std::memory_order_relaxed);
  const uint64_t r = ringRead_.load(std::memory_order_acquire);
  // Samples that do not fit are dropped and the call still returns 0, so the producer never waits.
  // With a ring of 96000, w 95900 and r 95000, 480 samples fit: 100 go to the end and 380 to the
  // start.
  const size_t free = ringSize_ - static_cast<size_t>(w - r);
  const size_t n = std::min(static_cast<size_t>(count), free);
  if (n == 0) return 0;
  const size_t at = static_cast<size_t>(w % ringSize_);
  const size_t first = std::min(n, ringSize_ - at);
  for (size_t i = 0; i < first; ++i) pcmRing_[at + i] = toPcm16(samples[i]);
  for (size_t i = first; i < n; ++i) pcmRing_[i - first] = toPcm16(samples[i]);
  ringWrite_.store(w + n, std::memory_order_release);
  writer_.wake();
  return 0;
}

void WavDebugTap::writerLoop() {
  blockBrokenPipeSignalOnThisThread();
  for (;;) {
    const uint64_t r = ringRead_.load(std::memory_order_relaxed);
    const uint64_t w = ringWrite_.load(std::memory_order_acquire);
    if (w == r) {
      // Stop is looked at only when the ring is empty, so queued samples are written out first.
      if (writer_.stopRequested()) break;
      writer_.idleWait();
      continue;
    }
    const size_t at = static_cast<size_t>(r % ringSize_);
    const size_t run = std::min(static_cast<size_t>(w - r), ringSize_ - at);
    const size_t written = writeBytesRobust(*this, fd_, pcmRing_.data() + at, run * sizeof(int16_t));
    const size_t samples = written / sizeof(int16_t);
    if (samples > 0) {
      ringRead_.store(r + samples, std::memory_order_release);
      samplesWritten_.fetch_add(static_cast<int64_t>(samples), std::memory_order_acq_rel);
      bytesWritten.fetch_add(samples * sizeof(int16_t), std::memory_order_acq_rel);
    }
    // A short write ends the recording: the failed state makes later write calls return -1.
    if (samples < run) {
      state.store(kTapFailed, std::memory_order_release);
      break;
    }
  }
}

int WavDebugTap::flush() {
  std::lock_guard<std::mutex> lock(control_);
  if (fd_ < 0) return 0;
  // The target is read once, so samples arriving during the flush do not prolong it.
  const uint64_t target = ringWrite_.load(std::memory_order_acquire);
  while (writer_.running() && ringRead_.load(std::memory_order_acquire) < target) {
    writer_.wake();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::fsync(fd_);
  return 0;
}

void WavDebugTap::patchHeader() {
  // A WAV file cannot say more than 4 GiB; longer recordings keep the largest sizes it can hold.
  const uint64_t data = std::min<uint64_t>(static_cast<uint64_t>(samplesWritten_.load()) * 2, 0xFFFFFFFFull - 36);
  // A short pwrite leaves errno alone; clearing it first lets that case be told apart and recorded
  // as EIO.
  errno = 0;
  const bool patched =
      writeAt(fd_, static_cast<uint32_t>(data), 40) && writeAt(fd_, static_cast<uint32_t>(data + 36), 4);
  // A pipe or socket cannot be patched: its owner chose a stream, and the samples are all there is.
  if (!patched && errno != ESPIPE) {
    lastErrno.store(errno != 0 ? errno : EIO, std::memory_order_release);
    errorPending.store(true, std::memory_order_release);
  }
}

int WavDebugTap::close() {
  std::lock_guard<std::mutex> lock(control_);
  if (state.load(std::memory_order_acquire) == kTapClosed) return 0;
  // The state changes first to turn new samples away, then the writer drains, and only then is the
  // sample count final for the header.
  state.store(kTapClosed, std::memory_order_release);
  writer_.stop();
  if (fd_ >= 0 && headerWritten_) patchHeader();
  headerWritten_ = false;
  return 0;
}

}  // namespace lintra
