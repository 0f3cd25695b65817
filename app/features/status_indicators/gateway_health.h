#pragma once
// The gateway's traffic light: "GET <gateway>/health" every 30 s, graded by its answer's status
// and how long it took. Offline stops the pinging and is red at once.

#include "app/features/network_status/net_status.h"
#include "app/infrastructure/logging/app_log.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"
#include "platform/toolkit/scheduler.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>

namespace lintra {

enum class GatewayHealth { unknown, green, yellow, red };

inline constexpr std::int64_t kHealthPingEveryMs = 30'000;
inline constexpr std::int64_t kHealthPingTimeoutMs = 5'000;
inline constexpr std::int64_t kHealthSlowAfterMs = 800;

// The colour of a 2xx answer that took `elapsedMs`, or of any other status.
GatewayHealth gradeHealthAnswer(int status, std::int64_t elapsedMs);

// One ping: the answer's status; throws on a failure or when `timeoutMs` passes first.
using HealthGet = std::function<QCoro::Task<int>(QUrl address, std::int64_t timeoutMs)>;

// How the pings are sent: the engine's shared client unless a test installs its own.
struct GatewayHealthClient {
    HealthGet get;
    std::function<void()> close;
    ~GatewayHealthClient() {
        if (close) close();
    }
};
extern const Provider<GatewayHealthClient> gatewayHealthClientProvider;

class GatewayHealthController : public StateHolder<GatewayHealth> {
public:
    // `net`: the network verdict; `baseUrl`: the gateway address, watched for changes.
    GatewayHealthController(Container& c, StateHolder<Net>& net, StateHolder<QString>& baseUrl);
    ~GatewayHealthController() override;

    std::int64_t epoch() const { return epoch_; }
    // Whether the periodic ping is armed.
    bool pinging() const { return timerId_ != 0; }

private:
    void build();
    void stop();
    void start();
    void onNet(const Net& next);
    QCoro::Task<> ping();

    Container& c_;
    Scheduler& scheduler_;
    StateHolder<Net>& net_;
    StateHolder<QString>& baseUrl_;
    AppLogger log_;
    QString base_;
    std::int64_t epoch_ = 0;
    TimerId timerId_ = 0;
    Subscription netSub_, baseSub_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

extern const Provider<GatewayHealthController> gatewayHealthProvider;

}  // namespace lintra
