#pragma once
// The host object of one toolkit engine: it owns one native engine, a serial capture-control
// queue and the map of running captures, answers App's AudioPlatformApi calls and notifies App
// through AudioCallbackApi.
//
// Threads: message handlers, listeners, the drain tick and every callback to App run on the main
// queue (the engine's UI thread); capture starts and stops on the control queue; enumeration on
// its own queue; engine callbacks on engine threads. Deferred work holds the handler weakly.

#include "native/host/handler/app_audio_tap.h"
#include "native/host/handler/audio_platform_api.h"
#include "native/host/handler/capture_errors.h"
#include "native/host/handler/device_catalog.h"
#include "native/host/handler/dispatch_queue.h"
#include "native/host/handler/engine_callback_sink.h"
#include "native/host/handler/hid_button_monitor.h"
#include "native/host/handler/host_console.h"
#include "native/host/handler/locked_state.h"
#include "native/host/handler/vexa_engine_ffi.h"
#include "platform/audio_hal/audio_hal.h"
#include "platform/audio_hal/process_tap_hal.h"
#include "platform/picker/app_picker.h"
#include "platform/privacy/audio_capture_permission.h"
#include "platform/toolkit/channels.h"
#include "platform/toolkit/scheduler.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace lintra {

class AppAudioPicker;

// One running capture.
struct CaptureGraph {
    std::function<void()> teardown;
    std::string captureId;
    std::int64_t sampleRate = 0;
    std::optional<std::string> clockDeviceUID;
};

// The process-wide key that marks capture-control queues.
const QueueSpecificKey* controlQueueKey();

inline constexpr const char* kControlQueueLabel = "com.quenby.vexame.capture-control";
inline constexpr std::int64_t kWaveformDrainPeriodMs = 16;

class MediaEngineHandler final : public AudioPlatformApi, public std::enable_shared_from_this<MediaEngineHandler> {
public:
    // Subscribes to the application's will-terminate notice; returns the unsubscribe function.
    using TerminationObserver = std::function<std::function<void()>(std::function<void()> onWillTerminate)>;

    struct Context {
        ChannelEndpoint messenger;                 // the toolkit engine's host side
        Scheduler* scheduler = nullptr;            // the engine's timers (UI thread)
        std::shared_ptr<MainQueue> mainQueue;      // the engine's UI thread
        std::shared_ptr<hal::AudioHal> hal;
        std::shared_ptr<VexaEngineFFI> ffi;        // VexaEngineCalls unless a test steers it
        HostConsole console;                       // standard output unless given
        TerminationObserver observeWillTerminate;  // none: no such notice
        // Application audio; without a tap layer (or one that cannot tap) there is none.
        std::shared_ptr<hal::ProcessTapHal> tapHal;
        std::shared_ptr<picker::ContentPicker> picker;
        std::shared_ptr<privacy::PermissionService> permission;
        std::shared_ptr<hid::HidManager> hid;  // none: no headset monitor
    };

    // Creation in the order of the host's start-up: engine, API registration, callbacks, listeners.
    // The handler is destroyed on the main queue, whichever thread drops the last reference.
    static std::shared_ptr<MediaEngineHandler> create(Context context);
    ~MediaEngineHandler() override;

    // Stops every capture synchronously; callable from any thread, also from the control queue.
    void shutdown();

    bool graphsContains(const std::string& id) const;
    void graphsInsert(const std::string& id, CaptureGraph graph);
    std::optional<CaptureGraph> graphsRemove(const std::string& id);
    void recordAbortedStart(const std::string& id);

    // Capture (control queue).
    std::string registerDeviceWith(const std::string& id, int rate, int channelCount, int callbackFrames,
                                   const std::optional<std::vector<std::int64_t>>& requested);
    void stopCaptureSync(const std::string& id);
    void stopAllCapturesSync();
    void forceStopCaptureSync(const std::string& id);
    void forceStopAllCapturesSync();
    void stopInterruptedCaptureSync(const std::string& id);

    // Pumps (any thread; the work runs on the main queue).
    void startWaveformDrain();
    void stopWaveformDrain();
    // Main queue.
    void drainWaveformPump();
    void drainPageReadyPump();
    void drainIdlePages();

    // Errors (main queue).
    void emitCaptureError(const VexaErrorRecord& record);
    void emitCaptureErrorAfterNativeTransition(const VexaErrorRecord& record);
    void logVexaError(const VexaErrorRecord& record);
    // Any thread; sends from the main queue.
    void emitInputChannelsDiscardedError(const std::string& deviceId, const std::vector<std::int64_t>& requested,
                                         std::int64_t negotiatedChannelCount);

    // Devices.
    std::vector<AudioDeviceInfo> enumerateDevices(hal::Status* listStatus = nullptr) const;
    void handleDeviceListChanged();
    void handleDeviceDisconnected(const std::string& deviceId);
    const DeviceCatalog& devices() const { return catalog_; }

    // Application audio.
    std::optional<AppAudioIdentity> appSourcesGet(const std::string& deviceId) const;
    void emitAppAudioPermissionError(const std::string& deviceId);
    void appDidTerminate(const hal::RunningApplication& app);

    // ---- AudioPlatformApi
    void getInputDevices(Completion completion) override;
    void selectDevice(const std::string& deviceId) override;
    void startCapture(const CaptureConfig& config, Completion completion) override;
    void stopCapture(Completion completion) override;
    void forceStopCapture(Completion completion) override;
    bool isCaptureActive() override;
    std::optional<std::string> getSelectedDeviceId() override;
    std::int64_t getMediaEngineHandle() override;
    void setMediaEngineHandle(std::int64_t handle) override;
    void configureDefaults(const VexameDefaultsConfig& config) override;
    void configureWaveform(const WaveformConfig& config) override;
    void setChannelGain(std::int32_t channelIndex, double gainDb) override;
    void stopCaptureDevice(const std::string& deviceId, Completion completion) override;
    void forceStopCaptureDevice(const std::string& deviceId, Completion completion) override;
    bool isCaptureActiveForDevice(const std::string& deviceId) override;
    void setChannelGainForDevice(const std::string& deviceId, std::int32_t channelIndex, double gainDb) override;
    void pickAppAudioSource(Completion completion) override;
    void removeAppAudioSource(const std::string& deviceId, Completion completion) override;
    void tryReactivateAppAudioSource(const std::string& bundleId, Completion completion) override;
    void setHidRecordingState(const std::string& deviceId, bool recording) override;
    void preparePlaybackSession() override {}
    void endPlaybackSession() override {}

    // For the plug-in and for tests.
    const ChannelEndpoint& messenger() const { return messenger_; }
    std::shared_ptr<EngineCallbackSink> callbacks() const { return callbacks_; }
    std::shared_ptr<const VexameDefaultsConfig> vexameDefaults() const;
    bool waveformDrainRunning() const { return waveformDrainTimer_ != 0; }
    std::vector<std::string> captureIds() const;
    std::optional<CaptureGraph> graph(const std::string& id) const;
    SerialQueue& controlQueue() { return *controlQueue_; }
    HidButtonMonitor* hidMonitor() const { return hidMonitor_.get(); }

private:
    explicit MediaEngineHandler(Context context);
    void initialise();
    void setupDeviceChangeNotifications();
    void removeDeviceChangeNotifications();
    void coreAudioStart(const CaptureConfig& config, std::uint64_t entryNs);
    void startAppCaptureInternal(const CaptureConfig& config);
    bool appCaptureSupported() const;
    void appSourcesPut(const AppAudioIdentity& identity);
    void answerAppSource(const AppAudioIdentity& identity, Completion completion);
    void afterGraphRemoved(const std::string& id);
    void startDrainOnMain();
    void stopDrainOnMain();
    void scheduleDrainTick(std::int64_t delayMs);
    void postMain(std::function<void(MediaEngineHandler&)> work);
    void onControlQueue(std::function<void(MediaEngineHandler&)> work, std::function<void()> whenGone = {});
    std::string newCaptureId();

    // In the order of the host's record of the handler.
    std::shared_ptr<VexaEngineFFI> ffi_;
    std::optional<std::string> selectedDeviceId_;
    std::optional<AudioCallbackApi> callbackApi_;
    LockedState<std::shared_ptr<const VexameDefaultsConfig>> vexameDefaults_;
    std::atomic<bool> waveformCallbackRegistered_{false};
    TimerId waveformDrainTimer_ = 0;
    std::shared_ptr<EngineCallbackSink> callbacks_;
    std::int64_t mediaEngineHandle_ = 0;
    std::shared_ptr<SerialQueue> controlQueue_;
    std::function<void()> appTerminationObserver_;
    hal::ListenerId deviceListenerBlock_ = 0;
    LockedState<std::map<std::string, AppAudioIdentity>> appSourcesLock_;
    LockedState<std::map<std::string, CaptureGraph>> graphsLock_;
    LockedState<std::map<std::string, std::uint64_t>> abortedStartsLock_;

    ChannelEndpoint messenger_;
    Scheduler* scheduler_;
    std::shared_ptr<MainQueue> mainQueue_;
    std::shared_ptr<hal::AudioHal> hal_;
    HostConsole console_;
    TerminationObserver observeWillTerminate_;
    DeviceCatalog catalog_;
    std::shared_ptr<SerialQueue> utilityQueue_;
    std::shared_ptr<SerialQueue> enumerationQueue_;
    std::mt19937 captureIdRandom_;  // control queue only
    std::shared_ptr<hal::ProcessTapHal> tapHal_;
    std::shared_ptr<hid::HidManager> hidContext_;  // handed to the monitor at start-up
    std::shared_ptr<picker::ContentPicker> picker_;
    std::shared_ptr<AppAudioPermission> permission_;
    std::shared_ptr<AppAudioPicker> activeAppPicker_;  // main queue only
    hal::ListenerId terminationListener_ = 0;
    std::unique_ptr<HidButtonMonitor> hidMonitor_;  // main queue only
    std::int64_t drainStartUs_ = 0;
    std::int64_t drainTicks_ = 0;
};

}  // namespace lintra
