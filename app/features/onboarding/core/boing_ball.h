#pragma once
// The a500 style's bouncing chequered ball and the synth style's fader sweep, stepped by the
// caller's frame clock.

#include <QColor>
#include <QPointF>
#include <QSizeF>

#include <vector>

namespace lintra {

class A500BoingBall {
public:
    explicit A500BoingBall(double size = 92) : r_(size / 2) {}

    // First layout places the ball; later ones clamp it into the new area.
    void layout(QSizeF area);
    void step(double dt, bool reducedMotion);
    // A press within 1.15 r of the centre grabs the ball.
    bool press(QPointF p);
    void move(QPointF delta);
    void release(bool reducedMotion);

    double radius() const { return r_; }
    QPointF position() const { return pos_; }
    QPointF velocity() const { return vel_; }
    double spin() const { return spin_; }
    bool dragging() const { return dragging_; }
    bool placed() const { return placed_; }

private:
    QPointF clamped(QPointF p) const;
    double r_;
    QSizeF area_;
    bool placed_ = false;
    QPointF pos_, vel_{130, 0}, dragVel_;
    double spin_ = 0;
    bool dragging_ = false;
};

// One patch of the ball's chequer, projected: four corners, fill colour (none when facing away).
struct BoingPatch {
    QPointF corners[4];
    QColor colour;
};
std::vector<BoingPatch> boingPatches(QPointF centre, double radius, double spin);

// The synth deck's AMP readout swept by itself at time t (s): 50 to 150 around 100.
double synthAmpSweep(double t);
// A fader's drag fraction for a pointer at x on a track of width w.
double faderFraction(double x, double w);

}  // namespace lintra
