#pragma once
// File output shared by the tap writer threads. The descriptor always stays the caller's: nothing here
// closes it.

#include <atomic>
#include <cstddef>
#include <functional>

#include "native/engine/tap.h"
#include "native/engine/tap_record_ring.h"
#include "native/engine/tap_worker.h"

namespace lintra {

// Writes all of data to fd. Interrupted writes are retried at once and would-block writes after 1 ms (at
// most 1000 times in a row). On failure the errno (5 for a write of 0 bytes or an unset errno) goes into
// tap.lastErrno, tap.errorPending is set, and the count written so far is returned.
size_t writeBytesRobust(Tap& tap, int fd, const void* data, size_t length);

// The engine error for a failed tap write: -502 when the storage is full, -504 otherwise.
int tapWriteErrorCode(int err);

// One write() on a control thread, with the broken-pipe signal held off for its duration: a descriptor
// whose reader went away gives -1 with EPIPE instead of ending the process.
long writeOnceOnControlThread(int fd, const void* data, size_t length);

// Called first on every tap writer thread: a write into a pipe or socket whose reader went away then fails
// with EPIPE, which is reported like any other write failure, instead of ending the process.
void blockBrokenPipeSignalOnThisThread();

// A writer thread's loop: every record of `ring`, in order, into fd until a stop is asked and the ring is
// empty. `written` sees each record once it reached the file; `afterEach` runs after each record and each
// wait (the taps report dropped records there). A failed write (reported through the tap's error fields)
// fails the tap and ends the loop: whoever records the take can tell it holds no whole file.
void drainRecordsToFile(Tap& tap, int fd, TapRecordRing& ring, TapWorker& worker, std::atomic<bool>& writerFailed,
                        const std::function<void(const TapRecord&)>& written, const std::function<void()>& afterEach);

// A tap's flush: waits until everything handed over before the call (`samples` input samples) is encoded,
// and every record queued by then is written, then syncs the file. Runs on a control thread.
void flushEncodedToFile(TapWorker& encoder, const std::atomic<uint64_t>& consumed, uint64_t samples, int fd,
                        TapRecordRing& ring, TapWorker& writer);

}  // namespace lintra
