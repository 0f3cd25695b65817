// Checks that the engine's exported functions are visible by name in a process that links the engine
// statically, as the application side finds them.
#include <dlfcn.h>

#include <cstdio>

// Looks up each name at run time and then creates and destroys one engine through the pointers
// found. The exit code is 0 when nothing is missing and 1 otherwise, so a test runner can judge
// it.
int main() {
  // The names are plain strings, so this program makes no direct reference to the functions. One
  // that the linker dropped or kept out of the dynamic symbol table shows up here, not as a link
  // error.
  const char* names[] = {
      "vexa_engine_create", "vexa_engine_destroy", "vexa_engine_set_master_rate", "vexa_engine_get_master_rate",
      "vexa_engine_get_state", "vexa_device_register", "vexa_device_activate", "vexa_device_deactivate",
      "vexa_device_get_state", "vexa_channel_activate", "vexa_channel_deactivate", "vexa_channel_set_gain",
      "vexa_channel_get_gain", "vexa_channel_set_mute", "vexa_channel_get_state", "vexa_configure_waveform",
      "vexa_get_loudness", "vexa_get_peak_level", "vexa_get_oscilloscope_minmax", "vexa_get_waveform_min_buffer",
      "vexa_get_waveform_max_buffer", "vexa_get_waveform_buffer_size", "vexa_get_waveform_state",
      "vexa_configure_waveform_device", "vexa_device_get_report", "vexa_get_drift_frames", "vexa_get_total_samples",
      "vexa_poll_raw_samples", "vexa_get_oscilloscope_buffer", "vexa_get_oscilloscope_buffer_size",
      "vexa_get_oscilloscope_state", "vexa_ingest_audio", "vexa_error_format_log", "vexa_engine_set_input_ring",
      "vexa_engine_get_session_id", "vexa_device_set_capture_id", "vexa_device_set_stall_watchdog",
      "vexa_device_set_host_info", "vexa_device_raise_error", "vexa_channel_set_autogain_enabled",
      "vexa_channel_set_autogain_target", "vexa_channel_set_compressor_enabled",
      "vexa_channel_set_compressor_threshold", "vexa_channel_set_compressor_ratio", "vexa_set_waveform_callback",
      "vexa_set_page_ready_callback", "vexa_set_error_callback", "vexa_get_waveform_write_index",
      "vexa_get_waveform_total_buckets", "vexa_tap_open_opus", "vexa_tap_close_opus", "vexa_tap_open_wav_debug",
      "vexa_tap_close_wav_debug", "vexa_tap_open_aac", "vexa_tap_close_aac", "vexa_tap_get_state",
      "vexa_tap_get_bytes_written", "vexa_tap_pause", "vexa_tap_resume", "vexa_tap_flush", "vexa_channel_read_levels",
      "vexa_channel_set_take_start", "resampler_create", "resampler_process", "apply_gain_planar",
      "compute_waveform_planar"};
  int missing = 0;
  for (const char* name : names) {
    // The search covers the global scope of the running process. A miss is printed and counted but
    // does not stop the loop, so one run reports every absent name.
    if (dlsym(RTLD_DEFAULT, name) == nullptr) {
      std::fprintf(stderr, "not exported: %s\n", name);
      ++missing;
    }
  }
  using Create = void* (*)();
  using Destroy = void (*)(void*);
  // The compiler cannot check these casts: the pointer types must be kept in step with the real
  // signatures by hand.
  auto create = reinterpret_cast<Create>(dlsym(RTLD_DEFAULT, "vexa_engine_create"));
  auto destroy = reinterpret_cast<Destroy>(dlsym(RTLD_DEFAULT, "vexa_engine_destroy"));
  // If either lookup failed, the loop has already counted it, and the call is skipped.
  if (create != nullptr && destroy != nullptr) {
    void* engine = create();
    if (engine == nullptr) ++missing;
    destroy(engine);
  }
  return missing == 0 ? 0 : 1;
}
