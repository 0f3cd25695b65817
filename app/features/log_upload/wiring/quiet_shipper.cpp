#include "app/features/log_upload/wiring/quiet_shipper.h"

#include "platform/toolkit/overloaded.h"

namespace lintra {

namespace ev = quiet_event;
namespace fx = quiet_effect;

QuietShipper::QuietShipper(Scheduler& scheduler, std::function<std::int64_t()> nowMs, Ship ship, QuietShipState initial)
    : nowMs_(std::move(nowMs)), ship_(std::move(ship)), state_(initial), timer_(scheduler) {}

void QuietShipper::activity() { _dispatch(ev::Activity{nowMs_()}); }
void QuietShipper::leftScreen(bool canShip) { _dispatch(ev::LeftScreen{nowMs_(), canShip}); }
void QuietShipper::returnedToScreen() { _dispatch(ev::ReturnedToScreen{nowMs_()}); }
void QuietShipper::dispose() { timer_.cancel(); }

void QuietShipper::_dispatch(const QuietShipEvent& event) {
    const QuietShipStep step = reduceQuietShip(state_, event);
    state_ = step.state;
    for (const QuietShipEffect& effect : step.effects) {
        std::visit(overloaded{
                       [this](const fx::ArmQuiet& a) {
                           timer_.start(a.delayMs, [this] { _dispatch(ev::QuietElapsed{nowMs_()}); });
                       },
                       [this](const fx::CancelQuiet&) { timer_.cancel(); },
                       [this](const fx::Ship& s) {
                           if (ship_) ship_(s.trigger);
                       },
                   },
                   effect);
    }
}

void shipOnLifecycle(QuietShipper& shipper, const AppLifecycle* previous, const AppLifecycle& next,
                     const HostProfile& hostProfile) {
    const bool wasAway = previous && previous->is<Background>();
    const bool away = next.is<Background>();
    if (wasAway == away) return;
    if (away) {
        shipper.leftScreen(!hostProfile.voiceGrace);
    } else {
        shipper.returnedToScreen();
    }
}

}  // namespace lintra
