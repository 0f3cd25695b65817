#pragma once
// The engine's exported functions, found by name in the running process. One instance per thread;
// every operation returns a fixed fallback when the engine cannot be reached.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

namespace lintra::media {

// How the process is searched for exported names. open answers an error text when the process
// image cannot be reached; find answers null for a name that is not exported.
struct SymbolLookup {
    std::function<std::optional<std::string>()> open;
    std::function<void*(const char* name)> find;

    // The dynamic loader over the running executable.
    static SymbolLookup process();
    // The process lookup with some names hidden.
    static SymbolLookup hiding(std::set<std::string> hidden);
    // A process image that cannot be reached.
    static SymbolLookup unreachable(std::string error);
};

// An invalid argument naming the argument, with the rejected value.
class InvalidArgumentError : public std::invalid_argument {
public:
    InvalidArgumentError(std::string name, std::string message, std::string value)
        : std::invalid_argument("Invalid argument(s) (" + name + "): " + message + ": \"" + value + "\""),
          name_(std::move(name)),
          value_(std::move(value)) {}
    const std::string& name() const { return name_; }
    const std::string& value() const { return value_; }

private:
    std::string name_;
    std::string value_;
};

// A call in the wrong state ("Missing required VEXA-ME symbols: ...", "No device selected", ...).
class StateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The engine's tap kinds, as its tap functions number them.
enum class EngineTap : int { opus = 1, wavDebug = 2, aac = 4 };

class VexaEngineBindings {
public:
    static constexpr int kCoreCount = 15;
    static constexpr int kOptionalCount = 29;
    static constexpr int kReportBufferBytes = 4096;

    // The calling thread's instance, built on first request. Throws when a core or required
    // function is missing; the next request then tries again.
    static VexaEngineBindings& instance();

    // Replaces how processes are searched and forgets every thread's instance (tests).
    static void setSymbolLookup(SymbolLookup lookup);
    static void resetSymbolLookup() { setSymbolLookup(SymbolLookup::process()); }

    bool isAvailable() const { return available_; }

    int getMasterRate(std::int64_t engine) const;
    int deactivateDevice(std::int64_t engine, const std::string& deviceId) const;
    double getChannelGain(std::int64_t engine, const std::string& deviceId, int channel) const;
    void configureWaveform(std::int64_t engine, int bucketSize) const;
    int getWaveformBufferSize() const;
    const float* getWaveformMinBuffer(std::int64_t engine, const std::string& deviceId, int channel) const;
    const float* getWaveformMaxBuffer(std::int64_t engine, const std::string& deviceId, int channel) const;
    const float* getOscilloscopeBuffer(std::int64_t engine, const std::string& deviceId, int channel) const;
    int getOscilloscopeBufferSize() const;
    std::int64_t getOscilloscopeStateByPtr(std::int64_t engine, const char* nativeDeviceId, int channel) const;
    double getLoudness(std::int64_t engine, const std::string& deviceId, int channel) const;
    double getLoudnessByPtr(std::int64_t engine, const char* nativeDeviceId, int channel) const;
    double getPeakLevel(std::int64_t engine, const std::string& deviceId, int channel) const;
    double getPeakLevelByPtr(std::int64_t engine, const char* nativeDeviceId, int channel) const;
    int openOpusTap(std::int64_t engine, const std::string& deviceId, int channel, int fd, int sampleRate) const;
    int closeOpusTap(std::int64_t engine, const std::string& deviceId, int channel) const;
    int closeWavDebugTap(std::int64_t engine, const std::string& deviceId, int channel) const;
    int closeAacTap(std::int64_t engine, const std::string& deviceId, int channel) const;
    int flushTap(std::int64_t engine, const std::string& deviceId, int channel, EngineTap tap) const;
    // The channel's tap of that kind: 1 running, 2 paused, 3 failed (its file stopped taking writes), 0 none.
    int getTapState(std::int64_t engine, const std::string& deviceId, int channel, EngineTap tap) const;
    std::int64_t getTapBytesWritten(std::int64_t engine, const std::string& deviceId, int channel) const;
    std::optional<std::string> deviceReport(std::int64_t engine, const std::string& deviceId) const;
    // The loudness of the channel's blocks since *cursor (see vexa_channel_read_levels); -1 when the
    // engine keeps no such record or has no such channel.
    int readLevels(std::int64_t engine, const std::string& deviceId, int channel, std::uint64_t* cursor,
                   std::uint64_t* startFrames, float* loudnessDb, int max, std::uint64_t* framesNow) const;
    // Where the channel's next take starts (see vexa_channel_set_take_start); -1 when it cannot be set.
    std::int64_t setTakeStart(std::int64_t engine, const std::string& deviceId, int channel, std::int64_t frame) const;

    VexaEngineBindings(const VexaEngineBindings&) = delete;
    VexaEngineBindings& operator=(const VexaEngineBindings&) = delete;

private:
    explicit VexaEngineBindings(const SymbolLookup& lookup);

    void* slot(int row) const { return slots_[static_cast<std::size_t>(row)]; }

    std::array<void*, kCoreCount + kOptionalCount> slots_{};
    bool available_ = false;
};

}  // namespace lintra::media
