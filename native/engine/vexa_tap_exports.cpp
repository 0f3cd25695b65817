// The exported tap functions: thin wrappers that check the handle and call the engine. Nothing throws
// across this line.

#include <memory>

#include "native/engine/export_guard.h"
#include "native/engine/vexa_engine.h"
#include "native/engine/vexa_tap_api.h"

using lintra::Tap;
using lintra::VEXAEngine;

namespace {

using lintra::exports::E;
using lintra::exports::guarded;

// The generic functions' lookup: the tap, or the result to return (-2 null id, -4 unresolved channel,
// -6 no tap of that type).
struct Found {
  // Shared ownership keeps the tap alive for the whole call, even if a close on another thread
  // drops it from the channel meanwhile.
  std::shared_ptr<Tap> tap;
  int refusal = 0;
};

// The caller has already checked engine for null. The order of the tests decides which refusal
// wins: a null id gives -2 even when the channel is unknown too, and -6 can appear only once the
// channel has been resolved.
Found findTap(void* engine, const char* deviceId, int channel, int tapType) {
  if (deviceId == nullptr) return {nullptr, -2};
  lintra::VexaChannelContext* ch = E(engine)->getChannel(deviceId, channel);
  if (ch == nullptr) return {nullptr, -4};
  std::shared_ptr<Tap> tap = ch->taps.firstOfType(tapType);
  return {tap, tap ? 0 : -6};
}

}  // namespace

extern "C" {

int vexa_tap_open_opus(void* engine, const char* deviceId, int channel, int fd, int targetRate) {
  if (engine == nullptr) return -1;
  return guarded(-2, [&] { return E(engine)->openOpusTap(deviceId, channel, fd, targetRate); });
}

int vexa_tap_close_opus(void* engine, const char* deviceId, int channel) {
  if (engine == nullptr) return -1;
  return guarded(-1, [&] { return E(engine)->closeOpusTap(deviceId, channel); });
}

int vexa_tap_open_wav_debug(void* engine, const char* deviceId, int channel, int fd) {
  if (engine == nullptr) return -1;
  return guarded(-2, [&] { return E(engine)->openWavDebugTap(deviceId, channel, fd); });
}

int vexa_tap_close_wav_debug(void* engine, const char* deviceId, int channel) {
  if (engine == nullptr) return -1;
  return guarded(-1, [&] { return E(engine)->closeWavDebugTap(deviceId, channel); });
}

int vexa_tap_open_aac(void* engine, const char* deviceId, int channel, int fd, int sampleRate, int bitrate) {
  if (engine == nullptr) return -1;
  // Unlike the Opus and WAV wrappers, the AAC pair answers a null id itself, with the same -2 that
  // findTap uses, so openAacTap is reached only with an id.
  if (deviceId == nullptr) return -2;
  return guarded(-2, [&] { return E(engine)->openAacTap(deviceId, channel, fd, sampleRate, bitrate); });
}

int vexa_tap_close_aac(void* engine, const char* deviceId, int channel) {
  if (engine == nullptr) return -1;
  if (deviceId == nullptr) return -2;
  return guarded(-1, [&] { return E(engine)->closeAacTap(deviceId, channel); });
}

int vexa_tap_get_state(void* engine, const char* deviceId, int channel, int tapType) {
  if (engine == nullptr) return -1;
  return guarded(-1, [&] {
    const Found found = findTap(engine, deviceId, channel, tapType);
    // For this query a missing tap is a state and not an error: closed is reported in place of -6,
    // while -2 and -4 still reach the caller.
    if (found.refusal == -6) return int{VEXA_TAP_STATE_CLOSED};  // no tap of the type
    return found.tap ? static_cast<int>(found.tap->state.load()) : found.refusal;
  });
}

int64_t vexa_tap_get_bytes_written(void* engine, const char* deviceId, int channel, int tapType) {
  if (engine == nullptr) return -1;
  return guarded(int64_t{-1}, [&]() -> int64_t {
    const Found found = findTap(engine, deviceId, channel, tapType);
    // Counts and refusals share one return value: a negative result is -2, -4 or, unlike in the
    // state query, -6 for a missing tap.
    return found.tap ? static_cast<int64_t>(found.tap->bytesWritten.load()) : found.refusal;
  });
}

int vexa_tap_pause(void* engine, const char* deviceId, int channel, int tapType) {
  if (engine == nullptr) return -1;
  return guarded(-1, [&] {
    const Found found = findTap(engine, deviceId, channel, tapType);
    // The tap's own result is passed on unchanged, so the caller sees either what pause returned
    // or the refusal from findTap.
    return found.tap ? found.tap->pause() : found.refusal;
  });
}

int vexa_tap_resume(void* engine, const char* deviceId, int channel, int tapType) {
  if (engine == nullptr) return -1;
  return guarded(-1, [&] {
    const Found found = findTap(engine, deviceId, channel, tapType);
    return found.tap ? found.tap->resume() : found.refusal;
  });
}

int vexa_tap_flush(void* engine, const char* deviceId, int channel, int tapType) {
  if (engine == nullptr) return -1;
  return guarded(-1, [&] {
    const Found found = findTap(engine, deviceId, channel, tapType);
    // For a WAV debug tap this blocks the calling thread until the writer has caught up or stopped
    // and fsync has returned.
    return found.tap ? found.tap->flush() : found.refusal;
  });
}

}  // extern "C"
