#pragma once
// The observable lifecycle of the application: host changes and speech hand-backs go through the
// pure reducer, and the effects it gives are run here against the clock, persistence, speech
// output, the microphone holds, the log upload and the host's background grace. It also answers
// the host's quit handshake by flushing persistence.

#include "app/domain/lifecycle/app_lifecycle.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"
#include "platform/toolkit_engine/toolkit_engine.h"
#include "platform/toolkit/scheduler.h"

#include <QCoro/QCoroTask>

#include <optional>

#include <functional>
#include <memory>

namespace lintra {

inline constexpr std::int64_t kVoiceHoldCeilingMs = 600'000;
// The host waits 2.0 s for the quit answer; the flush gives up a little before that so the
// answer is never late.
inline constexpr std::int64_t kQuitFlushBoundMs = 1800;
// Of that bound, finishing the takes and waiting for their transcripts takes at most this much,
// so that the room and the settings are still written in time.
inline constexpr std::int64_t kQuitTakesBoundMs = 1000;

struct HostProfileHolder {
    HostProfile value = hostProfileOf();
};
extern const Provider<HostProfileHolder> hostProfileProvider;

struct AppLifecycleSeed {
    HostState value = HostState::resumed;
};
extern const Provider<AppLifecycleSeed> appLifecycleSeedProvider;

HostState toHostState(HostLifecycleState s);

class AppLifecycleController : public StateHolder<AppLifecycle> {
public:
    explicit AppLifecycleController(Container& c);
    ~AppLifecycleController() override;

    void host(HostLifecycleState s);
    void voiceEnding();
    // Runs speech output's hand-back (the microphone back after speaking) under the voice grace.
    QCoro::Task<> handBackVoice(std::function<QCoro::Task<>()> action);
    // Both flushes, awaited, and the exit upload, started at the same moment and awaited as long
    // as the quit's bound allows; never throws. A failed or late flush is logged and its error
    // text returned, so the host does not take the quit for a saved one. An upload still running
    // at the bound is left behind: its source stays for the next start.
    QCoro::Task<std::optional<QString>> flushBeforeQuit();

    void dispatch(const LifecycleEvent& event);

private:
    void run(const LifecycleEffect& effect);
    void startFlushes();
    QCoro::Task<> releaseMic(std::int64_t episode);
    QCoro::Task<> finaliseTakes();
    QCoro::Task<> bothFlushes();

    Container& c_;
    Timer voiceHoldCeiling_;
    bool exitUploadStarted_ = false;  // one exit upload per run, whichever of quit and detach comes first
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
extern const Provider<AppLifecycleController> appLifecycleProvider;

}  // namespace lintra
