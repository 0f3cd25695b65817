#pragma once

#include <functional>

namespace lintra {

// The arithmetic of the rotary gain knob: the value stays within [min, max]; a vertical drag moves
// it by 0.25 per pixel (up increases); a double tap sets 0, clamped. `onChanged` hears only real
// changes, so a drag held at a bound reports nothing more.
class RotaryGainKnobModel {
public:
    static constexpr double kPerPixel = 0.25;

    RotaryGainKnobModel(double value, double min, double max, std::function<void(double)> onChanged = {});

    double value() const { return value_; }
    double min() const { return min_; }
    double max() const { return max_; }
    // The knob's position between its bounds, 0 to 1 (0 for an empty range).
    double fraction() const;

    // The caller's value changed (not reported back).
    void setValue(double v);
    void setRange(double min, double max);
    void setOnChanged(std::function<void(double)> fn) { onChanged_ = std::move(fn); }

    // One step of a drag, in pixels down the screen since the last step.
    void dragBy(double dy);
    void doubleTap();

private:
    void change(double v);
    double clamp(double v) const;

    double value_;
    double min_;
    double max_;
    std::function<void(double)> onChanged_;
};

}  // namespace lintra
