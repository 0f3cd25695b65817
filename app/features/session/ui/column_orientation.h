#pragma once
// Every part of a column is drawn mirrored (flip), upside down (rotate) or turned live by two
// fingers; the live turn angles of one window live here.

#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <map>

namespace lintra {

class ColumnTurnNotifier : public StateHolder<std::map<int, double>> {
public:
    void set(int colN, double angle);
    void clear(int colN);
    double angleOf(int colN) const;
};
extern const Provider<ColumnTurnNotifier> columnTurnProvider;

// The spin of one column part: follows a live turn from where the turn began, and otherwise
// rests at 0 or π, settling at the rest position nearest to where it is (a whole number of
// turns), so a part never unwinds the long way round.
class OrientedColumnPart {
public:
    struct Step {
        double spin = 0;
        bool animate = false;  // animate there over the design's duration (ease-in-out cubic)
        bool operator==(const Step&) const = default;
    };

    static double restAngle(bool rotate);
    // The rest position nearest to spin: rest + 2π × floor((spin − rest) / 2π + 0.5).
    static double nearestRest(double spin, double rest);

    explicit OrientedColumnPart(bool rotate = false, double turn = 0);
    Step update(bool rotate, double turn);
    double spin() const { return spin_; }

private:
    bool rotate_;
    double turn_;
    double spin_;
    double spinAtTurnStart_ = 0;
};

// The mirror of a flipped part: a turn about the vertical axis by progress × 180°.
inline double flipTargetProgress(bool flip) { return flip ? 1.0 : 0.0; }

}  // namespace lintra
