/*
 * Computes the looping indicators' colours, phase and scales from elapsed milliseconds alone. No
 * state is kept between frames, so a skipped frame causes no drift.
 */
#include "app/features/conversation/cell_indicators.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lintra {

QColor vexaFrameFloor(const QColor& colour) {
    QColor hsv = colour.toHsv();
    const float v = std::clamp(float(hsv.valueF() * VexaFrameTiming::darkening), 0.0f, 1.0f);
    return QColor::fromHsvF(hsv.hsvHueF(), hsv.hsvSaturationF(), v, hsv.alphaF());
}

QColor vexaFrameFill(const QColor& floor, std::int64_t elapsedMs) {
    const double p = double(elapsedMs % VexaFrameTiming::pulsePeriodMs) / double(VexaFrameTiming::pulsePeriodMs);
    const QColor hsv = floor.toHsv();
    // The cosine term is 0 at both ends of the period and 1 halfway, so the pulse wraps without a
    // jump. The clamp holds bright floors at 1.
    const double v = std::clamp(hsv.valueF() * (1 + VexaFrameTiming::pulseAmount * (1 - std::cos(2 * std::numbers::pi * p)) / 2),
                                0.0, 1.0);
    return QColor::fromHsvF(hsv.hsvHueF(), hsv.hsvSaturationF(), float(v), hsv.alphaF());
}

double vexaRimPhase(std::int64_t elapsedMs) {
    return double(elapsedMs % VexaFrameTiming::rimPeriodMs) / double(VexaFrameTiming::rimPeriodMs) * 2 * std::numbers::pi;
}

SparkleLook sparkleAt(std::int64_t elapsedMs) {
    // Forth over one period, back over the next.
    const std::int64_t cycle = elapsedMs % (2 * kSparklePeriodMs);
    const double linear = cycle < kSparklePeriodMs ? double(cycle) / kSparklePeriodMs
                                                   : double(2 * kSparklePeriodMs - cycle) / kSparklePeriodMs;
    // Eases both turning points: a linear 0.25 becomes about 0.146, giving roughly 0.846 and
    // 0.616.
    const double v = -(std::cos(std::numbers::pi * linear) - 1) / 2;
    return {0.82 + 0.18 * v, 0.55 + 0.45 * v};
}

// A size of zero or less counts as 14, giving 8.68.
double answerControlsLabelSize(double styleFontSize) { return (styleFontSize > 0 ? styleFontSize : 14.0) * 0.62; }

}  // namespace lintra
