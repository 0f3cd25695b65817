#pragma once
// Captures the sound one application plays (with its helper processes) and feeds it to the engine
// as the input device "appcap:<bundle id>": a process tap over the application's process objects,
// wrapped in a private aggregate device clocked by the default output, whose IO proc ingests every
// buffer. The application is still heard on its output.
//
// Calling order: open, (engine registration, onLost/onFacts), startWatching, startIO; close after
// any failure and at the end. Property listeners, membership refreshes, loss reports and facts()
// run on the tap's own serial queue; the IO proc on the aggregate's IO thread.

#include "native/host/handler/device_catalog.h"
#include "native/host/handler/dispatch_queue.h"
#include "native/host/handler/host_console.h"
#include "native/host/handler/vexa_engine_ffi.h"
#include "platform/audio_hal/process_tap_hal.h"
#include "platform/picker/app_picker.h"
#include "platform/privacy/audio_capture_permission.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lintra {

// What a chooser offers: the applications that play sound now.
picker::CandidateSource audibleApplicationsOf(std::shared_ptr<hal::ProcessTapHal> taps);

enum class AppAudioPermissionStatus { authorized, denied, unknown };
const char* permissionStatusText(AppAudioPermissionStatus status);

// The capture permission as the host reads it: asks the system every time, never caches.
class AppAudioPermission {
public:
    AppAudioPermission(std::shared_ptr<privacy::PermissionService> service, HostConsole console);
    AppAudioPermissionStatus status() const;
    // `answer` runs once, on whatever thread the system answers on.
    void request(std::function<void(bool granted)> answer) const;

private:
    std::shared_ptr<privacy::PermissionService> service_;
    HostConsole console_;
};

class AppAudioError : public std::exception {
public:
    enum class Kind {
        processNotFound,
        tapCreateFailed,
        aggregateCreateFailed,
        ioProcFailed,
        startFailed,
        unsupportedOS,
        tapFormatUnavailable,
    };
    static AppAudioError processNotFound(std::int32_t pid, std::int32_t status);
    static AppAudioError tapCreateFailed(std::int32_t status) { return {Kind::tapCreateFailed, status}; }
    static AppAudioError aggregateCreateFailed(std::int32_t status) { return {Kind::aggregateCreateFailed, status}; }
    static AppAudioError ioProcFailed(std::int32_t status) { return {Kind::ioProcFailed, status}; }
    static AppAudioError startFailed(std::int32_t status) { return {Kind::startFailed, status}; }
    static AppAudioError unsupportedOS() { return {Kind::unsupportedOS, 0}; }
    static AppAudioError tapFormatUnavailable() { return {Kind::tapFormatUnavailable, 0}; }

    Kind kind() const { return kind_; }
    std::int32_t status() const { return status_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    AppAudioError(Kind kind, std::int32_t status, std::int32_t pid = 0);
    Kind kind_;
    std::int32_t status_;
    std::string description_;
};

// What one early IO cycle saw.
struct IOProcDiag {
    std::int64_t n = 0;
    std::int32_t buffers = 0;
    std::int32_t frames = 0;
    float peak = 0.0f;
    std::int32_t rc = 0;
    bool operator==(const IOProcDiag&) const = default;
};
inline constexpr int kIOProcDiagSlots = 8;

// Runs work after a delay in milliseconds, off the IO thread.
using DelayedWork = std::function<void(std::int64_t ms, std::function<void()> work)>;

class AppAudioTap : public std::enable_shared_from_this<AppAudioTap> {
public:
    struct Services {
        std::shared_ptr<hal::ProcessTapHal> hal;
        std::shared_ptr<AppAudioPermission> permission;
        HostConsole console;
        DelayedWork after;  // none: the start-up check and the delayed free run at once
    };

    static std::shared_ptr<AppAudioTap> create(AppAudioIdentity identity, Services services);
    ~AppAudioTap();
    AppAudioTap(const AppAudioTap&) = delete;
    AppAudioTap& operator=(const AppAudioTap&) = delete;

    void open();
    void startIO(const std::string& deviceId, std::int64_t engineHandle, std::shared_ptr<VexaEngineFFI> ffi);
    void startWatching();
    std::string facts();
    void close();

    std::function<void()> onLost;
    std::function<void(const std::string&)> onFacts;

    const AppAudioIdentity& identity() const { return identity_; }
    const std::string& familyBundleId() const { return familyBundleId_; }
    hal::ObjectId tapID() const { return tapID_; }
    hal::ObjectId aggID() const { return aggID_; }
    int sampleRate() const { return sampleRate_; }
    int channelCount() const { return channelCount_; }
    int ioBufferFrames() const { return ioBufferFrames_; }
    const std::optional<std::string>& clockDeviceUID() const { return clockDeviceUID_; }

    // Helpers without side effects on a tap.
    static std::string audioFamilyBundleId(hal::ProcessTapHal& hal, const std::string& bundleId);
    static std::vector<std::int32_t> childPIDs(hal::ProcessTapHal& hal, std::int32_t pid);
    static hal::ObjectId processObject(hal::ProcessTapHal& hal, std::int32_t pid);
    static std::vector<hal::ObjectId> processObjects(hal::ProcessTapHal& hal, const std::string& bundleId,
                                                     std::int32_t pid);
    static std::optional<std::string> tapUID(hal::ProcessTapHal& hal, hal::ObjectId tap);
    static std::optional<std::string> defaultOutputDeviceUID(hal::ProcessTapHal& hal);

    // The memory the IO proc works on; fixed from startIO until close.
    struct IoState {
        std::int64_t engine = 0;
        VexaEngineFFI* ffi = nullptr;
        const char* deviceIdC = nullptr;
        const float** channelPtrs = nullptr;
        std::atomic<std::int64_t>* dbgCount = nullptr;
        IOProcDiag* diagSlots = nullptr;
        int channelCount = 0;
    };
    static void ioBlock(void* context, const hal::AudioBufferList* input);

private:
    AppAudioTap(AppAudioIdentity identity, Services services);
    std::vector<hal::ObjectId> familyObjects();
    void refreshMembership();
    void reportLost(const std::string& reason);
    std::string factsJSON();
    void startupCheck(const std::string& deviceId, std::shared_ptr<std::atomic<std::int64_t>> count,
                      std::shared_ptr<std::vector<IOProcDiag>> diag);
    void addListener(hal::ObjectId object, std::uint32_t selector, std::function<void(AppAudioTap&)> onChange);

    const AppAudioIdentity identity_;
    hal::ObjectId tapID_ = hal::kNoObject;
    hal::ObjectId aggID_ = hal::kNoObject;
    std::optional<hal::IOProcId> ioProcID_;
    int sampleRate_ = 48000;
    int channelCount_ = 2;
    int ioBufferFrames_ = 0;
    std::unique_ptr<std::string> deviceIdC_;
    std::unique_ptr<const float*[]> channelPtrs_;
    // Shared with the start-up check, which may still read them after close.
    std::shared_ptr<std::atomic<std::int64_t>> dbgCount_;
    std::shared_ptr<std::vector<IOProcDiag>> diagSlots_;
    std::unique_ptr<IoState> ioState_;
    std::shared_ptr<VexaEngineFFI> ffi_;
    std::optional<std::string> clockDeviceUID_;
    const std::string familyBundleId_;
    std::shared_ptr<SerialQueue> liveQueue_;
    std::vector<hal::ListenerId> listeners_;
    std::vector<hal::ObjectId> tapped_;
    bool lostReported_ = false;
    Services services_;
};

}  // namespace lintra
