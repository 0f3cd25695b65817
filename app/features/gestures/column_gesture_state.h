#pragma once
// One machine per window decides who owns two fingers on the columns: the sliding rail, or one
// column's pair, and what that pair has become (a turn or a pinch). Everything else only asks it.

#include "platform/state/container.h"
#include "platform/state/state_holder.h"
#include "platform/toolkit/scheduler.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace lintra {

enum class ColumnGesturePhase { idle, sliding, pairPending, turning, pinching, settling, abandoned };
QString phaseName(ColumnGesturePhase p);

struct GestureReset {};
struct GesturesSwitched {
    bool on = true;
};
struct SlideStarted {};
struct SlideEnded {};
struct PairDown {
    int colN = 0;
};
struct TurnSlopPassed {
    int colN = 0;
};
struct PinchSlopPassed {
    int colN = 0;
};
struct PairTranslated {
    int colN = 0;
};
struct ExtraFinger {
    int colN = 0;
};
struct PairBroken {
    int colN = 0;
};
struct AllUp {
    int colN = 0;
};
using ColumnGestureEvent = std::variant<GestureReset, GesturesSwitched, SlideStarted, SlideEnded, PairDown,
                                        TurnSlopPassed, PinchSlopPassed, PairTranslated, ExtraFinger, PairBroken, AllUp>;

struct ColumnGestureState {
    ColumnGesturePhase phase = ColumnGesturePhase::idle;
    std::optional<int> owner;
    bool enabled = true;

    ColumnGestureState next(const ColumnGestureEvent& event) const;
    // A pair of this column is being tracked: pending, turning or pinching.
    bool tracks(int colN) const;
    bool operator==(const ColumnGestureState&) const = default;
};

class ColumnGestureNotifier : public StateHolder<ColumnGestureState> {
public:
    // frameBuilding: whether the window is building a frame now (a slide reported then waits for
    // the frame to end); afterFrame runs its argument once that frame is over.
    ColumnGestureNotifier(Scheduler& scheduler, bool gesturesEnabled);
    ~ColumnGestureNotifier() override { *alive_ = false; }

    ColumnGestureState send(const ColumnGestureEvent& event);
    void railSlide(bool sliding);
    void releaseIfOwnedBy(int colN);
    // While a frame is being built a slide report is sent after it, by the given runner.
    void setFrameHooks(std::function<bool()> frameBuilding, std::function<void(std::function<void()>)> afterFrame);

private:
    Scheduler& scheduler_;
    std::function<bool()> frameBuilding_;
    std::function<void(std::function<void()>)> afterFrame_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The window's machine; it follows the settings' gesture switch.
extern const Provider<ColumnGestureNotifier> columnGestureProvider;

// Whether the rail of columns of the window is moving right now (paged layouts only).
class RailMotion : public StateHolder<bool> {};
extern const Provider<RailMotion> railMotionProvider;

// Tells the machine when the rail of columns is being slid: after 18 px of travel (counted both
// ways) from the start of a horizontal scroll of the rail itself, until that scroll ends.
class RailSlideReporter {
public:
    explicit RailSlideReporter(std::function<void(bool)> report) : report_(std::move(report)) {}
    ~RailSlideReporter();
    RailSlideReporter(const RailSlideReporter&) = delete;
    RailSlideReporter& operator=(const RailSlideReporter&) = delete;

    static constexpr double kSlideTravel = 18.0;

    // depth 0 is the rail's own scroll view; only its horizontal notifications count.
    void scrollStarted(int depth, bool horizontal);
    void scrollUpdated(int depth, bool horizontal, std::optional<double> delta);
    void scrollEnded(int depth, bool horizontal);
    bool reported() const { return last_; }

private:
    void set(bool sliding);
    std::function<void(bool)> report_;
    double travel_ = 0;
    bool last_ = false;
};

}  // namespace lintra
