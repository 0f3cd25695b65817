#ifndef LINTRA_NATIVE_ENGINE_VEXA_ENGINE_API_H
#define LINTRA_NATIVE_ENGINE_VEXA_ENGINE_API_H
/* The flat interface of the audio engine. The executable exports these names; the application side finds
 * them by name in the running process, so names and signatures are fixed.
 *
 * Handles are engine pointers; a null handle gives the neutral result of each function. Device ids are
 * NUL-terminated UTF-8 texts compared byte for byte; channels are 0-based.
 *
 * Buffers returned by the waveform and oscilloscope getters are engine memory that the device's processing
 * thread keeps writing while the caller reads it. Every float of them is written with a relaxed atomic
 * store; read them with vexaLoadSharedSample() (C++) or another relaxed atomic load, never a plain load
 * racing the writer. Waveform slots are complete once the state value that names them has been read. */

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define VEXA_EXPORT __declspec(dllexport)
#else
#define VEXA_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*VexaWaveformCallback)(void* context, const char* deviceId, int channel, int writeIndex,
                                     int64_t totalBuckets);
typedef void (*VexaPageReadyCallback)(void* context, const char* deviceId, int channel, const uint8_t* page,
                                      size_t length);
typedef void (*VexaErrorCallback)(void* context, const char* deviceId, int code, int osCode, const char* osText,
                                  const char* origin, const char* captureId, const char* sessionId);

/* Sample layouts of vexa_ingest_audio. */
enum { VEXA_LAYOUT_INT16_INTERLEAVED = 0, VEXA_LAYOUT_FLOAT_INTERLEAVED = 1, VEXA_LAYOUT_FLOAT_PLANAR = 2 };

/* Engine */
VEXA_EXPORT void* vexa_engine_create(void);
VEXA_EXPORT void vexa_engine_destroy(void* engine);
VEXA_EXPORT int vexa_engine_set_master_rate(void* engine, int rate);
VEXA_EXPORT int vexa_engine_set_input_ring(void* engine, int defaultFrames, int maxFrames);
VEXA_EXPORT int vexa_engine_get_master_rate(void* engine);
VEXA_EXPORT int vexa_engine_get_state(void* engine);
VEXA_EXPORT int vexa_engine_get_session_id(void* engine, char* dst, int dstLength);

/* Devices */
VEXA_EXPORT int vexa_device_register(void* engine, const char* deviceId, int sampleRate, int channels, int format);
VEXA_EXPORT int vexa_device_activate(void* engine, const char* deviceId);
VEXA_EXPORT int vexa_device_deactivate(void* engine, const char* deviceId);
VEXA_EXPORT int vexa_device_get_state(void* engine, const char* deviceId);
VEXA_EXPORT void vexa_device_set_capture_id(void* engine, const char* deviceId, const char* captureId);
VEXA_EXPORT void vexa_device_set_stall_watchdog(void* engine, const char* deviceId, int enabled);
VEXA_EXPORT void vexa_device_set_host_info(void* engine, const char* deviceId, const char* json);
VEXA_EXPORT int vexa_device_get_report(void* engine, const char* deviceId, char* dst, int dstLength);
VEXA_EXPORT void vexa_device_raise_error(void* engine, const char* deviceId, int code, int osCode, const char* osText,
                                         const char* origin);
VEXA_EXPORT void vexa_configure_waveform_device(void* engine, const char* deviceId, int bucketSize);
VEXA_EXPORT int64_t vexa_get_drift_frames(void* engine, const char* deviceId);

/* Channels */
VEXA_EXPORT int vexa_channel_activate(void* engine, const char* deviceId, int channel);
VEXA_EXPORT int vexa_channel_deactivate(void* engine, const char* deviceId, int channel);
VEXA_EXPORT void vexa_channel_set_gain(void* engine, const char* deviceId, int channel, float gainDb);
VEXA_EXPORT float vexa_channel_get_gain(void* engine, const char* deviceId, int channel);
VEXA_EXPORT void vexa_channel_set_mute(void* engine, const char* deviceId, int channel, int mute);
VEXA_EXPORT int vexa_channel_get_state(void* engine, const char* deviceId, int channel);
VEXA_EXPORT int vexa_channel_set_autogain_enabled(void* engine, const char* deviceId, int channel, int enabled);
VEXA_EXPORT void vexa_channel_set_autogain_target(void* engine, const char* deviceId, int channel, float targetDb);
VEXA_EXPORT int vexa_channel_set_compressor_enabled(void* engine, const char* deviceId, int channel, int enabled);
VEXA_EXPORT void vexa_channel_set_compressor_threshold(void* engine, const char* deviceId, int channel,
                                                       float thresholdDb);
VEXA_EXPORT void vexa_channel_set_compressor_ratio(void* engine, const char* deviceId, int channel, float ratio);
/* The loudness (dBFS, -60 at most quiet) of the channel's processed blocks from *cursor on, oldest first, with
 * the channel frame (master rate) each began at; at most max of them. *cursor counts blocks ever processed and
 * moves past those read (0 at first: from the oldest still kept). framesNow, when not null, gets the frames
 * processed so far. Returns the count read, -1 without the channel. */
VEXA_EXPORT int vexa_channel_read_levels(void* engine, const char* deviceId, int channel, uint64_t* cursor,
                                         uint64_t* startFrames, float* loudnessDb, int max, uint64_t* framesNow);
/* The next Ogg/Opus tap opened on the channel starts at channel frame `frame` less the take pre-roll (-1: at its
 * open, less the pre-roll). Returns how many frames from `frame` on the channel no longer holds, -1 without
 * the channel. */
VEXA_EXPORT int64_t vexa_channel_set_take_start(void* engine, const char* deviceId, int channel, int64_t frame);

/* Ingest and callbacks */
VEXA_EXPORT int vexa_ingest_audio(void* engine, const char* deviceId, const void* data, int frames, int layout);
VEXA_EXPORT void vexa_set_waveform_callback(void* engine, VexaWaveformCallback fn, void* context);
VEXA_EXPORT void vexa_set_page_ready_callback(void* engine, VexaPageReadyCallback fn, void* context);
VEXA_EXPORT void vexa_set_error_callback(void* engine, VexaErrorCallback fn, void* context);

/* Error log line; needs no engine. */
VEXA_EXPORT int vexa_error_format_log(int code, int osCode, const char* osText, const char* origin,
                                      const char* deviceId, const char* captureId, const char* sessionId,
                                      const char* stateFrom, const char* stateTo, const char* message, char* buffer,
                                      int bufferLength);

/* Meters, waveform and oscilloscope */
VEXA_EXPORT float vexa_get_peak_level(void* engine, const char* deviceId, int channel);
VEXA_EXPORT float vexa_get_loudness(void* engine, const char* deviceId, int channel);
VEXA_EXPORT int64_t vexa_get_total_samples(void* engine, const char* deviceId, int channel);
VEXA_EXPORT int vexa_poll_raw_samples(void* engine, const char* deviceId, int channel, float* dst, int maxCount);
VEXA_EXPORT void vexa_configure_waveform(void* engine, int bucketSize);
VEXA_EXPORT const float* vexa_get_waveform_min_buffer(void* engine, const char* deviceId, int channel);
VEXA_EXPORT const float* vexa_get_waveform_max_buffer(void* engine, const char* deviceId, int channel);
VEXA_EXPORT int64_t vexa_get_waveform_state(void* engine, const char* deviceId, int channel);
VEXA_EXPORT int vexa_get_waveform_write_index(void* engine, const char* deviceId, int channel);
VEXA_EXPORT int vexa_get_waveform_total_buckets(void* engine, const char* deviceId, int channel);
VEXA_EXPORT int vexa_get_waveform_buffer_size(void);
VEXA_EXPORT const float* vexa_get_oscilloscope_buffer(void* engine, const char* deviceId, int channel);
VEXA_EXPORT int64_t vexa_get_oscilloscope_state(void* engine, const char* deviceId, int channel);
VEXA_EXPORT int vexa_get_oscilloscope_buffer_size(void);
VEXA_EXPORT int vexa_get_oscilloscope_minmax(void* engine, const char* deviceId, int channel, float* mins,
                                             float* maxs, int columns, int windowSamples);

/* Taps: the eleven vexa_tap_* functions are declared in vexa_tap_api.h beside this one. */

/* Stand-alone helpers */
struct ResamplerContext;
VEXA_EXPORT struct ResamplerContext* resampler_create(int inRate, int outRate);
VEXA_EXPORT int resampler_process(struct ResamplerContext* ctx, const float* in, int inCount, float* out,
                                  int outCapacity, int* outCount);
VEXA_EXPORT void apply_gain_planar(float* samples, int count, float gain);
VEXA_EXPORT void compute_waveform_planar(const float* samples, int count, float* outMin, float* outMax,
                                         float* outRmsDb);

#ifdef __cplusplus
}  /* extern "C" */

#include <atomic>

/* Reads one sample of an engine buffer that the processing thread may be writing at the same time. */
inline float vexaLoadSharedSample(const float* buffer, size_t index) {
  return std::atomic_ref<float>(const_cast<float&>(buffer[index])).load(std::memory_order_relaxed);
}
#endif

#endif  // LINTRA_NATIVE_ENGINE_VEXA_ENGINE_API_H
