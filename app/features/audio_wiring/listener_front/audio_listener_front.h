#pragma once
// The audio listener of the main window: it builds and owns the audio session controller with its
// engine adapter, its ordered transcription service and the gateways that connect it to the live
// session, the settings and the input states, and forwards the commands of the settings side,
// speech output and the cut router to it. The audience window keeps the base listener, which
// owns nothing and only mirrors.

#include "app/features/audio/engine_port/audio_engine_port.h"
#include "app/features/audio/listener/audio_listener.h"
#include "app/features/audio/session_controller/audio_session_controller.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace lintra {

class EngineErrorResponse;
class EngineReach;
class LiveRoomRows;
class OrderedTranscriptionService;
class PressFeed;
class SettingsSnapshot;

// What the main window's wiring gives the front from areas it does not build on: where takes are
// kept for diagnosis (none keeps nothing). Read once, when the front is made.
struct ListenerFrontNeighbours {
    std::shared_ptr<KeptTakesPort> keptTakes;
};
extern const Provider<ListenerFrontNeighbours> listenerFrontNeighboursProvider;

class AudioListenerFront final : public AudioListenerNotifier {
public:
    static constexpr std::int64_t kBrakeMs = 30'000;

    explicit AudioListenerFront(Container& c);
    ~AudioListenerFront() override;

    bool activationBarred() const override;
    QSet<QString> activeDeviceIds() const override;
    QCoro::Task<bool> drainPendingWork() override;
    ListenerEnginePort* enginePort() override;
    QCoro::Task<VexaAddResult> ensureSource(AudioDevice device, QSet<int> channels) override;
    QCoro::Task<> forceSplitActiveSpeech() override;
    QCoro::Task<AudioDeviceList> getDevices() override;
    bool soundServerDown() const override { return port_->soundServerDown(); }
    bool holdsParkedMic() const override;
    bool isEngineReady(const QString& deviceId) const override;
    void letMicGo() override { letGo_ = true; }
    QCoro::Task<> releaseSource(QString deviceId) override;
    QCoro::Task<> resetAudioEngine(bool keepPendingWork) override;
    QCoro::Task<> start() override;
    QCoro::Task<> stop() override;
    QCoro::Task<bool> finishTakesForQuit(std::int64_t boundMs) override;
    void releaseLandedTakes() override;

    QCoro::Task<std::optional<AudioEnginePort::HandBack>> yieldForSpeech();
    // Gives the microphone back after speech, in the controller's order; skipped when the
    // microphone was let go and a device still holds a ready engine.
    QCoro::Task<> handBackSpeech(AudioEnginePort::HandBack resume);
    void mirrorReplace(const AudioSessionState& state);
    media::Broadcast<media::Pulse>& onDevicesChanged();

    AudioSessionController& controller() { return *controller_; }
    AudioEnginePort& port() { return *port_; }
    void onRecoverableError(const media::VexaError& error);

private:
    class InputGateway;

    Container& c_;
    AppLogger log_;
    std::unique_ptr<AudioEnginePort> port_;
    std::unique_ptr<EngineReach> listenerPort_;
    std::unique_ptr<SettingsSnapshot> settings_;
    std::unique_ptr<LiveRoomRows> chat_;
    std::unique_ptr<OrderedTranscriptionService> transcription_;
    std::unique_ptr<InputGateway> input_;
    std::shared_ptr<KeptTakesPort> keptTakes_;
    std::unique_ptr<EngineErrorResponse> errors_;
    std::unique_ptr<AudioSessionController> controller_;
    // Made after the controller it feeds, and gone before it.
    std::unique_ptr<PressFeed> pressFeed_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool letGo_ = false;
    // When an input was first opened since the last start or stop: the next start listens from then.
    std::optional<std::int64_t> inputOpenedAtMs_;
    int completions_ = -1;
};

// Makes the main window's listener the front; the audience window keeps the base listener.
void installAudioListenerFront(Container& c);

}  // namespace lintra
