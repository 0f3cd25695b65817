#pragma once
// The machine's real inputs through the sound server (PulseAudio, or PipeWire's server for it):
// every source is a device whose UID is the source's name, so a device keeps its public id across
// runs and re-plugging; sources appearing and vanishing fire the device-list listeners; an input
// unit is a float record stream whose blocks the server's IO thread hands to the render callback.
//
// Properties the server does not know are derived: the only available rate is the source's own
// rate, the IO buffer size is the block size this layer cuts the stream into (64 to 8192 frames,
// 10 ms by default), and the transport comes from the device's bus.
//
// A monitor source (what a sink plays, this machine's own output included) is listed as a
// "Virtual" input after the real ones, and is never the default input: recording it as a speaker
// would capture the application's own spoken output.

#include "platform/audio_hal/audio_hal.h"
#include "platform/audio_hal/pulse/pulse_server.h"

#include <functional>
#include <memory>
#include <string>

namespace lintra::hal {

class PulseAudioHal final : public AudioHal {
public:
    struct Options : PulseServerOptions {
        // Receives the lines this layer logs (the server lost, back again); empty: standard error.
        std::function<void(const std::string&)> log;
    };

    // Never throws: without a reachable server the system has no devices until one appears.
    static std::shared_ptr<PulseAudioHal> create(Options options);
    static std::shared_ptr<PulseAudioHal> create() { return create(Options{}); }
    ~PulseAudioHal() override;

    bool connected() const;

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
    bool hasInputUnitComponent() override { return true; }
    Status newInputUnit(std::unique_ptr<InputUnit>& unit) override;
    std::string backendName() const override { return "pulseaudio"; }

    struct Connection;

private:
    explicit PulseAudioHal(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
    std::shared_ptr<Connection> connection_;
};

}  // namespace lintra::hal
