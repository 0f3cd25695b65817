#pragma once
// A simulated set of running applications and their taps. Applications, helper processes and the
// default output are set by the test; every set-up step can be made to fail with a status; IO runs
// only when the test delivers a cycle (`deliver`), on the calling thread, so each buffer shape is
// under the test's control.
//
// Every method is safe from any thread. Listener blocks go through their dispatcher.

#include "platform/audio_hal/device_registry.h"
#include "platform/audio_hal/process_tap_hal.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lintra::hal {

enum class SimTapStep {
    createTap,
    tapFormat,
    tapUID,
    tapDescriptionRead,
    tapDescriptionWrite,
    createAggregate,
    bufferFrameSize,
    createIOProc,
    startDevice,
    addListener,
};

struct SimProcess {
    std::int32_t pid = 0;
    std::optional<std::string> bundleId;  // none: the bundle id cannot be read
    std::int32_t parentPid = 0;
};

class SimProcessTapHal final : public ProcessTapHal {
public:
    // ---- the system, driven by tests
    void setSupported(bool supported);
    // Adds a running application (and its process object); returns the object id.
    ObjectId launch(RunningApplication app, std::optional<std::string> declaredFamily = std::nullopt);
    // Adds a helper process object; fires the process-list listeners.
    ObjectId addProcess(SimProcess process);
    // Ends an application: its processes and their children leave, termination listeners hear of it.
    void terminate(const std::string& bundleId);
    void setAudible(const std::string& bundleId, bool audible);
    // Default output: a device with this UID, or none.
    void setDefaultOutput(std::optional<std::string> uid);
    void setTapFormat(StreamDescription format);
    void setAggregateBufferFrames(std::uint32_t frames);
    // The next `count` runs of the step return `status`; a zero status with `zeroResult` makes a
    // create step succeed without giving an object.
    void failStep(SimTapStep step, Status status, int count = 1, bool zeroResult = false);
    // The aggregate stops being alive; its 'livn' listeners hear of it.
    void killAggregate(ObjectId aggregate);
    // The audio service restarted; 'srst' listeners hear of it.
    void restartService();
    // One IO cycle of every running proc on the aggregate; false when none runs.
    bool deliver(ObjectId aggregate, const AudioBufferList& input);

    struct TapInfo {
        ObjectId id = kNoObject;
        TapDescription description;
        bool exists = false;
    };
    struct AggregateInfo {
        ObjectId id = kNoObject;
        AggregateDescription description;
        bool exists = false;
        bool running = false;
        std::size_t procs = 0;
    };
    std::vector<TapInfo> taps() const;
    std::vector<AggregateInfo> aggregates() const;
    std::size_t listenerCount() const;

    // ---- ProcessTapHal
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

private:
    struct App {
        RunningApplication app;
        std::optional<std::string> family;
        bool audible = true;
    };
    struct Proc {
        IOProc fn = nullptr;
        void* context = nullptr;
        bool running = false;
    };
    struct Aggregate {
        AggregateDescription description;
        bool alive = true;
        std::map<IOProcId, Proc> procs;
    };
    struct Tap {
        TapDescription description;
        std::string uid;
    };
    struct Fault {
        Status status = 0;
        int count = 0;
        bool zeroResult = false;
    };
    // Returns the scripted fault of a step (and uses it up), none when the step works.
    std::optional<Fault> takeFault(SimTapStep step);
    void fire(ObjectId object, std::uint32_t selector);

    mutable std::mutex mutex_;
    std::recursive_mutex ioMutex_;  // held while a cycle runs, so a stop waits for it
    bool supported_ = true;
    std::vector<App> apps_;
    std::map<ObjectId, SimProcess> processes_;
    std::map<ObjectId, Tap> taps_;
    std::map<ObjectId, Aggregate> aggregates_;
    std::map<SimTapStep, Fault> faults_;
    std::optional<std::string> defaultOutput_ = std::string("sim-speakers");
    StreamDescription tapFormat_{48000.0, kFormatLinearPcm, kFormatFlagIsFloat | kFormatFlagIsPacked, 8, 1, 8, 2, 32, 0};
    std::uint32_t aggregateFrames_ = 480;
    ObjectId nextObject_ = 1000;
    std::uint64_t nextId_ = 1;
    ProcessTapListeners listeners_{mutex_, nextId_};
    std::vector<TapInfo> destroyedTaps_;
    std::vector<AggregateInfo> destroyedAggregates_;
};

}  // namespace lintra::hal
