#pragma once
// The audio facet of the settings holder: which capture device is the primary input and its
// activation, the enumerated device list and the user's device switches, the per-device states
// the screens show, the further inputs that single columns use with the recovery of lost ones,
// and letting the input go when the application goes to the background.

#include "app/features/audio/listener/audio_device.h"
#include "app/features/audio/input_gate/audio_device_states.h"
#include "app/features/audio/listener/audio_listener.h"
#include "app/features/audio/input_devices/input_retry_ladder.h"
#include "app/features/settings/state/setting_audio_port.h"
#include "app/infrastructure/gateway/auth/completer.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/logging/event_log.h"
#include "app/infrastructure/observability/capture_diagnostics.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QMap>
#include <QSet>

#include <map>
#include <memory>
#include <optional>

namespace lintra {

class SettingProvider;
struct Settings;

// The enumerated input devices; a re-enumeration that changes no field publishes nothing.
class AudioInputDevicesNotifier : public StateHolder<AudioDeviceList> {
public:
    void replace(const AudioDeviceList& list) { setState(list); }
};
extern const Provider<AudioInputDevicesNotifier> audioInputDevicesProvider;

inline constexpr std::int64_t kAppCaptureReportDelayMs = 5000;

QString engineNotReadyReasonName(EngineNotReadyReason r);

class SettingAudio final : public SettingAudioPort {
public:
    explicit SettingAudio(Container& engine);
    ~SettingAudio() override;

    // The port.
    std::optional<InputDevice> getAudioDevice() const override;
    QCoro::Task<bool> ensureMicrophonePermission() override;
    QCoro::Task<> checkAudioDevice() override;
    QCoro::Task<> activateDefaultAudioDevice() override;
    void refreshAudioDevices() override;
    QCoro::Task<AudioDeviceChange> changeAudioDevice(QString deviceId, bool keepPendingWork) override;
    QCoro::Task<> reconcileInputSources() override;
    QCoro::Task<std::optional<InputDevice>> pickAndAddAppAudioSource() override;
    bool isListening() const override;
    void setEngineChannelGain(const QString& deviceId, int channel0, double gainDb) override;
    void cancelAudioTimers() override;
    QCoro::Task<> finaliseTakesForBackground() override;
    QCoro::Task<bool> drainTakesForBackground() override;
    QCoro::Task<> releaseAudioForBackground() override;
    bool holdsParkedMic() const override;
    void recoverLostInput(const QString& deviceId) override;
    void reportEngineNotReady(const QString& deviceId, EngineNotReadyReason reason) override;

    // One refresh at a time: a request while one runs is dropped. Completes when the run ends.
    QCoro::Task<> refreshAudioDevicesAndWait();
    QCoro::Task<> toggleDeviceEnabled(QString deviceId, bool enabled);
    QCoro::Task<> removeAppAudioSource(QString deviceId);

    // The first listed device with the engine form of the id (the record's audioDeviceId by default).
    std::optional<AudioDevice> audioDevice(const std::optional<QString>& audioDeviceId = std::nullopt) const;
    const AudioDeviceList& inputAudioDevices() const;
    AudioDeviceList enabledInputAudioDevices() const;
    // -1, then 1..n for the selected device; empty when it is not listed.
    QList<int> selectableAudioChannels() const;
    AudioDeviceState primaryAudioState() const;
    QSet<int> nativeChannelMaskFor(const QString& deviceId) const;
    bool deviceEnabled(const QString& deviceId) const;
    DeviceAllowList deviceAllowList() const;

private:
    QCoro::Task<> runRefresh();
    QCoro::Task<> activateListed(AudioDevice device);
    QCoro::Task<> applyResolvedAudioDevice(AudioDeviceState state);
    QCoro::Task<AudioDeviceChange> changeAudioDeviceImpl(QString deviceId, bool keepPendingWork);
    void commitSelectedAudioDevice(const AudioDevice& device);
    QCoro::Task<> resetAudioStackBeforeActivation(QString deviceId, bool keepPendingWork, QString reason);
    bool refuseActivation(const AudioDevice& device);
    // `awaited`: the selected device, when it has not been listed in this run yet.
    QCoro::Task<> handleMissingSelectedAudioDevice(std::optional<AudioDevice> awaited = std::nullopt);
    AudioDevice awaitedDevice(const QString& id) const;
    std::int64_t armStartCooldown();
    void resetStartCooldown();
    void send(const AudioDeviceEvent& event, const std::optional<QString>& forDeviceId = std::nullopt);
    audio_event::DeviceActivated deviceActivated(const AudioDevice& device) const;
    QCoro::Task<bool> openInput(AudioDevice device, QSet<int> channels);
    void scheduleAppCaptureReport(const QString& engineId);
    QCoro::Task<> reportAppCapture(QString engineId);
    bool isBoundSecondary(const QString& engineId) const;
    void armInputRetry(const QString& engineId, std::int64_t delayMs);
    QCoro::Task<> reopenInput(QString engineId);
    QCoro::Task<> releaseForRecovery(QString engineId, std::shared_ptr<Completer<bool>> done);
    QCoro::Task<> splitTakes();
    std::optional<AudioDevice> listedByEngineId(const QString& engineId) const;
    QString labelOf(const QString& deviceId) const;
    void showError(const QString& text);
    void showInfo(const QString& text);

    SettingProvider& holder() const;
    const Settings& record() const;
    AudioListenerNotifier& listener() const;
    EventLog audioEvents() const;
    EventLog settingsEvents() const;
    std::int64_t nowMs() const;

    Container& engine_;
    AppLogger log_;
    CaptureDiagnostics& diagnostics_;

    bool refreshInFlight_ = false;
    CapturePermission capturePermission_ = CapturePermission::unknown;
    std::int64_t startCooldownUntilMs_ = 0;
    int startFailures_ = 0;
    bool selectedDevicePresent_ = false;
    bool releasedForBackground_ = false;
    InputRetryLadder inputRetryLadder_;
    std::map<QString, std::unique_ptr<Timer>> inputRetryTimers_;
    std::map<QString, std::shared_ptr<Completer<bool>>> pendingReleases_;
    QSet<QString> gaveUpInputs_;
    std::map<QString, std::unique_ptr<Timer>> appCaptureReportTimers_;
    std::shared_ptr<Completer<bool>> backgroundFinalise_;
    // Work still in flight checks it after each wait: the holder may be gone by then.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The facet registered as the engine's audio port.
std::unique_ptr<SettingAudioPort> makeSettingAudio(Container& engine);

}  // namespace lintra
