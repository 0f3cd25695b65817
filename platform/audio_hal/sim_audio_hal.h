#pragma once
// A simulated audio system: devices described by test code or a JSON file, each input unit fed by
// a generated signal or a WAV file on its own real-time-paced IO thread, with scripted hot-plug,
// removal mid-capture, stalls, oversize blocks and failures of single properties and unit steps.
//
// Every method is safe from any thread. Listener blocks go through their dispatcher; IO callbacks
// run on the unit's thread.

#include "platform/audio_hal/audio_hal.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace lintra::hal {

struct SimSignal {
    enum class Kind { sine, silence, noise, nan, inf, wav };
    Kind kind = Kind::sine;
    double frequency = 440.0;  // channel c plays frequency * (c + 1)
    double amplitude = 0.25;
    std::string wavPath;       // kind wav: played in a loop at the device's rate
    bool operator==(const SimSignal&) const = default;
};

// One device. A property that is none cannot be read (the read fails).
struct SimDeviceSpec {
    std::optional<std::string> uid;
    std::optional<std::string> name;
    std::optional<std::string> manufacturer;
    std::optional<std::string> modelUID;
    std::optional<std::uint32_t> transportType;
    std::optional<double> nominalSampleRate;
    std::optional<std::vector<ValueRange>> availableSampleRates;
    // Channels per buffer of the input and output stream configurations.
    std::optional<std::vector<std::uint32_t>> inputStreams;
    std::vector<std::uint32_t> outputStreams;
    std::optional<std::uint32_t> bitDepth;
    std::optional<ValueRange> bufferFrameSizeRange;
    std::optional<std::uint32_t> bufferFrameSize;
    bool bufferFrameSizeWritable = true;
    std::optional<std::uint32_t> latency;
    std::optional<std::uint32_t> safetyOffset;
    SimSignal signal;

    // A microphone with sensible values for every property.
    static SimDeviceSpec microphone(std::string uid, std::string name, std::uint32_t channels = 1,
                                    double rate = 48000.0, std::uint32_t bufferFrames = 512);
};

// The unit's set-up steps whose status can be scripted.
enum class SimUnitStep {
    newInstance,
    enableInput,
    disableOutput,
    setCurrentDevice,
    setStreamFormat,
    setInputCallback,
    initialize,
    readStreamFormat,
    start,
};

struct SimUnitInfo {
    ObjectId device = kNoObject;
    std::string uid;
    bool running = false;
    std::uint64_t callbacks = 0;
    StreamDescription format;
};

class SimAudioHal final : public AudioHal {
public:
    SimAudioHal();
    ~SimAudioHal() override;
    SimAudioHal(const SimAudioHal&) = delete;
    SimAudioHal& operator=(const SimAudioHal&) = delete;

    // Builds a system from a description (format: sim_audio_hal.md beside this file). Throws
    // std::runtime_error with the reason for a description it cannot use.
    static std::shared_ptr<SimAudioHal> fromJson(const nlohmann::json& description);
    static std::shared_ptr<SimAudioHal> fromFile(const std::string& path);

    // ---- the system, driven by tests or by the description's script
    ObjectId addDevice(SimDeviceSpec spec);
    // Unplugs a device by UID (or object id for one without): it leaves the list, its running
    // units stop calling back, listeners hear of it. False when no such device.
    bool removeDevice(const std::string& uid);
    bool removeDevice(ObjectId id);
    void setDefaultInput(ObjectId id);
    // Running units of the device skip their callbacks for `ms` from now.
    void stall(const std::string& uid, std::int64_t ms);
    // The next `count` callbacks of the device's units announce `frames` frames.
    void oversizeBlocks(const std::string& uid, std::uint32_t frames, int count = 1);
    // The next `count` renders on the device fail with `status`.
    void failRenders(const std::string& uid, Status status, int count = 1);
    void setSignal(const std::string& uid, SimSignal signal);
    // Makes reads of one property of one device fail, or work again.
    void failProperty(const std::string& uid, std::uint32_t selector, bool fail = true);
    // Whole-system faults.
    void failDeviceList(bool fail);
    // A stopped sound server: the device list cannot be read (no connection); listeners hear of
    // each change.
    void setServerRunning(bool running);
    void failDefaultInput(bool fail);
    void setInputUnitComponentPresent(bool present);
    // The next `count` times the step runs it returns `status`.
    void failUnitStep(SimUnitStep step, Status status, int count = 1);

    ObjectId deviceId(const std::string& uid) const;
    std::vector<SimUnitInfo> units() const;
    std::size_t listenerCount() const;

    // ---- AudioHal
    Status getDeviceList(std::vector<ObjectId>& devices) override;
    Status getDefaultInputDevice(ObjectId& device) override;
    Status translateUidToDevice(const std::string& uid, ObjectId& device) override;
    Status getPropertyDataSize(ObjectId object, std::uint32_t selector, Scope scope, std::uint32_t& size) override;
    Status getStringProperty(ObjectId object, std::uint32_t selector, Scope scope,
                             std::optional<std::string>& value) override;
    Status getUInt32Property(ObjectId object, std::uint32_t selector, Scope scope, std::uint32_t& value) override;
    Status getFloat64Property(ObjectId object, std::uint32_t selector, Scope scope, double& value) override;
    Status getValueRange(ObjectId object, std::uint32_t selector, Scope scope, ValueRange& value) override;
    Status getValueRanges(ObjectId object, std::uint32_t selector, Scope scope,
                          std::vector<ValueRange>& values) override;
    Status getStreamConfiguration(ObjectId object, Scope scope, std::vector<std::uint32_t>& channels) override;
    Status getStreamFormat(ObjectId object, Scope scope, StreamDescription& format) override;
    Status setUInt32Property(ObjectId object, std::uint32_t selector, Scope scope, std::uint32_t value) override;
    ListenerId addDeviceListListener(Dispatcher dispatcher, std::function<void()> block) override;
    Status removeDeviceListListener(ListenerId id) override;
    bool hasInputUnitComponent() override;
    Status newInputUnit(std::unique_ptr<InputUnit>& unit) override;
    std::string backendName() const override { return "simulated"; }

    struct Core;

private:
    struct ScriptEvent {
        std::optional<std::int64_t> atMs;
        std::optional<std::int64_t> afterStartMs;
        std::string whenFile;
        std::string uid;
        nlohmann::json event;
    };
    void runScript(std::vector<ScriptEvent> events);
    void applyEvent(const nlohmann::json& event);

    std::shared_ptr<Core> core_;
    std::thread scriptThread_;
};

SimSignal simSignalFromJson(const nlohmann::json& j);
SimDeviceSpec simDeviceFromJson(const nlohmann::json& j);

}  // namespace lintra::hal
