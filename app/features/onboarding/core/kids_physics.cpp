/*
 * Runs two spring toys: a row of letters tied to their homes and neighbours, and a sun that grows
 * while held. For the letters, step integrates the offsets in sims_ and dance adds a separate hop
 * computed from danceTime_, so the hop never feeds back into the springs. press picks the letter
 * that move shifts, and after a release with reduced motion settleThenFreeze watches the result of
 * step until the row is at rest.
 */
#include "app/features/onboarding/core/kids_physics.h"

#include "app/features/onboarding/core/onboarding_random.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lintra {

constexpr double kPi = std::numbers::pi;

void KidsLetters::build(int n, double fs) {
    fs_ = fs;
    sims_.assign(std::max(0, n), LetterSim{});
    for (int i = 0; i < int(sims_.size()); ++i) {
        sims_[i].homeX = letterW() / 2 + i * (letterW() + gap());
        sims_[i].phase = 2 * kPi * kidsLetterPhaseHash(i);
    }
    // The old index may not exist in the new row, so the grab is dropped.
    grabbed_ = -1;
}

bool KidsLetters::step(double dt) {
    dt = std::clamp(dt, 0.0, 0.05);
    if (dt == 0) return false;
    danceTime_ += dt;
    const int n = int(sims_.size());
    for (int i = 0; i < n; ++i) {
        LetterSim& s = sims_[i];
        const bool held = i == grabbed_;
        // The exponential form fades the dance at the same rate whatever the frame length.
        s.danceWeight += ((held ? 0.0 : 1.0) - s.danceWeight) * (1 - std::exp(-11 * dt));
        if (held) {
            // A held letter is placed by move alone, yet its offset still pulls on its neighbours
            // below.
            s.vx = s.vy = 0;
        } else {
            double ax = -150 * s.x - 3.6 * s.vx, ay = -150 * s.y - 3.6 * s.vy;
            if (i > 0) ax += 38 * (sims_[i - 1].x - s.x), ay += 38 * (sims_[i - 1].y - s.y);
            if (i + 1 < n) ax += 38 * (sims_[i + 1].x - s.x), ay += 38 * (sims_[i + 1].y - s.y);
            s.vx += ax * dt;
            s.vy += ay * dt;
            s.x += s.vx * dt;
            s.y += s.vy * dt;
        }
        const double target = held ? 0.0 : std::clamp(-0.0016 * s.vx, -0.5, 0.5);
        s.tiltV += ((target - s.tilt) * 90 - s.tiltV * 6) * dt;
        s.tilt += s.tiltV * dt;
    }
    return true;
}

LetterDance KidsLetters::dance(int i, bool reduced) const {
    const LetterSim& l = sims_.at(i);
    const double w = l.danceWeight;
    if (reduced || w <= 0.001) return {};
    const double T = danceTime_, phi = l.phase;
    const double s = std::abs(std::sin(2.6 * kPi * T + phi));
    LetterDance d;
    // The hop peaks at s = 1 with 0.16 of the font size. The scales go from wide and flat on
    // landing (1.09 by 0.93) to narrow and tall at the top (0.94 by 1.13).
    d.dy = -(2 - s) * s * 0.16 * fs_ * w;
    d.scaleX = 1 + (0.09 - 0.15 * s) * w;
    d.scaleY = 1 + (0.2 * s - 0.07) * w;
    d.dx = std::sin(1.6 * T + 1.7 * phi) * 0.08 * fs_ * 0.18 * w;
    d.rotationDeg = (i % 2 == 0 ? 4.0 : -4.0) * w;
    return d;
}

int KidsLetters::letterAt(QPointF p) const {
    const double reach = 0.7 * std::max(fs_, letterW());
    int best = -1;
    double bestD = 0;
    for (int i = 0; i < int(sims_.size()); ++i) {
        const QPointF c(sims_[i].homeX + sims_[i].x, 1.05 * fs_ + sims_[i].y);
        const double d = std::hypot(p.x() - c.x(), p.y() - c.y());
        // Letters sit 0.68 of the font size apart but reach 0.7, so several can match; the nearest
        // wins, and a tie goes to the lower index.
        if (d < reach && (best < 0 || d < bestD)) best = i, bestD = d;
    }
    return best;
}

bool KidsLetters::press(QPointF p) {
    const int hit = letterAt(p);
    if (hit < 0) return false;
    grabbed_ = hit;
    return true;
}

void KidsLetters::move(QPointF delta) {
    if (grabbed_ < 0) return;
    LetterSim& s = sims_[grabbed_];
    s.x += delta.x();
    s.y += delta.y();
    s.vx = delta.x() / 0.016;
    s.vy = delta.y() / 0.016;
}

void KidsLetters::release(bool reduced) {
    if (grabbed_ < 0) return;
    grabbed_ = -1;
    if (reduced) settling_ = true;
}

bool KidsLetters::settleThenFreeze() {
    if (!settling_ || grabbed_ >= 0) return false;
    for (const auto& s : sims_)
        if (std::abs(s.vx) >= 2 || std::abs(s.vy) >= 2 || std::abs(s.x) >= 0.5 || std::abs(s.y) >= 0.5) return false;
    // Writing exact zeros removes the small leftovers below the thresholds, tilt included.
    for (auto& s : sims_) s.x = s.y = s.vx = s.vy = s.tilt = s.tiltV = 0;
    settling_ = false;
    return true;
}

bool KidsSun::step(double dt, bool reduced) {
    dt = std::clamp(dt, 0.0, 0.05);
    if (dt == 0) return false;
    if (!reduced) angle_ = std::fmod(angle_ + dt * 2 * kPi / 22, 2 * kPi);
    if (dragging_) {
        holdTime_ += dt;
        // From scale 1 the cap of 60 is reached after ln(60) / 1.6, about 2.6 seconds.
        scale_ = holdTime_ >= 60 ? 60 : std::min(scale_ * std::exp(1.6 * dt), 60.0);
        return false;
    }
    scale_ = (scale_ - 1) * std::exp(-0.55 * dt) + 1;
    offset_ *= std::exp(-1.2 * dt);
    if (std::abs(scale_ - 1) < 0.001 && std::hypot(offset_.x(), offset_.y()) < 0.3) {
        scale_ = 1;
        offset_ = {};
        // Without reduced motion the sun keeps turning, so being back at rest is no reason to
        // stop.
        return reduced;
    }
    return false;
}

}  // namespace lintra
