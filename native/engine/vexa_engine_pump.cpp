// The device processing thread and the per-block chain. Everything here runs on the processing thread
// (or, in synchronous mode, on the test's thread in its place): no allocation, no lock a control call may
// hold, console output only through the deferred queue.

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "native/engine/float_env.h"
#include "native/engine/tap_writer.h"
#include "native/engine/vexa_engine.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace lintra {

namespace {

// Moves captured audio from a device's input ring through each active channel's chain and out to
// meters, oscilloscope, waveform, level log and taps. startProcessingThread prepares buffers and
// counters, processingLoop paces pumpStep, and stopProcessingThread joins the thread before it
// waits for ingests. pumpStep pulls one block, and processDeviceAudio converts it to the channel's
// block, applies gain and fills the waveform buckets. processChannelAudioDsp then runs the rest of
// the strip, feeds the taps and appends to the history. The history's running frame total is the
// time line by which taps are placed and caught up.
constexpr int64_t kStallNs = 3'000'000'000;

// Shared by all engines in the process, so the missing callback is logged once per process, not
// per engine or device.
std::atomic<bool> warnedNoWaveformCb{false};

// Asks for the middle of the FIFO range, but at least 1. A refusal, usual without the privilege,
// only returns false and the thread goes on at its default priority.
bool requestRealtimePriority() {
  sched_param param{};
  param.sched_priority = std::max(1, sched_get_priority_max(SCHED_FIFO) / 2);
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

struct BlockStats {
  float minimum;
  float maximum;
  float sumSquares;
};

// Needs n of at least 1, since both paths start from x[0]. The vector path takes whole groups of
// four and leaves the tail to a plain loop: for n = 10, samples 0 to 7 go through the registers
// and 8 and 9 through the tail.
BlockStats blockStats(const float* x, int n) {
  int i = 0;
#if defined(__SSE__)
  if (n >= 4) {
    __m128 mn = _mm_loadu_ps(x), mx = mn, sq = _mm_mul_ps(mn, mn);
    for (i = 4; i + 4 <= n; i += 4) {
      const __m128 v = _mm_loadu_ps(x + i);
      mn = _mm_min_ps(mn, v);
      mx = _mm_max_ps(mx, v);
      sq = _mm_add_ps(sq, _mm_mul_ps(v, v));
    }
    alignas(16) float a[4], b[4], c[4];
    _mm_store_ps(a, mn);
    _mm_store_ps(b, mx);
    _mm_store_ps(c, sq);
    BlockStats s{std::min(std::min(a[0], a[1]), std::min(a[2], a[3])),
                 std::max(std::max(b[0], b[1]), std::max(b[2], b[3])), (c[0] + c[1]) + (c[2] + c[3])};
    for (; i < n; ++i) {
      s.minimum = std::min(s.minimum, x[i]);
      s.maximum = std::max(s.maximum, x[i]);
      s.sumSquares += x[i] * x[i];
    }
    return s;
  }
#endif
  BlockStats s{x[0], x[0], 0.0f};
  for (; i < n; ++i) {
    s.minimum = std::min(s.minimum, x[i]);
    s.maximum = std::max(s.maximum, x[i]);
    s.sumSquares += x[i] * x[i];
  }
  return s;
}

}  // namespace

bool vexaWaveformWarningGiven() { return warnedNoWaveformCb.load(); }

void VEXAEngine::startProcessingThread(VexaDeviceContext& d) {
  if (d.pumpRunning.load()) return;
  const int rate = d.sampleRate.load();
  const int channels = d.channelCount.load();
  // Ten milliseconds of audio: 480 frames at 48000 Hz, 441 at 44100. An unset rate falls back to
  // the master rate, and very low rates still get 64 frames.
  d.blockFrames = static_cast<size_t>(std::clamp((rate < 1 ? masterRate() : rate) / 100, 64, 8192));
  const size_t ceiling = std::max(defaultRingFrames(), maxRingFrames());
  // The ring works at the full size reserved for it from the start: a burst the reserve can hold (a sound
  // server handing over its backlog after a hiccup) must arrive whole, not meet a smaller ring first.
  InputRingBuffer* ring = d.ring.load();
  if (ring != nullptr && ring->channelCount() == channels && ring->capacity() >= InputRingBuffer::capacityFor(ceiling)) {
    ring->reset();
  } else {
    // No ingest can be inside the old ring: the pump is stopped and in-flight calls were waited for.
    auto* fresh = new InputRingBuffer(channels, ceiling, ceiling);
    delete d.ring.exchange(fresh, std::memory_order_acq_rel);
    ring = fresh;
  }
  d.ringMaxFrames = ceiling;
  // Sized here, before the pump runs, because pumpStep must not allocate.
  d.pullScratch.assign(d.blockFrames * static_cast<size_t>(channels), 0.0f);
  d.int16Scratch.assign(static_cast<size_t>(channels) * 8192, 0.0f);
  d.stopRequested.store(false);
  d.saturationWarned.store(false);
  d.openingDropped.store(0);
  d.framesProcessed.store(0);
  d.driftStart = 0;
  d.driftFrames.store(0);
  d.pumpIterations = 0;
  // Starts from the ring's present count, so drops already counted do not set off the saturation
  // warning.
  d.lastDropped = ring->droppedFrames();
  d.ringLoss.reset();
  // The watchdog measures silence from here until the first block arrives; a time left from an
  // earlier run could raise a stall at once.
  d.lastDelivery = options_.clock.now();
  d.stalled = false;
  // Set before the thread exists and taken back if creating it throws, so a failed start can be
  // tried again.
  d.pumpRunning.store(true, std::memory_order_seq_cst);
  if (options_.processingThreads) {
    try {
      d.pumpThread = std::thread([this, device = &d] { processingLoop(device); });
    } catch (...) {
      d.pumpRunning.store(false);
      throw;
    }
  }
  console_.line(ConsoleLevel::info, "Processing thread started for device %s", d.deviceId.c_str());
}

// The order matters: request the stop, wake the thread out of its wait, join it, clear the running
// flag, then wait for ingests. A later start replaces the ring on the strength of that last wait.
// In synchronous mode there is no thread to join.
void VEXAEngine::stopProcessingThread(VexaDeviceContext& d) {
  if (!d.pumpRunning.load()) return;
  d.stopRequested.store(true, std::memory_order_release);
  d.wakeEvent.signal();
  if (d.pumpThread.joinable()) d.pumpThread.join();
  d.pumpRunning.store(false, std::memory_order_seq_cst);
  waitForIngests(d);
  console_.line(ConsoleLevel::info, "Processing thread stopped for device %s", d.deviceId.c_str());
}

void VEXAEngine::processingLoop(VexaDeviceContext* device) {
  VexaDeviceContext& d = *device;
  ScopedDenormalsOff denormalsOff;
  const bool realtime = requestRealtimePriority();
  console_.deferred(ConsoleLevel::info, "Device %s: pump thread priority = %s", d.deviceId.c_str(),
                    realtime ? "realtime (SCHED_FIFO)" : "default (no privilege)");
  using Clock = std::chrono::steady_clock;
  while (!d.stopRequested.load(std::memory_order_acquire)) {
    // A step comes as soon as a full block is ready, or after 10 ms at the latest. The late step
    // takes a partial block, or runs the watchdog when the ring is empty.
    const auto deadline = Clock::now() + std::chrono::milliseconds(10);
    for (;;) {
      InputRingBuffer* ring = d.ring.load(std::memory_order_acquire);
      if (ring == nullptr || ring->available() >= d.blockFrames) break;
      if (d.stopRequested.load(std::memory_order_acquire)) break;
      const auto now = Clock::now();
      if (now >= deadline) break;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
      // The cast cuts off fractions: with 0.4 ms left it gives 0, and the added 1 makes that a
      // real wait instead of a busy loop.
      d.wakeEvent.waitFor(static_cast<int>(left) + 1);
    }
    // Frames still in the ring at a stop are not processed; the next start resets or replaces the
    // ring.
    if (d.stopRequested.load(std::memory_order_acquire)) break;
    pumpStep(d);
  }
}

// Does one step in the caller's thread, and only in synchronous mode while the device is started;
// otherwise it returns 0 so that two threads never pump one device.
size_t VEXAEngine::pumpOnce(const char* id) {
  VexaDeviceContext* d = device(id);
  if (d == nullptr || options_.processingThreads || !d->pumpRunning.load()) return 0;
  const size_t frames = pumpStep(*d);
  // Synchronous mode runs on the caller's thread: its errors are delivered before it returns.
  flushErrors();
  return frames;
}

size_t VEXAEngine::pumpStep(VexaDeviceContext& d) {
  // About once a second when steps come every 10 ms.
  if (++d.pumpIterations % 100 == 0) drainIngestDiagnostics(&d, "pump", true);
  InputRingBuffer* ring = d.ring.load(std::memory_order_acquire);
  if (ring == nullptr) return 0;

  // The exchange takes the count and clears it, so each opening loss is logged once.
  if (const uint64_t opening = d.openingDropped.exchange(0, std::memory_order_relaxed); opening != 0) {
    console_.deferred(ConsoleLevel::info,
                      "Device %s: %llu frames of audio from before the capture began dropped at its open (the "
                      "sound server handed over more than the input ring holds)",
                      d.deviceId.c_str(), static_cast<unsigned long long>(opening));
  }
  const uint64_t dropped = ring->droppedFrames();
  // One warning per start; startProcessingThread clears the flag.
  if (dropped > d.lastDropped && !d.saturationWarned.exchange(true)) {
    console_.deferred(ConsoleLevel::warn,
                      "Device %s: input ring saturated at %zu frames \u2014 consumer cannot keep up; dropping "
                      "frames (summary on stop)",
                      d.deviceId.c_str(), ring->capacity());
  }
  d.lastDropped = dropped;
  if (const uint64_t lost = d.ringLoss.due(dropped, options_.clock.now())) {
    // What the loss was: a reader held back longer than the ring lasts, or input handed over faster
    // than it could be taken. The time since the last pull tells them apart.
    console_.deferred(ConsoleLevel::warn,
                      "Device %s: %llu frames lost at the input ring; its reader last took frames %lld ms before",
                      d.deviceId.c_str(), static_cast<unsigned long long>(lost),
                      static_cast<long long>((options_.clock.now() - d.lastDelivery) / 1'000'000));
    reportRingLoss(d, lost, ErrorRoute::queued);
  }

  // Never more than blockFrames, because the planes lie exactly that far apart in pullScratch and
  // a longer pull would run into the next channel.
  const size_t n = std::min(d.blockFrames, ring->available());
  if (n == 0) {
    runWatchdog(d);
    return 0;
  }
  const int channels = ring->channelCount();
  float* planes[kMaxChannels];
  for (int c = 0; c < channels; ++c) planes[c] = d.pullScratch.data() + static_cast<size_t>(c) * d.blockFrames;
  const size_t pulled = ring->pullPlanar(planes, n);
  if (pulled == 0) return 0;

  // Runs until the first non-zero sample has been seen on some channel, then keeps that frame.
  // With 960 frames pulled before and signal at index 12 on channel 0 and 5 on channel 1, the
  // result is 965.
  if (d.firstSignalFrame.load(std::memory_order_relaxed) < 0) {
    int64_t first = -1;
    for (int c = 0; c < channels; ++c) {
      for (size_t i = 0; i < pulled; ++i) {
        if (planes[c][i] != 0.0f) {  // a NaN counts as signal
          const int64_t frame = d.framesPulled.load(std::memory_order_relaxed) + static_cast<int64_t>(i);
          if (first < 0 || frame < first) first = frame;
          break;
        }
      }
    }
    if (first >= 0) d.firstSignalFrame.store(first, std::memory_order_relaxed);
  }
  // Must follow the search above, which takes the old total as the frame number of this block's
  // first sample.
  d.framesPulled.fetch_add(static_cast<int64_t>(pulled), std::memory_order_relaxed);
  const int64_t now = options_.clock.now();
  d.lastDelivery = now;
  // Reads the stall flag before the end of the step clears it.
  if (d.stalled) console_.deferred(ConsoleLevel::info, "Device %s: capture callback resumed after stall", d.deviceId.c_str());

  const PlanarAudioView view{planes, channels, static_cast<int32_t>(pulled)};
  processDeviceAudio(d, view);

  const int rate = d.sampleRate.load(std::memory_order_relaxed);
  if (rate >= 1) {
    const int64_t t = options_.clock.now();
    // The clock starts at the first processed block, whose own frames already count: a 480-frame
    // block gives a drift of 480 at elapsed 0. Later values are frames received minus frames due,
    // so a negative drift means the device delivers too slowly.
    if (d.driftStart == 0) d.driftStart = t;
    const int64_t prior = d.framesProcessed.fetch_add(static_cast<int64_t>(pulled), std::memory_order_relaxed);
    const int64_t elapsed = t - d.driftStart;
    const int64_t expected =
        elapsed > 0 ? static_cast<int64_t>(static_cast<__int128>(elapsed) * rate / 1'000'000'000) : 0;
    d.driftFrames.store(prior + static_cast<int64_t>(pulled) - expected, std::memory_order_relaxed);
  }
  d.stalled = false;
  return pulled;
}

// Called only on steps that found the ring empty. It raises one error per stall: the flag set at
// the end blocks repeats until a pulled block clears it.
void VEXAEngine::runWatchdog(VexaDeviceContext& d) {
  if (d.stalled || !d.stallWatchdog.load(std::memory_order_relaxed)) return;
  if (options_.clock.now() - d.lastDelivery < kStallNs) return;
  if (d.state.load(std::memory_order_acquire) != 3) return;
  console_.deferred(ConsoleLevel::warn,
                    "Device %s: capture callback silent for >3s \u2014 raising err_stream_interrupted (watchdog)",
                    d.deviceId.c_str());
  raiseTapError(d.deviceId.c_str(), -601, 0, "capture callback stopped delivering frames",
                "VEXAMediaEngine#captureWatchdog", ErrorRoute::queued);
  d.stalled = true;
}

void VEXAEngine::processDeviceAudio(VexaDeviceContext& d, const PlanarAudioView& view) {
  const int deviceBucket = d.waveformBucketSize.load(std::memory_order_relaxed);
  // A positive bucket size on the device wins over the engine-wide one.
  const int bucketSize = deviceBucket > 0 ? deviceBucket : waveformBucketSize();
  const char* id = d.deviceId.c_str();
  const int channels = std::min<int>(view.channelCount, kMaxChannels);
  for (int c = 0; c < channels; ++c) {
    VexaChannelContext* ch = d.channel(c);
    if (ch == nullptr || ch->state.load(std::memory_order_acquire) == 0) continue;
    if (ch->resampled.size() < static_cast<size_t>(kResampledBlockSize)) continue;
    // The reset is carried out here, between blocks, so the processing state never changes in the
    // middle of one.
    if (ch->resetPending.exchange(false, std::memory_order_acq_rel)) ch->resetProcessingState();

    const float* source = view.channel(c);
    float* block = ch->resampled.data();
    int produced = 0;
    if (ch->resampler) {
      resampler_process(ch->resampler.get(), source, view.frames, block, kResampledBlockSize, &produced);
    } else {
      // Copied even without conversion, because the gain below works in place.
      produced = std::min(view.frames, kResampledBlockSize);
      std::memcpy(block, source, static_cast<size_t>(produced) * sizeof(float));
    }
    // A converter may yield nothing for a short input; the channel then skips this step.
    const int m = std::min(produced, kDspScratchSize);
    if (m <= 0) continue;

    // Non-finite input is caught before the input gain: a burst of infinities would reach the limiter as
    // full-scale clicks, and NaN would poison the converter's history.
    float sum = 0.0f;
    // One sum stands in for a test of each sample: any NaN or infinity makes it non-finite, and
    // opposite infinities add up to NaN.
    for (int i = 0; i < m; ++i) sum += block[i];
    const bool corrupt = !std::isfinite(sum);
    if (corrupt) {
      std::memset(block, 0, static_cast<size_t>(m) * sizeof(float));
      // Silencing the block is not enough, since the converter has already taken the bad samples
      // into its history.
      if (ch->resampler) resamplerReset(ch->resampler.get());
    }

    ch->strip.gain.processBuffer(block, m);
    // The waveform shows the signal after the gain but before the rest of the strip, unlike the
    // meters and taps. Buckets run on across blocks, and the >= closes a bucket at the next sample
    // if the size was made smaller meanwhile.
    for (int i = 0; i < m; ++i) {
      const float x = block[i];
      ch->bucketMin = std::min(ch->bucketMin, x);
      ch->bucketMax = std::max(ch->bucketMax, x);
      if (++ch->bucketCount >= bucketSize) flushWaveformBucket(*ch, id, c);
    }
    ch->totalSamples.fetch_add(m, std::memory_order_relaxed);
    // The corrupt flag has to travel along: the block is all zeros by now and would no longer be
    // recognised and counted.
    processChannelAudioDsp(*ch, block, m, corrupt);

    ch->taps.forEach([&](Tap& tap) {
      // Takes the pending mark so that one failure is reported once, from this thread, through the
      // queue.
      if (!tap.errorPending.exchange(false, std::memory_order_acq_rel)) return;
      const int err = tap.lastErrno.load(std::memory_order_acquire);
      if (err == 0) return;
      raiseTapError(id, tapWriteErrorCode(err), err, "tap writer ::write failed",
                    "VEXAMediaEngine#processDeviceAudio", ErrorRoute::queued);
    });
    ch->taps.forEach([&](Tap& tap) {
      const uint64_t lost = tap.inputLoss.due(tap.lostSamples.load(std::memory_order_relaxed), options_.clock.now());
      if (lost != 0)
        reportLoss(id, lost, "samples dropped: the encoder could not keep up", "VEXAMediaEngine#tapInput",
                   ErrorRoute::queued);
    });
  }
}

// Works on a copy in dspScratch and leaves block as it was. Statistics, raw ring, oscilloscope,
// taps and history all take the same processed samples.
void VEXAEngine::processChannelAudioDsp(VexaChannelContext& ch, const float* block, int count, bool corrupt) {
  const int m = std::min(count, kDspScratchSize);
  if (m <= 0) return;
  float* scratch = ch.dspScratch;
  float sum = 0.0f;
  // Tests again because the gain can push finite samples to infinity. A known corrupt block skips
  // the loop.
  for (int i = 0; i < m && !corrupt; ++i) sum += block[i];
  if (corrupt || !std::isfinite(sum)) {
    std::memset(scratch, 0, static_cast<size_t>(m) * sizeof(float));
    ch.quarantinedBlocks.fetch_add(1, std::memory_order_relaxed);
  } else {
    std::memcpy(scratch, block, static_cast<size_t>(m) * sizeof(float));
    ch.strip.processBufferPostGain(scratch, m);
  }

  const BlockStats stats = blockStats(scratch, m);
  // The larger swing on either side: a minimum of -0.8 and a maximum of 0.5 give 0.8.
  const float peak = std::max(std::fabs(stats.maximum), std::fabs(stats.minimum));

  if (ch.rawEnabled.load(std::memory_order_acquire)) ch.raw.push(scratch, static_cast<size_t>(m));

  const uint64_t position = ch.scopePosition.load(std::memory_order_relaxed);
  for (int i = 0; i < m; ++i) {
    storeSharedSample(ch.scope, (position + static_cast<uint64_t>(i)) & (kOscilloscopeBufferSize - 1), scratch[i]);
  }
  // Stored after the samples, with release, so a reader that acquires the position also sees the
  // samples behind it. The value stays below the buffer size.
  ch.scopePosition.store((position + static_cast<uint64_t>(m)) & (kOscilloscopeBufferSize - 1),
                         std::memory_order_release);
  ch.scopeTotal.fetch_add(m, std::memory_order_release);
  ch.lastBlockTime.store(options_.clock.now(), std::memory_order_release);

  // Has to run before appendHistory: until then historyTotal is the channel frame of this block's
  // first sample, which placeTap and feedTap count on.
  ch.taps.forEach([&](Tap& tap) {
    if (tap.state.load(std::memory_order_acquire) != kTapRunning) {
      // A paused tap records nothing of what passes meanwhile.
      if (tap.placed) tap.nextFrame = ch.historyTotal + static_cast<uint64_t>(m);
      return;
    }
    if (!tap.placed) placeTap(ch, tap);
    feedTap(ch, tap, scratch, m);
  });
  // Also keeps the block for taps that had no room for it; they find it in the history next time.
  appendHistory(ch, scratch, m);

  // The held peak loses 1% per block: after 0.5, silence gives 0.495, and about 69 blocks halve
  // it.
  ch.peakHold.store(std::max(peak, 0.99f * ch.peakHold.load(std::memory_order_relaxed)), std::memory_order_relaxed);
  const float meanSquare = stats.sumSquares / static_cast<float>(m);
  // A mean square of 0.01 gives -20 dB. Zero is handled apart to keep it out of the logarithm, and
  // the outer max lifts everything quieter to -60.
  const float db = std::max(meanSquare > 0.0f ? 20.0f * std::log10(std::sqrt(meanSquare)) : -96.0f, -60.0f);
  ch.loudness.store(db, std::memory_order_relaxed);
  // The block's entry first, then the frames, then the count that publishes both.
  const uint64_t index = ch.levelCount.load(std::memory_order_relaxed);
  LevelLogEntry& entry = ch.levelLog[index & (kLevelLogSize - 1)];
  // The history already includes this block, so its length is subtracted to get back to its first
  // frame.
  entry.startFrame.store(ch.historyTotal - static_cast<uint64_t>(m), std::memory_order_relaxed);
  entry.loudnessDb.store(db, std::memory_order_relaxed);
  ch.framesTaken.store(ch.historyTotal, std::memory_order_release);
  ch.levelCount.store(index + 1, std::memory_order_release);
}

// The first channel frame that can still be read: the floor until more than one history length has
// passed since it, then the total less that length. Comparing by addition avoids an unsigned
// underflow early on.
uint64_t VEXAEngine::oldestHeld(const VexaChannelContext& ch) {
  const uint64_t floor = ch.historyFloor.load(std::memory_order_relaxed);
  const uint64_t size = static_cast<uint64_t>(kInputHistorySize);
  return ch.historyTotal > floor + size ? ch.historyTotal - size : floor;
}

// Where a tap's first sample lies: its start frame (or the block now arriving) less its pre-roll, no
// earlier than the channel's live period nor than the history holds. A start the history no longer
// holds is said, with how much of it is gone.
void VEXAEngine::placeTap(VexaChannelContext& ch, Tap& tap) {
  tap.placed = true;
  // Taken and cleared together with the pre-roll, so a requested start counts for one placement
  // only.
  const int64_t start = tap.startFrame.exchange(-1, std::memory_order_acq_rel);
  const uint64_t preRoll = static_cast<uint64_t>(std::max(0, tap.preRollSamples.exchange(0, std::memory_order_acq_rel)));
  const uint64_t now = ch.historyTotal;
  const uint64_t floor = ch.historyFloor.load(std::memory_order_relaxed);
  // A start before the live period moves up to the floor, and one in the future becomes the block
  // now arriving.
  const uint64_t from = start >= 0 ? std::clamp(static_cast<uint64_t>(start), floor, now) : now;
  const uint64_t oldest = oldestHeld(ch);
  // With start 90000, pre-roll 4800 and floor 0, the tap begins at 85200; with floor 88000 it
  // begins at 88000. What the history no longer holds moves it later still.
  tap.nextFrame = std::max(from > floor + preRoll ? from - preRoll : floor, oldest);
  // Tests the start without its pre-roll, so a merely shortened pre-roll gives no warning.
  if (from < oldest) {
    console_.deferred(ConsoleLevel::warn,
                      "take start %llu samples further back than the channel's history: those samples are lost",
                      static_cast<unsigned long long>(oldest - from));
  }
}

// What the tap is owed, oldest first: the history from its next frame, as much as it can take, then the
// live block once it has caught up. A tap that falls behind what the history holds loses the rest.
void VEXAEngine::feedTap(VexaChannelContext& ch, Tap& tap, const float* block, int count) {
  const uint64_t now = ch.historyTotal;
  size_t room = tap.writable();
  if (tap.nextFrame < now) {
    const uint64_t oldest = oldestHeld(ch);
    if (tap.nextFrame < oldest) {
      // Only counted here; processDeviceAudio reports the total later.
      tap.lostSamples.fetch_add(oldest - tap.nextFrame, std::memory_order_relaxed);
      tap.nextFrame = oldest;
    }
    // With nextFrame 1000, now 1480 and room 300, frames 1000 to 1299 go out and the live block
    // waits. With room 1000, all 480 go out and 520 remain for the live block.
    const size_t owed = std::min<uint64_t>(now - tap.nextFrame, room);
    writeHistory(ch, tap, tap.nextFrame, owed);
    tap.nextFrame += owed;
    room -= owed;
    // Writing the live block now would put it ahead of older frames still owed.
    if (tap.nextFrame < now) return;
  }
  // Without room the block waits in the history for the next one.
  if (room < static_cast<size_t>(count)) return;
  // The live block goes in whole or not at all, and the tap is then level with the history once
  // this block is appended.
  tap.write(block, count);
  tap.nextFrame = now + static_cast<uint64_t>(count);
}

// The history's samples from channel frame `from`, `count` of them (all still held), go to the tap.
void VEXAEngine::writeHistory(VexaChannelContext& ch, Tap& tap, uint64_t from, size_t count) {
  size_t left = count;
  uint64_t at = from;
  while (left > 0) {
    const size_t offset = static_cast<size_t>(at & (kInputHistorySize - 1));
    // Splits at the end of the ring: 480 samples from 100 before the end go out as 100 and 380.
    // The caller has already limited count to the tap's room.
    const size_t run = std::min(left, static_cast<size_t>(kInputHistorySize) - offset);
    tap.write(ch.history.get() + offset, static_cast<int>(run));
    at += run;
    left -= run;
  }
}

// Overwrites the oldest samples, in two copies when the block crosses the end of the ring. The
// total goes up last; other threads read its copy in framesTaken.
void VEXAEngine::appendHistory(VexaChannelContext& ch, const float* samples, int count) {
  size_t at = static_cast<size_t>(ch.historyTotal & (kInputHistorySize - 1));
  size_t left = static_cast<size_t>(count);
  const float* p = samples;
  while (left > 0) {
    const size_t run = std::min(left, static_cast<size_t>(kInputHistorySize) - at);
    std::memcpy(ch.history.get() + at, p, run * sizeof(float));
    p += run;
    left -= run;
    at = (at + run) & (kInputHistorySize - 1);
  }
  ch.historyTotal += static_cast<uint64_t>(count);
}

// Publishes in a fixed order: the slot's values, the write index, the bucket total, the combined
// state, then the callback. A reader that has acquired the state therefore finds the slot
// complete.
void VEXAEngine::flushWaveformBucket(VexaChannelContext& ch, const char* deviceId, int channel) {
  if (ch.bucketCount == 0) return;
  const int32_t index = ch.waveformWriteIndex.load(std::memory_order_relaxed);
  // Gain leaves headroom above full scale; the drawn waveform stays within it.
  storeSharedSample(ch.waveformMin, static_cast<size_t>(index), std::clamp(ch.bucketMin, -1.0f, 1.0f));
  storeSharedSample(ch.waveformMax, static_cast<size_t>(index), std::clamp(ch.bucketMax, -1.0f, 1.0f));
  const int32_t next = (index + 1) % kWaveformBufferSize;
  const int64_t total = ch.totalBuckets.load(std::memory_order_relaxed) + 1;
  ch.waveformWriteIndex.store(next, std::memory_order_release);
  ch.totalBuckets.store(total, std::memory_order_release);
  // Packs the low 32 bits of the total above the next index, so one load gives a matching pair:
  // total 3 and index 3 make 0x0000000300000003.
  ch.waveformState.store(static_cast<int64_t>((static_cast<uint64_t>(total & 0xFFFFFFFF) << 32) |
                                              static_cast<uint32_t>(next)),
                         std::memory_order_release);
  const WaveformCallbackPair& pair = waveform_.get();
  if (pair.fn != nullptr) {
    // Runs on the processing thread, so a slow callback holds up the audio. The index passed is
    // the slot to be filled next, not the one just written.
    pair.fn(pair.context, deviceId, channel, next, total);
  } else {
    if (!warnedNoWaveformCb.exchange(true)) {
      console_.deferred(ConsoleLevel::warn, "Waveform callback NOT registered \u2014 UI will not receive waveform data");
    }
  }
  // Starts from swapped extremes so that the first sample sets both. Samples beyond full scale may
  // leave one of them in place, which is the value the clamp would give anyway.
  ch.bucketMin = 1.0f;
  ch.bucketMax = -1.0f;
  ch.bucketCount = 0;
}

}  // namespace lintra
