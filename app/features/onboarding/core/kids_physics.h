#pragma once
// The kids style's playthings: the letters of the wordmark on coupled springs with their dance,
// and the sun that swells while held and springs back. Stepped by the caller's frame clock.

#include <QPointF>

#include <vector>

namespace lintra {

struct LetterSim {
    double homeX = 0, phase = 0;
    double x = 0, y = 0, vx = 0, vy = 0;
    double tilt = 0, tiltV = 0;
    double danceWeight = 1;
};

struct LetterDance {
    double dx = 0, dy = 0, scaleX = 1, scaleY = 1, rotationDeg = 0;
};

class KidsLetters {
public:
    KidsLetters(int letterCount, double fontSize) { build(letterCount, fontSize); }
    void build(int letterCount, double fontSize);

    double letterW() const { return 0.62 * fs_; }
    double gap() const { return 0.06 * fs_; }
    double boxWidth() const { return sims_.size() * (letterW() + gap()); }
    double boxHeight() const { return 1.7 * fs_; }

    // One frame: dt clamped to [0, 0.05]; false when nothing moved (dt 0).
    bool step(double dt);
    LetterDance dance(int i, bool reducedMotion) const;

    int letterAt(QPointF p) const;
    // A press on a letter grabs it; true when one was hit.
    bool press(QPointF p);
    void move(QPointF delta);
    void release(bool reducedMotion);
    // With animations disabled: after a release, freezes the letters exactly at rest once they
    // have settled; true when it froze them (the ticker may stop).
    bool settleThenFreeze();

    const std::vector<LetterSim>& sims() const { return sims_; }
    int grabbed() const { return grabbed_; }
    bool settling() const { return settling_; }
    double danceTime() const { return danceTime_; }

private:
    std::vector<LetterSim> sims_;
    double fs_ = 0;
    double danceTime_ = 0;
    int grabbed_ = -1;
    bool settling_ = false;
};

class KidsSun {
public:
    // One frame; true when the sun has sprung back and, with animations disabled, may stop.
    bool step(double dt, bool reducedMotion);
    void press() { dragging_ = true, holdTime_ = 0; }
    void move(QPointF delta) {
        if (dragging_) offset_ += delta;
    }
    void release() { dragging_ = false; }

    double angle() const { return angle_; }
    double scale() const { return scale_; }
    QPointF offset() const { return offset_; }
    bool dragging() const { return dragging_; }

private:
    double angle_ = 0, scale_ = 1, holdTime_ = 0;
    QPointF offset_;
    bool dragging_ = false;
};

}  // namespace lintra
