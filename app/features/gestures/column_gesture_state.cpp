/*
 * Decides who has the columns' two-finger input: the sliding rail or one column's pair. next()
 * works out the state that follows an event without changing anything, and send() on the notifier
 * stores it. SlideStarted and PairDown are both accepted only in idle, so whichever comes first
 * shuts the other out until the machine is idle again. Rail travel is measured by
 * RailSlideReporter, which reports only changes, while railSlide() turns a report into an event
 * and may hold it back until a frame is over.
 */
#include "app/features/gestures/column_gesture_state.h"

#include "app/features/settings/state/setting_provider.h"
#include "platform/toolkit/overloaded.h"

#include <cmath>

namespace lintra {

QString phaseName(ColumnGesturePhase p) {
    switch (p) {
    case ColumnGesturePhase::idle: return QStringLiteral("idle");
    case ColumnGesturePhase::sliding: return QStringLiteral("sliding");
    case ColumnGesturePhase::pairPending: return QStringLiteral("pairPending");
    case ColumnGesturePhase::turning: return QStringLiteral("turning");
    case ColumnGesturePhase::pinching: return QStringLiteral("pinching");
    case ColumnGesturePhase::settling: return QStringLiteral("settling");
    case ColumnGesturePhase::abandoned: return QStringLiteral("abandoned");
    }
    return {};
}

// Settling and abandoned keep their owner yet answer false here, so owning the machine is not the
// same as having a tracked pair.
bool ColumnGestureState::tracks(int colN) const {
    return owner == colN && (phase == ColumnGesturePhase::pairPending || phase == ColumnGesturePhase::turning ||
                             phase == ColumnGesturePhase::pinching);
}

// An event with no rule for the current phase, or from a column that is not the owner, returns the
// state unchanged. Example: PairDown{2} in idle gives pairPending, TurnSlopPassed{2} turning,
// PairBroken{2} settling, and AllUp{2} idle with no owner; a TurnSlopPassed{3} on the way changes
// nothing.
ColumnGestureState ColumnGestureState::next(const ColumnGestureEvent& event) const {
    using P = ColumnGesturePhase;
    const ColumnGestureState same = *this;
    // Carries the switch over, so even a reset keeps gestures on or off as they were.
    const auto to = [this](P phase, std::optional<int> owner) { return ColumnGestureState{phase, owner, enabled}; };
    const auto owns = [this](int c) { return owner == c; };
    const bool active = phase == P::turning || phase == P::pinching;
    return std::visit(
        overloaded{
            [&](const GestureReset&) { return to(P::idle, std::nullopt); },
            [&](const GesturesSwitched& e) {
                ColumnGestureState n = same;
                // A running turn or pinch settles and keeps its owner. A pending pair stays
                // pending, but the slop rules below then refuse it.
                if (!e.on && active) n.phase = P::settling;
                n.enabled = e.on;
                return n;
            },
            [&](const SlideStarted&) { return phase == P::idle ? to(P::sliding, std::nullopt) : same; },
            [&](const SlideEnded&) { return phase == P::sliding ? to(P::idle, std::nullopt) : same; },
            [&](const PairDown& e) { return phase == P::idle ? to(P::pairPending, e.colN) : same; },
            [&](const TurnSlopPassed& e) {
                // The switch is checked here and for the pinch, not at PairDown, so a pair still
                // keeps the rail's slide out while gestures are off.
                return phase == P::pairPending && owns(e.colN) && enabled ? to(P::turning, e.colN) : same;
            },
            [&](const PinchSlopPassed& e) {
                return phase == P::pairPending && owns(e.colN) && enabled ? to(P::pinching, e.colN) : same;
            },
            [&](const PairTranslated& e) {
                return phase == P::pairPending && owns(e.colN) ? to(P::abandoned, e.colN) : same;
            },
            [&](const ExtraFinger& e) {
                if (!owns(e.colN)) return same;
                // Abandoned rather than idle: the owner stays, so no new pair can start before
                // AllUp or a reset.
                if (phase == P::pairPending) return to(P::abandoned, e.colN);
                return active ? to(P::settling, e.colN) : same;
            },
            [&](const PairBroken& e) {
                if (!owns(e.colN)) return same;
                // A pair that had not become anything frees the machine at once, without waiting
                // for AllUp.
                if (phase == P::pairPending) return to(P::idle, std::nullopt);
                return active ? to(P::settling, e.colN) : same;
            },
            [&](const AllUp& e) {
                if (!owns(e.colN)) return same;
                // Besides GestureReset, this is the only way out of settling and abandoned.
                const bool ends = phase == P::pairPending || active || phase == P::settling || phase == P::abandoned;
                return ends ? to(P::idle, std::nullopt) : same;
            },
        },
        event);
}

ColumnGestureNotifier::ColumnGestureNotifier(Scheduler& scheduler, bool gesturesEnabled)
    : StateHolder<ColumnGestureState>(ColumnGestureState{ColumnGesturePhase::idle, std::nullopt, gesturesEnabled}),
      scheduler_(scheduler) {}

ColumnGestureState ColumnGestureNotifier::send(const ColumnGestureEvent& event) {
    ColumnGestureState n = state().next(event);
    setState(n);
    return n;
}

void ColumnGestureNotifier::setFrameHooks(std::function<bool()> frameBuilding,
                                          std::function<void(std::function<void()>)> afterFrame) {
    frameBuilding_ = std::move(frameBuilding);
    afterFrame_ = std::move(afterFrame);
}

void ColumnGestureNotifier::railSlide(bool sliding) {
    const ColumnGestureEvent event = sliding ? ColumnGestureEvent(SlideStarted{}) : ColumnGestureEvent(SlideEnded{});
    // Without both hooks the event is sent at once.
    if (frameBuilding_ && afterFrame_ && frameBuilding_()) {
        afterFrame_([this, alive = std::weak_ptr<bool>(alive_), event] {
            const auto a = alive.lock();
            // The delayed call may run after the notifier is gone, so the flag is checked before
            // this is touched.
            if (a && *a) send(event);
        });
        return;
    }
    send(event);
}

void ColumnGestureNotifier::releaseIfOwnedBy(int colN) {
    if (state().owner != colN) return;
    // The owner is checked again when the task runs: if column 1 asked but column 2 owns the
    // machine by then, the reset is dropped.
    scheduler_.post([this, alive = std::weak_ptr<bool>(alive_), colN] {
        const auto a = alive.lock();
        if (!a || !*a || state().owner != colN) return;
        send(GestureReset{});
    });
}

namespace {
// The machine plus its watch of the gesture switch, which must not outlive it.
class WatchedGestureNotifier final : public ColumnGestureNotifier {
public:
    explicit WatchedGestureNotifier(Container& c)
        : ColumnGestureNotifier(c.scheduler(), c.read(settingProvider).state().gesturesEnabled) {
        watch_ = c.read(settingProvider).listen([this](const Settings& before, const Settings& after) {
            if (before.gesturesEnabled != after.gesturesEnabled) send(GesturesSwitched{after.gesturesEnabled});
        });
    }

private:
    // As a member of the derived class it is destroyed before the base that its callback sends to.
    Subscription watch_;
};
}  // namespace

const Provider<ColumnGestureNotifier> columnGestureProvider{"columnGesture", [](Container& c) {
    return std::make_unique<WatchedGestureNotifier>(c);
}};

const Provider<RailMotion> railMotionProvider{"railMotion", [](Container&) { return std::make_unique<RailMotion>(); }};

RailSlideReporter::~RailSlideReporter() {
    // Closes a slide still reported as running, so whatever the callback uses must outlive the
    // reporter.
    if (last_ && report_) report_(false);
}

void RailSlideReporter::scrollStarted(int depth, bool horizontal) {
    if (depth != 0 || !horizontal) return;
    travel_ = 0;
}

void RailSlideReporter::scrollUpdated(int depth, bool horizontal, std::optional<double> delta) {
    if (depth != 0 || !horizontal || !delta) return;
    // Distance counts in both directions: 10 px one way and 10 px back make 20, which passes the
    // 18 px threshold.
    travel_ += std::abs(*delta);
    if (travel_ >= kSlideTravel) set(true);
}

void RailSlideReporter::scrollEnded(int depth, bool horizontal) {
    if (depth != 0 || !horizontal) return;
    set(false);
}

void RailSlideReporter::set(bool sliding) {
    // Repeats stop here, so a scroll that ends short of the threshold reports nothing.
    if (sliding == last_) return;
    last_ = sliding;
    if (report_) report_(sliding);
}

}  // namespace lintra
