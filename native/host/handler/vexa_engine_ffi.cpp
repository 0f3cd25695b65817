#include "native/host/handler/vexa_engine_ffi.h"

namespace lintra {

namespace {
void* E(std::int64_t engine) { return engineHandlePointer(engine); }
}  // namespace

std::int64_t VexaEngineCalls::engineCreate() {
    return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(vexa_engine_create()));
}
void VexaEngineCalls::engineDestroy(std::int64_t engine) { vexa_engine_destroy(E(engine)); }
void VexaEngineCalls::setWaveformCallback(std::int64_t engine, VexaWaveformCallback fn, void* context) {
    vexa_set_waveform_callback(E(engine), fn, context);
}
void VexaEngineCalls::setPageReadyCallback(std::int64_t engine, VexaPageReadyCallback fn, void* context) {
    vexa_set_page_ready_callback(E(engine), fn, context);
}
void VexaEngineCalls::setErrorCallback(std::int64_t engine, VexaErrorCallback fn, void* context) {
    vexa_set_error_callback(E(engine), fn, context);
}
int VexaEngineCalls::engineSetMasterRate(std::int64_t engine, int rate) {
    return vexa_engine_set_master_rate(E(engine), rate);
}
int VexaEngineCalls::engineSetInputRing(std::int64_t engine, int defaultFrames, int maxFrames) {
    return vexa_engine_set_input_ring(E(engine), defaultFrames, maxFrames);
}
int VexaEngineCalls::deviceRegister(std::int64_t engine, const std::string& id, int rate, int channels, int format) {
    return vexa_device_register(E(engine), id.c_str(), rate, channels, format);
}
void VexaEngineCalls::deviceSetCaptureId(std::int64_t engine, const std::string& id, const std::string& captureId) {
    vexa_device_set_capture_id(E(engine), id.c_str(), captureId.c_str());
}
int VexaEngineCalls::deviceActivate(std::int64_t engine, const std::string& id) {
    return vexa_device_activate(E(engine), id.c_str());
}
int VexaEngineCalls::deviceDeactivate(std::int64_t engine, const std::string& id) {
    return vexa_device_deactivate(E(engine), id.c_str());
}
int VexaEngineCalls::deviceGetState(std::int64_t engine, const std::string& id) {
    return vexa_device_get_state(E(engine), id.c_str());
}
void VexaEngineCalls::deviceSetStallWatchdog(std::int64_t engine, const std::string& id, bool enabled) {
    vexa_device_set_stall_watchdog(E(engine), id.c_str(), enabled ? 1 : 0);
}
void VexaEngineCalls::deviceSetHostInfo(std::int64_t engine, const std::string& id, const std::string& json) {
    vexa_device_set_host_info(E(engine), id.c_str(), json.c_str());
}
int VexaEngineCalls::channelActivate(std::int64_t engine, const std::string& id, int channel) {
    return vexa_channel_activate(E(engine), id.c_str(), channel);
}
void VexaEngineCalls::channelSetGain(std::int64_t engine, const std::string& id, int channel, float gainDb) {
    vexa_channel_set_gain(E(engine), id.c_str(), channel, gainDb);
}
int VexaEngineCalls::channelSetAutogainEnabled(std::int64_t engine, const std::string& id, int channel, bool enabled) {
    return vexa_channel_set_autogain_enabled(E(engine), id.c_str(), channel, enabled ? 1 : 0);
}
void VexaEngineCalls::channelSetAutogainTarget(std::int64_t engine, const std::string& id, int channel, float db) {
    vexa_channel_set_autogain_target(E(engine), id.c_str(), channel, db);
}
int VexaEngineCalls::channelSetCompressorEnabled(std::int64_t engine, const std::string& id, int channel,
                                                 bool enabled) {
    return vexa_channel_set_compressor_enabled(E(engine), id.c_str(), channel, enabled ? 1 : 0);
}
void VexaEngineCalls::channelSetCompressorThreshold(std::int64_t engine, const std::string& id, int channel, float db) {
    vexa_channel_set_compressor_threshold(E(engine), id.c_str(), channel, db);
}
void VexaEngineCalls::channelSetCompressorRatio(std::int64_t engine, const std::string& id, int channel, float ratio) {
    vexa_channel_set_compressor_ratio(E(engine), id.c_str(), channel, ratio);
}
int VexaEngineCalls::ingestAudio(std::int64_t engine, const char* deviceId, const void* data, int frames, int layout) {
    return vexa_ingest_audio(E(engine), deviceId, data, frames, layout);
}
int VexaEngineCalls::errorFormatLog(int code, int osCode, const std::string& osText, const std::string& origin,
                                    const std::string& deviceId, const std::string& captureId,
                                    const std::string& sessionId, char* buffer, int bufferLength) {
    return vexa_error_format_log(code, osCode, osText.c_str(), origin.c_str(), deviceId.c_str(), captureId.c_str(),
                                 sessionId.c_str(), nullptr, nullptr, nullptr, buffer, bufferLength);
}

}  // namespace lintra
