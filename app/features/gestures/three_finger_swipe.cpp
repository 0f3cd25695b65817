#include "app/features/gestures/three_finger_swipe.h"

#include <algorithm>
#include <cmath>

namespace lintra {

ThreeFingerHorizontalSwipe::ThreeFingerHorizontalSwipe(Scheduler& scheduler, Actions actions)
    : scheduler_(scheduler), actions_(std::move(actions)), hold_(scheduler) {}

ThreeFingerHorizontalSwipe::~ThreeFingerHorizontalSwipe() {
    hold_.cancel();
    if (threeDown_ && actions_.holding) scheduler_.post([holding = actions_.holding] { holding(false); });
}

std::vector<std::pair<int, QPointF>>::iterator ThreeFingerHorizontalSwipe::startOf(int id) {
    return std::find_if(starts_.begin(), starts_.end(), [id](const auto& p) { return p.first == id; });
}

void ThreeFingerHorizontalSwipe::down(int id, QPointF position) {
    if (auto it = startOf(id); it != starts_.end()) it->second = position;
    else starts_.emplace_back(id, position);
    auto cur = std::find_if(current_.begin(), current_.end(), [id](const auto& p) { return p.first == id; });
    if (cur != current_.end()) cur->second = position;
    else current_.emplace_back(id, position);
    const auto count = starts_.size();
    if (count < 3) fired_ = false;
    if (count != 3 || fired_) {
        hold_.cancel();
        return;
    }
    setThreeDown(true);
    if (!actions_.hold) return;
    holdPointer_ = starts_.front().first;
    hold_.start(kHoldMs, [this] {
        if (fired_ || starts_.size() != 3 || !holdPointer_) return;
        auto it = std::find_if(current_.begin(), current_.end(), [this](const auto& p) { return p.first == *holdPointer_; });
        if (it == current_.end()) return;
        fired_ = true;
        actions_.hold(it->first, it->second);
    });
}

void ThreeFingerHorizontalSwipe::move(int id, QPointF position) {
    auto it = std::find_if(current_.begin(), current_.end(), [id](const auto& p) { return p.first == id; });
    if (it == current_.end()) return;
    it->second = position;
    maybeFire();
}

void ThreeFingerHorizontalSwipe::maybeFire() {
    if (fired_ || starts_.size() != 3) return;
    std::vector<QPointF> travels;
    for (const auto& [id, start] : starts_) {
        auto it = std::find_if(current_.begin(), current_.end(), [id = id](const auto& p) { return p.first == id; });
        travels.push_back(it->second - start);
    }
    for (const QPointF& t : travels) {
        if (std::hypot(t.x(), t.y()) > kHoldSlop) hold_.cancel();  // a moving hand is no hold
    }
    if (!actions_.swipe) return;
    const bool right = std::all_of(travels.begin(), travels.end(), [](QPointF t) { return t.x() >= kTravel; });
    const bool left = std::all_of(travels.begin(), travels.end(), [](QPointF t) { return t.x() <= -kTravel; });
    if (!right && !left) return;
    fired_ = true;
    hold_.cancel();
    actions_.swipe();
}

void ThreeFingerHorizontalSwipe::up(int id) {
    auto it = startOf(id);
    if (it == starts_.end()) return;
    starts_.erase(it);
    current_.erase(std::find_if(current_.begin(), current_.end(), [id](const auto& p) { return p.first == id; }));
    hold_.cancel();
    if (starts_.empty()) {
        fired_ = false;
        setThreeDown(false);
    }
}

void ThreeFingerHorizontalSwipe::setThreeDown(bool on) {
    if (on == threeDown_) return;
    threeDown_ = on;
    if (actions_.holding) actions_.holding(on);
}

}  // namespace lintra
