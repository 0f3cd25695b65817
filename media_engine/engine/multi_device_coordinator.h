#pragma once
// The one owner of everything the application captures from: one device session per capture
// device, the one receiver of the host's engine callbacks (routed per device), coalesced
// re-enumeration, application-audio sources through an enumerator of no device, and the optional
// yield of all capture around speech playback.

#include "media_engine/engine/capture_storage.h"
#include "media_engine/engine/channel_capture.h"
#include "media_engine/engine/media_engine.h"
#include "media_engine/services/audio_device_service.h"
#include "media_engine/services/audio_platform_api.h"
#include "media_engine/utils/broadcast.h"
#include "media_engine/utils/frame_ticker.h"
#include "media_engine/utils/off_ui.h"
#include "media_engine/utils/serial_chain.h"
#include "platform/toolkit/channels.h"
#include "platform/toolkit/scheduler.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTask>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lintra::media {

// What every device session is built from.
struct CaptureEnvironment {
    Scheduler* scheduler = nullptr;
    ChannelEndpoint endpoint;  // App's side of the engine's message channels
    CapturePaths paths;
    OffUiRunner offUi;
    FrameTickerFactory tickers;  // empty: the scheduler's
};

struct DeviceSession {
    AudioDevice device;
    std::shared_ptr<ScopeBufferService> scopeBuffers;
    std::shared_ptr<LoudnessService> loudness;
    std::shared_ptr<TimelineBufferService> timeline;
    std::unique_ptr<AudioDeviceService> deviceService;
    std::unique_ptr<StorageService> storage;
    std::unique_ptr<ChannelCaptureManager> captureManager;
    std::unique_ptr<MediaEngineImpl> engine;  // declared last: destroyed first

    static std::unique_ptr<DeviceSession> create(const AudioDevice& device, const CaptureEnvironment& env);
    const MediaEngineState& state() const { return engine->state(); }
    // The engine first (it force-stops and aborts open takes), then, whatever happened, the
    // folder's metadata ends and the device service goes.
    QCoro::Task<> dispose();
};

class MultiDeviceCoordinator final {
public:
    struct Options {
        bool captureBlocksOutput = false;
        std::unique_ptr<AudioDeviceService> enumerator;  // default: a service of no device
    };

    MultiDeviceCoordinator(CaptureEnvironment env, Options options);
    explicit MultiDeviceCoordinator(CaptureEnvironment env) : MultiDeviceCoordinator(std::move(env), Options{}) {}
    ~MultiDeviceCoordinator();
    MultiDeviceCoordinator(const MultiDeviceCoordinator&) = delete;
    MultiDeviceCoordinator& operator=(const MultiDeviceCoordinator&) = delete;

    Broadcast<Pulse> changes;
    Broadcast<VexaError> recoverableErrors;
    Broadcast<OggPageDelta> oggPage;
    Broadcast<HidButtonsState> hidButtons;

    const std::vector<AudioDevice>& availableDevices() const { return availableDevices_; }
    std::vector<DeviceSession*> sessions() const;
    DeviceSession* session(const std::string& deviceId) const;
    std::set<std::string> activeDeviceIds() const;

    QCoro::Task<std::vector<AudioDevice>> refreshDevices();
    // The last enumeration found no sound server.
    bool soundServerDown() const { return enumerator_ && enumerator_->soundServerDown(); }
    QCoro::Task<> addDevice(AudioDevice device, std::optional<std::set<int>> inputChannels);
    QCoro::Task<> removeDevice(std::string deviceId);
    QCoro::Task<> setDeviceInputChannels(std::string deviceId, std::optional<std::set<int>> inputChannels);
    // The engine's JSON report; none without a session or a report. Fails with "device report: <text>"
    // when the report is JSON but not an object.
    std::optional<nlohmann::json> deviceReport(const std::string& deviceId) const;
    QCoro::Task<std::optional<AudioDevice>> pickAppAudioSource();
    QCoro::Task<> removeAppAudioSource(std::string deviceId);
    QCoro::Task<std::optional<AudioDevice>> tryReactivateAppAudioSource(std::string bundleId);
    QCoro::Task<bool> beginPlayback();
    QCoro::Task<> endPlayback();
    QCoro::Task<> dispose();

    bool disposed() const { return disposed_; }
    int enumerations() const { return enumerations_; }
    int playbackDepth() const { return playbackDepth_; }
    bool playbackYielded() const { return playbackYield_ != nullptr; }

private:
    class Router;
    friend class Router;

    void onNativeDeviceListChanged();
    void onHidEvent(const HidButtonsEvent& event);
    void syncHidRecording(const std::string& deviceId, DeviceSession& session);
    QCoro::Task<> whilePlaybackYielded();
    void abandonPlaybackYield();
    void fireChanges() {
        if (!disposed_) changes.publish({});
    }

    CaptureEnvironment env_;
    bool captureBlocksOutput_;
    std::unique_ptr<AudioDeviceService> enumerator_;
    std::unique_ptr<Router> router_;
    std::vector<std::pair<std::string, std::unique_ptr<DeviceSession>>> sessions_;
    std::vector<AudioDevice> availableDevices_;
    std::map<std::string, Broadcast<MediaEngineState>::ListenerId> stateSubscriptions_;
    std::map<std::string, Broadcast<VexaError>::ListenerId> errorSubscriptions_;
    std::map<std::string, bool> hidRecording_;
    bool refreshScheduled_ = false;
    bool disposed_ = false;
    int enumerations_ = 0;
    SerialChain playbackChain_;
    int playbackDepth_ = 0;
    std::shared_ptr<Gate> playbackYield_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lintra::media
