#pragma once
// The holder of the network verdict: it runs the machine's events, performs the entry actions of
// each state (probes, the offline corroboration, the retry timer), watches the system's link,
// the lifecycle and the gateway address, tells the gateway client when to retry (verdicts, the
// link feed of the retry gate and the nudges of the sign-in holder and the session socket), and
// takes the gateway client's health reports.

#include "app/domain/lifecycle/app_lifecycle.h"
#include "app/features/network_status/link_events.h"
#include "app/features/network_status/net_probes.h"
#include "app/features/network_status/net_status.h"
#include "app/infrastructure/resiliency/net_health_reporter.h"
#include "app/domain/clock/mono_clock.h"
#include "app/infrastructure/logging/app_log.h"
#include "platform/network_link/network_link.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace lintra {

// What the holder is built from; every member has the production default when left empty.
struct NetStatusOptions {
    // Default: the three public probes through defaultProbeHit.
    std::optional<NetProbeClassifier> classifier;
    std::int64_t capMs = 60000;
    std::int64_t fromMs = 5000;
    // (timeout) -> what the gateway answered; default: defaultGatewayShallowCheck on the current
    // gateway address.
    std::function<QCoro::Task<GatewayReply>(std::optional<std::int64_t>)> gatewayShallowCheck;
    // Default: the engine's system link (networkLinkProvider).
    NetworkLink* link = nullptr;
    std::int64_t linkDebounceMs = 500;
    // Microseconds; default: the engine's MonoClock.
    std::function<std::int64_t()> clockUs;
    // Uniform in [0, 1); default: an unseeded generator.
    std::function<double()> random;
    // Default: the engine's lifecycle holder and host profile.
    StateHolder<AppLifecycle>* lifecycle = nullptr;
    std::optional<HostProfile> hostProfile;
};
extern const Provider<NetStatusOptions> netStatusOptionsProvider;

// The engine's system link; tests override it with a simulated one.
struct NetworkLinkHolder {
    std::unique_ptr<NetworkLink> link;
};
extern const Provider<NetworkLinkHolder> networkLinkProvider;

inline constexpr std::int64_t kRecentHealthUs = 3'000'000;
inline constexpr std::int64_t kHeldCheckTimeoutMs = 2000;

class NetStatusNotifier : public StateHolder<Net> {
public:
    // `live` false: only the state, always Online; nothing is watched, probed or timed.
    NetStatusNotifier(Container& c, NetStatusOptions options, bool live = true);
    ~NetStatusNotifier() override;

    void dispatch(const Ev& event);

    // One call per HealthOk or LinkBack dispatched, whether or not the state changed.
    Subscription listenVerdicts(std::function<void()> fn);

    void reportHealthOk();
    void reportHealthFailed();
    void healthOk() { reportHealthOk(); }
    void healthFailed() { reportHealthFailed(); }
    void sendHeld();
    // The session socket's word on its route (NetHealthReporter::socketRouteAnswers): while its
    // sockets are lost one after another before any answer, the gateway counts as not answering,
    // whatever the health check or an HTTP answer says.
    void reportSocketRoute(bool answers);
    bool socketRouteAnswers() const { return !socketRouteDead_; }

    int retryAttempt() const { return retryAttempt_; }
    std::int64_t epoch() const { return epoch_; }
    std::optional<std::int64_t> retryTargetMs() const { return retryTimer_.target(); }
    bool isDisposed() const { return disposed_; }
    void dispose();

private:
    void onEnter(const Net& state, const Ev& event);
    void armRetry();
    bool foreground() const;
    void onLifecycle(const AppLifecycle& previous, const AppLifecycle& next);
    void onForeground();
    void onGatewayChanged();
    void startLinkWatch();
    void nudge(bool linkBack);
    bool probeResultValid(std::int64_t epoch) const;
    void spawnTask(QCoro::Task<> task);

    QCoro::Task<> probe(std::int64_t epoch);
    QCoro::Task<> corroborateOffline(std::int64_t epoch);
    QCoro::Task<> initialCheck();
    QCoro::Task<> heldCheck(std::int64_t epoch);
    QCoro::Task<GatewayReply> askGateway(std::optional<std::int64_t> timeoutMs);

    Container& c_;
    Scheduler& scheduler_;
    MonoClock& clock_;
    AppLogger log_;
    NetStatusOptions options_;
    bool live_;
    HostProfile profile_;

    std::unique_ptr<LinkEvents> linkSubscription_;
    WakeTimer retryTimer_;
    int retryAttempt_ = 0;
    std::int64_t epoch_ = 0;
    std::optional<std::int64_t> lastGoodHealthUs_;
    bool heldCheckInFlight_ = false;
    bool socketRouteDead_ = false;
    std::int64_t earliestHeldCheckMs_ = 0;
    HolderSignals verdicts_;

    Subscription lifecycleSub_, gatewaySub_, feedSub_, feedVerdictSub_;
    bool disposed_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The audience window's network status: always Online, and nothing running behind it.
class ExternalNetStatusStub final : public NetStatusNotifier {
public:
    explicit ExternalNetStatusStub(Container& c) : NetStatusNotifier(c, NetStatusOptions{}, false) {}
};

// The main window's machine; in the audience engine the stub.
extern const Provider<NetStatusNotifier> netStatusProvider;

// How the gateway client reports: each call goes to the engine's network status; failures on
// the way are swallowed, and once the engine is gone nothing happens.
class NetHealthForwarder final : public NetHealthReporter {
public:
    explicit NetHealthForwarder(Container& c);
    void healthOk() override;
    void healthFailed() override;
    void sendHeld() override;
    void socketRouteAnswers(bool answers) override;

private:
    template <typename Fn>
    void forward(Fn fn);
    Container& c_;
    std::shared_ptr<bool> alive_;
};
extern const Provider<NetHealthReporter> netHealthReporterProvider;

// The main window's wiring: the session socket and sign-in report through the forwarder.
void wireNetworkHealth(Container& c);
// wireNetworkHealth, and the machine starts watching. Call once the lifecycle holder is seeded.
void mountNetworkStatus(Container& c);

}  // namespace lintra
