#include "app/features/guides/feature_guide_demo.h"

#include <QEasingCurve>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lintra {

double easeInOut(double t) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve.valueForProgress(std::clamp(t, 0.0, 1.0));
}

FeatureGuideDemoFrame featureGuideDemoFrame(int page, double v, double w) {
    FeatureGuideDemoFrame f;
    const double a = w / 4;
    f.menuWidth = std::min(w - 32, 220.0);
    switch (page) {
        case 0: {
            f.speaking = v >= 0.78;
            f.menuOpen = v >= 0.3 && v < 0.78;
            f.speakHighlighted = f.menuOpen && v > 0.6;
            f.pointerShown = !f.speaking;
            f.pointer = f.menuOpen ? QPointF(84, 128) : QPointF(a, 70);
            // Two presses before the menu opens.
            f.pointerSize = (v < 0.09 || (v > 0.16 && v < 0.25)) ? 33 : 28;
            break;
        }
        case 1: {
            const double s = std::sin(2 * std::numbers::pi * v);
            f.bubbleTextSize = 15 + 3 * s;
            f.leftTouchX = a - 28 - 12 * s;
            f.rightTouchX = a + 8 + 12 * s;
            break;
        }
        default: {
            f.englishTurn = std::numbers::pi * easeInOut(std::clamp((v - 0.2) / 0.5, 0.0, 1.0));
            f.rotateIconX = a - 16;
            break;
        }
    }
    return f;
}

}  // namespace lintra
