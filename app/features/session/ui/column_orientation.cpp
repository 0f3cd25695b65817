/*
 * Keeps the live turn angle of each column in a map and works out the spin at which a column part
 * is drawn. A part takes its rotate flag and turn angle through update, which follows the turn
 * while it is not zero and otherwise picks a rest position to animate to.
 */
#include "app/features/session/ui/column_orientation.h"

#include <cmath>
#include <numbers>

namespace lintra {

const Provider<ColumnTurnNotifier> columnTurnProvider{"columnTurn", [](Container&) {
    return std::make_unique<ColumnTurnNotifier>();
}};

void ColumnTurnNotifier::set(int colN, double angle) {
    auto next = state();
    next[colN] = angle;
    setState(std::move(next));
}

void ColumnTurnNotifier::clear(int colN) {
    // Returns early so that clearing a column without a turn publishes no new state.
    if (!state().count(colN)) return;
    auto next = state();
    next.erase(colN);
    setState(std::move(next));
}

double ColumnTurnNotifier::angleOf(int colN) const {
    auto it = state().find(colN);
    return it == state().end() ? 0.0 : it->second;
}

double OrientedColumnPart::restAngle(bool rotate) { return rotate ? std::numbers::pi : 0.0; }

double OrientedColumnPart::nearestRest(double spin, double rest) {
    const double turn = 2.0 * std::numbers::pi;
    // A spin of 5.5 with rest 0 goes on to 2π, about 6.28, and not back to 0.
    return rest + turn * std::floor((spin - rest) / turn + 0.5);
}

OrientedColumnPart::OrientedColumnPart(bool rotate, double turn) : rotate_(rotate), turn_(turn), spin_(restAngle(rotate) + turn) {
    spinAtTurnStart_ = restAngle(rotate);
}

OrientedColumnPart::Step OrientedColumnPart::update(bool rotate, double turn) {
    const bool rotateChanged = rotate != rotate_;
    const bool turnStarted = turn_ == 0.0 && turn != 0.0;
    const bool turnEnded = turn_ != 0.0 && turn == 0.0;
    rotate_ = rotate;
    // Taken before spin_ changes, because turn angles are relative to where the part stood.
    if (turnStarted) spinAtTurnStart_ = spin_;
    turn_ = turn;
    if (turn != 0.0) {
        spin_ = spinAtTurnStart_ + turn;
        return Step{spin_, false};
    }
    if (turnEnded || rotateChanged) {
        spin_ = nearestRest(spin_, restAngle(rotate));
        return Step{spin_, true};
    }
    return Step{spin_, false};
}

}  // namespace lintra
