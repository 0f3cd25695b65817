#pragma once
// Application sound through the sound server: a process object is one playback stream (sink
// input) of an application, a tap records the chosen streams through the monitor of the sink each
// plays on and mixes them to stereo float at 48 kHz, and the "aggregate" hands 10 ms blocks of that
// mix to its IO proc on the server's IO thread. The clock device is the monitor of the default
// sink, so the device layer sees it vanish with the sink.
//
// An application's id is its binary name as the server knows it (application.process.binary), so
// the stored id "appcap:<binary>" finds it again after a restart; a helper whose binary is
// "<id>.<anything>" belongs to it. Ids never come from the window title or the stream's name,
// which change while the application runs.

#include "platform/audio_hal/process_tap_hal.h"
#include "platform/audio_hal/pulse/pulse_server.h"

#include <functional>
#include <memory>
#include <string>

namespace lintra::hal {

class PulseProcessTapHal final : public ProcessTapHal {
public:
    using Options = PulseServerOptions;
    static std::shared_ptr<PulseProcessTapHal> create(Options options);
    ~PulseProcessTapHal() override;

    bool connected() const;

    bool supportsProcessTaps() override;
    std::optional<std::string> declaredFamilyId(const std::string& bundleId) override;
    std::vector<RunningApplication> runningApplications(const std::string& bundleId) override;
    std::vector<RunningApplication> audibleApplications() override;
    std::vector<std::int32_t> childProcesses(std::int32_t pid, std::size_t limit) override;
    ListenerId addTerminationListener(Dispatcher dispatcher,
                                      std::function<void(const RunningApplication&)> block) override;
    void removeTerminationListener(ListenerId id) override;
    Status getProcessObjectList(std::vector<ObjectId>& objects) override;
    Status getProcessBundleId(ObjectId object, std::optional<std::string>& bundleId) override;
    Status translatePidToProcessObject(std::int32_t pid, ObjectId& object) override;
    Status createProcessTap(const TapDescription& description, ObjectId& tap) override;
    Status destroyProcessTap(ObjectId tap) override;
    Status getTapFormat(ObjectId tap, StreamDescription& format) override;
    Status getTapUID(ObjectId tap, std::optional<std::string>& uid) override;
    Status getTapDescription(ObjectId tap, std::optional<TapDescription>& description) override;
    Status setTapDescription(ObjectId tap, const TapDescription& description) override;
    Status getDefaultOutputDevice(ObjectId& device) override;
    Status getDeviceUID(ObjectId device, std::optional<std::string>& uid) override;
    Status createAggregateDevice(const AggregateDescription& description, ObjectId& device) override;
    Status destroyAggregateDevice(ObjectId device) override;
    Status getBufferFrameSize(ObjectId device, std::uint32_t& frames) override;
    Status getDeviceIsAlive(ObjectId device, std::uint32_t& alive) override;
    Status createIOProc(ObjectId device, IOProc proc, void* context, IOProcId& id) override;
    Status destroyIOProc(ObjectId device, IOProcId id) override;
    Status startDevice(ObjectId device, IOProcId id) override;
    Status stopDevice(ObjectId device, IOProcId id) override;
    Status addPropertyListener(ObjectId object, std::uint32_t selector, Dispatcher dispatcher,
                               std::function<void()> block, ListenerId& id) override;
    Status removePropertyListener(ListenerId id) override;

    struct Core;

private:
    explicit PulseProcessTapHal(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    std::shared_ptr<Core> core_;
};

}  // namespace lintra::hal
