/*
 * Pings the gateway's health address on a timer and publishes a colour from the answer. A changed
 * base address rebuilds everything: the timer is stopped, the epoch raised and pinging started
 * afresh. Network changes stop or resume the timer. Each ping remembers the epoch it began in, and
 * its result is dropped if the address has been rebuilt since.
 */
#include "app/features/status_indicators/gateway_health.h"

#include "app/features/network_status/net_status_notifier.h"
#include "app/infrastructure/gateway/http/http_client.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "platform/toolkit/async.h"

namespace lintra {

namespace {

// Leaves no trailing slash, so appending "/health" gives a single one: " host/api// " becomes
// "host/api".
QString trimmedBase(QString url) {
    url = url.trimmed();
    while (url.endsWith(u'/')) url.chop(1);
    return url;
}

}  // namespace

GatewayHealth gradeHealthAnswer(int status, std::int64_t elapsedMs) {
    // Integer division keeps the hundreds: 204 gives 2 and passes, 301 gives 3 and is red however
    // fast it came.
    if (status / 100 != 2) return GatewayHealth::red;
    // Exactly 800 ms is still green; 801 is yellow.
    return elapsedMs > kHealthSlowAfterMs ? GatewayHealth::yellow : GatewayHealth::green;
}

const Provider<GatewayHealthClient> gatewayHealthClientProvider{"gatewayHealthClient", [](Container& c) {
    auto client = std::make_shared<HttpClient>(c.scheduler());
    auto holder = std::make_unique<GatewayHealthClient>();
    // The get function owns the client, while close refers to it weakly and does nothing once it
    // is gone.
    std::weak_ptr<HttpClient> weak = client;
    holder->get = [client](QUrl address, std::int64_t timeoutMs) -> QCoro::Task<int> {
        HttpRequest request;
        request.url = std::move(address);
        request.maxAnswerBytes = 64 * 1024;
        // Named before the co_await: GCC 12 destroys temporaries of a co_await expression twice.
        auto sending = client->send(std::move(request), timeoutMs);
        const HttpResponse response = co_await std::move(sending);
        co_return response.status;
    };
    holder->close = [weak] {
        if (auto cl = weak.lock()) cl->close();
    };
    return holder;
}};

GatewayHealthController::GatewayHealthController(Container& c, StateHolder<Net>& net, StateHolder<QString>& baseUrl)
    : StateHolder<GatewayHealth>(GatewayHealth::unknown),
      c_(c),
      scheduler_(c.scheduler()),
      net_(net),
      baseUrl_(baseUrl),
      log_(appLog(c).get(QStringLiteral("net.gateway_health"))) {
    netSub_ = net_.listen([this](const Net&, const Net& next) { onNet(next); });
    baseSub_ = baseUrl_.listen([this](const QString& before, const QString& after) {
        // Compared after trimming, so adding a trailing slash does not restart the pinging.
        if (trimmedBase(before) != trimmedBase(after)) build();
    });
    build();
}

GatewayHealthController::~GatewayHealthController() {
    *alive_ = false;
    stop();
}

void GatewayHealthController::build() {
    // Must come before start(), which returns at once while a timer id is set.
    stop();
    // Makes pings still waiting on the previous address stale.
    ++epoch_;
    base_ = trimmedBase(baseUrl_.state());
    if (is<net::Offline>(net_.state())) {
        setState(GatewayHealth::red);
        return;
    }
    setState(GatewayHealth::unknown);
    start();
}

void GatewayHealthController::stop() {
    if (timerId_) scheduler_.cancel(timerId_);
    timerId_ = 0;
}

void GatewayHealthController::onNet(const Net& next) {
    if (is<net::Offline>(next)) {
        stop();
        setState(GatewayHealth::red);
        return;
    }
    // Does nothing when the timer is already armed, so a change between two online states sends no
    // extra ping.
    start();
}

void GatewayHealthController::start() {
    if (timerId_ || base_.isEmpty()) return;
    // The first ping goes out at once rather than after a full 30 s period.
    spawn(scheduler_, ping());
    std::weak_ptr<bool> alive = alive_;
    auto again = std::make_shared<std::function<void()>>();
    *again = [this, alive, again] {
        if (auto a = alive.lock(); !a || !*a) return;
        // Armed before the ping is sent, so a slow answer does not stretch the period.
        timerId_ = scheduler_.schedule(kHealthPingEveryMs, *again);
        spawn(scheduler_, ping());
    };
    timerId_ = scheduler_.schedule(kHealthPingEveryMs, *again);
}

QCoro::Task<> GatewayHealthController::ping() {
    const std::int64_t epoch = epoch_;
    std::weak_ptr<bool> alive = alive_;
    if (base_.isEmpty()) {
        setState(GatewayHealth::unknown);
        co_return;
    }
    // The scheduler and the logger outlive this holder; nothing of it is touched after a wait
    // until it is known to be alive.
    Scheduler& s = scheduler_;
    // A copy, so the function and the client it owns last through the wait even if the provider's
    // holder goes.
    HealthGet get = c_.read(gatewayHealthClientProvider).get;
    const QUrl address(base_ + QStringLiteral("/health"));
    const std::int64_t startedUs = s.elapsedUs();
    // Stays red when the request throws or times out, since grading is then skipped.
    GatewayHealth result = GatewayHealth::red;
    std::optional<QString> failure;
    try {
        auto pinging = withTimeout(s, get(address, kHealthPingTimeoutMs), kHealthPingTimeoutMs);  // named, as above
        const int status = co_await std::move(pinging);
        // Microseconds are cut to whole milliseconds before grading, so 800,999 µs counts as 800
        // and is green.
        result = gradeHealthAnswer(status, (s.elapsedUs() - startedUs) / 1000);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (auto a = alive.lock(); !a || !*a) co_return;
    if (failure) log_.debug(QStringLiteral("gateway /health ping failed: %1").arg(*failure));
    // If the address changes while a ping from epoch 1 waits, build() raises the epoch to 2 and
    // the old gateway's answer cannot colour the new one.
    if (epoch != epoch_) co_return;
    setState(result);
}

const Provider<GatewayHealthController> gatewayHealthProvider{"gatewayHealth", [](Container& c) {
    return std::make_unique<GatewayHealthController>(c, c.read(netStatusProvider), c.read(gatewayEnvironmentProvider));
}};

}  // namespace lintra
