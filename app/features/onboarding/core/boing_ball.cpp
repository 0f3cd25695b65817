/*
 * Moves a ball under gravity inside a rectangle, cuts it into shaded chequer patches, and holds
 * two small formulas for a sweep and a fader. layout comes first, because it sets area_ and the
 * start position that step works from. While press has dragging_ set, step turns the ball but
 * leaves its position to move; release then turns the last drag speed into vel_.
 */
#include "app/features/onboarding/core/boing_ball.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lintra {

// The upper bound never drops below r_, since std::clamp needs its bounds in order. With r_ 46 and
// a width of 60 both bounds become 46 and x is pinned there.
QPointF A500BoingBall::clamped(QPointF p) const {
    const double w = area_.width(), h = area_.height();
    return {std::clamp(p.x(), r_, std::max(w - r_, r_)), std::clamp(p.y(), r_, std::max(h - r_, r_))};
}

void A500BoingBall::layout(QSizeF area) {
    if (placed_ && area == area_) return;
    area_ = area;
    if (placed_) {
        pos_ = clamped(pos_);
    } else {
        pos_ = {0.32 * area.width(), 54};
        placed_ = true;
    }
}

void A500BoingBall::step(double dt, bool reduced) {
    // The cap keeps a long stall between frames from turning into one huge jump.
    dt = std::clamp(dt, 0.0, 0.05);
    if (dt == 0) return;
    if (dragging_) {
        spin_ += (std::abs(dragVel_.x()) * 0.004 + 1.05) * dt;
        return;
    }
    if (reduced) return;
    vel_.ry() += 1700 * dt;
    QPointF p = pos_ + vel_ * dt;
    const double maxX = std::max(area_.width() - r_, r_), maxY = std::max(area_.height() - r_, r_);
    // The overshoot past a wall is folded back inside rather than cut off: cutting it loses
    // height at every bounce and the ball would come to rest on the floor.
    auto bounce = [](double& x, double& v, double lo, double hi) {
        // Velocity flips only when it points outwards, so a ball at a wall but already leaving is
        // not sent back. With lo 46, x 40 and v negative, x becomes 52.
        if ((x <= lo && v < 0) || (x >= hi && v > 0)) {
            v = -v;
            if (x < lo) x = lo + (lo - x);
            if (x > hi) x = hi - (x - hi);
        }
    };
    bounce(p.rx(), vel_.rx(), r_, maxX);
    bounce(p.ry(), vel_.ry(), r_, maxY);
    pos_ = clamped(p);
    spin_ += (std::abs(vel_.x()) * 0.0016 + 1.05) * (vel_.x() >= 0 ? 1 : -1) * dt;
}

bool A500BoingBall::press(QPointF p) {
    if (dragging_) return false;
    if (std::hypot(p.x() - pos_.x(), p.y() - pos_.y()) > 1.15 * r_) return false;
    dragging_ = true;
    dragVel_ = {};
    return true;
}

void A500BoingBall::move(QPointF delta) {
    if (!dragging_) return;
    pos_ = clamped(pos_ + delta);
    // Takes the delta as one 16 ms frame: 8 pixels count as 500 per second.
    dragVel_ = delta * 62.5;
}

void A500BoingBall::release(bool reduced) {
    if (!dragging_) return;
    dragging_ = false;
    if (reduced) {
        vel_ = {};
    } else {
        vel_ = {std::clamp(dragVel_.x(), -1600.0, 1600.0), std::clamp(dragVel_.y(), -1600.0, 1600.0)};
    }
}

std::vector<BoingPatch> boingPatches(QPointF c, double r, double spin) {
    constexpr double pi = std::numbers::pi, alpha = 0.28;
    std::vector<BoingPatch> out;
    out.reserve(72);
    auto project = [&](double th, double ph, double& depth) {
        depth = std::cos(th) * std::sin(alpha) + std::sin(th) * std::sin(ph) * std::cos(alpha);
        return QPointF(c.x() + r * std::sin(th) * std::cos(ph),
                       c.y() - r * (std::cos(th) * std::cos(alpha) - std::sin(th) * std::sin(ph) * std::sin(alpha)));
    };
    for (int i = 0; i < 9; ++i) {
        for (int j = 0; j < 16; ++j) {
            const double t0 = i * pi / 9, t1 = (i + 1) * pi / 9;
            const double p0 = 2 * pi * j / 16 + spin, p1 = 2 * pi * (j + 1) / 16 + spin;
            BoingPatch patch;
            double d[4];
            // The corners run round the patch, so its outline does not cross itself; in the first
            // and last bands two of them meet at a pole.
            patch.corners[0] = project(t0, p0, d[0]);
            patch.corners[1] = project(t0, p1, d[1]);
            patch.corners[2] = project(t1, p1, d[2]);
            patch.corners[3] = project(t1, p0, d[3]);
            const double depth = (d[0] + d[1] + d[2] + d[3]) / 4;
            // Drops patches that face away or lie almost edge-on, roughly half of the 144.
            if (depth <= 0.02) continue;
            const QColor base = (i + j) % 2 == 0 ? QColor::fromRgba(0xFFE8203A) : QColor::fromRgba(0xFFF4F4F6);
            const double k = std::clamp(0.72 + 0.28 * depth, 0.0, 1.0);
            patch.colour = QColor(int(std::lround(base.red() * k)), int(std::lround(base.green() * k)),
                                  int(std::lround(base.blue() * k)));
            out.push_back(patch);
        }
    }
    return out;
}

// One full sweep takes 120 / 67, about 1.8 seconds.
double synthAmpSweep(double t) { return std::clamp(100 + 50 * std::sin(t * 67 * std::numbers::pi / 60), 50.0, 150.0); }

// The track is inset by 10 at both ends: x 60 on width 120 gives 50 / 100 = 0.5. The early return
// avoids a zero or negative divisor.
double faderFraction(double x, double w) {
    if (w - 20 <= 0) return 0;
    return std::clamp((x - 10) / (w - 20), 0.0, 1.0);
}

}  // namespace lintra
