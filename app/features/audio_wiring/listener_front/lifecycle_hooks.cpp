/*
 * Connects listener and lifecycle in both directions through callbacks that look up their target
 * when they run. The controller gets the thaw window and the background flag, and the quit gets
 * the listener's finishing and releasing of takes. Whether activation is barred is worked out from
 * the lifecycle, the host profile and speech output together.
 */
#include "app/features/audio_wiring/listener_front/lifecycle_hooks.h"

#include "app/domain/clock/mono_clock.h"
#include "app/features/audio/listener/audio_listener.h"
#include "app/features/audio_wiring/listener_front/speech_output_gate.h"
#include "app/features/lifecycle/app_lifecycle_controller.h"
#include "app/features/lifecycle/lifecycle_neighbours.h"

#include <QCoro/QCoroTask>

namespace lintra {

void wireLifecycleReads(Container& c, AudioSessionDependencies& deps) {
    Container* scope = &c;
    deps.thawWindowLeftMs = [scope]() -> std::int64_t {
        // A local copy, so the pointer taken into it below stays valid until the return.
        const AppLifecycle state = scope->read(appLifecycleProvider).state();
        const auto* foreground = state.as<Foreground>();
        // Outside the foreground there is no thaw window, which reads as 0 ms left.
        return foreground ? foreground->thawWindowLeftMs(scope->read(monoClockProvider).nowMs()) : 0;
    };
    deps.inBackground = [scope] { return scope->read(appLifecycleProvider).state().is<Background>(); };
}

bool activationBarredNow(Container& c) {
    const AppLifecycle lifecycle = c.read(appLifecycleProvider).state();
    return activationBarredBy(lifecycle, c.read(hostProfileProvider).value, speechIdle(c));
}

void wireListenerIntoLifecycle(Container& c) {
    LifecycleNeighbours& n = c.read(lifecycleNeighboursProvider);
    Container* scope = &c;
    n.finishTakesForQuit = [scope](std::int64_t boundMs) -> QCoro::Task<bool> {
        // Peeking does not build the listener, so a quit never starts audio just to end it. With
        // no listener the answer is an already finished true, and the quit has nothing to wait
        // for.
        AudioListenerNotifier* listener = scope->peek(audioListenerProvider);
        if (!listener) return []() -> QCoro::Task<bool> { co_return true; }();
        return listener->finishTakesForQuit(boundMs);
    };
    n.releaseLandedTakes = [scope] {
        if (AudioListenerNotifier* listener = scope->peek(audioListenerProvider)) listener->releaseLandedTakes();
    };
}

}  // namespace lintra
