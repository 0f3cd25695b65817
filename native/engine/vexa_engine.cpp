/*
 * Keeps up to kMaxDevices capture devices in a slot table and moves each through its states: 0
 * given away, 1 registered, 2 starting, 3 active, 4 failed. Control calls find a device by id,
 * take its deviceLock for state changes and build channels, strips and resamplers. Audio threads
 * enter through ingestAudio, which takes no lock in this code, writes into the device's ring and
 * wakes the processing thread. Errors reach the host callback either directly or, from processing
 * threads, through the forwarder's queue. A device must be registered, then activated, before its
 * audio is accepted.
 */
#include "native/engine/vexa_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>

#include "native/engine/vexa_error_table.h"

namespace lintra {

namespace {

// The lengths are compared first, so memcmp stays inside both texts. No std::string is built from
// the id, which keeps lookups on audio threads free of allocation.
bool sameId(const std::string& stored, const char* id, size_t length) {
  return stored.size() == length && std::memcmp(stored.data(), id, length) == 0;
}

// Remembers a thread's last successful lookup, so repeated calls with the same id pointer skip the
// scan. The engine is part of the key because one thread may serve several engines.
struct LookupCache {
  int index = -1;
  const char* pointer = nullptr;
  const VEXAEngine* engine = nullptr;
  int32_t generation = 0;
};
thread_local LookupCache tlsLookup;

// Counts an ingest call for as long as the object lives, so every early return in ingestAudio
// lowers the count again.
struct InFlight {
  explicit InFlight(std::atomic<uint32_t>& c) : counter(c) { counter.fetch_add(1, std::memory_order_seq_cst); }
  ~InFlight() { counter.fetch_sub(1, std::memory_order_seq_cst); }
  std::atomic<uint32_t>& counter;
};

const char* textOr(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

std::string vexaMakeShortId() {
  static std::atomic<uint32_t> counter{0};
  const uint32_t n = counter.fetch_add(1, std::memory_order_relaxed);
  const uint64_t t = static_cast<uint64_t>(EngineClock::steadyNowNs(nullptr));
  // The multiplier is odd, so at an equal clock value 65536 successive counters give different low
  // 16 bits. With t = 0, n = 1 gives 31153, printed as "79b1". There are just 65536 ids, so an id
  // can repeat over time.
  const uint64_t mixed = (t >> 32) ^ t ^ (static_cast<uint64_t>(n) * 31153u);
  char text[8];
  std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(mixed & 0xFFFFu));
  return text;
}

VEXAEngine::VEXAEngine(EngineOptions options)
    : options_(std::move(options)), console_(options_.console), sessionId_(vexaMakeShortId()) {
  // The forwarder hands back records that already carry the capture id, so delivery needs no
  // device lookup. They are labelled raiseTapError because raiseDeviceError takes the direct
  // route.
  errors_ = std::make_unique<ErrorForwarder>([this](const EngineErrorRecord& r) {
    deliverError(r.deviceId, r.captureId, r.code, r.osCode, r.osText, r.origin, "raiseTapError");
  });
  console_.line(ConsoleLevel::info, "VEXAEngine created (session=%s)", sessionId_.c_str());
}

// The order matters: processing threads may still post errors, so they stop first; the forwarder
// still reads the error callback, so it stops before the callbacks are emptied. The contexts are
// freed last. The loops run over contexts_, not the slots, and so include devices whose slot was
// given away.
VEXAEngine::~VEXAEngine() {
  for (auto& context : contexts_) {
    std::lock_guard<std::recursive_mutex> lock(context->deviceLock);
    stopProcessingThread(*context);
  }
  errors_->stop();
  waveform_.set({});
  pageReady_.set({});
  error_.set({});
  for (auto& context : contexts_) context->state.store(0);
  console_.line(ConsoleLevel::info, "VEXAEngine destroyed");
  contexts_.clear();
}

int VEXAEngine::setMasterBusRate(int rate) {
  switch (rate) {
    case 8000: case 12000: case 16000: case 24000: case 44100: case 48000: break;
    default:
      console_.line(ConsoleLevel::error,
                    "Invalid master bus rate: %d (must be 8000, 12000, 16000, 24000, 44100, or 48000)", rate);
      return -1;
  }
  masterRate_.store(rate, std::memory_order_release);
  int32_t created = 0;
  // Moves the engine from 0 to 1 on the first valid rate and leaves any later state alone. Devices
  // pick up the rate in activateDevice, where strips and resamplers are prepared for it.
  state_.compare_exchange_strong(created, 1);
  console_.line(ConsoleLevel::info, "Master bus rate set to %d Hz", rate);
  return 0;
}

int VEXAEngine::setInputRing(int defaultFrames, int maxFrames) {
  if (defaultFrames < 1 || maxFrames < 1) {
    console_.line(ConsoleLevel::error, "setInputRing: frames must be positive (default=%d max=%d)", defaultFrames,
                  maxFrames);
    return -1;
  }
  const size_t def = static_cast<size_t>(defaultFrames);
  // The maximum is raised to the default if it is smaller: default 16384 with max 8192 stores
  // 16384 for both.
  const size_t max = std::max(def, static_cast<size_t>(maxFrames));
  defaultRingFrames_.store(def);
  maxRingFrames_.store(max);
  console_.line(ConsoleLevel::info, "Input ring sizing set: default=%zu frames, max=%zu frames (runtime)", def, max);
  return 0;
}

void VEXAEngine::configureWaveform(int bucketSize) {
  if (bucketSize > 0) waveformBucketSize_.store(bucketSize, std::memory_order_relaxed);
}

int VEXAEngine::findDevice(const char* id) const {
  if (id == nullptr) return -1;
  // Read before the scan. If a registration finishes meanwhile, the cached entry carries the older
  // generation and the next lookup scans again.
  const int32_t generation = registryGeneration_.load(std::memory_order_acquire);
  const size_t length = std::strlen(id);
  LookupCache& cache = tlsLookup;
  // An equal pointer does not prove an equal id, since the caller may have reused the buffer. A
  // hit therefore still checks the slot's state and compares the text.
  if (cache.index >= 0 && cache.pointer == id && cache.engine == this && cache.generation == generation) {
    VexaDeviceContext* d = slot(cache.index);
    if (d != nullptr && d->state.load(std::memory_order_acquire) != 0 && sameId(d->deviceId, id, length)) {
      return cache.index;
    }
  }
  const int count = deviceCount_.load(std::memory_order_acquire);
  for (int i = 0; i < count; ++i) {
    VexaDeviceContext* d = slot(i);
    // State 0 marks a device whose slot is being given away; skipping it makes the id unknown at
    // once, even while its context still sits in the slot.
    if (d != nullptr && d->state.load(std::memory_order_acquire) != 0 && sameId(d->deviceId, id, length)) {
      cache = LookupCache{i, id, this, generation};
      return i;
    }
  }
  return -1;
}

VexaDeviceContext* VEXAEngine::device(const char* id) const {
  const int index = findDevice(id);
  return index >= 0 ? slot(index) : nullptr;
}

VexaChannelContext* VEXAEngine::getChannel(const char* id, int channel) const {
  VexaDeviceContext* d = device(id);
  // The acquire load pairs with the release store in registerDevice, which comes after
  // ensureChannels, so a channel below the count has been built by then.
  if (d == nullptr || channel < 0 || channel >= d->channelCount.load(std::memory_order_acquire)) return nullptr;
  return d->channel(channel);
}

// Returns an empty slot, or else frees the slot of the idle device used longest ago: with lastUse
// 5, 9 and 2, the one with 2. Devices that are not in state 1, still pump or hold taps are passed
// over. The caller holds registryLock_. Returns -1 when nothing can be freed.
int VEXAEngine::reclaimIdleSlot() {
  int best = -1;
  uint64_t bestUse = UINT64_MAX;
  for (int i = 0; i < kMaxDevices; ++i) {
    VexaDeviceContext* d = slot(i);
    if (d == nullptr) return i;
    if (d->state.load() != 1 || d->pumpRunning.load()) continue;
    bool tapsOpen = false;
    for (int c = 0; c < kMaxChannels && !tapsOpen; ++c) {
      VexaChannelContext* ch = d->channel(c);
      tapsOpen = ch != nullptr && !ch->taps.empty();
    }
    if (tapsOpen) continue;
    if (d->lastUse.load() < bestUse) {
      bestUse = d->lastUse.load();
      best = i;
    }
  }
  if (best < 0) return -1;
  VexaDeviceContext* victim = slot(best);
  // A control call busy with the victim makes the reclaim fail rather than wait with registryLock_
  // held. State and pump are checked again because the scan ran without this lock.
  std::unique_lock<std::recursive_mutex> lock(victim->deviceLock, std::try_to_lock);
  if (!lock.owns_lock() || victim->state.load() != 1 || victim->pumpRunning.load()) return -1;
  // The state goes to 0 before the wait, so new lookups miss the device and the in-flight count
  // can run down to zero.
  victim->state.store(0);
  waitForIngests(*victim);
  console_.line(ConsoleLevel::info, "Device slot %d reclaimed from idle device %s", best, victim->deviceId.c_str());
  return best;
}

// Returns 0 for an id that is already registered and the slot index for a new one, which is also 0
// for the first device. Failures are -1 null id, -2 no slot, -3 refused channels or geometry, -10
// out of memory.
int VEXAEngine::registerDevice(const char* id, int sampleRate, int channels, int format) {
  if (id == nullptr) {
    console_.line(ConsoleLevel::error, "registerDevice: null deviceId");
    return -1;
  }
  drainIngestDiagnostics(nullptr, "register");
  const int clamped = std::min(channels, kMaxChannels);
  if (clamped < 1) {
    // A ring needs 1..32 channels; a device without inputs can never be captured.
    console_.line(ConsoleLevel::error, "registerDevice: %s refused: %d input channels (must be 1..%d)", id, channels,
                  kMaxChannels);
    return -3;
  }
  // The lookup runs without a lock, so either branch may find its answer outdated once it holds
  // its lock; it then starts over.
  for (;;) {
    if (VexaDeviceContext* d = device(id)) {
      std::lock_guard<std::recursive_mutex> lock(d->deviceLock);
      if (d->state.load() == 0) continue;  // its slot was just given away; register afresh
      // A failed device goes back to 1 first, so its geometry can change without a separate
      // deactivate call.
      if (d->state.load() == 4) deactivateLocked(*d);
      d->lastUse.store(++useCounter_);
      const int oldRate = d->sampleRate.load();
      const int oldCount = d->channelCount.load();
      if (oldRate != sampleRate || oldCount != clamped) {
        // Resamplers and strips of an active device were built for the old geometry, so a change
        // is refused. Registering again with the same rate and channel count succeeds even while
        // active.
        if (d->state.load() == 3) {
          console_.line(ConsoleLevel::error,
                        "registerDevice: %s ACTIVE at rate=%d ch=%d; re-register rate=%d ch=%d REFUSED \u2014 "
                        "deactivate before renegotiating geometry",
                        id, oldRate, oldCount, sampleRate, clamped);
          return -3;
        }
        console_.line(ConsoleLevel::info, "registerDevice: %s re-registered rate=%d ch=%d (was rate=%d ch=%d)", id,
                      sampleRate, clamped, oldRate, oldCount);
        try {
          // The channels are built before the new rate and count are stored, so running out of
          // memory leaves the old geometry in force.
          d->ensureChannels(clamped);
        } catch (const std::bad_alloc&) {
          console_.line(ConsoleLevel::error, "registerDevice: %s out of memory", id);
          return -10;
        }
        d->sampleRate.store(sampleRate);
        d->channelCount.store(clamped, std::memory_order_release);
        return 0;
      }
      console_.line(ConsoleLevel::info, "Device already registered: %s", id);
      return 0;
    }

    std::lock_guard<std::mutex> registry(registryLock_);
    if (device(id) != nullptr) continue;  // registered meanwhile by another control thread
    int index = deviceCount_.load();
    // While the table has room the new device is appended; a full table needs a slot from an idle
    // device.
    if (index >= kMaxDevices) {
      index = reclaimIdleSlot();
      if (index < 0) {
        console_.line(ConsoleLevel::error, "Maximum devices reached (%d)", kMaxDevices);
        return -2;
      }
    }
    std::unique_ptr<VexaDeviceContext> context;
    try {
      context = std::make_unique<VexaDeviceContext>(id, sampleRate, clamped);
      // Room is reserved before the pointer is published. If push_back could throw afterwards, the
      // context would be destroyed while its slot still pointed at it.
      contexts_.reserve(contexts_.size() + 1);
    } catch (const std::bad_alloc&) {
      console_.line(ConsoleLevel::error, "registerDevice: %s out of memory", id);
      return -10;
    }
    context->lastUse.store(++useCounter_);
    devices_[index].store(context.get(), std::memory_order_release);
    contexts_.push_back(std::move(context));
    // The count rises after the pointer is stored, so a scan up to the count finds the slot
    // filled. With count 3 and index 3 it becomes 4; a reclaimed slot 2 in a table of 8 leaves it
    // at 8.
    if (index == deviceCount_.load()) deviceCount_.fetch_add(1, std::memory_order_acq_rel);
    registryGeneration_.fetch_add(1, std::memory_order_acq_rel);
    console_.line(ConsoleLevel::info, "Device registered: %s (rate=%d, channels=%d, format=%d)", id, sampleRate,
                  channels, format);
    return index;
  }
}

// Takes a device from 1 through 2 to 3. A failed start ends in 4 through raiseDeviceError, and the
// next attempt first brings that back to 1. Calling it on an active device returns 0 and changes
// nothing.
int VEXAEngine::activateDevice(const char* id) {
  VexaDeviceContext* d = device(id);
  if (d == nullptr) {
    console_.line(ConsoleLevel::error, "activateDevice: device not found: %s", textOr(id));
    return -1;
  }
  std::lock_guard<std::recursive_mutex> lock(d->deviceLock);
  if (d->state.load() == 0) {
    console_.line(ConsoleLevel::error, "activateDevice: device not found: %s", id);
    return -1;
  }
  if (d->state.load() == 3) return 0;
  if (d->state.load() == 4) deactivateLocked(*d);
  if (d->state.load() != 1) {
    console_.line(ConsoleLevel::error, "activateDevice: invalid state transition from %d", d->state.load());
    return -2;
  }
  // ingestAudio accepts audio in state 3 alone, so input is turned away while the channels are
  // being prepared.
  d->state.store(2);
  d->lastUse.store(++useCounter_);
  // Zero also tells ingestAudio that nothing has been pulled yet, which selects its handling of
  // the opening backlog.
  d->framesPulled.store(0);
  d->firstSignalFrame.store(-1);
  {
    std::lock_guard<std::mutex> hostLock(d->hostInfoLock);
    // Host info belongs to one activation: text set before this call is lost, so it has to be set
    // afterwards.
    d->hostInfo.clear();
  }
  const int master = masterRate();
  const int rate = d->sampleRate.load();
  const int count = d->channelCount.load();
  try {
    // Runs over every possible channel, not just the current count, so channels left from a wider
    // registration are prepared too.
    for (int c = 0; c < kMaxChannels; ++c) {
      VexaChannelContext* ch = d->channel(c);
      if (ch == nullptr) continue;
      ch->resampled.resize(kResampledBlockSize);
      ch->strip.prepare(master);
      // Drops a resampler made for other rates. If a device moves from 44100 to 48000 on a 48000
      // master, its old one goes here and none replaces it, because the rates now match.
      if (ch->resampler && (ch->resamplerInRate != rate || ch->resamplerOutRate != master)) ch->resampler.reset();
    }
    if (rate != master) {
      for (int c = 0; c < count; ++c) {
        VexaChannelContext* ch = d->channel(c);
        if (ch == nullptr || ch->resampler) continue;
        ch->resampler.reset(resampler_create(rate, master));
        if (!ch->resampler) {
          console_.line(ConsoleLevel::error, "activateDevice: failed to create resampler for ch %d", c);
          // Sets state 4 and calls the host with deviceLock held. The lock is recursive, so a
          // callback may make control calls for this device on the same thread.
          raiseDeviceError(id, -306, 0, "resampler_create returned null", "VEXAMediaEngine#activateDevice");
          return -3;
        }
        ch->resamplerInRate = rate;
        ch->resamplerOutRate = master;
      }
    }
    // From here ingestAudio passes its state check, but it answers -5 until the pump runs and a
    // ring is set.
    d->state.store(3);
    startProcessingThread(*d);
  } catch (const std::exception& e) {
    // Out of memory or no thread: the device fails, the process goes on.
    console_.line(ConsoleLevel::error, "activateDevice: %s could not start: %s", id, e.what());
    raiseDeviceError(id, -306, 0, e.what(), "VEXAMediaEngine#activateDevice");
    return -3;
  }
  state_.store(2);
  console_.line(ConsoleLevel::info, "Device activated: %s", id);
  return 0;
}

// The caller must first turn new calls away, by state or pumpRunning; otherwise fresh ingests
// could keep the count above zero and this would spin on.
void VEXAEngine::waitForIngests(VexaDeviceContext& d) {
  while (d.ingestsInFlight.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
}

// The caller holds deviceLock. Brings an active or failed device back to 1, reporting what the
// capture lost. The processing thread is stopped first, so it cannot change the counters and
// channel states handled below.
void VEXAEngine::deactivateLocked(VexaDeviceContext& d) {
  stopProcessingThread(d);
  drainIngestDiagnostics(&d, "deactivate");
  InputRingBuffer* ring = d.ring.load();
  const uint64_t dropped = ring != nullptr ? ring->droppedFrames() : 0;
  if (dropped > 0) {
    console_.line(ConsoleLevel::warnOnStdout,
                  "Device %s: %llu frames dropped during capture \u2014 ring reached max capacity (discontinuities "
                  "likely; needs a larger ring or lighter processing)",
                  d.deviceId.c_str(), static_cast<unsigned long long>(dropped));
  }
  if (const uint64_t lost = d.ringLoss.due(dropped, options_.clock.now(), true)) reportRingLoss(d, lost);
  for (int c = 0; c < kMaxChannels; ++c) {
    VexaChannelContext* ch = d.channel(c);
    if (ch == nullptr) continue;
    // Reading and clearing in one step lets the next capture count from zero.
    const uint32_t quarantined = ch->quarantinedBlocks.exchange(0);
    if (quarantined != 0) {
      console_.line(ConsoleLevel::warn,
                    "Device %s ch%d: %u block(s) contained NaN/Inf samples and were zeroed by the quarantine "
                    "(corrupt capture input)",
                    d.deviceId.c_str(), c, quarantined);
    }
    // Channels are switched off with the device, so each must be activated again after the next
    // activateDevice.
    ch->state.store(0, std::memory_order_release);
    ch->peakHold.store(0.0f);
    ch->loudness.store(-60.0f);
  }
  d.activeChannels.store(0);
  d.state.store(1);
  d.lastUse.store(++useCounter_);
  // This device is already in state 1, so the scan sees just the others. The engine goes to 3 when
  // none of them is active; a failed device does not count as active.
  bool anyActive = false;
  const int count = deviceCount_.load();
  for (int i = 0; i < count; ++i) {
    VexaDeviceContext* other = slot(i);
    anyActive = anyActive || (other != nullptr && other->state.load() == 3);
  }
  if (!anyActive) state_.store(3);
  console_.line(ConsoleLevel::info, "Device deactivated: %s", d.deviceId.c_str());
}

int VEXAEngine::deactivateDevice(const char* id) {
  VexaDeviceContext* d = device(id);
  if (d == nullptr) return -1;
  std::lock_guard<std::recursive_mutex> lock(d->deviceLock);
  // Read again under the lock, because the slot may have been given away since the lookup. A
  // device that is neither active nor failed has nothing to stop, and that counts as success.
  const int s = d->state.load();
  if (s == 0) return -1;
  if (s != 3 && s != 4) return 0;
  deactivateLocked(*d);
  return 0;
}

int VEXAEngine::deviceState(const char* id) const {
  VexaDeviceContext* d = device(id);
  return d != nullptr ? d->state.load() : 0;
}

// Channel states are 0 off, 1 on and 2 muted. No lock is taken: each change is a compare-exchange,
// and a lost race reads the state again.
int VEXAEngine::activateChannel(const char* id, int channel) {
  VexaChannelContext* ch = getChannel(id, channel);
  if (ch == nullptr) return -1;
  for (;;) {
    int32_t s = ch->state.load(std::memory_order_acquire);
    if (s == 1) return 0;
    if (s == 2) {
      // A muted channel is already counted in activeChannels, so it is just unmuted, with no reset
      // and no new count.
      if (ch->state.compare_exchange_strong(s, 1)) {
        ch->strip.muted.store(false);
        return 0;
      }
      continue;
    }
    ch->strip.muted.store(false);
    // Set before the state turns to 1, so a thread that sees the channel on through an acquire
    // load also sees the reset request.
    ch->resetPending.store(true, std::memory_order_release);
    int32_t off = 0;
    // Of two racing calls one wins the exchange and counts the channel; the other loops, finds 1
    // and returns.
    if (ch->state.compare_exchange_strong(off, 1, std::memory_order_release)) {
      if (VexaDeviceContext* d = device(id)) d->activeChannels.fetch_add(1);
      return 0;
    }
  }
}

int VEXAEngine::deactivateChannel(const char* id, int channel) {
  VexaChannelContext* ch = getChannel(id, channel);
  if (ch == nullptr) return -1;
  // The exchange shows who switched the channel off, so two calls lower activeChannels once. A
  // muted channel is counted too and goes straight from 2 to 0.
  if (ch->state.exchange(0, std::memory_order_acq_rel) == 0) return 0;
  ch->peakHold.store(0.0f);
  ch->loudness.store(-60.0f);
  if (VexaDeviceContext* d = device(id)) d->activeChannels.fetch_sub(1);
  return 0;
}

void VEXAEngine::setChannelMute(const char* id, int channel, bool mute) {
  VexaChannelContext* ch = getChannel(id, channel);
  if (ch == nullptr) return;
  // Muting turns 1 into 2 and unmuting 2 into 1. A channel that is off matches neither, so a mute
  // request made then is not remembered.
  int32_t expected = mute ? 1 : 2;
  if (ch->state.compare_exchange_strong(expected, mute ? 2 : 1)) ch->strip.muted.store(mute);
}

void VEXAEngine::setDeviceCaptureId(const char* id, const char* captureId) {
  VexaDeviceContext* d = device(id);
  if (d == nullptr || captureId == nullptr) return;
  d->captureId.set(captureId);
}

void VEXAEngine::setDeviceHostInfo(const char* id, const char* json) {
  VexaDeviceContext* d = device(id);
  if (d == nullptr) return;
  std::lock_guard<std::mutex> lock(d->hostInfoLock);
  d->hostInfo = json != nullptr ? json : "";
}

void VEXAEngine::setDeviceStallWatchdog(const char* id, bool enabled) {
  if (VexaDeviceContext* d = device(id)) d->stallWatchdog.store(enabled);
}

void VEXAEngine::configureDeviceWaveform(const char* id, int bucketSize) {
  // A size of zero or less is stored as 0, whereas configureWaveform ignores it and keeps the old
  // value.
  if (VexaDeviceContext* d = device(id)) d->waveformBucketSize.store(bucketSize > 0 ? bucketSize : 0);
}

// Builds the JSON text by hand and returns an empty string, not JSON, for an unknown device.
std::string VEXAEngine::deviceReport(const char* id) const {
  VexaDeviceContext* d = device(id);
  if (d == nullptr) return {};
  std::string report = "{\"frames\":" + std::to_string(d->framesPulled.load()) + ",\"first_signal_ms\":";
  const int64_t first = d->firstSignalFrame.load();
  const int rate = d->sampleRate.load();
  // Converts frames at the device rate to whole milliseconds, rounding down: frame 24000 at 48000
  // Hz gives 500. Null means no signal yet or no usable rate.
  report += (first < 0 || rate < 1) ? std::string("null") : std::to_string(first * 1000 / rate);
  report += ",\"host\":";
  std::string host;
  {
    std::lock_guard<std::mutex> lock(d->hostInfoLock);
    // Copied under the lock so that checking the JSON does not hold up a control call setting new
    // text.
    host = d->hostInfo;
  }
  if (host.empty()) {
    report += "null";
  } else if (nlohmann::json::accept(host)) {
    report += host;
  } else {
    // Text that is not JSON would break the whole report; it travels as a JSON string instead.
    report += nlohmann::json(host).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  report += "}";
  return report;
}

void VEXAEngine::setWaveformCallback(VexaWaveformCallback fn, void* context) {
  // Function and context are replaced as one pair, so a function is not called with another
  // registration's context. A null function stores an empty pair and drops the context as well.
  waveform_.set(fn != nullptr ? WaveformCallbackPair{fn, context} : WaveformCallbackPair{});
  console_.line(ConsoleLevel::info, "Waveform callback %s", fn != nullptr ? "registered" : "unregistered");
}

void VEXAEngine::setPageReadyCallback(VexaPageReadyCallback fn, void* context) {
  pageReady_.set(fn != nullptr ? PageReadyCallbackPair{fn, context} : PageReadyCallbackPair{});
  console_.line(ConsoleLevel::info, "Page-ready callback %s", fn != nullptr ? "registered" : "unregistered");
}

void VEXAEngine::setErrorCallback(VexaErrorCallback fn, void* context) {
  error_.set(fn != nullptr ? ErrorCallbackPair{fn, context} : ErrorCallbackPair{});
  console_.line(ConsoleLevel::info, "Error callback %s", fn != nullptr ? "registered" : "unregistered");
}

// Refused calls are counted, not printed; drainIngestDiagnostics prints the totals later. Returns
// -1 unknown device, -2 not active, -5 no running pump or a block larger than the scratch buffer,
// -8 unknown layout. A return of 0 does not promise that the ring took every frame.
int VEXAEngine::ingestAudio(const char* id, const void* data, int frames, int layout) {
  VexaDeviceContext* d = device(id);
  if (d == nullptr) {
    unknownDeviceIngests_.fetch_add(1, std::memory_order_relaxed);
    return -1;
  }
  // Counted before the state and pump checks, so that waitForIngests covers a call which got past
  // them and still uses the ring.
  InFlight inFlight(d->ingestsInFlight);
  if (d->state.load(std::memory_order_acquire) != 3) {
    d->notActiveIngests.fetch_add(1, std::memory_order_relaxed);
    return -2;
  }
  // Sequentially consistent like the in-flight count. If a thread clears pumpRunning in that order
  // and then waits for the count, either it sees this call or this call sees false and leaves the
  // ring alone.
  InputRingBuffer* ring = d->pumpRunning.load(std::memory_order_seq_cst) ? d->ring.load(std::memory_order_acquire)
                                                                          : nullptr;
  if (ring == nullptr) {
    d->noPumpIngests.fetch_add(1, std::memory_order_relaxed);
    return -5;
  }
  if (layout < 0 || layout > 2) {
    d->badFormatIngests.fetch_add(1, std::memory_order_relaxed);
    return -8;
  }
  const int channels = ring->channelCount();
  // Layout 0 goes through the scratch buffer, which must hold every sample: 480 frames of 2
  // channels need 960 entries.
  if (layout == 0 && frames > 0 &&
      static_cast<size_t>(frames) * static_cast<size_t>(channels) > d->int16Scratch.size()) {
    return -5;
  }
  // A stream's opening backlog (the sound server's buffer, handed over before the processing thread took
  // anything) is audio from before the capture began: what the ring cannot take of it is dropped on
  // purpose, said once, and is no loss.
  if (frames > 0 && d->framesPulled.load(std::memory_order_acquire) == 0) {
    // With capacity 8192 and 8000 frames waiting, room is 192; a block of 480 adds 288 to
    // openingDropped and goes on with 192. The min keeps the subtraction from wrapping below zero.
    const size_t room = ring->capacity() - std::min(ring->capacity(), ring->available());
    if (static_cast<size_t>(frames) > room) {
      d->openingDropped.fetch_add(static_cast<uint64_t>(frames) - room, std::memory_order_relaxed);
      frames = static_cast<int>(room);
    }
  }
  SystemAudioBuffer buffer{data, frames, channels, layout, layout == 0 ? d->int16Scratch.data() : nullptr,
                           layout == 0 ? d->int16Scratch.size() : 0};
  // The processing thread is woken only if frames were written.
  if (buffer.writeToPlanarRing(*ring) > 0) d->wakeEvent.signal();
  return 0;
}

// Prints each refusal count and sets it back to zero, so a call is reported once. A null device
// limits the output to the engine-wide count of unknown ids, which is also printed when a device
// is given.
void VEXAEngine::drainIngestDiagnostics(VexaDeviceContext* d, const char* tag, bool deferred) {
  auto emit = [&](const char* format, auto... args) {
    if (deferred) {
      console_.deferred(ConsoleLevel::error, format, args...);
    } else {
      console_.line(ConsoleLevel::error, format, args...);
    }
  };
  if (d != nullptr) {
    const char* id = d->deviceId.c_str();
    if (uint32_t n = d->notActiveIngests.exchange(0)) {
      emit("ingest[%s @%s]: %u callback(s) arrived while device was not ACTIVE", id, tag, n);
    }
    if (uint32_t n = d->noPumpIngests.exchange(0)) {
      emit("ingest[%s @%s]: %u callback(s) with pump not running / ring missing", id, tag, n);
    }
    if (uint32_t n = d->badFormatIngests.exchange(0)) {
      emit("ingest[%s @%s]: %u callback(s) with an unsupported format value", id, tag, n);
    }
  }
  if (uint32_t n = unknownDeviceIngests_.exchange(0)) {
    emit("ingest[@%s]: %u callback(s) for an UNKNOWN deviceId (registry count=%d)", tag, n, deviceCount());
  }
}

// Common path of device and tap errors. A null device is allowed and gives an empty capture id, so
// errors for unknown ids still reach the host.
void VEXAEngine::report(const char* id, VexaDeviceContext* d, int code, int osCode, const char* osText,
                        const char* origin, const char* kind, ErrorRoute route) {
  const char* captureId = d != nullptr ? d->captureId.get().c_str() : "";
  if (route == ErrorRoute::queued) {
    // The callback may allocate: the processing thread only copies the error into a slot.
    if (!errors_->post(textOr(id), code, osCode, textOr(osText), textOr(origin), captureId)) {
      // The error itself is lost here; this warning is its only trace.
      console_.deferred(ConsoleLevel::warn, "%s(code=%d) dropped: the error queue is full", kind, code);
    }
    return;
  }
  // In order after whatever a processing thread queued before.
  errors_->flush();
  deliverError(id, captureId, code, osCode, osText, origin, kind);
}

void VEXAEngine::deliverError(const char* id, const char* captureId, int code, int osCode, const char* osText,
                              const char* origin, const char* kind) {
  const ErrorCallbackPair& pair = error_.get();
  if (pair.fn != nullptr) {
    pair.fn(pair.context, textOr(id), code, osCode, textOr(osText), textOr(origin), captureId, sessionId_.c_str());
  } else {
    console_.deferred(ConsoleLevel::warn, "%s(code=%d) but no error callback registered", kind, code);
  }
}

void VEXAEngine::flushErrors() { errors_->flush(); }

void VEXAEngine::raiseDeviceError(const char* id, int code, int osCode, const char* osText, const char* origin) {
  VexaDeviceContext* d = device(id);
  // Set before the report, so a callback that asks for deviceState already sees 4.
  if (d != nullptr) d->state.store(4);
  report(id, d, code, osCode, osText, origin, "raiseDeviceError");
}

void VEXAEngine::reportRingLoss(VexaDeviceContext& d, uint64_t frames, ErrorRoute route) {
  reportLoss(d.deviceId.c_str(), frames, "frames dropped: the input ring was full", "VEXAMediaEngine#inputRing", route);
}

// Turns a loss count into a tap error whose text starts with the count, such as "480 frames
// dropped: the input ring was full". Text beyond 95 characters is cut off.
void VEXAEngine::reportLoss(const char* id, uint64_t count, const char* what, const char* origin, ErrorRoute route) {
  char text[96];
  std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(count), what);
  // The OS code is an int, so a count of 3000000000 is reported as 2147483647 while the text keeps
  // the full number.
  const int osCode = static_cast<int>(std::min<uint64_t>(count, std::numeric_limits<int>::max()));
  raiseTapError(id, kLossErrorCode, osCode, text, origin, route);
}

// Unlike raiseDeviceError it leaves the device state alone, so the capture goes on. The device is
// looked up just for its capture id.
void VEXAEngine::raiseTapError(const char* id, int code, int osCode, const char* osText, const char* origin,
                               ErrorRoute route) {
  report(id, device(id), code, osCode, osText, origin, "raiseTapError", route);
}

}  // namespace lintra
