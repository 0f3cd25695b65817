#include "app/features/network_status/net_probes.h"

#include "app/domain/json/bounded_json.h"
#include "app/infrastructure/gateway/http/http_client.h"
#include "app/infrastructure/resiliency/failure_capabilities.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "platform/toolkit/async.h"

#include <coroutine>
#include <memory>
#include <utility>

#ifndef LINTRA_CAPTIVE_PROBE_ADDRESSES
#define LINTRA_CAPTIVE_PROBE_ADDRESSES \
    "http://connectivitycheck.gstatic.com/generate_204,http://cp.cloudflare.com/generate_204,http://edge-http.microsoft.com/captiveportal/generate_204"
#endif

namespace lintra {

namespace {

// A health body is tiny; anything larger is not the answer we look for.
constexpr JsonReadLimits kHealthBodyLimits{64 * 1024, 8};

struct ClassifyState {
    int reported = 0;
    int total = 0;
    bool answered = false;
    bool decided = false;
    std::optional<ProbeOutcome> outcome;
    std::coroutine_handle<> waiter;

    void decide(ProbeOutcome o) {
        if (decided) return;
        decided = true;
        outcome = o;
        if (auto w = std::exchange(waiter, {})) w.resume();
    }
};

struct ClassifyAwait {
    std::shared_ptr<ClassifyState> st;
    bool await_ready() const noexcept { return st->decided; }
    void await_suspend(std::coroutine_handle<> h) { st->waiter = h; }
    void await_resume() const noexcept {}
};

QCoro::Task<> runProbe(ProbeHit probe, QUrl url, std::shared_ptr<ClassifyState> st) {
    std::optional<int> status;
    try {
        auto hit = probe(std::move(url));
        status = co_await std::move(hit);
    } catch (...) {
        status.reset();
    }
    ++st->reported;
    if (st->decided) co_return;
    if (status && *status == 204) {
        st->decide(ProbeOutcome::reachable);
        co_return;
    }
    if (status) st->answered = true;
    if (st->reported >= st->total) st->decide(st->answered ? ProbeOutcome::portal : ProbeOutcome::dead);
}

}  // namespace

const QList<QUrl>& NetProbeClassifier::probeUrls() {
    static const QList<QUrl> urls = [] {
        QList<QUrl> out;
        for (const QString& part : QString::fromUtf8(LINTRA_CAPTIVE_PROBE_ADDRESSES).split(u',', Qt::SkipEmptyParts))
            out << QUrl(part.trimmed());
        return out;
    }();
    return urls;
}

QCoro::Task<ProbeOutcome> NetProbeClassifier::classify() const {
    auto st = std::make_shared<ClassifyState>();
    st->total = static_cast<int>(urls_.size());
    if (st->total == 0) co_return ProbeOutcome::dead;
    for (const QUrl& url : urls_) {
        runProbe(probe_, url, st);  // each runs to its end; only the first decision counts
    }
    ClassifyAwait decided{st};
    co_await decided;
    co_return *st->outcome;
}

QCoro::Task<std::optional<int>> defaultProbeHit(Scheduler& scheduler, QUrl address) {
    HttpClient client(scheduler);
    std::optional<int> status;
    try {
        HttpRequest request;
        request.url = std::move(address);
        request.headers = {{QByteArrayLiteral("cache-control"), QByteArrayLiteral("no-cache")}};
        auto opening = client.open(std::move(request), kProbeTimeoutMs);
        std::unique_ptr<HttpStream> stream = co_await std::move(opening);
        status = stream->status();
        stream->abandon();
    } catch (...) {
        status.reset();
    }
    client.close();
    co_return status;
}

bool isHealthyAnswer(int status, const QByteArray& body) {
    if (status / 100 != 2) return false;
    const auto json = tryReadBoundedJson(std::string_view(body.constData(), static_cast<std::size_t>(body.size())),
                                         kHealthBodyLimits);
    if (!json || !json->is_object()) return false;
    const auto it = json->find("ok");
    return it != json->end() && it->is_boolean() && it->get<bool>();
}

QCoro::Task<GatewayReply> defaultGatewayShallowCheck(Scheduler& scheduler, std::optional<QString> base,
                                                     std::optional<std::int64_t> timeoutMs) {
    QString url = base ? *base : BuildConfig::gatewayBaseUrl();
    if (url.trimmed().isEmpty()) co_return GatewayReply::silent;
    while (url.endsWith(u'/')) url.chop(1);
    HttpClient client(scheduler);
    GatewayReply reply = GatewayReply::silent;
    try {
        HttpRequest request;
        request.url = QUrl(url + QStringLiteral("/health"));
        request.maxAnswerBytes = kHealthBodyLimits.maxBytes;
        // Connecting and the answer each get their 5 s; a caller's bound covers both.
        const std::int64_t bound = timeoutMs ? std::min<std::int64_t>(*timeoutMs, 2 * kHealthCheckTimeoutMs)
                                             : 2 * kHealthCheckTimeoutMs;
        auto sending = client.send(std::move(request), bound);
        const HttpResponse response = co_await std::move(sending);
        reply = isHealthyAnswer(response.status, response.body) ? GatewayReply::healthy : GatewayReply::unwell;
    } catch (const TransportFailure& failure) {
        reply = failure.hostAnswered() ? GatewayReply::unwell : GatewayReply::silent;
    } catch (...) {
        reply = GatewayReply::silent;
    }
    client.close();
    co_return reply;
}

}  // namespace lintra
