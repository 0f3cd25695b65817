#pragma once
// The checks behind the network verdict: three captive-portal probes asked at once, and a
// shallow health check of the gateway.

#include "app/features/network_status/net_status.h"
#include "platform/toolkit/scheduler.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace lintra {

inline constexpr std::int64_t kProbeTimeoutMs = 3000;
inline constexpr std::int64_t kHealthCheckTimeoutMs = 5000;

// One probe: the status code of a GET to the address, or none when it got no answer.
using ProbeHit = std::function<QCoro::Task<std::optional<int>>(QUrl address)>;

// GET without following redirects and with "cache-control: no-cache", at most 3 s for the
// answer's head; the body is dropped. Never throws.
QCoro::Task<std::optional<int>> defaultProbeHit(Scheduler& scheduler, QUrl address);

// What the gateway's health check heard. `unwell`: its host answered (with an error status, a body
// that is no health, or by refusing the connection), so the network up to it works; `silent`: no
// answer at all (no such host, a time-out, no route), which may be the network's fault.
enum class GatewayReply { healthy, unwell, silent };

// "GET <base>/health": healthy only for a 2xx answer whose body is a JSON object with "ok" = true.
// Without a base the build's gateway address is used; an empty address gives `silent`, since no
// gateway to reach is not a reachable gateway. Trailing "/" are dropped. With a timeout the whole
// check is bounded by it. Never throws.
QCoro::Task<GatewayReply> defaultGatewayShallowCheck(Scheduler& scheduler, std::optional<QString> base,
                                             std::optional<std::int64_t> timeoutMs);

// Whether a health answer counts as healthy: a status in the 2xx range and {"ok": true}.
bool isHealthyAnswer(int status, const QByteArray& body);

// Classifies the network by the three probes: the first 204 decides `reachable` at once; when all
// three have reported without one, `portal` if any answered at all, else `dead`.
class NetProbeClassifier {
public:
    // The public check endpoints asked by default, each run by another provider; their hosts are
    // build settings (LINTRA_CAPTIVE_PROBE_ADDRESSES).
    static const QList<QUrl>& probeUrls();

    explicit NetProbeClassifier(ProbeHit probe, QList<QUrl> urls = probeUrls())
        : probe_(std::move(probe)), urls_(std::move(urls)) {}

    QCoro::Task<ProbeOutcome> classify() const;

    const QList<QUrl>& urls() const { return urls_; }

private:
    ProbeHit probe_;
    QList<QUrl> urls_;
};

}  // namespace lintra
