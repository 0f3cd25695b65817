// The exported C interface: thin wrappers that check the handle and call the engine. Nothing throws
// across this line.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "native/engine/export_guard.h"
#include "native/engine/vexa_engine.h"
#include "native/engine/vexa_error_table.h"

using lintra::VEXAEngine;
using lintra::VexaChannelContext;

namespace {

using lintra::exports::E;
using lintra::exports::guarded;

// For entry points that return nothing: an exception from the body is swallowed, and the host gets
// no sign that the call failed. The body runs before this returns, so lambdas may capture the
// caller's arguments by reference.
template <typename F>
void guardedVoid(F&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

// Copies text with a NUL into dst; the count copied, or 0 when nothing fits.
int copyText(const std::string& text, char* dst, int dstLength, bool wholeOnly) {
  // Must come before the size arithmetic below: with a length of 0, the unsigned dstLength - 1
  // would wrap to a huge count.
  if (dst == nullptr || dstLength <= 0) return 0;
  // The extra 1 is the NUL: a text of 10 bytes needs a buffer of 11, and with 10 the result is 0
  // and dst stays untouched.
  if (wholeOnly && text.size() + 1 > static_cast<size_t>(dstLength)) return 0;
  // Without wholeOnly the text is cut to fit: 10 bytes into a buffer of 5 copies 4, puts the NUL
  // at index 4 and returns 4.
  const size_t n = std::min(text.size(), static_cast<size_t>(dstLength) - 1);
  std::memcpy(dst, text.data(), n);
  dst[n] = '\0';
  return static_cast<int>(n);
}

}  // namespace

extern "C" {

// The host owns the returned handle and gives it back through vexa_engine_destroy. It has to test
// for null, because nothrow new reports a failed allocation that way.
void* vexa_engine_create(void) {
  return guarded<void*>(nullptr, []() -> void* { return new (std::nothrow) VEXAEngine(); });
}

// The handle dangles afterwards. The other functions test it only for null, so the host must stop
// all calls that use it before destroying the engine.
void vexa_engine_destroy(void* engine) {
  guardedVoid([&] { delete E(engine); });
}

int vexa_engine_set_master_rate(void* engine, int rate) {
  // A null handle and the guard's fallback both give -1, so the host can't tell them apart by the
  // result.
  return engine ? guarded(-1, [&] { return E(engine)->setMasterBusRate(rate); }) : -1;
}

int vexa_engine_set_input_ring(void* engine, int defaultFrames, int maxFrames) {
  return engine ? guarded(-1, [&] { return E(engine)->setInputRing(defaultFrames, maxFrames); }) : -1;
}

int vexa_engine_get_master_rate(void* engine) { return engine ? E(engine)->masterRate() : -1; }

int vexa_engine_get_state(void* engine) { return engine ? E(engine)->state() : -1; }

int vexa_engine_get_session_id(void* engine, char* dst, int dstLength) {
  if (engine == nullptr) return 0;
  // A session id may arrive shortened, unlike a device report. With a null engine dst is not
  // written at all, not even a NUL.
  return copyText(E(engine)->sessionId(), dst, dstLength, false);
}

int vexa_device_register(void* engine, const char* deviceId, int sampleRate, int channels, int format) {
  if (engine == nullptr) return -1;
  // The fallback is one of the small codes vexaMapLegacyCode knows: -10 becomes -501,
  // err_out_of_memory. A null engine keeps its own -1, which becomes -901.
  return guarded(-10, [&] { return E(engine)->registerDevice(deviceId, sampleRate, channels, format); });
}

int vexa_device_activate(void* engine, const char* deviceId) {
  // Here the fallback is -3, which maps to -301, err_device_not_found.
  return engine ? guarded(-3, [&] { return E(engine)->activateDevice(deviceId); }) : -1;
}

int vexa_device_deactivate(void* engine, const char* deviceId) {
  return engine ? guarded(-1, [&] { return E(engine)->deactivateDevice(deviceId); }) : -1;
}

int vexa_device_get_state(void* engine, const char* deviceId) {
  return engine ? E(engine)->deviceState(deviceId) : -1;
}

void vexa_device_set_capture_id(void* engine, const char* deviceId, const char* captureId) {
  if (engine) guardedVoid([&] { E(engine)->setDeviceCaptureId(deviceId, captureId); });
}

void vexa_device_set_stall_watchdog(void* engine, const char* deviceId, int enabled) {
  if (engine) E(engine)->setDeviceStallWatchdog(deviceId, enabled != 0);
}

void vexa_device_set_host_info(void* engine, const char* deviceId, const char* json) {
  if (engine) guardedVoid([&] { E(engine)->setDeviceHostInfo(deviceId, json); });
}

int vexa_device_get_report(void* engine, const char* deviceId, char* dst, int dstLength) {
  // Tested before the report is built, so an unusable buffer costs no work.
  if (engine == nullptr || dst == nullptr || dstLength <= 0) return 0;
  return guarded(0, [&] {
    // Held in a local so that the size test and the copy see the same text.
    const std::string report = E(engine)->deviceReport(deviceId);
    // The report is copied whole or not at all. A result of 0 means it was empty or did not fit,
    // and dst is then unchanged, so the host may try again with a larger buffer.
    return report.empty() ? 0 : copyText(report, dst, dstLength, true);
  });
}

void vexa_device_raise_error(void* engine, const char* deviceId, int code, int osCode, const char* osText,
                             const char* origin) {
  if (engine) guardedVoid([&] { E(engine)->raiseDeviceError(deviceId, code, osCode, osText, origin); });
}

void vexa_configure_waveform_device(void* engine, const char* deviceId, int bucketSize) {
  if (engine) E(engine)->configureDeviceWaveform(deviceId, bucketSize);
}

int64_t vexa_get_drift_frames(void* engine, const char* deviceId) {
  // 0 also stands for a missing engine or id, so it does not prove that there is no drift.
  return engine && deviceId ? E(engine)->driftFrames(deviceId) : 0;
}

int vexa_channel_activate(void* engine, const char* deviceId, int channel) {
  return engine ? E(engine)->activateChannel(deviceId, channel) : -1;
}

int vexa_channel_deactivate(void* engine, const char* deviceId, int channel) {
  return engine ? E(engine)->deactivateChannel(deviceId, channel) : -1;
}

void vexa_channel_set_gain(void* engine, const char* deviceId, int channel, float gainDb) {
  if (engine == nullptr) return;
  // A channel that isn't found is skipped silently; the host can read the gain back to see whether
  // it was taken.
  if (VexaChannelContext* ch = E(engine)->getChannel(deviceId, channel)) ch->strip.gain.gainDb.store(gainDb);
}

float vexa_channel_get_gain(void* engine, const char* deviceId, int channel) {
  if (engine == nullptr) return 0.0f;
  VexaChannelContext* ch = E(engine)->getChannel(deviceId, channel);
  // 0 dB is also a real setting, so this result alone does not show that the channel exists.
  return ch != nullptr ? ch->strip.gain.gainDb.load() : 0.0f;
}

void vexa_channel_set_mute(void* engine, const char* deviceId, int channel, int mute) {
  if (engine) E(engine)->setChannelMute(deviceId, channel, mute != 0);
}

int vexa_channel_get_state(void* engine, const char* deviceId, int channel) {
  if (engine == nullptr) return -1;
  VexaChannelContext* ch = E(engine)->getChannel(deviceId, channel);
  // A channel that isn't found reads as 0, while -1 is kept for a null engine.
  return ch != nullptr ? ch->state.load() : 0;
}

int vexa_channel_set_autogain_enabled(void* engine, const char* deviceId, int channel, int enabled) {
  if (engine == nullptr) return -1;
  // The id is tested before the lookup so that a null id gets its own code. The results -1, -2 and
  // -4 map to -901, -902 and -404 in the error table.
  if (deviceId == nullptr) return -2;
  VexaChannelContext* ch = E(engine)->getChannel(deviceId, channel);
  if (ch == nullptr) return -4;
  ch->strip.autoGain.enabled.store(enabled != 0);
  return 0;
}

void vexa_channel_set_autogain_target(void* engine, const char* deviceId, int channel, float targetDb) {
  if (engine == nullptr) return;
  if (VexaChannelContext* ch = E(engine)->getChannel(deviceId, channel)) ch->strip.autoGain.targetDb.store(targetDb);
}

int vexa_channel_set_compressor_enabled(void* engine, const char* deviceId, int channel, int enabled) {
  if (engine == nullptr) return -1;
  if (deviceId == nullptr) return -2;
  VexaChannelContext* ch = E(engine)->getChannel(deviceId, channel);
  // Same codes as the auto-gain switch, so hosts can treat both results alike.
  if (ch == nullptr) return -4;
  ch->strip.compressor.enabled.store(enabled != 0);
  return 0;
}

void vexa_channel_set_compressor_threshold(void* engine, const char* deviceId, int channel, float thresholdDb) {
  if (engine == nullptr) return;
  if (VexaChannelContext* ch = E(engine)->getChannel(deviceId, channel)) {
    ch->strip.compressor.thresholdDb.store(thresholdDb);
  }
}

void vexa_channel_set_compressor_ratio(void* engine, const char* deviceId, int channel, float ratio) {
  if (engine == nullptr) return;
  // Goes through setRatio, not a plain store as the threshold does; keep it so, or whatever that
  // method does with the value is bypassed.
  if (VexaChannelContext* ch = E(engine)->getChannel(deviceId, channel)) ch->strip.compressor.setRatio(ratio);
}

int vexa_channel_read_levels(void* engine, const char* deviceId, int channel, uint64_t* cursor, uint64_t* startFrames,
                             float* loudnessDb, int max, uint64_t* framesNow) {
  return engine ? E(engine)->readLevels(deviceId, channel, cursor, startFrames, loudnessDb, max, framesNow) : -1;
}

int64_t vexa_channel_set_take_start(void* engine, const char* deviceId, int channel, int64_t frame) {
  // openOpusTap takes the channel's pending take start once and resets it to -1, so set it before
  // opening the tap, and again for each Opus take. The AAC and WAV taps don't read it.
  return engine ? E(engine)->setTakeStart(deviceId, channel, frame) : -1;
}

int vexa_ingest_audio(void* engine, const char* deviceId, const void* data, int frames, int layout) {
  return engine ? E(engine)->ingestAudio(deviceId, data, frames, layout) : -1;
}

void vexa_set_waveform_callback(void* engine, VexaWaveformCallback fn, void* context) {
  if (engine) guardedVoid([&] { E(engine)->setWaveformCallback(fn, context); });
}

void vexa_set_page_ready_callback(void* engine, VexaPageReadyCallback fn, void* context) {
  // Open Opus taps fetch the pair again for each page, so a change also reaches taps that are
  // already running, and a null fn just stops delivery. Context has to stay valid until those taps
  // are closed, since closing may still deliver pages.
  if (engine) guardedVoid([&] { E(engine)->setPageReadyCallback(fn, context); });
}

void vexa_set_error_callback(void* engine, VexaErrorCallback fn, void* context) {
  if (engine) guardedVoid([&] { E(engine)->setErrorCallback(fn, context); });
}

int vexa_error_format_log(int code, int osCode, const char* osText, const char* origin, const char* deviceId,
                          const char* captureId, const char* sessionId, const char* stateFrom, const char* stateTo,
                          const char* message, char* buffer, int bufferLength) {
  // Passing null to %s is undefined behaviour, so absent texts become empty ones.
  auto text = [](const char* t) { return t != nullptr ? t : ""; };
  const lintra::VexaErrorRow& row = lintra::vexaErrorRowFor(code);
  // Longer state names are cut by snprintf to fit, so only the log text suffers.
  char state[96];
  const bool hasFrom = stateFrom != nullptr && stateFrom[0] != '\0';
  const bool hasTo = stateTo != nullptr && stateTo[0] != '\0';
  if (hasFrom && hasTo) {
    std::snprintf(state, sizeof state, "%s\u2192%s", stateFrom, stateTo);
  } else {
    // With one name known it stands alone without an arrow; with neither, the field is empty.
    std::snprintf(state, sizeof state, "%s", hasFrom ? stateFrom : (hasTo ? stateTo : ""));
  }
  char scratch[1];
  char* out = bufferLength > 0 && buffer != nullptr ? buffer : scratch;
  // With size 0 snprintf writes nothing and only measures, so a host can call with a null buffer,
  // allocate the result plus 1 and call again.
  const size_t size = bufferLength > 0 && buffer != nullptr ? static_cast<size_t>(bufferLength) : 0;
  // Returns the full length without the NUL even when the line was cut: a result of 200 needs a
  // buffer of at least 201. The code printed is the row's, so -9 appears as -403, while msg is the
  // caller's text and not the table's.
  return std::snprintf(out, size,
                       "[vexa.err] id=%s sev=%s dom=%s code=%d session=%s capture=%s device=%s state=%s os=%s(%d) "
                       "at=%s recov=%s msg=\"%s\"",
                       row.id, row.severity, row.domain, row.code, text(sessionId), text(captureId), text(deviceId),
                       state, text(osText), osCode, text(origin), row.recovery, text(message));
}

float vexa_get_peak_level(void* engine, const char* deviceId, int channel) {
  return engine ? E(engine)->peakLevel(deviceId, channel) : 0.0f;
}

float vexa_get_loudness(void* engine, const char* deviceId, int channel) {
  // On a decibel scale 0 is a high level rather than silence, so a null engine answers -60.
  return engine ? E(engine)->loudness(deviceId, channel) : -60.0f;
}

int64_t vexa_get_total_samples(void* engine, const char* deviceId, int channel) {
  if (engine == nullptr) return 0;
  VexaChannelContext* ch = E(engine)->getChannel(deviceId, channel);
  return ch != nullptr ? ch->totalSamples.load() : 0;
}

int vexa_poll_raw_samples(void* engine, const char* deviceId, int channel, float* dst, int maxCount) {
  return engine ? E(engine)->pollRawSamples(deviceId, channel, dst, maxCount) : 0;
}

void vexa_configure_waveform(void* engine, int bucketSize) {
  if (engine) E(engine)->configureWaveform(bucketSize);
}

const float* vexa_get_waveform_min_buffer(void* engine, const char* deviceId, int channel) {
  if (engine == nullptr) return nullptr;
  VexaChannelContext* ch = E(engine)->getChannel(deviceId, channel);
  // This is the channel's own memory, not a copy: the host must not free it or use it after the
  // engine is destroyed.
  return ch != nullptr ? ch->waveformMin : nullptr;
}

const float* vexa_get_waveform_max_buffer(void* engine, const char* deviceId, int channel) {
  if (engine == nullptr) return nullptr;
  VexaChannelContext* ch = E(engine)->getChannel(deviceId, channel);
  return ch != nullptr ? ch->waveformMax : nullptr;
}

int64_t vexa_get_waveform_state(void* engine, const char* deviceId, int channel) {
  if (engine == nullptr) return -1;
  VexaChannelContext* ch = E(engine)->getChannel(deviceId, channel);
  // Load this before reading the min and max buffers: the acquire keeps those later reads from
  // moving ahead of it.
  return ch != nullptr ? ch->waveformState.load(std::memory_order_acquire) : -1;
}

int vexa_get_waveform_write_index(void* engine, const char* deviceId, int channel) {
  if (engine == nullptr) return -1;
  VexaChannelContext* ch = E(engine)->getChannel(deviceId, channel);
  return ch != nullptr ? ch->waveformWriteIndex.load(std::memory_order_acquire) : -1;
}

int vexa_get_waveform_total_buckets(void* engine, const char* deviceId, int channel) {
  if (engine == nullptr) return -1;
  VexaChannelContext* ch = E(engine)->getChannel(deviceId, channel);
  // Only the low 32 bits are returned, so the bucket after 2147483647 reads as -2147483648. Hosts
  // should compare counts by unsigned difference.
  return ch != nullptr ? static_cast<int>(static_cast<uint32_t>(ch->totalBuckets.load(std::memory_order_acquire)))
                       : -1;
}

// Needs no handle, so a host can size its own arrays before it creates an engine.
int vexa_get_waveform_buffer_size(void) { return lintra::kWaveformBufferSize; }

const float* vexa_get_oscilloscope_buffer(void* engine, const char* deviceId, int channel) {
  if (engine == nullptr) return nullptr;
  VexaChannelContext* ch = E(engine)->getChannel(deviceId, channel);
  return ch != nullptr ? ch->scope : nullptr;
}

int64_t vexa_get_oscilloscope_state(void* engine, const char* deviceId, int channel) {
  if (engine == nullptr) return -1;
  VexaChannelContext* ch = E(engine)->getChannel(deviceId, channel);
  // Despite the name this is the running scopeTotal, not a status; -1 means no engine or no
  // channel.
  return ch != nullptr ? ch->scopeTotal.load(std::memory_order_acquire) : -1;
}

int vexa_get_oscilloscope_buffer_size(void) { return lintra::kOscilloscopeBufferSize; }

int vexa_get_oscilloscope_minmax(void* engine, const char* deviceId, int channel, float* mins, float* maxs,
                                 int columns, int windowSamples) {
  return engine ? E(engine)->getOscilloscopeMinMax(deviceId, channel, mins, maxs, columns, windowSamples) : 0;
}

}  // extern "C"
