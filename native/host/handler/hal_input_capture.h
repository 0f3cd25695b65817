#pragma once
// One running device capture: an input unit on the device, its planar float buffers, and the IO
// callback that renders each block and hands it to the engine. Two one-shot diagnostics (callback
// cadence and audio statistics over the first 32 callbacks) are logged off the IO thread.

#include "native/host/handler/dispatch_queue.h"
#include "native/host/handler/host_console.h"
#include "native/host/handler/vexa_engine_ffi.h"
#include "platform/audio_hal/audio_hal.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace lintra {

inline constexpr int kDiagnosticWindow = 32;

struct MicTapCadence {
    std::int32_t count = 0;
    bool logged = false;
    std::uint64_t prevTicks = 0;
    std::int32_t firstFrames = 0;
    std::uint64_t minTicks = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t maxTicks = 0;
    std::uint64_t sumTicks = 0;
    std::int32_t intervals = 0;
};

struct MicTapAudioStats {
    std::int32_t callbacks = 0;
    bool logged = false;
    std::uint64_t sampleCount = 0;
    std::uint64_t nanCount = 0;
    std::uint64_t infCount = 0;
    float minSample = std::numeric_limits<float>::max();
    float maxSample = std::numeric_limits<float>::lowest();
    float absPeak = 0.0f;
    double sumSquares = 0.0;
};

// Per-capture counters of the IO callback, at a fixed address for the capture's life.
struct MicTapScratch {
    explicit MicTapScratch(std::string deviceId) : devicePtr(std::move(deviceId)) {}
    std::string devicePtr;
    std::int64_t dropCounter = 0;
    MicTapCadence cadence;
    MicTapAudioStats audioStats;
};

// The text lines of the two diagnostics; exposed so their arithmetic can be checked.
std::string cadenceLine(const std::string& deviceId, const MicTapCadence& c, hal::Timebase timebase);
std::string audioStatsLine(const std::string& deviceId, const MicTapAudioStats& s);
// Adds one block to the cadence (before rendering) and to the statistics (after).
// Each returns true exactly once, when its window closes.
bool cadenceRecord(MicTapCadence& c, std::int32_t frames, std::uint64_t nowTicks);
bool audioStatsRecord(MicTapAudioStats& s, const float* const* channels, int channelCount, std::uint32_t frames);

class HalInputCapture {
public:
    struct Params {
        std::shared_ptr<hal::AudioHal> hal;
        hal::ObjectId deviceID = hal::kNoObject;
        double sampleRate = 0.0;
        int channelCount = 0;
        int maxFrames = 0;
        std::int64_t engineHandle = 0;
        std::shared_ptr<VexaEngineFFI> ffi;
        std::unique_ptr<MicTapScratch> scratch;
        std::shared_ptr<SerialQueue> utilityQueue;
        HostConsole console;
    };

    explicit HalInputCapture(Params params);
    ~HalInputCapture();
    HalInputCapture(const HalInputCapture&) = delete;
    HalInputCapture& operator=(const HalInputCapture&) = delete;

    // Sets the unit up and starts it; throws AudioEngineError or OsStatusError.
    void start();
    // Stops the unit, then releases it and the buffers; only the first call does anything.
    void teardown();

    int maxFrames() const { return maxFrames_; }

private:
    static hal::Status inputCallback(void* context, std::uint32_t* flags, const hal::TimeStamp* timeStamp,
                                     std::uint32_t bus, std::uint32_t frames);
    void check(hal::Status status, const char* step);
    void logLater(std::string line);

    std::shared_ptr<hal::AudioHal> hal_;
    hal::ObjectId deviceID_;
    double sampleRate_;
    int channelCount_;
    int maxFrames_;
    std::int64_t engineHandle_;
    std::shared_ptr<VexaEngineFFI> ffi_;
    std::unique_ptr<MicTapScratch> scratch_;
    std::shared_ptr<SerialQueue> utilityQueue_;
    HostConsole console_;
    hal::Timebase timebase_;

    std::unique_ptr<hal::InputUnit> audioUnit_;
    std::vector<hal::AudioBuffer> buffers_;
    std::unique_ptr<hal::AudioBufferList> bufferList_;
    std::vector<std::vector<float>> channelData_;
    std::vector<float*> channelPointerTable_;
    bool tornDown_ = false;
};

}  // namespace lintra
