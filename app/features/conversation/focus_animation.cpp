/*
 * Runs a value between 0 and 1 over frame ticks and reports each step and the arrival through
 * callbacks. setOn fixes the start, target and duration, the ticker then drives step, and land
 * ends the run. Without a ticker, setOn goes straight to land.
 */
#include "app/features/conversation/focus_animation.h"

#include <algorithm>
#include <cmath>

namespace lintra {

FocusAnimation::FocusAnimation(bool on) : on_(on), value_(on ? 1.0 : 0.0), target_(value_) {}

FocusAnimation::~FocusAnimation() = default;

double FocusAnimation::easeOutCubic(double t) {
    const double u = 1 - std::clamp(t, 0.0, 1.0);
    return 1 - u * u * u;
}

double FocusAnimation::curved() const {
    switch (curve_) {
    case Curve::forward: return easeOutCubic(value_);
    // Mirrors the forward curve: at value 0.5 forward gives 0.875 and reverse 0.125, so swapping
    // curves in mid-run would show as a jump.
    case Curve::reverse: return 1 - easeOutCubic(1 - value_);
    case Curve::none: break;
    }
    return value_;
}

void FocusAnimation::setFrames(FrameSource* frames) {
    if (frames == frames_) return;
    // Must be read before the reset, since running() asks the ticker.
    const bool wasRunning = running();
    ticker_.reset();
    frames_ = frames;
    if (frames_) ticker_ = std::make_unique<FrameTicker>(*frames_, [this](std::int64_t us) { step(us); });
    if (wasRunning) {
        value_ = target_;
        land();
    }
}

void FocusAnimation::abandonFrames() {
    (void)ticker_.release();  // its source is gone: stopping it would touch freed memory
    frames_ = nullptr;
    // With the ticker gone running() is false, so a value short of its target is what reveals an
    // interrupted run.
    if (value_ != target_) {
        value_ = target_;
        land();
    }
}

void FocusAnimation::jumpTo(bool on) {
    if (ticker_) ticker_->stop();
    on_ = on;
    value_ = target_ = on ? 1.0 : 0.0;
    curve_ = Curve::none;
}

void FocusAnimation::setOn(bool on, int durationMs) {
    if (on == on_) return;
    on_ = on;
    target_ = on ? 1.0 : 0.0;
    if (ticker_) ticker_->stop();
    // Reached when the flag flips back before the first step moved the value; nothing changed, so
    // no callback fires.
    if (value_ == target_) {
        curve_ = Curve::none;
        return;
    }
    if (curve_ == Curve::none) curve_ = on ? Curve::forward : Curve::reverse;
    from_ = value_;
    // The share of the way left: 300 ms from 0.25 to 1 gives 225000 µs.
    durationUs_ = std::llround(std::max(durationMs, 0) * 1000.0 * std::abs(target_ - value_));
    if (!ticker_ || durationUs_ <= 0) {
        value_ = target_;
        land();
        return;
    }
    ticker_->start();
}

void FocusAnimation::step(std::int64_t elapsedUs) {
    const double t = std::clamp(double(elapsedUs) / double(durationUs_), 0.0, 1.0);
    value_ = t >= 1 ? target_ : from_ + (target_ - from_) * t;
    if (t >= 1) {
        // Stopped before landing, because a callback may call setOn and start a new run that a
        // later stop would end.
        ticker_->stop();
        land();
        return;
    }
    if (onChanged) onChanged();
}

void FocusAnimation::land() {
    curve_ = Curve::none;
    if (onChanged) onChanged();
    if (onSettled) onSettled();
}

}  // namespace lintra
