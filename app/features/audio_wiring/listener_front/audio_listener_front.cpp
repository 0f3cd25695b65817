/*
 * Stands between the application's listener interface and the audio session controller: it builds
 * what the controller works on, forwards calls to it and publishes its states as its own.
 * Starting, stopping, splitting and draining go through the controller, while device queries and
 * the opening and release of sources go straight to the engine port. An input opened ahead of a
 * start leaves a time mark, which the start takes over and a stop or engine reset clears.
 * ensureSource() and finishTakesForQuit() check the shared alive_ flag after suspending, since
 * this object may be destroyed meanwhile.
 */
#include "app/features/audio_wiring/listener_front/audio_listener_front.h"

#include "app/domain/clock/mono_clock.h"
#include "app/features/audio_error_notice/audio_error_notice.h"
#include "app/features/audio/transcription/ordered_transcription_service.h"
#include "app/features/audio_wiring/listener_front/assistant_floor.h"
#include "app/features/audio_wiring/listener_front/engine_error_response.h"
#include "app/features/audio_wiring/listener_front/engine_reach.h"
#include "app/features/audio_wiring/listener_front/input_gate_reading.h"
#include "app/features/audio_wiring/listener_front/lifecycle_hooks.h"
#include "app/features/audio_wiring/listener_front/live_room_rows.h"
#include "app/features/audio_wiring/listener_front/press_feed.h"
#include "app/features/audio_wiring/listener_front/settings_snapshot.h"
#include "app/features/audio_wiring/listener_front/speech_output_gate.h"
#include "app/features/audio_wiring/listener_front/transcription_wiring.h"
#include "app/features/session/state/session_provider.h"
#include "app/features/session/state/translation_completions.h"
#include "app/i18n/locale_settings.h"
#include "app/infrastructure/logging/event_log.h"
#include "app/infrastructure/observability/capture_diagnostics.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "platform/toolkit/async.h"

#include <utility>

namespace lintra {

// The one input interface of the controller, over the assistant's floor, speech output and the
// input gate.
class AudioListenerFront::InputGateway final : public AudioInputGateway {
public:
    // The floor is a member because it carries the pending claim from claimVexaFloor() to its
    // release; the other answers are worked out from the container when asked.
    explicit InputGateway(Container& c) : c_(c), floor_(c) {}
    AudioInputGateSnapshot inputGateSnapshot() const override { return inputGateNow(c_); }
    bool vexaBusy() const override { return floor_.busy(); }
    bool speechPlaying() const override { return speechClosesTheInput(c_); }
    bool muteAllHeld() const override { return muteAllHeldNow(c_); }
    void claimVexaFloor(int colN) override { floor_.claim(colN); }
    void releaseVexaFloorIfPending() override { floor_.releaseIfPending(); }

private:
    Container& c_;
    AssistantFloor floor_;
};

AudioListenerFront::AudioListenerFront(Container& c)
    : c_(c), log_(c.read(appLogProvider).get(QStringLiteral("audio.listener"))) {
    port_ = c.read(audioEnginePortProvider).make();
    listenerPort_ = std::make_unique<EngineReach>(*port_);
    settings_ = std::make_unique<SettingsSnapshot>(c);
    chat_ = std::make_unique<LiveRoomRows>(c, alive_);
    std::function<RetryLinkGate*()> linkGate = retryLinkGateOf(c, alive_);
    // linkGate is passed without a move because the controller's dependencies take it over further
    // down.
    transcription_ = makeOrderedTranscription(c, alive_, linkGate);
    input_ = std::make_unique<InputGateway>(c);
    keptTakes_ = c.read(listenerFrontNeighboursProvider).keptTakes;
    errors_ = std::make_unique<EngineErrorResponse>(c, log_, kBrakeMs);
    // The dependencies hold references and raw pointers into this object's members, so those
    // members must be built before this point and must outlive the controller.
    AudioSessionDependencies deps{
        .scheduler = c.scheduler(),
        .clock = c.read(monoClockProvider),
        .log = c.read(appLogProvider),
        .enginePort = *port_,
        .settings = *settings_,
        .messages = *chat_,
        .transcription = *transcription_,
        .input = *input_,
        .linkGate = std::move(linkGate),
        .keptTakes = keptTakes_.get(),
        .realtime = transcription_.get(),
        .captureDiagnostics = &c.read(captureDiagnosticsProvider),
    };
    // Both wiring steps work on deps and so have to come before it is moved into the controller.
    wireLifecycleReads(c, deps);
    wireSessionFailures(c, deps);
    controller_ = std::make_unique<AudioSessionController>(std::move(deps), [this](const AudioSessionState& s) { setState(s); });
    controller_->onRecoverableError = [this](const media::VexaError& e) { onRecoverableError(e); };
    // The feed's callback dereferences controller_, so it is created after the controller.
    pressFeed_ = std::make_unique<PressFeed>(c, [this](const PushToTalkEvent& e) { controller_->onPushToTalk(e); });
    c.read(sessionProvider);
    // Of the completions, just a replaced session concerns the controller; the others are ignored
    // here.
    completions_ = c.read(translationCompletionsProvider).listen([this](const TranslationCompletion& completion) {
        if (std::holds_alternative<SessionReplaced>(completion)) controller_->onSessionChanged();
    });
}

// The flag is cleared before anything else, so that a coroutine resuming later sees that the
// members are gone. The flag itself is shared and outlives this object.
AudioListenerFront::~AudioListenerFront() {
    *alive_ = false;
    // The holder is peeked at and may be absent, in which case there is nothing to unsubscribe
    // from.
    if (completions_ >= 0)
        if (auto* holder = c_.peek(translationCompletionsProvider)) holder->unlisten(completions_);
    // Whatever of the disposal still waits checks the controller's liveness when it resumes.
    spawn(c_.scheduler(), controller_->dispose());
}

bool AudioListenerFront::activationBarred() const { return activationBarredNow(c_); }

QSet<QString> AudioListenerFront::activeDeviceIds() const { return port_->activeDeviceIds(); }

QCoro::Task<bool> AudioListenerFront::drainPendingWork() {
    auto draining = controller_->drainPendingWork();
    const bool drained = co_await std::move(draining);
    co_return drained;
}

ListenerEnginePort* AudioListenerFront::enginePort() { return listenerPort_.get(); }

QCoro::Task<VexaAddResult> AudioListenerFront::ensureSource(AudioDevice device, QSet<int> channels) {
    if (activationBarred()) co_return VexaAddResult::awaiting;
    // Taken before the open, so the mark tells when the input was asked for, not when the device
    // became ready.
    const std::int64_t askedAtMs = c_.read(monoClockProvider).nowWallMs();
    // A copy in the coroutine frame stays readable after this object is destroyed; alive_ itself
    // would not.
    auto alive = alive_;
    auto ensuring = port_->ensureSource(std::move(device), std::move(channels));
    // The first open to succeed sets the mark and later ones leave it: asked at 1000 and 1400 and
    // answered in that order, 1000 stays.
    const VexaAddResult result = co_await std::move(ensuring);
    // Opened for a listening still to start (a running one reads on from its own last tick).
    if (*alive && result == VexaAddResult::ok && !listening() && !inputOpenedAtMs_) inputOpenedAtMs_ = askedAtMs;
    co_return result;
}

QCoro::Task<> AudioListenerFront::forceSplitActiveSpeech() {
    auto splitting = controller_->forceSplitActiveSpeech();
    co_await std::move(splitting);
}

QCoro::Task<AudioDeviceList> AudioListenerFront::getDevices() {
    try {
        auto refreshing = port_->refreshDevices();
        AudioDeviceList devices = co_await std::move(refreshing);
        co_return devices;
    } catch (...) {
        EventLog::named(c_.read(appLogProvider), QStringLiteral("Audio"))
            .error(QStringLiteral("DevicesEnumerateFailed"), {}, LogError::of(std::current_exception()));
    }
    // Reached on failure alone, as a good list has already been returned. The caller gets an empty
    // list, the same as with no devices, so the notice is what tells the user the difference.
    c_.read(audioErrorNoticeProvider).show(t(c_).contents.inputGate.devicesUnlisted());
    co_return AudioDeviceList{};
}

bool AudioListenerFront::holdsParkedMic() const { return port_->anyDeviceReady(); }

bool AudioListenerFront::isEngineReady(const QString& deviceId) const { return port_->isReady(deviceId); }

QCoro::Task<> AudioListenerFront::releaseSource(QString deviceId) {
    auto releasing = port_->releaseSourceIfUnused(std::move(deviceId));
    co_await std::move(releasing);
}

QCoro::Task<> AudioListenerFront::resetAudioEngine(bool keepPendingWork) {
    // A later start must not reach back to an opening from before this reset.
    inputOpenedAtMs_.reset();
    auto resetting = controller_->resetEngine(keepPendingWork);
    co_await std::move(resetting);
}

QCoro::Task<> AudioListenerFront::start() {
    // A barred start leaves the time mark and letGo_ as they were.
    if (activationBarred()) co_return;
    // From here on handBackSpeech() resumes the engine even while a device is ready.
    letGo_ = false;
    log_.debug(QStringLiteral("start recording (amplitude VAD tick)"));
    // The exchange hands the mark over once; a second start without a new opening passes none.
    auto starting = controller_->start(std::exchange(inputOpenedAtMs_, std::nullopt));
    co_await std::move(starting);
}

QCoro::Task<> AudioListenerFront::stop() {
    inputOpenedAtMs_.reset();
    auto stopping = controller_->stop();
    co_await std::move(stopping);
}

// Two phases share one bound: closing the open takes, then waiting for their pending work. False
// means that either phase ran out of time or that this object was destroyed during the first.
QCoro::Task<bool> AudioListenerFront::finishTakesForQuit(std::int64_t boundMs) {
    // Fetched before the first suspension, so the coroutine does not go through c_ for it
    // afterwards.
    MonoClock& clock = c_.read(monoClockProvider);
    const std::int64_t started = clock.nowWallMs();
    auto alive = alive_;
    try {
        auto finishing = withTimeout(c_.scheduler(), controller_->finishForQuit(), boundMs);
        co_await std::move(finishing);
    } catch (const TimeoutError&) {
        if (*alive) log_.warn(QStringLiteral("quit: the open takes did not finish within %1ms").arg(boundMs));
        co_return false;
    }
    if (!*alive) co_return false;
    // With a bound of 5000 ms and 3200 spent on finishing, the drain gets 1800; an overrun is
    // raised to 0 below, so the drain never receives a negative time.
    const std::int64_t left = boundMs - (clock.nowWallMs() - started);
    auto draining = controller_->drainPendingWork(std::max<std::int64_t>(left, 0));
    const bool drained = co_await std::move(draining);
    if (*alive && !drained) log_.warn(QStringLiteral("quit: takes still waiting for their transcripts — audio kept"));
    co_return drained;
}

void AudioListenerFront::releaseLandedTakes() { controller_->releaseLandedTakes(); }

QCoro::Task<std::optional<AudioEnginePort::HandBack>> AudioListenerFront::yieldForSpeech() {
    auto yielding = controller_->yieldForSpeech();
    auto resume = co_await std::move(yielding);
    co_return resume;
}

QCoro::Task<> AudioListenerFront::handBackSpeech(AudioEnginePort::HandBack resume) {
    // Queued with the controller's other work, so the test inside sees the state at the time its
    // turn comes, not at the time of this call.
    auto work = controller_->enqueue([this, resume]() -> QCoro::Task<> {
        // After the input was let go, a device that is still ready is left as it is; with none
        // ready, the resume still runs.
        if (letGo_ && holdsParkedMic()) co_return;
        auto resuming = resume();
        co_await std::move(resuming);
    });
    co_await std::move(work);
}

void AudioListenerFront::mirrorReplace(const AudioSessionState& state) {
    setState(state);
    controller_->emitState(state);
}

media::Broadcast<media::Pulse>& AudioListenerFront::onDevicesChanged() { return port_->deviceChanges(); }

void AudioListenerFront::onRecoverableError(const media::VexaError& error) { errors_->onRecoverableError(error); }

const Provider<ListenerFrontNeighbours> listenerFrontNeighboursProvider{
    "listenerFrontNeighbours", [](Container&) { return std::make_unique<ListenerFrontNeighbours>(); }};

// The role is read when the listener is built, not at this call. The lifecycle wiring is installed
// for either role.
void installAudioListenerFront(Container& c) {
    c.overrideWith(audioListenerProvider, [](Container& scope) -> std::unique_ptr<AudioListenerNotifier> {
        // The external display gets the base notifier, which has no engine or controller behind
        // it.
        if (scope.read(appRuntimeRoleProvider).state() == AppRuntimeRole::externalDisplay)
            return std::make_unique<AudioListenerNotifier>();
        return std::make_unique<AudioListenerFront>(scope);
    });
    wireListenerIntoLifecycle(c);
}

}  // namespace lintra
