#include "app/design/controls/rotary_gain_knob.h"

#include <algorithm>
#include <cmath>

namespace lintra {

RotaryGainKnobModel::RotaryGainKnobModel(double value, double min, double max, std::function<void(double)> onChanged)
    : min_(std::min(min, max)), max_(std::max(min, max)), onChanged_(std::move(onChanged)) {
    value_ = clamp(value);
}

double RotaryGainKnobModel::clamp(double v) const {
    if (std::isnan(v)) return min_;
    return std::clamp(v, min_, max_);
}

double RotaryGainKnobModel::fraction() const { return max_ > min_ ? (value_ - min_) / (max_ - min_) : 0.0; }

void RotaryGainKnobModel::setValue(double v) { value_ = clamp(v); }

void RotaryGainKnobModel::setRange(double min, double max) {
    min_ = std::min(min, max);
    max_ = std::max(min, max);
    value_ = clamp(value_);
}

void RotaryGainKnobModel::dragBy(double dy) { change(value_ - dy * kPerPixel); }

void RotaryGainKnobModel::doubleTap() { change(0.0); }

void RotaryGainKnobModel::change(double v) {
    const double next = clamp(v);
    if (next == value_) return;
    value_ = next;
    if (onChanged_) onChanged_(value_);
}

}  // namespace lintra
