/*
 * Computes slide curves and picks the animation timing for a motion profile.
 */
#include "app/design/theme/motion.h"

namespace lintra {

// Starts at 0 and ends at 1 for any strength; with 1.9 it peaks near 1.12 at about t = 0.56.
double overshootCurve(double s, double t) {
    const double u = t - 1.0;
    return (s + 1.0) * u * u * u + s * u * u + 1.0;
}

double SlideCurve::valueAt(double t) const {
    if (kind == Kind::easeOutCubic) {
        const double u = t - 1.0;
        return u * u * u + 1.0;
    }
    return overshootCurve(strength, t);
}

QEasingCurve SlideCurve::toEasingCurve() const {
    if (kind == Kind::easeOutCubic) return QEasingCurve(QEasingCurve::OutCubic);
    QEasingCurve c(QEasingCurve::OutBack);
    // Qt's OutBack uses the same formula, so both forms of the curve agree.
    c.setOvershoot(strength);
    return c;
}

MotionTiming motionTimingFor(MotionProfile profile) {
    // Switching on the number sends later profiles to the default.
    switch (static_cast<int>(profile)) {
    case 0:
        return {620, SlideCurve{SlideCurve::Kind::easeOutCubic, 0.0}};
    case 1:
        return {500, SlideCurve{SlideCurve::Kind::overshoot, 1.9}};
    default:
        return {440, SlideCurve{SlideCurve::Kind::overshoot, 2.8}};
    }
}

const Provider<MotionTimingHolder> motionTimingProvider{
    "motionTiming", [](Container&) { return std::make_unique<MotionTimingHolder>(); }};

}  // namespace lintra
