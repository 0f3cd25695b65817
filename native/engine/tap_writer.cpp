/*
 * Moves encoded records from a tap's ring into a file descriptor and reports failures through the
 * tap's error fields. The writer thread loops in drainRecordsToFile and pops a record after
 * handling it, so the popped count tells flushEncodedToFile, on another thread, how far the writer
 * has got. Writer threads keep SIGPIPE blocked for good, the single control-thread write just for
 * its duration; either way a vanished reader shows up as EPIPE and the signal it raised is taken
 * off the pending set.
 */
#include "native/engine/tap_writer.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace lintra {

namespace {

constexpr int kMaxWouldBlockRetries = 1000;

// The signal of a write into a broken pipe stays pending on the (blocking) writer thread; take it.
void consumeBrokenPipeSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  const timespec zero{0, 0};
  // The zero timeout makes this a poll that ends with -1 once nothing is pending. That overwrites
  // errno, so callers save theirs first.
  while (sigtimedwait(&set, nullptr, &zero) == SIGPIPE) {
  }
}

size_t fail(Tap& tap, int err, size_t written) {
  tap.lastErrno.store(err != 0 ? err : EIO, std::memory_order_release);
  tap.errorPending.store(true, std::memory_order_release);
  return written;
}

}  // namespace

size_t writeBytesRobust(Tap& tap, int fd, const void* data, size_t length) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  size_t written = 0;
  int wouldBlock = 0;
  while (written < length) {
    const ssize_t n = ::write(fd, bytes + written, length - written);
    if (n > 0) {
      // A short write resumes where it stopped: if 600 of 1000 bytes were taken, the next call
      // offers 400 from offset 600. Progress also resets the retry count, so the limit applies to
      // one unbroken stall of at least a second.
      written += static_cast<size_t>(n);
      wouldBlock = 0;
      continue;
    }
    if (n == 0) return fail(tap, EIO, written);
    const int err = errno;
    if (err == EINTR) continue;
    if ((err == EAGAIN || err == EWOULDBLOCK) && wouldBlock < kMaxWouldBlockRetries) {
      ++wouldBlock;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (err == EPIPE) consumeBrokenPipeSignal();
    return fail(tap, err, written);
  }
  return written;
}

int tapWriteErrorCode(int err) {
  // 69 is the quota errno where the engine first ran; here it is EDQUOT.
  return (err == ENOSPC || err == EDQUOT || err == 69) ? -502 : -504;
}

long writeOnceOnControlThread(int fd, const void* data, size_t length) {
  sigset_t set, previous, pending;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, &previous);
  sigemptyset(&pending);
  sigpending(&pending);
  // A SIGPIPE pending from before is not this write's and must stay. One raised here has to be
  // taken before the old mask returns, or unblocking would deliver it.
  const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t n = ::write(fd, data, length);
  const int err = errno;
  if (n < 0 && err == EPIPE && !alreadyPending) consumeBrokenPipeSignal();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = err;
  return static_cast<long>(n);
}

void blockBrokenPipeSignalOnThisThread() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void drainRecordsToFile(Tap& tap, int fd, TapRecordRing& ring, TapWorker& worker, std::atomic<bool>& writerFailed,
                        const std::function<void(const TapRecord&)>& written, const std::function<void()>& afterEach) {
  blockBrokenPipeSignalOnThisThread();
  for (;;) {
    const TapRecord* record = ring.front();
    if (record == nullptr) {
      // Checked only on an empty ring, so queued records are written first. The producer must be
      // done before the stop is asked, or a record pushed just after front() returned null could
      // stay behind.
      if (worker.stopRequested()) break;
      worker.idleWait();
      if (afterEach) afterEach();
      continue;
    }
    if (!writerFailed.load(std::memory_order_acquire)) {
      const size_t n = writeBytesRobust(tap, fd, record->data(), record->length);
      if (n < record->length) {
        writerFailed.store(true, std::memory_order_release);
        tap.state.store(kTapFailed, std::memory_order_release);
        // Leaves without a pop, so the popped count stalls; a waiting flush gets out because the
        // worker stops running.
        break;
      } else {
        tap.bytesWritten.fetch_add(n, std::memory_order_acq_rel);
      }
    }
    if (written) written(*record);
    ring.pop();
    if (afterEach) afterEach();
  }
}

void flushEncodedToFile(TapWorker& encoder, const std::atomic<uint64_t>& consumed, uint64_t samples, int fd,
                        TapRecordRing& ring, TapWorker& writer) {
  while (encoder.running() && consumed.load(std::memory_order_acquire) < samples) {
    encoder.wake();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (fd < 0) return;
  // Taken after the encoder wait and then fixed, so later records do not prolong the flush: with
  // 12 pushed and 9 popped, it waits for three more pops.
  const uint64_t queued = ring.pushedCount();
  while (writer.running() && ring.poppedCount() < queued) {
    writer.wake();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::fsync(fd);
}

}  // namespace lintra
