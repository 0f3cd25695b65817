#pragma once
// Runs the quiet-ship reducer against a one-shot timer and asks for `quiet` and `background`
// sweeps; ships are requests and are not awaited.

#include "app/domain/lifecycle/app_lifecycle.h"
#include "app/features/log_upload/model/quiet_ship.h"
#include "platform/state/state_holder.h"
#include "platform/toolkit/scheduler.h"

#include <functional>
#include <vector>

namespace lintra {

class QuietShipper {
public:
    using Ship = std::function<void(LogUploadTrigger)>;

    QuietShipper(Scheduler& scheduler, std::function<std::int64_t()> nowMs, Ship ship, QuietShipState initial = {});
    ~QuietShipper() { dispose(); }

    void activity();
    void leftScreen(bool canShip);
    void returnedToScreen();
    void dispose();
    // Ends with the shipper: the listeners that feed it.
    void hold(Subscription s) { subscriptions_.push_back(std::move(s)); }

    const QuietShipState& state() const { return state_; }
    bool timerArmed() const { return timer_.isActive(); }

private:
    void _dispatch(const QuietShipEvent& event);

    std::function<std::int64_t()> nowMs_;
    Ship ship_;
    QuietShipState state_;
    Timer timer_;
    std::vector<Subscription> subscriptions_;
};

// Only changes into or out of the background count; a missing previous state is not background.
void shipOnLifecycle(QuietShipper& shipper, const AppLifecycle* previous, const AppLifecycle& next,
                     const HostProfile& hostProfile);

}  // namespace lintra
