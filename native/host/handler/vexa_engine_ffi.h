#pragma once
// The host's way into the native engine: the exported engine functions, always with the engine
// handle as a 64-bit integer. Device ids are passed as NUL-terminated copies of the public id.
// Tests derive from VexaEngineCalls to watch or steer single calls.

#include "native/engine/vexa_engine_api.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace lintra {

class VexaEngineFFI {
public:
    virtual ~VexaEngineFFI() = default;

    virtual std::int64_t engineCreate() = 0;
    virtual void engineDestroy(std::int64_t engine) = 0;
    virtual void setWaveformCallback(std::int64_t engine, VexaWaveformCallback fn, void* context) = 0;
    virtual void setPageReadyCallback(std::int64_t engine, VexaPageReadyCallback fn, void* context) = 0;
    virtual void setErrorCallback(std::int64_t engine, VexaErrorCallback fn, void* context) = 0;
    virtual int engineSetMasterRate(std::int64_t engine, int rate) = 0;
    virtual int engineSetInputRing(std::int64_t engine, int defaultFrames, int maxFrames) = 0;
    virtual int deviceRegister(std::int64_t engine, const std::string& id, int rate, int channels, int format) = 0;
    virtual void deviceSetCaptureId(std::int64_t engine, const std::string& id, const std::string& captureId) = 0;
    virtual int deviceActivate(std::int64_t engine, const std::string& id) = 0;
    virtual int deviceDeactivate(std::int64_t engine, const std::string& id) = 0;
    virtual int deviceGetState(std::int64_t engine, const std::string& id) = 0;
    virtual void deviceSetStallWatchdog(std::int64_t engine, const std::string& id, bool enabled) = 0;
    virtual void deviceSetHostInfo(std::int64_t engine, const std::string& id, const std::string& json) = 0;
    virtual int channelActivate(std::int64_t engine, const std::string& id, int channel) = 0;
    virtual void channelSetGain(std::int64_t engine, const std::string& id, int channel, float gainDb) = 0;
    virtual int channelSetAutogainEnabled(std::int64_t engine, const std::string& id, int channel, bool enabled) = 0;
    virtual void channelSetAutogainTarget(std::int64_t engine, const std::string& id, int channel, float db) = 0;
    virtual int channelSetCompressorEnabled(std::int64_t engine, const std::string& id, int channel, bool enabled) = 0;
    virtual void channelSetCompressorThreshold(std::int64_t engine, const std::string& id, int channel, float db) = 0;
    virtual void channelSetCompressorRatio(std::int64_t engine, const std::string& id, int channel, float ratio) = 0;
    // IO threads: `deviceId` is the capture's own NUL-terminated copy, kept for the capture's life.
    virtual int ingestAudio(std::int64_t engine, const char* deviceId, const void* data, int frames, int layout) = 0;
    virtual int errorFormatLog(int code, int osCode, const std::string& osText, const std::string& origin,
                               const std::string& deviceId, const std::string& captureId,
                               const std::string& sessionId, char* buffer, int bufferLength) = 0;
};

// The exported functions themselves.
class VexaEngineCalls : public VexaEngineFFI {
public:
    std::int64_t engineCreate() override;
    void engineDestroy(std::int64_t engine) override;
    void setWaveformCallback(std::int64_t engine, VexaWaveformCallback fn, void* context) override;
    void setPageReadyCallback(std::int64_t engine, VexaPageReadyCallback fn, void* context) override;
    void setErrorCallback(std::int64_t engine, VexaErrorCallback fn, void* context) override;
    int engineSetMasterRate(std::int64_t engine, int rate) override;
    int engineSetInputRing(std::int64_t engine, int defaultFrames, int maxFrames) override;
    int deviceRegister(std::int64_t engine, const std::string& id, int rate, int channels, int format) override;
    void deviceSetCaptureId(std::int64_t engine, const std::string& id, const std::string& captureId) override;
    int deviceActivate(std::int64_t engine, const std::string& id) override;
    int deviceDeactivate(std::int64_t engine, const std::string& id) override;
    int deviceGetState(std::int64_t engine, const std::string& id) override;
    void deviceSetStallWatchdog(std::int64_t engine, const std::string& id, bool enabled) override;
    void deviceSetHostInfo(std::int64_t engine, const std::string& id, const std::string& json) override;
    int channelActivate(std::int64_t engine, const std::string& id, int channel) override;
    void channelSetGain(std::int64_t engine, const std::string& id, int channel, float gainDb) override;
    int channelSetAutogainEnabled(std::int64_t engine, const std::string& id, int channel, bool enabled) override;
    void channelSetAutogainTarget(std::int64_t engine, const std::string& id, int channel, float db) override;
    int channelSetCompressorEnabled(std::int64_t engine, const std::string& id, int channel, bool enabled) override;
    void channelSetCompressorThreshold(std::int64_t engine, const std::string& id, int channel, float db) override;
    void channelSetCompressorRatio(std::int64_t engine, const std::string& id, int channel, float ratio) override;
    int ingestAudio(std::int64_t engine, const char* deviceId, const void* data, int frames, int layout) override;
    int errorFormatLog(int code, int osCode, const std::string& osText, const std::string& origin,
                       const std::string& deviceId, const std::string& captureId, const std::string& sessionId,
                       char* buffer, int bufferLength) override;
};

inline void* engineHandlePointer(std::int64_t engine) {
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(engine));
}

}  // namespace lintra
