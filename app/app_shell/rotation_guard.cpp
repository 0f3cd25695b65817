/*
 * Computes the geometry and timing of the turn hint as pure functions of window, targets and
 * progress. The box is placed near the two targets, or near the left edge when there are not
 * exactly two.
 */
#include "app/app_shell/rotation_guard.h"

#include <QEasingCurve>

#include <algorithm>
#include <cmath>

namespace lintra {

RotateHintLayout computeRotateHintLayout(QSizeF window, const std::vector<QPointF>& targets, double leftPadding,
                                         double topPadding) {
    const double W = window.width(), H = window.height();
    double ax, cy;
    if (targets.size() == 2) {
        ax = std::max(targets[0].x(), targets[1].x()) + 64;
        cy = (targets[0].y() + targets[1].y()) / 2;
    } else {
        ax = leftPadding + 48;
        cy = H / 2;
    }
    // The outer max keeps the upper bound at 8 or more in a narrow window. Without targets or
    // padding, ax is 48, so left is 8 and the origin's x is 92.
    const double left = std::clamp(ax - 84, 8.0, std::max(W - kRotateHintWidth - 8, 8.0));
    const double top = std::clamp(cy - 18, topPadding + 8, std::max(topPadding + 8, H - 96));
    return RotateHintLayout{QPointF(left, top), QPointF(left + 84, top + 18)};
}

double rotateHintFlipTurns(double progress) {
    static const QEasingCurve inOut(QEasingCurve::InOutCubic);
    // The 1980 ms are three rounds of a 360 ms half turn and a 300 ms pause. Progress 0.5 is 990
    // ms, 330 ms into the second half turn, so the result is just under 1.
    const double ms = std::clamp(progress, 0.0, 1.0) * 1980.0;
    double start = 0, value = 0;
    for (int i = 0; i < 3; ++i) {
        if (ms < start + 360) return value + 0.5 * inOut.valueForProgress((ms - start) / 360.0);
        value += 0.5;
        start += 360;
        if (ms < start + 300) return value;
        start += 300;
    }
    return value;
}

double rotateHintOpacity(double t) {
    static const QEasingCurve in(QEasingCurve::InQuad), out(QEasingCurve::OutQuad);
    if (t <= 0.1) return in.valueForProgress(std::clamp(t / 0.1, 0.0, 1.0));
    if (t < 0.9) return 1.0;
    // The remaining life runs backwards through the curve: t 0.95 gives 0.5 and an opacity of
    // 0.75.
    return out.valueForProgress(std::clamp(1.0 - (t - 0.9) / 0.1, 0.0, 1.0));
}

}  // namespace lintra
