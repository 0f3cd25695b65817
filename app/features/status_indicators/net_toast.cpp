/*
 * Turns the network state and the time spent in trouble into the toast to show. A network change
 * or an expired boundary timer runs variantFor, which updates the trouble clocks, arms the next
 * timer where one is needed and returns the variant that setState takes. Trouble within the grace
 * period shows at most the reconnecting variant, and a server outage changes variant at the
 * extended limit.
 */
#include "app/features/status_indicators/net_toast.h"

#include "app/features/network_status/net_status_notifier.h"

namespace lintra {

QString netToastVariantName(NetToastVariant v) {
    switch (v) {
        case NetToastVariant::none: return QStringLiteral("none");
        case NetToastVariant::reconnecting: return QStringLiteral("reconnecting");
        case NetToastVariant::serverDown: return QStringLiteral("serverDown");
        case NetToastVariant::serverDownExtended: return QStringLiteral("serverDownExtended");
        case NetToastVariant::captivePortal: return QStringLiteral("captivePortal");
        case NetToastVariant::offline: return QStringLiteral("offline");
    }
    return {};
}

NetToastController::NetToastController(Scheduler& scheduler, StateHolder<Net>& net,
                                       std::function<std::int64_t()> clockMs, std::int64_t graceMs,
                                       std::int64_t extendedMs)
    : scheduler_(scheduler),
      net_(net),
      clockMs_(clockMs ? std::move(clockMs) : std::function<std::int64_t()>([&scheduler] { return scheduler.elapsedMs(); })),
      graceMs_(graceMs),
      extendedMs_(extendedMs) {
    netSub_ = net_.listen([this](const Net&, const Net& next) { setState(variantFor(next)); });
    // Evaluated once by hand, so trouble that already exists at construction starts its clocks and
    // timer.
    setState(variantFor(net_.state()));
}

NetToastController::~NetToastController() {
    *alive_ = false;
    cancelBoundary();
}

void NetToastController::cancelBoundary() {
    if (boundary_) scheduler_.cancel(boundary_);
    boundary_ = 0;
}

void NetToastController::armBoundary(std::int64_t inMs) {
    std::weak_ptr<bool> alive = alive_;
    // The slack puts the wake-up past the limit, so the comparison in variantFor falls on the far
    // side: with 2000 ms of a 6000 ms grace used, the timer is set for 4016 ms.
    boundary_ = scheduler_.schedule(std::max<std::int64_t>(inMs, 0) + kToastBoundarySlackMs, [this, alive] {
        if (auto a = alive.lock(); !a || !*a) return;
        // The id is dropped first, or variantFor would cancel a timer that has already fired.
        boundary_ = 0;
        setState(variantFor(net_.state()));
    });
}

NetToastVariant NetToastController::variantFor(const Net& state) {
    cancelBoundary();
    const std::int64_t now = clockMs_();
    if (is<net::Online>(state)) {
        troubleStart_.reset();
        serverDownStart_.reset();
        lastAlert_ = NetToastVariant::none;
        return NetToastVariant::none;
    }
    if (!troubleStart_) troubleStart_ = now;
    // Probing leaves the outage clock running, so server down, probing, server down counts as one
    // outage.
    if (is<net::Offline>(state) || is<net::CaptivePortal>(state)) serverDownStart_.reset();
    if (is<net::ServerDown>(state) && !serverDownStart_) serverDownStart_ = now;

    const std::int64_t troubled = now - *troubleStart_;
    if (troubled < graceMs_) {
        armBoundary(graceMs_ - troubled);
        return is<net::Probing>(state) ? NetToastVariant::reconnecting : NetToastVariant::none;
    }
    if (is<net::ServerDown>(state)) {
        // Timed from the outage's own start: 10 s offline and then server down gives 0 here, and
        // the full 45 s still lie ahead.
        const std::int64_t down = now - *serverDownStart_;
        if (down < extendedMs_) {
            lastAlert_ = NetToastVariant::serverDown;
            armBoundary(extendedMs_ - down);
        } else {
            lastAlert_ = NetToastVariant::serverDownExtended;
        }
    } else if (is<net::CaptivePortal>(state)) {
        lastAlert_ = NetToastVariant::captivePortal;
    } else if (is<net::Offline>(state)) {
        lastAlert_ = NetToastVariant::offline;
    }
    // Probing sets no alert of its own, so past the grace period the last alert stays up between
    // probes.
    return lastAlert_;
}

const Provider<NetToastController> netToastVariantProvider{"netToastVariant", [](Container& c) {
    return std::make_unique<NetToastController>(c.scheduler(), c.read(netStatusProvider));
}};

}  // namespace lintra
