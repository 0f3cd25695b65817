#pragma once
// The object behind every engine handle: a registry of capture devices with their channels, engine-wide
// settings, the host callbacks and the session id reported with every error.
//
// Threads: control calls (register, activate, channel and tap operations, getters) come from the host's
// control queue and the application thread; ingestAudio from audio IO threads; one processing thread per
// active device. Ingest and processing never take a lock that a control call may hold.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "native/engine/engine_clock.h"
#include "native/engine/engine_console.h"
#include "native/engine/error_forwarder.h"
#include "native/engine/retained_value.h"
#include "native/engine/vexa_device_context.h"
#include "native/engine/vexa_engine_api.h"

namespace lintra {

inline constexpr int kMaxDevices = 8;
// err_xrun_overflow: input arrived faster than it could be taken and some of it was lost.
inline constexpr int kLossErrorCode = -603;
// A take starts with this much of the channel's input from before it opened, so the first word of
// an onset the level detector saw late is whole.
inline constexpr int kTakePreRollMs = 300;
// A channel that delivered nothing for this long reads as silence on its meters: a stalled device
// must not hold a take open on its last level.
inline constexpr int64_t kMeterSilentAfterNs = 400'000'000;

struct EngineOptions {
  EngineClock clock;
  ConsoleSink console;
  // false: activation builds everything but starts no thread; tests drive blocks with pumpOnce().
  bool processingThreads = true;
};

// "%04x" of a process-wide counter mixed with the steady clock.
std::string vexaMakeShortId();

// The missing-waveform-callback warning is printed once per process; whether that has happened yet.
bool vexaWaveformWarningGiven();

class VEXAEngine {
 public:
  struct WaveformCallbackPair {
    VexaWaveformCallback fn = nullptr;
    void* context = nullptr;
  };
  struct PageReadyCallbackPair {
    VexaPageReadyCallback fn = nullptr;
    void* context = nullptr;
  };
  struct ErrorCallbackPair {
    VexaErrorCallback fn = nullptr;
    void* context = nullptr;
  };

  explicit VEXAEngine(EngineOptions options = {});
  ~VEXAEngine();
  VEXAEngine(const VEXAEngine&) = delete;
  VEXAEngine& operator=(const VEXAEngine&) = delete;

  // Settings
  int setMasterBusRate(int rate);
  int masterRate() const { return masterRate_.load(std::memory_order_acquire); }
  int setInputRing(int defaultFrames, int maxFrames);
  size_t defaultRingFrames() const { return defaultRingFrames_.load(std::memory_order_relaxed); }
  size_t maxRingFrames() const { return maxRingFrames_.load(std::memory_order_relaxed); }
  int state() const { return state_.load(std::memory_order_acquire); }
  const std::string& sessionId() const { return sessionId_; }
  void configureWaveform(int bucketSize);
  int waveformBucketSize() const { return waveformBucketSize_.load(std::memory_order_relaxed); }

  // Devices and channels
  int findDevice(const char* id) const;
  VexaDeviceContext* device(const char* id) const;
  VexaChannelContext* getChannel(const char* id, int channel) const;
  int registerDevice(const char* id, int sampleRate, int channels, int format);
  int activateDevice(const char* id);
  int deactivateDevice(const char* id);
  int deviceState(const char* id) const;
  int activateChannel(const char* id, int channel);
  int deactivateChannel(const char* id, int channel);
  void setChannelMute(const char* id, int channel, bool mute);
  void setDeviceCaptureId(const char* id, const char* captureId);
  void setDeviceHostInfo(const char* id, const char* json);
  void setDeviceStallWatchdog(const char* id, bool enabled);
  void configureDeviceWaveform(const char* id, int bucketSize);
  std::string deviceReport(const char* id) const;
  int deviceCount() const { return deviceCount_.load(std::memory_order_acquire); }

  // Callbacks
  void setWaveformCallback(VexaWaveformCallback fn, void* context);
  void setPageReadyCallback(VexaPageReadyCallback fn, void* context);
  void setErrorCallback(VexaErrorCallback fn, void* context);
  const PageReadyCallbackPair& pageReadyCallback() const { return pageReady_.get(); }

  // Ingest (audio IO threads)
  int ingestAudio(const char* id, const void* data, int frames, int layout);
  void drainIngestDiagnostics(VexaDeviceContext* device, const char* tag, bool deferred = false);
  uint32_t unknownDeviceIngests() const { return unknownDeviceIngests_.load(std::memory_order_relaxed); }

  // Processing
  void startProcessingThread(VexaDeviceContext& device);
  void stopProcessingThread(VexaDeviceContext& device);
  // One pass of the processing loop without waiting: growth, pull, first signal, block chain, drift and,
  // with nothing to pull, the watchdog. Returns the frames processed. Synchronous mode only.
  size_t pumpOnce(const char* id);
  void processDeviceAudio(VexaDeviceContext& device, const PlanarAudioView& view);
  void processChannelAudioDsp(VexaChannelContext& channel, const float* block, int count, bool corrupt = false);
  void flushWaveformBucket(VexaChannelContext& channel, const char* deviceId, int channelIndex);
  void placeTap(VexaChannelContext& channel, Tap& tap);
  static void feedTap(VexaChannelContext& channel, Tap& tap, const float* block, int count);
  static void writeHistory(VexaChannelContext& channel, Tap& tap, uint64_t from, size_t count);
  static void appendHistory(VexaChannelContext& channel, const float* samples, int count);
  // The first channel frame its history still holds for the current live period.
  static uint64_t oldestHeld(const VexaChannelContext& channel);
  bool deliveredLately(const VexaChannelContext& channel) const;

  // Encoder taps (control threads). Opening uses the first empty slot of the channel and leaves the tap
  // there whatever its open result; closing empties the first slot holding a tap of the type.
  int openOpusTap(const char* id, int channel, int fd, int targetRate);
  int closeOpusTap(const char* id, int channel);
  int openAacTap(const char* id, int channel, int fd, int sampleRate, int bitrate);
  int closeAacTap(const char* id, int channel);
  int openWavDebugTap(const char* id, int channel, int fd);
  int closeWavDebugTap(const char* id, int channel);

  // Errors. Raised on a control thread they reach the callback at once; raised on a processing thread
  // (ErrorRoute::queued) they go through the forwarder, so that thread never runs the callback.
  enum class ErrorRoute { direct, queued };
  void raiseDeviceError(const char* id, int code, int osCode, const char* osText, const char* origin);
  void raiseTapError(const char* id, int code, int osCode, const char* osText, const char* origin,
                     ErrorRoute route = ErrorRoute::direct);
  // Lost samples as an engine error: code kLossErrorCode, the count as its OS code.
  void reportLoss(const char* id, uint64_t count, const char* what, const char* origin,
                  ErrorRoute route = ErrorRoute::direct);
  void reportRingLoss(VexaDeviceContext& d, uint64_t frames, ErrorRoute route = ErrorRoute::direct);
  // Control threads: returns once every error queued before the call reached the callback.
  void flushErrors();

  // Meters
  float peakLevel(const char* id, int channel) const;
  float loudness(const char* id, int channel) const;
  int getOscilloscopeMinMax(const char* id, int channel, float* mins, float* maxs, int columns,
                            int windowSamples, float unused = 0.0f) const;
  int pollRawSamples(const char* id, int channel, float* dst, int maxCount);
  int64_t driftFrames(const char* id) const;
  // The loudness of the channel's blocks from *cursor on (a count of blocks ever processed), at most
  // `max`, oldest first, each with the channel frame it began at; *cursor moves past them. A cursor
  // further back than the log reaches starts at its oldest entry. framesNow: the frames processed.
  int readLevels(const char* id, int channel, uint64_t* cursor, uint64_t* startFrames, float* loudnessDb, int max,
                 uint64_t* framesNow) const;
  // The next Opus tap opened on the channel starts at `frame` less the pre-roll (-1: at its open).
  // Returns how many frames from `frame` on the history no longer holds, -1 without the channel.
  int64_t setTakeStart(const char* id, int channel, int64_t frame);

  EngineConsole& console() { return console_; }
  const EngineClock& clock() const { return options_.clock; }

 private:
  size_t pumpStep(VexaDeviceContext& device);
  void processingLoop(VexaDeviceContext* device);
  void runWatchdog(VexaDeviceContext& device);
  void report(const char* id, VexaDeviceContext* device, int code, int osCode, const char* osText,
              const char* origin, const char* kind, ErrorRoute route = ErrorRoute::direct);
  void deliverError(const char* id, const char* captureId, int code, int osCode, const char* osText,
                    const char* origin, const char* kind);
  void deactivateLocked(VexaDeviceContext& device);
  int storeAndOpenTap(VexaChannelContext& channel, const std::shared_ptr<Tap>& tap);
  int closeTapOfType(const char* id, int channel, TapType type, const char* origin);
  void waitForIngests(VexaDeviceContext& device);
  VexaDeviceContext* slot(int index) const { return devices_[index].load(std::memory_order_acquire); }
  int reclaimIdleSlot();

  EngineOptions options_;
  EngineConsole console_;
  std::atomic<int32_t> state_{0};
  std::atomic<int32_t> masterRate_{48000};
  std::atomic<size_t> defaultRingFrames_{8192};
  std::atomic<size_t> maxRingFrames_{32768};
  std::array<std::atomic<VexaDeviceContext*>, kMaxDevices> devices_{};
  std::atomic<int32_t> deviceCount_{0};
  std::atomic<int32_t> registryGeneration_{0};
  std::atomic<int32_t> waveformBucketSize_{480};
  // Replaced by control threads, read by processing threads; old pairs live until the engine goes.
  RetainedValue<WaveformCallbackPair> waveform_;
  RetainedValue<PageReadyCallbackPair> pageReady_;
  RetainedValue<ErrorCallbackPair> error_;
  std::string sessionId_;
  std::atomic<uint32_t> unknownDeviceIngests_{0};
  // Stopped by the destructor once no processing thread runs.
  std::unique_ptr<ErrorForwarder> errors_;

  // Serialises new registrations and slot reuse (control threads only).
  std::mutex registryLock_;
  // Every device context ever made, freed with the engine: a slot given to a new device leaves the old
  // context in place, so buffer pointers App still holds never dangle.
  std::vector<std::unique_ptr<VexaDeviceContext>> contexts_;
  std::atomic<uint64_t> useCounter_{0};
};

}  // namespace lintra
