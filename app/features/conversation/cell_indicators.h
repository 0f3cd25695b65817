#pragma once
// The assistant answer's frame and the small marks of cells in progress, as functions of elapsed
// time, so the motion is tested in virtual time and the items only draw what these return.

#include <QColor>

#include <cstdint>

namespace lintra {

struct VexaFrameTiming {
    static constexpr double rimStrokeWidth = 2.5;
    static constexpr std::int64_t rimPeriodMs = 6000;
    static constexpr std::int64_t pulsePeriodMs = 2000;
    static constexpr double darkening = 0.5;
    static constexpr double pulseAmount = 0.2;
};

// The card colour with its value halved, in hue-saturation-value form.
QColor vexaFrameFloor(const QColor& colour);
// The breathing fill `elapsedMs` after the frame appeared: the floor's value times
// 1 + 0.2 × (1 − cos 2πp) / 2, clamped, p the position in the 2 s period.
QColor vexaFrameFill(const QColor& floor, std::int64_t elapsedMs);
// The rim's rotation in radians: one full turn every 6 s.
double vexaRimPhase(std::int64_t elapsedMs);
// The sparkle's scale and opacity: an 850 ms ease-in-out sine, forth and back.
struct SparkleLook {
    double scale = 1;
    double opacity = 1;
};
inline constexpr std::int64_t kSparklePeriodMs = 850;
SparkleLook sparkleAt(std::int64_t elapsedMs);

// The cancel pill's label size for a style's font size (0: the style has none).
double answerControlsLabelSize(double styleFontSize);

}  // namespace lintra
