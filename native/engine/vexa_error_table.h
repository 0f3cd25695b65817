/*
 * Turns an error number or a text id into the row that describes it, at compile time if wanted. A
 * number first goes through the legacy mapping and is then looked up in one constant table; an id
 * is compared with the table directly. Both lookups fall back to the table's last row when nothing
 * matches, so callers get a filled row for any number and need no null check. This makes the
 * position of the -999 row, at the very end, a rule of the code.
 */
#pragma once
// The engine's error vocabulary. Both sides of the exported engine interface (the engine and its host,
// and the application side) include this one header, so codes, ids and texts cannot drift apart.
// Plain C++20: no Qt, no engine types; texts are UTF-8.

#include <array>
#include <cstdint>
#include <string_view>

namespace lintra {

// The pointers refer to string literals, so a row may be copied and its texts kept for the life of
// the program. In the table, title and message are empty exactly where recovery is "none": those
// rows give a user nothing to read or do.
struct VexaErrorRow {
  // The lookup key, 0 for success and negative for errors. It has to stay unique, since the first
  // matching row wins.
  int32_t code;
  const char* id;
  const char* domain;
  const char* severity;
  const char* recovery;
  const char* title;
  const char* message;
};

// The size is written out, so it must change together with the rows. With too many rows the code
// does not compile; with too few, the array would end in zeroed rows with null texts, and back()
// would return one of those instead of the -999 row. Add new rows above the last one.
inline constexpr std::array<VexaErrorRow, 30> kVexaErrorTable{{
    {0, "ok", "none", "none", "none", "", ""},
    {-102, "err_invalid_state", "lifecycle", "recoverable", "retry", "Not ready for that yet", "Try again in a moment."},
    {-103, "err_already_capturing", "lifecycle", "transient", "none", "", ""},
    {-201, "err_permission_denied", "permission", "fatal", "grantPermission", "Microphone access needed",
     "Vexa needs the mic to capture. Open Settings \u25B8 Privacy \u25B8 Microphone and enable Vexa."},
    {-202, "err_permission_undetermined", "permission", "recoverable", "grantPermission", "Allow microphone access?",
     "Tap Allow when prompted to start capturing."},
    {-203, "err_audio_capture_denied", "permission", "recoverable", "grantPermission", "App audio permission needed",
     "Enable Audio Recording in System Settings \u25B8 Privacy & Security, then pick the app again."},
    {-301, "err_device_not_found", "device", "recoverable", "reselectDevice", "Audio device not found",
     "It may have been removed. Pick another input."},
    {-302, "err_device_removed", "device", "recoverable", "reconnectDevice", "Audio device disconnected",
     "Reconnect the interface, or pick another input."},
    {-303, "err_device_unavailable", "device", "recoverable", "retry", "Device is busy",
     "Another app may be using it. Close it and try again."},
    {-304, "err_no_input_channels", "device", "recoverable", "reselectDevice", "No input channels",
     "This device can't record. Choose a microphone or input interface."},
    {-305, "err_device_open_failed", "device", "recoverable", "retry", "Couldn't open the audio device",
     "Try again, or pick another input."},
    {-306, "err_device_start_failed", "device", "recoverable", "retry", "Couldn't start audio",
     "Try again, or pick another input."},
    {-401, "err_format_unsupported", "format", "recoverable", "changeFormat", "Audio format not supported",
     "The device doesn't support this configuration."},
    {-402, "err_rate_unsupported", "format", "recoverable", "changeFormat", "Sample rate not supported",
     "Pick a supported sample rate."},
    {-403, "err_buffer_too_small", "format", "fatal", "reportBug", "Internal audio error",
     "Please report this (code shown below)."},
    {-404, "err_channel_not_found", "format", "fatal", "reportBug", "Internal audio error", "Please report this."},
    {-501, "err_out_of_memory", "resource", "fatal", "restartEngine", "Out of memory",
     "Close other apps and restart capture."},
    {-502, "err_storage_full", "resource", "recoverable", "freeStorage", "Storage full",
     "Free up space to keep recording."},
    {-503, "err_file_open_failed", "resource", "recoverable", "retry", "Couldn't write the recording",
     "Check storage and try again."},
    {-504, "err_file_write_failed", "resource", "recoverable", "retry", "Recording stopped writing",
     "Writing the recording file failed mid-session. Check storage and try again."},
    {-601, "err_stream_interrupted", "stream", "recoverable", "retry", "Recording was interrupted",
     "A call or another app interrupted audio. Tap to resume."},
    {-602, "err_api_timedout", "stream", "recoverable", "retry", "Audio device not responding",
     "Try again, or reconnect the device."},
    {-603, "err_xrun_overflow", "stream", "transient", "none", "", ""},
    {-604, "err_xrun_underflow", "stream", "transient", "none", "", ""},
    {-701, "err_encoder_failed", "encoder", "recoverable", "retry", "Recording error",
     "Capture stopped unexpectedly. Try again."},
    {-702, "err_tap_not_found", "encoder", "fatal", "reportBug", "Internal audio error", "Please report this."},
    {-703, "err_tap_already_open", "encoder", "transient", "none", "", ""},
    {-901, "err_null_engine", "internal", "fatal", "reportBug", "Audio engine not ready", "Please report this."},
    {-902, "err_null_device_id", "internal", "fatal", "reportBug", "Internal audio error", "Please report this."},
    {-999, "err_internal", "internal", "fatal", "reportBug", "Something went wrong",
     "Please report this (code shown below)."},
}};

// The engine's own small negative results and older codes, as table codes.
constexpr int32_t vexaMapLegacyCode(int32_t code) {
  // No result of this switch is itself one of its cases, so mapping a code twice is harmless: -9
  // becomes -403, and -403 stays -403.
  switch (code) {
    case -1: return -901;
    case -2: return -902;
    case -3: return -301;
    case -4: return -404;
    case -5: return -102;
    case -6: return -702;
    case -7: return -703;
    case -8: return -401;
    case -9: return -403;
    case -10: return -501;
    case -11: return -402;
    case -12: return -303;
    case -99: return -999;
    // Table codes, 0 and unknown numbers pass through unchanged; -13 stays -13 and is only turned
    // into the -999 row by the lookup.
    default: return code;
  }
}

// The row of a code after legacy mapping; the -999 row for any code not in the table.
constexpr const VexaErrorRow& vexaErrorRowFor(int32_t code) {
  // Mapping comes first because the small codes have no rows of their own: -4 would otherwise miss
  // and end as -999 instead of finding -404.
  const int32_t mapped = vexaMapLegacyCode(code);
  for (const VexaErrorRow& row : kVexaErrorTable) {
    if (row.code == mapped) return row;
  }
  return kVexaErrorTable.back();
}

// The row with the given stable id, or the -999 row.
constexpr const VexaErrorRow& vexaErrorRowForId(std::string_view id) {
  for (const VexaErrorRow& row : kVexaErrorTable) {
    // Compares the characters, not the pointers, so an id built at run time matches too. The match
    // is exact, including case.
    if (id == row.id) return row;
  }
  return kVexaErrorTable.back();
}

}  // namespace lintra
