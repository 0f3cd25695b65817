#pragma once
// Capturing what one application plays: the applications that run, their process objects, a tap
// over a set of process objects, and a private aggregate device around the tap whose IO proc hands
// each input buffer over on the device's IO thread. Like the device layer, every call returns a
// status, so each failure of the host's set-up can be produced by a backend.
//
// Backends: a simulated one (scripted applications and faults, IO driven by the test) and the
// sound server, where a process object is one playback stream of an application.

#include "platform/audio_hal/audio_hal.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lintra::hal {

namespace property {
inline constexpr std::uint32_t kProcessObjectList = fourCC("prs#");  // system: process object ids
inline constexpr std::uint32_t kProcessBundleId = fourCC("pbid");
inline constexpr std::uint32_t kTranslatePidToProcess = fourCC("id2p");
inline constexpr std::uint32_t kTapFormat = fourCC("tfmt");
inline constexpr std::uint32_t kTapUID = fourCC("tuid");
inline constexpr std::uint32_t kTapDescription = fourCC("tdsc");
inline constexpr std::uint32_t kDeviceIsAlive = fourCC("livn");
inline constexpr std::uint32_t kServiceRestarted = fourCC("srst");
inline constexpr std::uint32_t kDefaultOutputDevice = fourCC("dOut");
}  // namespace property

// What a tap hears: the mixed sound of its processes.
struct TapDescription {
    std::vector<ObjectId> processes;
    bool stereoMixdown = true;
    std::string uuid;
    std::string name;
    bool isPrivate = true;
    int muteBehavior = 0;  // 0: the processes are still heard on their output
    bool operator==(const TapDescription&) const = default;
};

struct AggregateSubTap {
    std::string uid;
    bool drift = true;
    bool operator==(const AggregateSubTap&) const = default;
};

struct AggregateDescription {
    std::string name;
    std::string uid;
    bool isPrivate = true;
    bool stacked = false;
    bool tapAutoStart = true;
    std::vector<AggregateSubTap> taps;
    std::optional<std::string> master;    // UID of the clocking device
    std::vector<std::string> subdevices;  // device UIDs
    bool operator==(const AggregateDescription&) const = default;
};

struct RunningApplication {
    std::string bundleId;
    std::string name;  // may be empty
    std::int32_t pid = 0;
    bool operator==(const RunningApplication&) const = default;
};

// Runs on the aggregate's IO thread with the input buffers of one cycle; it must not block.
using IOProc = void (*)(void* context, const AudioBufferList* input);
using IOProcId = std::uint64_t;

class ProcessTapHal {
public:
    virtual ~ProcessTapHal() = default;

    // Whether this system can tap processes at all.
    virtual bool supportsProcessTaps() = 0;

    // ---- applications
    // The family id an application declares for its helper processes, none when it declares none.
    virtual std::optional<std::string> declaredFamilyId(const std::string& bundleId) = 0;
    // The running applications with this bundle id, the oldest first.
    virtual std::vector<RunningApplication> runningApplications(const std::string& bundleId) = 0;
    // The applications that play sound now, each once.
    virtual std::vector<RunningApplication> audibleApplications() = 0;
    // At most `limit` direct children of a process.
    virtual std::vector<std::int32_t> childProcesses(std::int32_t pid, std::size_t limit) = 0;
    // Calls `block` through `dispatcher` when an application ends. 0 when refused.
    virtual ListenerId addTerminationListener(Dispatcher dispatcher,
                                              std::function<void(const RunningApplication&)> block) = 0;
    virtual void removeTerminationListener(ListenerId id) = 0;

    // ---- process objects
    virtual Status getProcessObjectList(std::vector<ObjectId>& objects) = 0;
    virtual Status getProcessBundleId(ObjectId object, std::optional<std::string>& bundleId) = 0;
    virtual Status translatePidToProcessObject(std::int32_t pid, ObjectId& object) = 0;

    // ---- taps
    virtual Status createProcessTap(const TapDescription& description, ObjectId& tap) = 0;
    virtual Status destroyProcessTap(ObjectId tap) = 0;
    virtual Status getTapFormat(ObjectId tap, StreamDescription& format) = 0;
    virtual Status getTapUID(ObjectId tap, std::optional<std::string>& uid) = 0;
    virtual Status getTapDescription(ObjectId tap, std::optional<TapDescription>& description) = 0;
    virtual Status setTapDescription(ObjectId tap, const TapDescription& description) = 0;

    // ---- devices
    virtual Status getDefaultOutputDevice(ObjectId& device) = 0;
    virtual Status getDeviceUID(ObjectId device, std::optional<std::string>& uid) = 0;
    virtual Status createAggregateDevice(const AggregateDescription& description, ObjectId& device) = 0;
    virtual Status destroyAggregateDevice(ObjectId device) = 0;
    virtual Status getBufferFrameSize(ObjectId device, std::uint32_t& frames) = 0;
    virtual Status getDeviceIsAlive(ObjectId device, std::uint32_t& alive) = 0;
    // A proc id of 0 with status 0 means the backend made none.
    virtual Status createIOProc(ObjectId device, IOProc proc, void* context, IOProcId& id) = 0;
    virtual Status destroyIOProc(ObjectId device, IOProcId id) = 0;
    virtual Status startDevice(ObjectId device, IOProcId id) = 0;
    // After it returns the proc is not running and is not called again.
    virtual Status stopDevice(ObjectId device, IOProcId id) = 0;

    // ---- listeners: kProcessObjectList and kServiceRestarted on kSystemObject, kDeviceIsAlive on
    // an aggregate. The block runs through `dispatcher`.
    virtual Status addPropertyListener(ObjectId object, std::uint32_t selector, Dispatcher dispatcher,
                                       std::function<void()> block, ListenerId& id) = 0;
    virtual Status removePropertyListener(ListenerId id) = 0;
};

}  // namespace lintra::hal
