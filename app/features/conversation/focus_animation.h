#pragma once
// The conversation view's run into and out of focus mode: a value from 0 (normal) to 1 (focus)
// on the window's frame clock, eased out when it starts forward and by the mirrored curve when it
// starts back. A run turned round keeps its curve until it rests, so nothing jumps; the view's
// first build takes the flag's value at once.

#include "app/features/live_text/frame_ticker.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace lintra {

class FocusAnimation {
public:
    explicit FocusAnimation(bool on = false);
    ~FocusAnimation();
    FocusAnimation(const FocusAnimation&) = delete;
    FocusAnimation& operator=(const FocusAnimation&) = delete;

    // Where frames come from; without a source a change takes effect at once. A running change
    // finishes at once when its source goes.
    void setFrames(FrameSource* frames);
    // The source went away without notice: its ticker is dropped without touching it.
    void abandonFrames();
    FrameSource* frames() const { return frames_; }

    // Takes the flag at once, with no run and no notice (the view's first build).
    void jumpTo(bool on);
    // The flag changed: runs towards 1 or 0 from where the value is, taking `durationMs` for the
    // whole way (a shorter way takes its share of it).
    void setOn(bool on, int durationMs);
    bool on() const { return on_; }
    double value() const { return value_; }
    double curved() const;
    bool running() const { return ticker_ && ticker_->running(); }

    // Every change of the value, and each arrival at 1 or 0 after a run.
    std::function<void()> onChanged;
    std::function<void()> onSettled;

    static double easeOutCubic(double t);

private:
    enum class Curve { none, forward, reverse };
    void step(std::int64_t elapsedUs);
    void land();

    FrameSource* frames_ = nullptr;
    std::unique_ptr<FrameTicker> ticker_;
    bool on_;
    double value_;
    double from_ = 0;
    double target_ = 0;
    std::int64_t durationUs_ = 0;
    Curve curve_ = Curve::none;
};

}  // namespace lintra
