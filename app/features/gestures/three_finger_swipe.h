#pragma once
// Three fingers on a row: speech output waits while they are down, holding them still for 500 ms
// opens the cell menu under the first, and swiping them 40 px the same way sideways fires the
// swipe action once. It only watches pointers; nothing is taken from what lies beneath.

#include "platform/toolkit/scheduler.h"

#include <QPointF>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace lintra {

class ThreeFingerHorizontalSwipe {
public:
    struct Actions {
        std::function<void()> swipe;
        std::function<void(int pointer, QPointF position)> hold;
        std::function<void(bool)> holding;
    };
    static constexpr double kTravel = 40.0;
    static constexpr std::int64_t kHoldMs = 500;
    static constexpr double kHoldSlop = 18.0;

    ThreeFingerHorizontalSwipe(Scheduler& scheduler, Actions actions);
    ~ThreeFingerHorizontalSwipe();
    ThreeFingerHorizontalSwipe(const ThreeFingerHorizontalSwipe&) = delete;
    ThreeFingerHorizontalSwipe& operator=(const ThreeFingerHorizontalSwipe&) = delete;

    void down(int id, QPointF position);
    void move(int id, QPointF position);
    void up(int id);

    bool threeDown() const { return threeDown_; }
    bool fired() const { return fired_; }

private:
    void maybeFire();
    void setThreeDown(bool on);
    std::vector<std::pair<int, QPointF>>::iterator startOf(int id);

    Scheduler& scheduler_;
    Actions actions_;
    std::vector<std::pair<int, QPointF>> starts_;  // in the order they went down
    std::vector<std::pair<int, QPointF>> current_;
    bool fired_ = false;
    bool threeDown_ = false;
    Timer hold_;
    std::optional<int> holdPointer_;
};

}  // namespace lintra
