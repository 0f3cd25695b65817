#include "app/features/audio_wiring/listener_front/audio_listener_front.h"
#include "app/features/audio_wiring/listener_front/press_feed.h"
#include "app/i18n/locale_settings.h"

#include <utility>

#include "app/domain/clock/mono_clock.h"
#include "app/features/assistant/vexa_busy.h"
#include "app/domain/settings/channel_maps.h"
#include "app/features/audio/engagement/mic_engagement.h"
#include "app/features/audio/input_gate/audio_device_states.h"
#include "app/features/audio/input_gate/audio_input_gate.h"
#include "app/features/audio_error_notice/audio_error_notice.h"
#include "app/features/audio/notices/utterance_discarded_notifier.h"
#include "app/features/audio/transcription/ordered_transcription_service.h"
#include "app/features/lifecycle/app_lifecycle_controller.h"
#include "app/features/lifecycle/lifecycle_neighbours.h"
#include "app/features/provisioning/pass_health/pass_health.h"
#include "app/features/provisioning/status/provisioning_status.h"
#include "app/features/session/state/language_auto_switch.h"
#include "app/features/session/state/session_ports.h"
#include "app/features/session/state/session_provider.h"
#include "app/features/session/state/stored_row_landing.h"
#include "app/features/settings/state/setting_audio_port.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/features/speech/speech_controller.h"
#include "app/infrastructure/gateway/allowance/retry_link_gate.h"
#include "app/features/gateway_wiring/selection/ai_caller_provider.h"
#include "app/features/gateway_wiring/socket_holder/retry_gate_holder.h"
#include "app/infrastructure/gateway/ws_ai/ws_ai_caller.h"
#include "app/infrastructure/observability/capture_diagnostics.h"
#include "app/infrastructure/observability/diagnostic_context.h"
#include "app/infrastructure/observability/stt_diagnostics.h"
#include "app/infrastructure/resiliency/ai_error_ui.h"
#include "app/infrastructure/resiliency/random_source.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "platform/toolkit/async.h"

#include <QCoro/QCoroAsyncGenerator>

namespace lintra {

namespace {

// Stands in while the gateway wiring has set no caller: every transcription fails plainly.
class NoAiCaller final : public AiCaller {
public:
    QCoro::Task<nlohmann::ordered_json> invoke(AiInvokeRequest) override { throw std::runtime_error("AI caller not set up"); }
    QCoro::AsyncGenerator<QString> invokeStream(AiStreamRequest) override { co_return; }
    QCoro::Task<TranscriptionResult> transcribeAudio(AiTranscribeRequest) override {
        throw std::runtime_error("AI caller not set up");
    }
    QCoro::Task<> warmUp() override { co_return; }
};

// Speech output is made on its first use: until then nothing plays and nothing holds.
const SpeechState* speechNow(const Container& c) {
    const SpeechController* speech = c.peek(speechProvider);
    return speech ? &speech->current() : nullptr;
}

}  // namespace

// The live session as the controller sees it, read from the session holder at every call.
class AudioListenerFront::ChatGateway final : public AudioMessageGateway {
public:
    ChatGateway(Container& c, std::shared_ptr<bool> alive) : c_(c), alive_(std::move(alive)), log_(c.read(appLogProvider).get(QStringLiteral("audio.listener"))) {}

    SessionProvider& holder() { return c_.read(sessionProvider); }

    int msgIndexOf(std::int64_t timestamp) override { return holder().msgIndexOf(timestamp); }
    QString sourceText(int colN, std::int64_t timestamp) override {
        if (const Column* column = holder().live().getColumnById(colN))
            for (const Message& m : column->chatList)
                if (m.timestamp == timestamp) return m.content;
        return {};
    }
    QString personaFor(int colN) override { return holder().personaForColumn(colN); }
    QCoro::Task<> addInterim(int colN, QString text, std::int64_t timestamp, bool translate, int startLostMs) override {
        holder().addInterim(colN, text, timestamp, translate, startLostMs);
        co_return;
    }
    QCoro::Task<TakeEnd> endTake(int colN, std::int64_t timestamp, std::exception_ptr failure,
                                 std::optional<UtteranceDiscardReason> notice) override {
        try {
            const TakeEnd result = holder().endTake(colN, timestamp);
            if (failure) tellHolder(failure, colN);
            if (result == TakeEnd::removed && notice) c_.read(utteranceDiscardedProvider).flag(colN, *notice);
            co_return result;
        } catch (...) {
            log_.error(QStringLiteral("endTake failed col=%1 ts=%2").arg(colN).arg(timestamp),
                       LogError::of(std::current_exception()));
            co_return TakeEnd::none;
        }
    }
    QCoro::Task<bool> translate(int colN, bool, QString text, std::int64_t timestamp) override {
        auto translating = holder().translate(colN, std::move(text), timestamp);
        const bool landed = co_await std::move(translating);
        co_return landed;
    }
    QCoro::Task<> maybeAutoSwitchLanguage(int colN, QString detectedLanguage) override {
        if (!detectedLanguage.isEmpty()) c_.read(languageAutoSwitchProvider).observeFinalDetection(colN, detectedLanguage);
        co_return;
    }
    std::optional<QString> pinSource(int colN, std::int64_t timestamp) override { return holder().pinSource(colN, timestamp); }
    void unpinSource(const QString& pin) override {
        if (*alive_) holder().unpinSource(pin);
    }
    void addRealtimeTranslation(int colN, QString language, QString text, std::int64_t timestamp) override {
        holder().addRealtimeTranslation(colN, language, text, timestamp);
    }
    QString liveRoomId() override { return holder().live().filename(); }
    QCoro::Task<HeldRowLanding> landInStoredRoom(QString roomId, int colN, QString text, std::int64_t timestamp) override {
        if (roomId == liveRoomId()) co_return HeldRowLanding::roomLive;
        if (!stored_) stored_ = std::make_unique<StoredRowLanding>(c_);
        auto alive = alive_;
        auto landing = stored_->land(roomId, colN, std::move(text), timestamp);
        const StoredLanding landed = co_await std::move(landing);
        if (!*alive) co_return HeldRowLanding::notWritten;
        switch (landed) {
        case StoredLanding::landed: co_return HeldRowLanding::landed;
        case StoredLanding::noRow: co_return HeldRowLanding::noRow;
        case StoredLanding::roomLive: co_return HeldRowLanding::roomLive;
        case StoredLanding::notWritten: break;
        }
        co_return HeldRowLanding::notWritten;
    }

private:
    // An entitlement refusal that is not a pass sign-in failure is flagged on the column.
    void tellHolder(const std::exception_ptr& failure, int colN) {
        const QString cause = causeIdOf(failure);
        if (cause.startsWith(QLatin1String("ENTITLEMENT")) || cause.contains(QLatin1String("ALLOWANCE")))
            c_.read(utteranceDiscardedProvider).flagFailure(colN, cause, LogError::of(failure).text);
    }

    Container& c_;
    std::shared_ptr<bool> alive_;
    AppLogger log_;
    std::unique_ptr<StoredRowLanding> stored_;
};

class AudioListenerFront::InputGateway final : public AudioInputGateway {
public:
    explicit InputGateway(Container& c) : c_(c) {}
    AudioInputGateSnapshot inputGateSnapshot() const override { return c_.read(audioInputGateProvider).state(); }
    bool vexaBusy() const override { return c_.read(vexaIsBusyProvider).state(); }
    bool speechPlaying() const override {
        const SpeechState* s = speechNow(c_);
        if (!s) return false;
        const bool pressed =
            !c_.read(pttTriggeredProvider).state().isEmpty() || heldColumn(c_.read(micEngagementProvider).state());
        return speechClosesInput(*s, pressed);
    }
    bool muteAllHeld() const override { return c_.read(muteAllHoldProvider).state(); }
    void claimVexaFloor(int colN) override {
        claim_ = c_.read(vexaBusyProvider).claimFloor(colN);
    }
    // After the current step, so that an answer starting in this step is not cut short.
    void releaseVexaFloorIfPending() override {
        if (!claim_) return;
        const VexaBusy expected = *std::exchange(claim_, std::nullopt);
        std::shared_ptr<VexaBusyNotifier> busy = c_.share(vexaBusyProvider);
        c_.scheduler().post([busy, expected]() { busy->releaseIfPending(expected); });
    }

private:
    Container& c_;
    std::optional<VexaBusy> claim_;
};

class AudioListenerFront::SettingsGateway final : public AudioSettingsGateway {
public:
    explicit SettingsGateway(Container& c) : c_(c) {}
    Settings snapshot() const override { return c_.read(settingProvider).state(); }

private:
    Container& c_;
};

// The adapter's operations that the settings side uses.
class AudioListenerFront::ListenerPort final : public ListenerEnginePort {
public:
    explicit ListenerPort(AudioEnginePort& port) : port_(port) {}
    std::optional<QSet<int>> activeInputChannels(const QString& deviceId) const override {
        return port_.activeInputChannels(deviceId);
    }
    bool hasEngine(const QString& engineId) const override { return port_.activeDeviceIds().contains(toEngineId(engineId)); }
    QCoro::Task<std::optional<QVariantMap>> deviceReport(QString engineId) override { co_return port_.deviceReport(engineId); }
    QCoro::Task<std::optional<AudioDevice>> pickAppAudioSource() override {
        auto picking = port_.pickAppAudioSource();
        auto picked = co_await std::move(picking);
        co_return picked;
    }
    QCoro::Task<> removeAppAudioSource(QString deviceId) override {
        auto removing = port_.removeAppAudioSource(std::move(deviceId));
        co_await std::move(removing);
    }
    QCoro::Task<> tryReactivateAppAudioSource(QString appId) override {
        auto trying = port_.tryReactivateAppAudioSource(std::move(appId));
        co_await std::move(trying);
    }
    void setChannelGain(const QString& deviceId, int channel0, double gainDb) override {
        port_.setChannelGain(deviceId, channel0, std::clamp(gainDb, -60.0, 24.0));
    }

private:
    AudioEnginePort& port_;
};

AudioListenerFront::AudioListenerFront(Container& c)
    : c_(c), log_(c.read(appLogProvider).get(QStringLiteral("audio.listener"))) {
    port_ = c.read(audioEnginePortProvider).make();
    listenerPort_ = std::make_unique<ListenerPort>(*port_);
    settings_ = std::make_unique<SettingsGateway>(c);
    chat_ = std::make_unique<ChatGateway>(c, alive_);
    Container* scope = &c;
    auto fallback = std::make_shared<NoAiCaller>();
    auto alive = alive_;
    auto linkGate = [scope, alive]() -> RetryLinkGate* {
        if (!*alive) return nullptr;
        return &scope->read(retryLinkGateProvider).gate();
    };
    transcription_ = std::make_unique<OrderedTranscriptionService>(OrderedTranscriptionService::Deps{
        .scheduler = c.scheduler(),
        .clock = c.read(monoClockProvider),
        .log = c.read(appLogProvider),
        .diagnostics = c.read(sttDiagnosticsProvider),
        .random = randomSource(c),
        .caller = [scope, fallback]() -> AiCaller& {
            const auto& caller = scope->read(sessionAiCallerProvider).caller;
            return caller ? *caller : *fallback;
        },
        .linkGate = linkGate,
        .context = [scope] { return scope->read(diagnosticContextProvider).captureDiagnosticContext(); },
        // The selection itself: the session's caller only forwards to it, so it is never the socket's.
        .realtimeCaller = [scope, alive]() -> std::shared_ptr<AiCaller> {
            if (!*alive) return nullptr;  // going away: nothing more is relayed or read
            return scope->read(aiCallerProvider).caller();
        },
    });
    input_ = std::make_unique<InputGateway>(c);
    keptTakes_ = c.read(listenerFrontNeighboursProvider).keptTakes;
    controller_ = std::make_unique<AudioSessionController>(
        AudioSessionDependencies{
            .scheduler = c.scheduler(),
            .clock = c.read(monoClockProvider),
            .log = c.read(appLogProvider),
            .enginePort = *port_,
            .settings = *settings_,
            .messages = *chat_,
            .transcription = *transcription_,
            .input = *input_,
            .linkGate = linkGate,
            .thawWindowLeftMs =
                [scope]() -> std::int64_t {
                    const AppLifecycle state = scope->read(appLifecycleProvider).state();
                    const auto* foreground = state.as<Foreground>();
                    return foreground ? foreground->thawWindowLeftMs(scope->read(monoClockProvider).nowMs()) : 0;
                },
            .inBackground = [scope] { return scope->read(appLifecycleProvider).state().is<Background>(); },
            .keptTakes = keptTakes_.get(),
            .realtime = transcription_.get(),
            .captureDiagnostics = &c.read(captureDiagnosticsProvider),
            .onPassAuthFailure = [scope](std::exception_ptr e) { reportPassAuthFailure(*scope, e); },
            .onAudioError = [scope](QString text) { scope->read(audioErrorNoticeProvider).show(text); },
            .unwritableStorageText = [scope] { return t(*scope).contents.inputGate.storageUnwritable(); },
            .onCaptureRefused =
                [scope](QString id) {
                    scope->read(settingAudioPortProvider).reportEngineNotReady(id, EngineNotReadyReason::captureRefused);
                },
        },
        [this](const AudioSessionState& s) { setState(s); });
    controller_->onRecoverableError = [this](const media::VexaError& e) { onRecoverableError(e); };
    pressFeed_ = std::make_unique<PressFeed>(c, [this](const PushToTalkEvent& e) { controller_->onPushToTalk(e); });
    c.read(sessionProvider);
    completions_ = c.read(translationCompletionsProvider).listen([this](const TranslationCompletion& completion) {
        if (std::holds_alternative<SessionReplaced>(completion)) controller_->onSessionChanged();
    });
}

AudioListenerFront::~AudioListenerFront() {
    *alive_ = false;
    if (completions_ >= 0)
        if (auto* holder = c_.peek(translationCompletionsProvider)) holder->unlisten(completions_);
    // Whatever of the disposal still waits checks the controller's liveness when it resumes.
    spawn(c_.scheduler(), controller_->dispose());
}

bool AudioListenerFront::activationBarred() const {
    const AppLifecycle lifecycle = c_.read(appLifecycleProvider).state();
    const SpeechState* speech = speechNow(c_);
    return activationBarredBy(lifecycle, c_.read(hostProfileProvider).value, !speech || speech->phase == SpeechPhase::idle);
}

QSet<QString> AudioListenerFront::activeDeviceIds() const { return port_->activeDeviceIds(); }

QCoro::Task<bool> AudioListenerFront::drainPendingWork() {
    auto draining = controller_->drainPendingWork();
    const bool drained = co_await std::move(draining);
    co_return drained;
}

ListenerEnginePort* AudioListenerFront::enginePort() { return listenerPort_.get(); }

QCoro::Task<VexaAddResult> AudioListenerFront::ensureSource(AudioDevice device, QSet<int> channels) {
    if (activationBarred()) co_return VexaAddResult::awaiting;
    const std::int64_t askedAtMs = c_.read(monoClockProvider).nowWallMs();
    auto alive = alive_;
    auto ensuring = port_->ensureSource(std::move(device), std::move(channels));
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
    c_.read(audioErrorNoticeProvider)
        .show(QStringLiteral(
            "Audio input devices could not be listed. Check microphone permission or reconnect the USB device."));
    co_return AudioDeviceList{};
}

bool AudioListenerFront::holdsParkedMic() const { return port_->anyDeviceReady(); }

bool AudioListenerFront::isEngineReady(const QString& deviceId) const { return port_->isReady(deviceId); }

QCoro::Task<> AudioListenerFront::releaseSource(QString deviceId) {
    auto releasing = port_->releaseSourceIfUnused(std::move(deviceId));
    co_await std::move(releasing);
}

QCoro::Task<> AudioListenerFront::resetAudioEngine(bool keepPendingWork) {
    inputOpenedAtMs_.reset();
    auto resetting = controller_->resetEngine(keepPendingWork);
    co_await std::move(resetting);
}

QCoro::Task<> AudioListenerFront::start() {
    if (activationBarred()) co_return;
    letGo_ = false;
    log_.debug(QStringLiteral("start recording (amplitude VAD tick)"));
    auto starting = controller_->start(std::exchange(inputOpenedAtMs_, std::nullopt));
    co_await std::move(starting);
}

QCoro::Task<> AudioListenerFront::stop() {
    inputOpenedAtMs_.reset();
    auto stopping = controller_->stop();
    co_await std::move(stopping);
}

QCoro::Task<bool> AudioListenerFront::finishTakesForQuit(std::int64_t boundMs) {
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
    auto work = controller_->enqueue([this, resume]() -> QCoro::Task<> {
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

void AudioListenerFront::onRecoverableError(const media::VexaError& error) {
    // A recording the storage cannot take says nothing about the device: re-resolving it, or the
    // brake demoting it to Waiting, would blame the microphone and stop the takes that may succeed
    // once space returns. The controller tells the user.
    if (error.row().domain == media::VexaDomain::resource) {
        log_.warn(QStringLiteral("engine storage error — device kept (code=%1)").arg(error.row().code));
        return;
    }
    const Settings settings = c_.read(settingProvider).state();
    if (error.deviceId) {
        const QString device = QString::fromStdString(*error.deviceId);
        if (toEngineId(device) != toEngineId(settings.audioDeviceId)) {
            log_.warn(QStringLiteral("recoverable engine error on another input — primary kept (id=%1)").arg(device));
            const std::string member = error.row().member;
            if (member == "errStreamInterrupted" || member == "errDeviceRemoved")
                c_.read(settingAudioPortProvider).recoverLostInput(device);
            return;
        }
    }
    const AudioDeviceState primary = c_.read(primaryAudioStateProvider).state();
    const auto* ready = std::get_if<AudioReady>(&primary);
    if (!ready || c_.read(provisioningStatusProvider).state() != ProvisioningStatus::ready) return;
    const std::int64_t now = c_.read(monoClockProvider).nowWallMs();
    if (!reresolved_ || now - lastReresolveMs_ >= kBrakeMs) {
        reresolved_ = true;
        lastReresolveMs_ = now;
        log_.warn(QStringLiteral("recoverable engine error while Ready — re-resolving device"));
        c_.read(settingAudioPortProvider).refreshAudioDevices();
        return;
    }
    log_.warn(QStringLiteral("recoverable engine error — flap brake active, demoting to Waiting"));
    c_.read(settingAudioPortProvider).reportEngineNotReady(ready->device.id, EngineNotReadyReason::flapBrake);
}

const Provider<ListenerFrontNeighbours> listenerFrontNeighboursProvider{
    "listenerFrontNeighbours", [](Container&) { return std::make_unique<ListenerFrontNeighbours>(); }};

void installAudioListenerFront(Container& c) {
    c.overrideWith(audioListenerProvider, [](Container& scope) -> std::unique_ptr<AudioListenerNotifier> {
        if (scope.read(appRuntimeRoleProvider).state() == AppRuntimeRole::externalDisplay)
            return std::make_unique<AudioListenerNotifier>();
        return std::make_unique<AudioListenerFront>(scope);
    });
    LifecycleNeighbours& n = c.read(lifecycleNeighboursProvider);
    Container* scope = &c;
    // A listener never built has no take to finish.
    n.finishTakesForQuit = [scope](std::int64_t boundMs) -> QCoro::Task<bool> {
        AudioListenerNotifier* listener = scope->peek(audioListenerProvider);
        if (!listener) return []() -> QCoro::Task<bool> { co_return true; }();
        return listener->finishTakesForQuit(boundMs);
    };
    n.releaseLandedTakes = [scope] {
        if (AudioListenerNotifier* listener = scope->peek(audioListenerProvider)) listener->releaseLandedTakes();
    };
}

}  // namespace lintra
