/*
 * Joins the main window's holders by filling in functions and ports that other features call, so
 * those features need not know the session, listener or location code. Most of these functions
 * keep only the container and look their holder up when called: read where the holder may be made
 * on demand, peek where a missing one must stay unmade and the call does nothing. The few that
 * follow a state instead keep their subscriptions together in AudioNeighbourLinks, which lives in
 * the container. The container must outlive every function set here.
 */
#include "app/main/session_wiring.h"

#include "app/features/gestures/pinch_focus.h"
#include "app/features/guides/mic_primer_trigger.h"

#include "app/binding/shell_seams.h"
#include "app/design/controls/touch_feedback.h"
#include "app/features/assistant/vexa_busy.h"
#include "app/features/assistant/vexa_location_hooks.h"
#include "app/features/audience/external_display_notifier.h"
#include "app/features/audio/engagement/mic_engagement.h"
#include "app/features/audio/listener/audio_listener.h"
#include "app/features/audio_wiring/listener_front/audio_listener_front.h"
#include "app/features/column_chrome/live_meters.h"
#include "app/features/diagnostics/engine_console_model.h"
#include "media_engine/services/scope_buffers.h"
#include "app/features/history/chat_history.h"
#include "app/features/lifecycle/app_lifecycle_controller.h"
#include "app/features/lifecycle/lifecycle_neighbours.h"
#include "app/features/provisioning/status/provisioning_status.h"
#include "app/features/log_upload/wiring/log_upload_wiring.h"
#include "app/features/session/state/session_provider.h"
#include "app/features/speech/speech_controller.h"
#include "app/features/speech/speech_neighbours.h"
#include "app/features/vexa_location/vexa_location.h"
#include "app/features/vexa_location/vexa_location_flow.h"
#include "platform/toolkit/async.h"

namespace lintra {

namespace {

// The shell's port in the main window: onboarding keeps the idle answer.
class SessionShellPort final : public ShellPort {
public:
    explicit SessionShellPort(Container& c) : c_(c), log_(appLog(c).get(QStringLiteral("app.shell"))) {}
    void newChat() override { c_.read(sessionProvider).newChat(QStringLiteral("new_session_control")); }
    void summarize() override { c_.read(sessionProvider).summarize(); }
    // The caller does not wait for the exit to finish; a failure only shows up as a warning in the
    // log.
    void exitTeachMode() override { spawn(c_.read(sessionProvider).exitTeachMode(), failure("teach mode exit failed")); }
    QCoro::Task<> initializeProvisioning() override {
        QCoro::Task<> reading = provisioning(c_).initialize();
        co_await std::move(reading);
    }
    void askVexaLocationUnprompted(const QString& reason) override {
        spawn(c_.read(vexaLocationFlowProvider).askUnprompted(reason), failure("location consent prompt failed"));
    }
    void tap(std::optional<RailSide> side) override {
        std::optional<QString> region;
        // Without a side the region stays empty; RailSide::right asks for sideRegion(true), any
        // other side for sideRegion(false).
        if (side) region = TouchFeedback::sideRegion(*side == RailSide::right);
        c_.read(touchFeedbackProvider).tap(region);
    }

private:
    // The logger is copied into the handler, so a task that fails late does not need this port.
    // The text is kept as a bare pointer, so pass a string literal only.
    std::function<void(std::exception_ptr)> failure(const char* what) const {
        return [log = log_, what](std::exception_ptr e) { log.warn(QString::fromLatin1(what), LogError::of(e)); };
    }
    Container& c_;
    AppLogger log_;
};

// The kept takes as the audio session controller sees them; made on the first take.
class KeptTakesGateway final : public KeptTakesPort {
public:
    explicit KeptTakesGateway(Container& c) : c_(c) {}
    QCoro::Task<QString> claim(QString file, QString room) override {
        auto claiming = c_.read(keptTakesProvider).claim(std::move(file), std::move(room));
        QString kept = co_await std::move(claiming);
        co_return kept;
    }
    // Never made for a release: without kept takes nothing was claimed, and the engine may be
    // tearing down.
    void release(const QString& file) override {
        if (KeptTakes* kept = c_.peek(keptTakesProvider)) kept->release(file);
    }
    QString activeRoom() const override { return c_.read(keptTakesProvider).activeRoom(); }
    void hold(const QString& file, const QByteArray& record) override {
        // As with release, a hold does nothing when no kept takes were made.
        if (KeptTakes* kept = c_.peek(keptTakesProvider)) kept->hold(file, record);
    }
    QCoro::Task<std::vector<std::pair<QString, QByteArray>>> heldOver() override {
        auto listing = c_.read(keptTakesProvider).heldOver();
        const std::vector<KeptTakes::HeldTake> held = co_await std::move(listing);
        std::vector<std::pair<QString, QByteArray>> out;
        // Repacks each held take as a plain pair of file and record in the order listed, so the
        // port's users need not know KeptTakes.
        for (const KeptTakes::HeldTake& h : held) out.emplace_back(h.file, h.record);
        co_return out;
    }

private:
    Container& c_;
};

// The mirrors' subscriptions; made after what they read and write, so they end first.
struct AudioNeighbourLinks {
    std::vector<Subscription> subs;
};
// The location and shell wiring below put their subscriptions here too, not only the audio
// mirrors.
const Provider<AudioNeighbourLinks> audioNeighbourLinksProvider{
    "audioNeighbourLinks", [](Container&) { return std::make_unique<AudioNeighbourLinks>(); }};

// Second half of the lease. The listener is only peeked at, so handing back after it has gone, or
// in a window without a front, ends quietly. The resume value is taken by value because the
// coroutine outlives the call that started it.
QCoro::Task<> handBackMicrophone(Container* scope, AudioEnginePort::HandBack resume) {
    auto* front = dynamic_cast<AudioListenerFront*>(scope->peek(audioListenerProvider));
    if (!front) co_return;
    auto handing = front->handBackSpeech(std::move(resume));
    co_await std::move(handing);
}

// The audience window's listener captures nothing, so there is nothing to yield.
QCoro::Task<std::optional<SpeechHandBack>> leaseMicrophone(Container* scope) {
    // Unlike the hand-back, this makes the listener if there is none yet. The cast tells a front
    // that can yield from other listeners; an empty answer means there is nothing to hand back
    // later.
    auto* front = dynamic_cast<AudioListenerFront*>(&scope->read(audioListenerProvider));
    if (!front) co_return std::nullopt;
    auto yielding = front->yieldForSpeech();
    std::optional<AudioEnginePort::HandBack> resume = co_await std::move(yielding);
    if (!resume) co_return std::nullopt;
    // The token from yieldForSpeech travels inside the returned function: calling that function
    // passes the same token to handBackSpeech, which ends the lease.
    co_return SpeechHandBack([scope, back = *resume]() { return handBackMicrophone(scope, back); });
}

}  // namespace

void wireSessionHistory(Container& c) {
    // Read for its effect alone: the history holder exists from here on, while the session is
    // looked up only when a flush is asked for.
    c.read(chatHistoryProvider);
    c.read(lifecycleNeighboursProvider).flushHistory = [&c]() { return c.read(sessionProvider).flushHistory(); };
    c.read(lifecycleNeighboursProvider).finishHistoryDeletes = [&c]() {
        return c.read(chatHistoryProvider).finishPendingDeletes();
    };
}

void wireAudioNeighbours(Container& c) {
    Container* scope = &c;
    c.read(listenerFrontNeighboursProvider).keptTakes = std::make_shared<KeptTakesGateway>(c);

    SpeechNeighbours& n = c.read(speechNeighboursProvider);
    // Speech output calls this to take the microphone and gets back the function that returns it,
    // or nothing when none was yielded.
    n.speechOutputLease = [scope]() { return leaseMicrophone(scope); };
    c.read(gestureNeighboursProvider).holdSpeech = [scope](bool on) { scope->read(speechProvider).setHolding(on); };
}

void linkAudioNeighbours(Container& c) {
    // The microphone primer shows the first time the session listens on this device.
    c.read(micPrimerTriggerProvider);

    // The columns' meters read the engine's stores in place, looked up on each frame: a device
    // session comes and goes with its device.
    MeterStores& meters = c.read(meterStoresProvider);
    Container* engineScope = &c;
    // Null while no listener has been made, and also when the listener is not a front; each user
    // below tests for it.
    auto front = [engineScope]() -> AudioListenerFront* {
        AudioListenerNotifier* l = engineScope->peek(audioListenerProvider);
        return dynamic_cast<AudioListenerFront*>(l);
    };
    // No front and no store for this device both give an empty answer, which a meter can tell
    // apart from a real level of 0.
    meters.level = [front](const QString& deviceId, int channel) -> std::optional<double> {
        AudioListenerFront* f = front();
        media::LoudnessService* store = f ? f->port().loudnessStore(deviceId) : nullptr;
        if (!store) return std::nullopt;
        return store->level(channel);
    };
    // The frame is handed on as a bare pointer into the store's data. Use it at once and ask again
    // for the next draw, since the store may go with its device session.
    meters.frame = [front](const QString& deviceId, int channel) -> const media::ScopeFrame* {
        AudioListenerFront* f = front();
        media::ScopeBufferService* store = f ? f->port().scopeStore(deviceId) : nullptr;
        return store ? store->getFrame(channel) : nullptr;
    };
    // The engine console reads the same port, looked up each time it asks.
    c.read(consoleEngineAccessProvider).engine = [front]() -> AudioEnginePort* {
        AudioListenerFront* f = front();
        return f ? &f->port() : nullptr;
    };

    // Entering the background clears what is pressed, muted or held. Looked up at the time, so a
    // clear during teardown reaches no holder that has gone.
    LifecycleNeighbours& lifecycle = c.read(lifecycleNeighboursProvider);
    Container* scope = &c;
    lifecycle.clearPttTriggers = [scope] {
        if (PttTriggeredNotifier* p = scope->peek(pttTriggeredProvider)) p->clear();
    };
    lifecycle.clearMuteAllHolds = [scope] {
        if (MuteAllHoldNotifier* m = scope->peek(muteAllHoldProvider)) m->clear();
    };
    // The call inside is to the free function heldColumn, not to this member. Without an
    // engagement holder no column counts as held, so there is nothing to pass to holdRelease.
    lifecycle.heldColumn = [scope] {
        MicEngagementNotifier* m = scope->peek(micEngagementProvider);
        return m ? heldColumn(m->state()) : std::optional<int>();
    };
    lifecycle.holdRelease = [scope](int colN) {
        if (MicEngagementNotifier* m = scope->peek(micEngagementProvider)) m->holdRelease(colN);
    };
}

void wireAssistantLocation(Container& c) {
    Container* scope = &c;
    VexaLocationSeams& seams = c.read(vexaLocationSeamsProvider);
    // Background and foreground are tested separately, not as opposites: a state that is neither
    // answers false to both.
    seams.inBackground = [](Container& e) { return e.read(appLifecycleProvider).state().is<Background>(); };
    seams.inForeground = [](Container& e) { return e.read(appLifecycleProvider).state().is<Foreground>(); };
    seams.assistantBusy = [](Container& e) { return e.read(vexaBusyProvider).state().has_value(); };
    seams.audienceDisplayActive = [](Container& e) { return e.read(externalDisplayActiveProvider).state(); };
    seams.anyColumnSpeaking = [](Container& e) {
        return !e.read(audioListenerProvider).state().activeSpeechColumnIds.isEmpty();
    };
    // Talking counts either way: a non-empty set of triggered columns, or a column held through
    // the microphone engagement.
    seams.anyPushToTalk = [](Container& e) {
        return !e.read(pttTriggeredProvider).state().isEmpty() || heldColumn(e.read(micEngagementProvider).state()).has_value();
    };
    DeviceLocationReader& reader = c.read(deviceLocationReaderProvider);
    c.read(audioNeighbourLinksProvider)
        .subs.push_back(c.read(appLifecycleProvider).listen([&reader](const AppLifecycle& before, const AppLifecycle& now) {
            // Only a change of state is passed on. Going from Foreground to Background calls
            // enteredBackground once; a further change from Background to Background calls
            // nothing.
            if (now.is<Background>() && !before.is<Background>()) reader.enteredBackground();
            if (now.is<Foreground>() && !before.is<Foreground>()) reader.enteredForeground();
        }));
    VexaLocationHooks& hooks = c.read(vexaLocationHooksProvider);
    // The warm-up is spawned on the container's scheduler with no failure handler of its own,
    // whereas the prompt below brings one that turns a failure into a warning.
    hooks.warm = [scope] { spawn(scope->scheduler(), scope->read(deviceLocationReaderProvider).warm()); };
    hooks.askUnprompted = [scope](const QString& trigger) {
        AppLogger log = appLog(*scope).get(QStringLiteral("vexa.location"));
        spawn(scope->read(vexaLocationFlowProvider).askUnprompted(trigger),
              [log](std::exception_ptr e) { log.warn(QStringLiteral("location consent prompt failed"), LogError::of(e)); });
    };
}

void wireShellPort(Container& c) {
    // A shell port that already exists is left in place; the override only decides what the first
    // read will make.
    if (!c.peek(shellPortProvider))
        c.overrideWith(shellPortProvider, [](Container& sc) -> std::unique_ptr<ShellPort> { return std::make_unique<SessionShellPort>(sc); });
    ShellFlagsHolder& flags = c.read(shellFlagsProvider);
    TeachModeActiveHolder& teach = c.read(teachModeActiveProvider);
    auto show = [&flags](bool on) {
        // The flags are one value, so the current one is copied and a single field changed;
        // building a fresh ShellFlags here would reset the others.
        ShellFlags f = flags.state();
        f.teachMode = on;
        flags.setState(f);
    };
    // The present value is copied across first, so the flag is right even if teach mode never
    // changes after this.
    show(teach.state());
    c.read(audioNeighbourLinksProvider).subs.push_back(teach.listen([show](bool, bool now) { show(now); }));

    // A sign-in sets up the environment in provisioning's flag, a boot that found the record in the
    // shell's: either one opens the gate; a cleared pass closes it again.
    EnvSetupState& envSetup = c.read(envSetupProvider);
    // Levels the two flags before either is followed. If only the shell's is on, the first line
    // does nothing and the second sets provisioning's; if only provisioning's is on, the first
    // line sets the shell's. Both end on if either was.
    if (envSetup.state()) flags.setEnvSetup();
    if (flags.state().envSetup) envSetup.set();
    // This direction carries both values, so a cleared environment also clears the shell's flag.
    c.read(audioNeighbourLinksProvider).subs.push_back(envSetup.listen([&flags](bool, bool now) {
        ShellFlags f = flags.state();
        f.envSetup = now;
        flags.setState(f);
    }));
    // This direction only ever sets. It runs on every change of the shell's flags, teach mode
    // included, so set() is called again while the environment is already set up and has to stay
    // harmless then. Clearing the shell's flag alone does not clear provisioning's.
    c.read(audioNeighbourLinksProvider).subs.push_back(flags.listen([&envSetup](const ShellFlags&, const ShellFlags& now) {
        if (now.envSetup) envSetup.set();
    }));
}

}  // namespace lintra
