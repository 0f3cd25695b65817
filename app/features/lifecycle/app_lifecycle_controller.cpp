/*
 * Feeds lifecycle events to the reducer, stores the state it gives and runs the effects that come
 * with it. Every state change enters through dispatch. Effects that must wait run as coroutines,
 * and releaseMic, handBackVoice and the voice ceiling timer report back to dispatch with
 * HoldReleased. releaseMic, finaliseTakes and handBackVoice copy alive_ before they wait, since
 * the destructor sets it to false. flushBeforeQuit works beside the reducer and shares
 * exitUploadStarted_ with the UploadLogs effect, so the two start one upload between them.
 */
#include "app/features/lifecycle/app_lifecycle_controller.h"

#include "app/infrastructure/logging/clock_sync.h"
#include "app/domain/clock/mono_clock.h"
#include "app/features/lifecycle/background_grace.h"
#include "app/features/lifecycle/lifecycle_neighbours.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/infrastructure/logging/event_log.h"
#include "platform/toolkit/async.h"

namespace lintra {

namespace fx = lifecycle_effect;
namespace ev = lifecycle_event;

// dispatch and finaliseTakes read the value afresh, so a change to it counts from the next event.
const Provider<HostProfileHolder> hostProfileProvider{"hostProfile",
                                                      [](Container&) { return std::make_unique<HostProfileHolder>(); }};
// Read once, in the controller's constructor: a value set after that has no effect on the state.
const Provider<AppLifecycleSeed> appLifecycleSeedProvider{"appLifecycleSeed",
                                                          [](Container&) { return std::make_unique<AppLifecycleSeed>(); }};
const Provider<AppLifecycleController> appLifecycleProvider{
    "appLifecycle", [](Container& c) { return std::make_unique<AppLifecycleController>(c); }};

HostState toHostState(HostLifecycleState s) {
    switch (s) {
        case HostLifecycleState::detached: return HostState::detached;
        case HostLifecycleState::resumed: return HostState::resumed;
        case HostLifecycleState::inactive: return HostState::inactive;
        case HostLifecycleState::hidden: return HostState::hidden;
        case HostLifecycleState::paused: return HostState::paused;
    }
    // Reached only with a value outside the enumeration, which then counts as resumed.
    return HostState::resumed;
}

namespace {
EventLog lifecycleEvents(Container& c) { return EventLog::named(appLog(c), QStringLiteral("Lifecycle")); }
}  // namespace

AppLifecycleController::AppLifecycleController(Container& c)
    : StateHolder<AppLifecycle>(lifecycleSeed(c.read(appLifecycleSeedProvider).value)),
      c_(c),
      voiceHoldCeiling_(c.scheduler()) {
    // Made first so that they outlive the controller.
    c.read(hostProfileProvider);
    c.read(lifecycleNeighboursProvider);
    c.read(settingProvider);
    c.read(backgroundGraceProvider);
    monoClock(c);
}

// Coroutines still waiting hold their own copy of the flag and see it turn false. The timer's
// callback holds a plain pointer to the controller and checks no flag, so the timer has to be
// cancelled here.
AppLifecycleController::~AppLifecycleController() {
    *alive_ = false;
    voiceHoldCeiling_.cancel();
}

void AppLifecycleController::host(HostLifecycleState s) { dispatch(ev::Host{toHostState(s)}); }
void AppLifecycleController::voiceEnding() { dispatch(ev::VoiceEnding{}); }

// Runs one event in a fixed order: clock effects, the new state, the log line, then the other
// effects. It can be entered again from within itself, because a QCoro task runs at once up to its
// first real wait, so releaseMic may dispatch HoldReleased during the last loop. By then the new
// state is already stored, and the loop walks the local step.
void AppLifecycleController::dispatch(const LifecycleEvent& event) {
    const AppLifecycle current = state();
    const HostProfile& profile = c_.read(hostProfileProvider).value;
    const auto* host = std::get_if<ev::Host>(&event);
    // True only for the change into the background: a further paused event while already in
    // Background does not ask for the playbacks again.
    const bool backgroundEdge = host && host->state == HostState::paused && !current.is<Background>();
    MonoClock& clock = monoClock(c_);
    LifecycleContext ctx{clock.nowMs(), false};
    if (backgroundEdge && profile.voiceGrace) ctx.voiceOwed = c_.read(lifecycleNeighboursProvider).activePlaybacks() > 0;

    const LifecycleStep step = reduceLifecycle(current, event, profile, ctx);
    // These effects go ahead of setState so that code reacting to the new state finds the clock
    // already resumed, paused or synced.
    auto touchesClock = [](const LifecycleEffect& e) {
        return std::holds_alternative<fx::ResumeActiveClock>(e) || std::holds_alternative<fx::PauseActiveClock>(e) ||
               std::holds_alternative<fx::SyncClock>(e);
    };
    for (const LifecycleEffect& e : step.effects) {
        if (touchesClock(e)) run(e);
    }
    setState(step.state);
    // Comes before the last loop, which may start this timer through BoundVoiceHold; cancelling
    // afterwards could stop one just set.
    if (!step.state.is<Background>()) voiceHoldCeiling_.cancel();
    // Compares only the kind of state, so a hold let go within Background changes the state
    // without another Entered line.
    if (step.state.value().index() != current.value().index()) {
        lifecycleEvents(c_).info(QStringLiteral("Entered"), {{QStringLiteral("state"), step.state.kindName()},
                                                             {QStringLiteral("episode"), step.state.episode()}});
    }
    for (const LifecycleEffect& e : step.effects) {
        if (!touchesClock(e)) run(e);
    }
}

// Carries out one effect; std::visit picks the overload, and an effect type without one does not
// compile. Effects handed to spawn are not awaited, so the next effect may run before they end.
void AppLifecycleController::run(const LifecycleEffect& effect) {
    LifecycleNeighbours& n = c_.read(lifecycleNeighboursProvider);
    Scheduler& s = c_.scheduler();
    MonoClock& clock = monoClock(c_);
    struct V {
        AppLifecycleController& self;
        LifecycleNeighbours& n;
        Scheduler& s;
        MonoClock& clock;
        void operator()(const fx::ResumeActiveClock& r) const {
            // An effect that finds the clock already running is ignored.
            if (clock.activePaused()) clock.resumeActive(r.atMs);
        }
        void operator()(const fx::PauseActiveClock& p) const { clock.pauseActive(p.atMs); }
        void operator()(const fx::SyncClock& sc) const { syncMonoClock(clock, appLog(self.c_), sc.reason); }
        void operator()(const fx::ProbeVoice&) const { n.onAppReturned(); }
        void operator()(const fx::NotifySpeech&) const { n.onAppBackgrounded(); }
        void operator()(const fx::ClearHolds&) const {
            n.clearPttTriggers();
            n.clearMuteAllHolds();
            if (const std::optional<int> held = n.heldColumn()) n.holdRelease(*held);
            n.setHolding(false);
        }
        void operator()(const fx::FlushPersistence&) const { self.startFlushes(); }
        void operator()(const fx::UploadLogs&) const {
            // exchange sets the flag and returns its old value, so the first call goes on and
            // later ones stop here.
            if (std::exchange(self.exitUploadStarted_, true)) return;
            spawn(s, n.uploadLogsOnExit());
        }
        void operator()(const fx::RenewGraceWindow&) const { spawn(s, self.c_.read(backgroundGraceProvider).renew()); }
        void operator()(const fx::EndGraceWindow&) const { spawn(s, self.c_.read(backgroundGraceProvider).finished()); }
        void operator()(const fx::ReleaseMic& r) const { spawn(s, self.releaseMic(r.episode)); }
        void operator()(const fx::FinaliseTakes&) const { spawn(s, self.finaliseTakes()); }
        void operator()(const fx::BoundVoiceHold& b) const {
            AppLifecycleController* me = &self;
            const std::int64_t episode = b.episode;
            // Puts a limit of 600,000 ms, ten minutes, on the voice hold. If the hold is gone by
            // then the callback does nothing; otherwise it logs and dispatches the same release a
            // finished hand-back gives, with the episode copied when the limit was set.
            self.voiceHoldCeiling_.start(kVoiceHoldCeilingMs, [me, episode] {
                if (!me->state().holds(GraceHold::voice)) return;
                lifecycleEvents(me->c_).warn(QStringLiteral("VoiceHoldCeiling"), {{QStringLiteral("episode"), episode}});
                me->dispatch(ev::HoldReleased{GraceHold::voice, episode});
            });
        }
    };
    std::visit(V{*this, n, s, clock}, effect);
}

// Started, not awaited: a failure the flush does not handle itself reaches the engine's handler.
void AppLifecycleController::startFlushes() {
    spawn(c_.scheduler(), c_.read(settingProvider).saveNow());
    spawn(c_.scheduler(), c_.read(lifecycleNeighboursProvider).flushHistory());
}

// Releases the microphone, flushes the history and only then lets go of the mic hold, so the hold
// covers the write as well. A failed microphone release is kept and rethrown at the end, after the
// other two steps have had their turn.
QCoro::Task<> AppLifecycleController::releaseMic(std::int64_t episode) {
    const std::shared_ptr<bool> alive = alive_;
    // The reference and the flag live in the coroutine, so they can be used after a wait without
    // going through the controller.
    Container& c = c_;
    std::exception_ptr failure;
    try {
        co_await c.read(settingAudioPortProvider).releaseAudioForBackground();
    } catch (...) {
        failure = std::current_exception();
    }
    if (*alive) {
        co_await c.read(lifecycleNeighboursProvider).flushHistory();
        if (*alive) dispatch(ev::HoldReleased{GraceHold::mic, episode});
    }
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> AppLifecycleController::finaliseTakes() {
    const std::shared_ptr<bool> alive = alive_;
    Container& c = c_;
    SettingAudioPort& audio = c.read(settingAudioPortProvider);
    co_await audio.finaliseTakesForBackground();
    // A host that keeps the microphone in the background stops once the takes are finalised;
    // draining and flushing are for the others.
    if (!*alive || c.read(hostProfileProvider).value.keepsMicInBackground) co_return;
    co_await audio.drainTakesForBackground();
    if (!*alive) co_return;
    co_await c.read(lifecycleNeighboursProvider).flushHistory();
}

// The hold and the episode are noted before the action runs, as both can change while it waits;
// the release then names the episode the hand-back began in. Without a voice hold the action runs
// and nothing is dispatched.
QCoro::Task<> AppLifecycleController::handBackVoice(std::function<QCoro::Task<>()> action) {
    const std::shared_ptr<bool> alive = alive_;
    const bool voiceHeld = state().holds(GraceHold::voice);
    const std::int64_t episode = state().episode();
    // With the microphone still parked, the action is skipped and just the hold is released.
    if (voiceHeld && c_.read(settingAudioPortProvider).holdsParkedMic()) {
        lifecycleEvents(c_).info(QStringLiteral("VoiceOutlivedLock"), {{QStringLiteral("episode"), episode}});
        dispatch(ev::HoldReleased{GraceHold::voice, episode});
        co_return;
    }
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    // Dispatched after a failed action too, or the failure would leave the hold in place.
    if (voiceHeld && *alive) dispatch(ev::HoldReleased{GraceHold::voice, episode});
    if (failure) std::rethrow_exception(failure);
}

// Both flushes run side by side; the first failure is the one reported.
QCoro::Task<> AppLifecycleController::bothFlushes() {
    // QCoro tasks start when they are created, so all three, the pending deletes included, are
    // under way before the first wait. Each is awaited in its own try, so that one failure does
    // not cut the others short. The first failure is the first in this order, not in time.
    QCoro::Task<> settingsFlush = c_.read(settingProvider).flush();
    QCoro::Task<> historyFlush = c_.read(lifecycleNeighboursProvider).flushHistory();
    QCoro::Task<> deletes = c_.read(lifecycleNeighboursProvider).finishHistoryDeletes();
    std::exception_ptr failure;
    try {
        co_await std::move(settingsFlush);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        co_await std::move(historyFlush);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    try {
        co_await std::move(deletes);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<std::optional<QString>> AppLifecycleController::flushBeforeQuit() {
    // Kept for the log line: the controller may be gone when a flush fails late.
    const EventLog events = lifecycleEvents(c_);
    Scheduler& s = c_.scheduler();
    LifecycleNeighbours& n = c_.read(lifecycleNeighboursProvider);
    // Copied so that the call after the last wait does not go back to the neighbours for it.
    const std::function<void()> releaseLandedTakes = n.releaseLandedTakes;
    const std::int64_t startedMs = s.elapsedMs();
    // The upload starts with the flushes, not after them, and both share the one bound.
    std::optional<QCoro::Task<>> upload;
    if (!std::exchange(exitUploadStarted_, true))
        upload.emplace(withTimeout(s, n.uploadLogsOnExit(), kQuitFlushBoundMs));
    std::optional<QString> failed;
    // Speech still being recorded or transcribed goes into the room first; a take whose transcript
    // does not land in time keeps its audio among the kept takes.
    try {
        QCoro::Task<bool> takes = withTimeout(s, n.finishTakesForQuit(kQuitTakesBoundMs), kQuitTakesBoundMs);
        const bool drained = co_await std::move(takes);
        // Takes left pending, or an exception from them, are only logged: failed stays empty and
        // the flushes still run.
        if (!drained) events.warn(QStringLiteral("QuitTakesPending"));
    } catch (...) {
        const LogError e = LogError::of(std::current_exception());
        events.warn(QStringLiteral("QuitTakesPending"), {{QStringLiteral("type"), e.type}}, e.text);
    }
    try {
        QCoro::Task<> flushes = bothFlushes();
        // The flushes get what the takes left of the bound: after 1000 ms of takes, 1800 - 1000 =
        // 800 ms. Once the bound is used up the value stays at 1 and does not reach zero or below.
        const std::int64_t left = std::max<std::int64_t>(kQuitFlushBoundMs - (s.elapsedMs() - startedMs), 1);
        QCoro::Task<> bounded = withTimeout(s, std::move(flushes), left);
        co_await std::move(bounded);
    } catch (...) {
        const LogError e = LogError::of(std::current_exception());
        events.error(QStringLiteral("FlushBeforeQuitFailed"), {{QStringLiteral("type"), e.type}}, e);
        // Besides being the answer to the host, this text keeps the landed takes from being
        // released below.
        failed = e.text;
    }
    if (upload) {
        try {
            co_await std::move(*upload);
        } catch (const TimeoutError&) {
            events.warn(QStringLiteral("ExitUploadUnfinished"), {{QStringLiteral("boundMs"), kQuitFlushBoundMs}});
        } catch (...) {
            // The upload logs its own failures; the quit goes on.
        }
    }
    // A take's audio goes only once the room that holds its transcript is on disk.
    if (!failed) releaseLandedTakes();
    // Empty means that the flushes ended in time, even when the takes or the upload did not.
    co_return failed;
}

}  // namespace lintra
