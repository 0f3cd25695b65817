#pragma once
// Which network toast is due: short troubles are held back for a grace period, a long server
// outage turns into a calmer card. One boundary timer makes the toast change on time even when
// the network verdict does not.

#include "app/features/network_status/net_status.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"
#include "platform/toolkit/scheduler.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace lintra {

enum class NetToastVariant { none, reconnecting, serverDown, serverDownExtended, captivePortal, offline };

QString netToastVariantName(NetToastVariant v);

inline constexpr std::int64_t kToastGraceMs = 6'000;
inline constexpr std::int64_t kToastExtendedMs = 45'000;
inline constexpr std::int64_t kToastBoundarySlackMs = 16;

class NetToastController : public StateHolder<NetToastVariant> {
public:
    // `clockMs`: monotonic milliseconds (default: the scheduler's).
    NetToastController(Scheduler& scheduler, StateHolder<Net>& net, std::function<std::int64_t()> clockMs = {},
                       std::int64_t graceMs = kToastGraceMs, std::int64_t extendedMs = kToastExtendedMs);
    ~NetToastController() override;

    bool boundaryArmed() const { return boundary_ != 0; }

private:
    NetToastVariant variantFor(const Net& state);
    void armBoundary(std::int64_t inMs);
    void cancelBoundary();

    Scheduler& scheduler_;
    StateHolder<Net>& net_;
    std::function<std::int64_t()> clockMs_;
    std::int64_t graceMs_;
    std::int64_t extendedMs_;
    std::optional<std::int64_t> troubleStart_;
    std::optional<std::int64_t> serverDownStart_;
    NetToastVariant lastAlert_ = NetToastVariant::none;
    TimerId boundary_ = 0;
    Subscription netSub_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

extern const Provider<NetToastController> netToastVariantProvider;

}  // namespace lintra
