#pragma once
// The feature guide's silent demonstration, one frame from the animation value v (0..1) and the
// page: a double-click that opens a message menu and speaks it, a pinch that swells the text, and
// a turn that puts the English half upside down. Positions in points; w is the panel's width.

#include <QPointF>

namespace lintra {

// One cycle lasts twelve animation durations.
inline int featureGuideDemoCycleMs(int animationDurationMs) { return 12 * animationDurationMs; }
// The still frame shown while the system turns animations off.
inline constexpr double kFeatureGuideDemoStill = 0.72;

struct FeatureGuideDemoFrame {
    // Page 1.
    bool menuOpen = false;
    bool speaking = false;
    bool speakHighlighted = false;
    bool pointerShown = false;
    QPointF pointer;
    double pointerSize = 28;
    QPointF menuAt{16, 110};
    double menuWidth = 0;
    // Page 2.
    double bubbleTextSize = 15;
    double leftTouchX = 0;
    double rightTouchX = 0;
    // Page 3: the English label and bubble turn about their own centres (radians).
    double englishTurn = 0;
    double rotateIconX = 0;
};

// The standard symmetric ease-in-out: a cubic Bézier through (0.42, 0) and (0.58, 1).
double easeInOut(double t);
FeatureGuideDemoFrame featureGuideDemoFrame(int page, double v, double w);

}  // namespace lintra
