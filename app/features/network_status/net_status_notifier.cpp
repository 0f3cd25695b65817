/*
 * Turns link events, lifecycle changes, gateway address changes and health reports into events for
 * the transition table, and runs the work each new state calls for. The verdict changes in
 * dispatch, which sets the state and calls onEnter; that raises epoch_ and starts probes or the
 * retry timer, whose results come back through dispatch. Probing coroutines carry the epoch they
 * started under and drop their result once it has moved on. HealthOk and LinkBack also signal the
 * verdict listeners and may nudge the sign-in holder and the session socket.
 */
#include "app/features/network_status/net_status_notifier.h"

#include "app/binding/lintra_binding.h"
#include "app/features/lifecycle/app_lifecycle_controller.h"
#include "app/infrastructure/gateway/allowance/retry_link_gate.h"
#include "app/infrastructure/gateway/auth/auth_manager.h"
#include "app/features/gateway_wiring/socket_holder/ws_connection_holder.h"
#include "app/infrastructure/resiliency/backoff.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "platform/toolkit/async.h"

#include <QFile>
#include <QPointer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <random>

namespace lintra {

const Provider<NetStatusOptions> netStatusOptionsProvider{
    "netStatusOptions", [](Container&) { return std::make_unique<NetStatusOptions>(); }};

namespace {

// Anything but an array gives an empty report, and entries that are not strings are skipped.
ConnectivityReport reportFrom(const nlohmann::json& kinds) {
    ConnectivityReport report;
    if (kinds.is_array())
        for (const auto& k : kinds)
            if (k.is_string()) report << QString::fromStdString(k.get<std::string>());
    return report;
}

// LINTRA_NETWORK_SIM=<file> puts a scripted link in place of the system's, so that tests and demos
// can take the network away: {"report": ["none"], "script": [{"atMs": 39000, "report": ["wifi"]}]},
// times from the start. A description that cannot be used leaves the system's link, with a warning.
std::unique_ptr<NetworkLink> scriptedLinkFrom(Scheduler& scheduler, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("network simulation: cannot read %s", qPrintable(path));
        return nullptr;
    }
    // With exceptions turned off, broken JSON gives a discarded value, which is no object and so
    // takes the warning path below.
    const nlohmann::json j = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (!j.is_object()) {
        qWarning("network simulation: %s is not a JSON object", qPrintable(path));
        return nullptr;
    }
    auto link = std::make_unique<SimulatedNetworkLink>(reportFrom(j.value("report", nlohmann::json::array({"wifi"}))));
    // A scheduled step may fire after the link is gone; the QPointer is then null and the step
    // does nothing.
    QPointer<SimulatedNetworkLink> alive = link.get();
    if (const auto script = j.find("script"); script != j.end() && script->is_array()) {
        for (const auto& event : *script) {
            if (!event.is_object()) continue;
            const std::int64_t atMs = event.value("atMs", std::int64_t(0));
            const ConnectivityReport report = reportFrom(event.value("report", nlohmann::json::array()));
            // atMs counts from the scheduler's zero, not from now: at 4000 ms elapsed, a step for
            // 39000 waits 35000, and one for 1000 is due at once.
            scheduler.schedule(std::max<std::int64_t>(0, atMs - scheduler.elapsedMs()), [alive, report] {
                if (alive) alive->report(report);
            });
        }
    }
    return link;
}

}  // namespace

const Provider<NetworkLinkHolder> networkLinkProvider{"networkLink", [](Container& c) {
    const QString sim = qEnvironmentVariable("LINTRA_NETWORK_SIM");
    if (!sim.isEmpty())
        if (auto scripted = scriptedLinkFrom(c.scheduler(), sim))
            return std::make_unique<NetworkLinkHolder>(NetworkLinkHolder{std::move(scripted)});
    return std::make_unique<NetworkLinkHolder>(NetworkLinkHolder{makeSystemNetworkLink()});
}};

NetStatusNotifier::NetStatusNotifier(Container& c, NetStatusOptions options, bool live)
    : StateHolder<Net>(net::Online{}),
      c_(c),
      scheduler_(c.scheduler()),
      clock_(monoClock(c)),
      log_(appLog(c).get(QStringLiteral("net.fsm"))),
      options_(std::move(options)),
      live_(live),
      retryTimer_(c.scheduler()) {
    // Without live the options stay as given, so clockUs, random and lifecycle may be empty. Code
    // reached in that mode has to test them first, as foreground and reportHealthOk do.
    if (!live_) return;
    Scheduler* s = &scheduler_;
    if (!options_.classifier) {
        // Captures the scheduler and not this, because a suspended probe holds a copy of the
        // classifier that can outlive the notifier.
        options_.classifier.emplace([s](QUrl url) { return defaultProbeHit(*s, std::move(url)); });
    }
    if (!options_.clockUs) {
        MonoClock* clock = &clock_;
        options_.clockUs = [clock] { return clock->nowUs(); };
    }
    if (!options_.random) {
        // std::function needs a copyable target; through the shared pointer all copies draw from
        // one generator instead of repeating its sequence.
        auto gen = std::make_shared<std::mt19937_64>(std::random_device{}());
        options_.random = [gen] { return std::uniform_real_distribution<double>(0.0, 1.0)(*gen); };
    }
    if (!options_.link) options_.link = c.read(networkLinkProvider).link.get();
    if (!options_.lifecycle) options_.lifecycle = &c.read(appLifecycleProvider);
    profile_ = options_.hostProfile ? *options_.hostProfile : c.read(hostProfileProvider).value;

    lifecycleSub_ = options_.lifecycle->listen(
        [this](const AppLifecycle& previous, const AppLifecycle& next) { onLifecycle(previous, next); });
    gatewaySub_ = c.read(gatewayEnvironmentProvider).listen([this](const QString&, const QString&) { onGatewayChanged(); });

    // The retry gate of the gateway client parks AI retries while the verdict is not Online and
    // releases them on each verdict.
    NetLinkFeed& feed = c.read(netLinkFeedProvider);
    // The state starts as Online without any event, so the feed gets that value by hand; the
    // listener below passes on later changes.
    feed.setOnline(true);
    feedSub_ = listen([&feed](const Net&, const Net& next) { feed.setOnline(is<net::Online>(next)); });
    feedVerdictSub_ = listenVerdicts([&feed] { feed.reportVerdict(); });

    // Comes last: the first check may dispatch LinkLost before this call returns, and the options,
    // profile and listeners must be in place by then.
    startLinkWatch();
}

NetStatusNotifier::~NetStatusNotifier() { dispose(); }

// Can be called repeatedly. disposed_ is set first, so an event arriving during the teardown is
// dropped by dispatch. Suspended coroutines are not cancelled; on resuming they notice disposed_,
// or the expired alive_ once the object is gone.
void NetStatusNotifier::dispose() {
    if (disposed_) return;
    disposed_ = true;
    *alive_ = false;
    retryTimer_.cancel();
    linkSubscription_.reset();
    lifecycleSub_.cancel();
    gatewaySub_.cancel();
    feedSub_.cancel();
    feedVerdictSub_.cancel();
    verdicts_.disconnect();
}

Subscription NetStatusNotifier::listenVerdicts(std::function<void()> fn) {
    // verdicts_ is both sender and context, so Qt drops the connection with it even if the
    // Subscription lives longer.
    return Subscription(QObject::connect(&verdicts_, &HolderSignals::changed, &verdicts_, std::move(fn)));
}

// Exceptions that leave a task are dropped here. A QCoro task runs at once up to its first
// suspension, so it may dispatch before this call returns.
void NetStatusNotifier::spawnTask(QCoro::Task<> task) {
    spawn(std::move(task), [](std::exception_ptr) {});
}

void NetStatusNotifier::dispatch(const Ev& event) {
    if (disposed_) return;
    // An answer elsewhere does not make a route that carries none online.
    if (socketRouteDead_ && is<ev::HealthOk>(event)) return;
    // A copy, since onEnter may dispatch again within this call and the nudge test below needs the
    // state from before this event.
    const Net before = state();
    const Net next = transition(before, event);
    if (next.index() != before.index()) {
        log_.info(QStringLiteral("net: %1 --%2--> %3").arg(netName(before), evName(event), netName(next)));
        setState(next);
        onEnter(next, event);
    }
    const bool healthOk = is<ev::HealthOk>(event);
    const bool linkBack = is<ev::LinkBack>(event);
    // Signalled even when the state stays. HealthOk while Online signals but does not nudge;
    // LinkBack in ServerDown changes no state, yet does both.
    if (healthOk || linkBack) emit verdicts_.changed();
    if (linkBack || (healthOk && !is<net::Online>(before))) nudge(linkBack);
}

void NetStatusNotifier::nudge(bool linkBack) {
    // A holder or connection that peek does not find is passed over.
    if (auto* auth = c_.peek(authManagerProvider)) {
        if (auto manager = auth->peek()) linkBack ? manager->onLinkBack() : manager->onGatewayBack();
    }
    if (auto* ws = c_.peek(wsConnectionProvider)) {
        if (auto connection = ws->connection()) linkBack ? connection->onLinkBack() : connection->onGatewayBack();
    }
}

void NetStatusNotifier::onEnter(const Net& state, const Ev& event) {
    // Each state change makes the probes started under an earlier state stale.
    ++epoch_;
    const std::int64_t epoch = epoch_;
    if (is<net::Offline>(state)) {
        retryTimer_.cancel();
        // The system's word is checked against the probes. No retry timer is armed on this path,
        // so LinkBack or HealthOk has to lead out of Offline.
        if (is<ev::LinkLost>(event)) spawnTask(corroborateOffline(epoch));
        // Failed probes while the system still reports a link: only a timed re-probe notices an
        // outage ending without any link change.
        if (is<ev::ProbeDead>(event)) armRetry();
    } else if (is<net::CaptivePortal>(state) || is<net::ServerDown>(state)) {
        armRetry();
    } else if (is<net::Probing>(state)) {
        retryTimer_.cancel();
        spawnTask(probe(epoch));
    } else if (is<net::Online>(state)) {
        // The count is reset only on reaching Online, so failed rounds through Probing and back
        // keep adding to it.
        retryAttempt_ = 0;
        retryTimer_.cancel();
    }
}

bool NetStatusNotifier::foreground() const {
    return options_.lifecycle && options_.lifecycle->state().worksOn(profile_);
}

// Replaces any pending retry. In the background no timer is armed and no attempt is counted;
// onForeground takes up the work again.
void NetStatusNotifier::armRetry() {
    retryTimer_.cancel();
    if (!foreground()) return;
    ++retryAttempt_;
    const std::int64_t wait = Backoff::waitMs(retryAttempt_, options_.capMs, options_.random(), options_.fromMs);
    log_.debug(QStringLiteral("net: RetryTick in %1ms (attempt %2)").arg(wait).arg(retryAttempt_));
    const std::int64_t now = scheduler_.elapsedMs();
    retryTimer_.arm(now + wait, now, [this] {
        if (!disposed_) dispatch(ev::RetryTick{});
    });
}

// A result counts only in the round that asked for it: one from epoch 7 is dropped at epoch 8,
// even if the state is Probing again.
bool NetStatusNotifier::probeResultValid(std::int64_t epoch) const {
    return !disposed_ && epoch == epoch_ && is<net::Probing>(state());
}

// Uses the injected check, or the default one with the gateway address of this moment. An
// exception while awaiting becomes silent, the reply that says nothing for the network. A timeout
// is both handed to the check and enforced around it, so a check that ignores it is still bounded.
QCoro::Task<GatewayReply> NetStatusNotifier::askGateway(std::optional<std::int64_t> timeoutMs) {
    std::weak_ptr<bool> alive = alive_;
    Scheduler* s = &scheduler_;
    QCoro::Task<GatewayReply> check =
        options_.gatewayShallowCheck
            ? options_.gatewayShallowCheck(timeoutMs)
            : defaultGatewayShallowCheck(*s, c_.read(gatewayEnvironmentProvider).state(), timeoutMs);
    if (!timeoutMs) {
        try {
            co_return co_await std::move(check);
        } catch (...) {
            co_return GatewayReply::silent;
        }
    }
    try {
        auto bounded = withTimeout(*s, std::move(check), *timeoutMs);
        co_return co_await std::move(bounded);
    } catch (...) {
        co_return GatewayReply::silent;
    }
}

QCoro::Task<> NetStatusNotifier::probe(std::int64_t epoch) {
    std::weak_ptr<bool> alive = alive_;
    // A good answer at most 3 s old settles the round without asking anyone: last good at
    // 10,000,000 us and now 12,500,000 gives 2,500,000, within 3,000,000. A dead socket route
    // rules this out, since dispatch would drop the HealthOk and leave the state at Probing.
    if (!socketRouteDead_ && lastGoodHealthUs_ && options_.clockUs() - *lastGoodHealthUs_ <= kRecentHealthUs) {
        dispatch(ev::HealthOk{});
        co_return;
    }
    // The state stays Probing without a probe under way; onForeground starts a new one.
    if (!foreground()) co_return;
    // Copied into the coroutine's frame: classify is a member coroutine and may still be suspended
    // when the notifier, and options_ with it, is destroyed.
    const NetProbeClassifier classifier = *options_.classifier;
    auto classifying = classifier.classify();
    const ProbeOutcome outcome = co_await std::move(classifying);
    // alive must be tested first; once it has expired, no member may be touched, disposed_
    // included.
    if (alive.expired() || !probeResultValid(epoch)) co_return;
    if (outcome == ProbeOutcome::portal) {
        dispatch(ev::ProbePortal{});
        co_return;
    }
    // Online means the gateway answers: it has the last word also where every public check address
    // failed, since those may be blocked or down where the gateway is not. And where its host
    // answers at all (refusing, or with an error), the network works and only the gateway is down,
    // whatever the public addresses said: that is no loss of the internet.
    auto checking = askGateway(std::nullopt);
    const GatewayReply reply = co_await std::move(checking);
    if (alive.expired() || !probeResultValid(epoch)) co_return;
    // A healthy reply over a dead socket route ends in ProbeReachable and so in ServerDown.
    // ProbeDead needs silence on both sides: dead probes with an unwell gateway also give
    // ServerDown.
    if (reply == GatewayReply::healthy && !socketRouteDead_) {
        dispatch(ev::HealthOk{});
    } else if (outcome == ProbeOutcome::dead && reply == GatewayReply::silent) {
        dispatch(ev::ProbeDead{});
    } else {
        dispatch(ev::ProbeReachable{});
    }
}

QCoro::Task<> NetStatusNotifier::corroborateOffline(std::int64_t epoch) {
    std::weak_ptr<bool> alive = alive_;
    if (!foreground()) co_return;
    const NetProbeClassifier classifier = *options_.classifier;
    auto classifying = classifier.classify();
    const ProbeOutcome outcome = co_await std::move(classifying);
    if (alive.expired() || disposed_ || epoch != epoch_ || !is<net::Offline>(state())) co_return;
    // A portal counts too: something answered, and LinkBack leads to Probing, whose own round
    // tells portal from reachable.
    if (outcome != ProbeOutcome::dead) dispatch(ev::LinkBack{});
}

void NetStatusNotifier::startLinkWatch() {
    // If the watcher cannot be built, the machine goes on without link events, and the first check
    // still runs.
    try {
        linkSubscription_ = std::make_unique<LinkEvents>(*options_.link, scheduler_, options_.linkDebounceMs,
                                                         [this](const Ev& e) { dispatch(e); });
    } catch (...) {
        linkSubscription_.reset();
    }
    spawnTask(initialCheck());
}

QCoro::Task<> NetStatusNotifier::initialCheck() {
    std::weak_ptr<bool> alive = alive_;
    NetworkLink* link = options_.link;
    ConnectivityReport report;
    try {
        auto checking = link->check();
        report = co_await std::move(checking);
    } catch (...) {
        co_return;
    }
    if (alive.expired() || disposed_) co_return;
    // Only a missing link is reported. Any other report, or a check that throws, leaves the state
    // as it is.
    if (reportsNoLink(report)) dispatch(ev::LinkLost{});
}

void NetStatusNotifier::onLifecycle(const AppLifecycle& previous, const AppLifecycle& next) {
    if (disposed_) return;
    // A retry must not fire once the app has left the states it works in for this profile.
    if (previous.worksOn(profile_) && !next.worksOn(profile_)) retryTimer_.cancel();
    if (next.is<Foreground>() && !previous.is<Foreground>()) onForeground();
}

void NetStatusNotifier::onForeground() {
    const Net& s = state();
    if (is<net::ServerDown>(s) || is<net::CaptivePortal>(s)) {
        dispatch(ev::RetryTick{});
    } else if (is<net::Probing>(s)) {
        // RetryTick has no row in Probing, so the round is restarted by hand; raising the epoch
        // first makes the old probe's result stale.
        ++epoch_;
        spawnTask(probe(epoch_));
    } else {
        // From Offline this starts a probe. While Online the state stays, but listeners are
        // signalled and the sign-in holder and socket nudged.
        dispatch(ev::LinkBack{});
    }
}

void NetStatusNotifier::onGatewayChanged() {
    if (disposed_) return;
    // The remembered answer came from the old address and would let probe skip asking the new one.
    lastGoodHealthUs_.reset();
    if (is<net::Probing>(state())) {
        ++epoch_;
        spawnTask(probe(epoch_));
    } else if (is<net::ServerDown>(state())) {
        dispatch(ev::RetryTick{});
    }
}

void NetStatusNotifier::reportHealthOk() {
    if (disposed_) return;
    if (options_.clockUs) lastGoodHealthUs_ = options_.clockUs();
    dispatch(ev::HealthOk{});
}

void NetStatusNotifier::reportHealthFailed() {
    if (disposed_) return;
    dispatch(ev::HealthFailed{});
}

void NetStatusNotifier::reportSocketRoute(bool answers) {
    // Only a change gets through: a repeated report of the same kind would otherwise restart the
    // probe each time.
    if (disposed_ || !live_ || answers == !socketRouteDead_) return;
    // Must be set before reportHealthOk, because dispatch drops HealthOk while the route counts as
    // dead.
    socketRouteDead_ = !answers;
    log_.info(answers ? QStringLiteral("net: the session socket's route answers again")
                      : QStringLiteral("net: the session socket's route carries no answer"));
    if (answers) {
        reportHealthOk();
        return;
    }
    lastGoodHealthUs_.reset();
    if (is<net::Online>(state())) {
        dispatch(ev::HealthFailed{});
    } else if (is<net::Probing>(state())) {
        ++epoch_;
        spawnTask(probe(epoch_));
    }
}

// Checks the gateway ahead of the retry timer while in ServerDown, with one check at a time and
// none before the pause set by the last one is over.
void NetStatusNotifier::sendHeld() {
    if (disposed_ || !live_ || !is<net::ServerDown>(state()) || heldCheckInFlight_) return;
    if (scheduler_.elapsedMs() < earliestHeldCheckMs_) return;
    heldCheckInFlight_ = true;
    spawnTask(heldCheck(epoch_));
}

QCoro::Task<> NetStatusNotifier::heldCheck(std::int64_t epoch) {
    std::weak_ptr<bool> alive = alive_;
    bool ok = false;
    try {
        auto checking = askGateway(kHeldCheckTimeoutMs);
        ok = co_await std::move(checking) == GatewayReply::healthy;
    } catch (...) {
        ok = false;
    }
    if (alive.expired()) co_return;
    // If the state changed during the check, the answer is dropped, but the flag below is still
    // cleared; otherwise sendHeld would stay blocked.
    if (ok && !disposed_ && epoch == epoch_ && is<net::ServerDown>(state())) dispatch(ev::HealthOk{});
    heldCheckInFlight_ = false;
    // The pause is 500 ms plus a random part below 500: a draw of 0.5 gives 750 ms from now.
    earliestHeldCheckMs_ = scheduler_.elapsedMs() + 500 + static_cast<std::int64_t>(options_.random() * 500);
}

const Provider<NetStatusNotifier> netStatusProvider{"netStatus", [](Container& c) -> std::unique_ptr<NetStatusNotifier> {
    if (isAudienceEngine(c)) return std::make_unique<ExternalNetStatusStub>(c);
    return std::make_unique<NetStatusNotifier>(c, c.read(netStatusOptionsProvider));
}};

NetHealthForwarder::NetHealthForwarder(Container& c) : c_(c), alive_(std::make_shared<bool>(true)) {
    std::weak_ptr<bool> alive = alive_;
    // The callback holds a weak reference, so it does nothing if the forwarder has gone before the
    // container.
    c.onDispose([alive] {
        if (auto a = alive.lock()) *a = false;
    });
}

template <typename Fn>
void NetHealthForwarder::forward(Fn fn) {
    // Tested before c_ is used, since the forwarder may outlive the container it refers to.
    if (!*alive_) return;
    try {
        fn(c_.read(netStatusProvider));
    } catch (...) {
    }
}

void NetHealthForwarder::healthOk() {
    forward([](NetStatusNotifier& n) { n.reportHealthOk(); });
}
void NetHealthForwarder::healthFailed() {
    forward([](NetStatusNotifier& n) { n.reportHealthFailed(); });
}
void NetHealthForwarder::sendHeld() {
    forward([](NetStatusNotifier& n) { n.sendHeld(); });
}
void NetHealthForwarder::socketRouteAnswers(bool answers) {
    forward([answers](NetStatusNotifier& n) { n.reportSocketRoute(answers); });
}

const Provider<NetHealthReporter> netHealthReporterProvider{
    "netHealthReporter", [](Container& c) { return std::make_unique<NetHealthForwarder>(c); }};

void wireNetworkHealth(Container& c) {
    c.read(wsHealthSeamProvider).reporter = c.share(netHealthReporterProvider);
    c.read(signInHealthSeamProvider).reporter = c.share(netHealthReporterProvider);
}

void mountNetworkStatus(Container& c) {
    wireNetworkHealth(c);
    // Reading the provider builds the notifier, whose constructor starts the watch. The seams are
    // filled first, so the reporters are in place by then.
    c.read(netStatusProvider);
}

}  // namespace lintra
