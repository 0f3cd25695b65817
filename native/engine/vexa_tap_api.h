#ifndef LINTRA_NATIVE_ENGINE_VEXA_TAP_API_H
#define LINTRA_NATIVE_ENGINE_VEXA_TAP_API_H
/* The encoder-tap functions of the engine's flat interface (see vexa_engine_api.h for handles, ids and
 * channels). A tap records one channel after its strip, at the master rate, into a file descriptor that
 * stays the caller's: the engine writes to it and may fsync it, and never closes it.
 *
 * Tap types of the generic functions: 1 Ogg/Opus, 2 WAV debug, 4 AAC; they act on the first of the
 * channel's four slots holding a tap of that type. Opus pages reach the page-ready callback on the tap's
 * writer thread, in page order, each after it is in the file; closing returns after the last one. */

#include "native/engine/vexa_engine_api.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { VEXA_TAP_OPUS = 1, VEXA_TAP_WAV_DEBUG = 2, VEXA_TAP_AAC = 4 };

/* What vexa_tap_get_state answers for a tap; a channel without a tap of the type is closed. */
enum { VEXA_TAP_STATE_CLOSED = 0, VEXA_TAP_STATE_RUNNING = 1, VEXA_TAP_STATE_PAUSED = 2, VEXA_TAP_STATE_FAILED = 3 };

VEXA_EXPORT int vexa_tap_open_opus(void* engine, const char* deviceId, int channel, int fd, int targetRate);
VEXA_EXPORT int vexa_tap_close_opus(void* engine, const char* deviceId, int channel);
VEXA_EXPORT int vexa_tap_open_wav_debug(void* engine, const char* deviceId, int channel, int fd);
VEXA_EXPORT int vexa_tap_close_wav_debug(void* engine, const char* deviceId, int channel);
VEXA_EXPORT int vexa_tap_open_aac(void* engine, const char* deviceId, int channel, int fd, int sampleRate, int bitrate);
VEXA_EXPORT int vexa_tap_close_aac(void* engine, const char* deviceId, int channel);
VEXA_EXPORT int vexa_tap_get_state(void* engine, const char* deviceId, int channel, int tapType);
VEXA_EXPORT int64_t vexa_tap_get_bytes_written(void* engine, const char* deviceId, int channel, int tapType);
VEXA_EXPORT int vexa_tap_pause(void* engine, const char* deviceId, int channel, int tapType);
VEXA_EXPORT int vexa_tap_resume(void* engine, const char* deviceId, int channel, int tapType);
VEXA_EXPORT int vexa_tap_flush(void* engine, const char* deviceId, int channel, int tapType);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif  // LINTRA_NATIVE_ENGINE_VEXA_TAP_API_H
