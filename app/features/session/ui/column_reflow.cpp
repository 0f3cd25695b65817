/*
 * Computes how column slots grow, shrink and slide between two column sets. isReorderOnly and
 * addedIds compare the old and new ids, resolve turns such findings and the animation progress
 * into one sliver per current column, and ReflowSlotGeometry::of turns a sliver's numbers into
 * what its slot shows.
 */
#include "app/features/session/ui/column_reflow.h"

#include <algorithm>
#include <cmath>

namespace lintra {

std::vector<ColumnSliver> ColumnReflow::resolve(const ColumnReflowInput& in) {
    const double t = std::clamp(in.t, 0.0, 1.0);
    const double prevCell = in.previousCellWidth.value_or(0.0);
    const double prevUnder = in.previousUnderlayWidth.value_or(0.0);
    std::vector<ColumnSliver> out;
    out.reserve(in.ids.size());
    for (int i = 0; i < in.ids.size(); ++i) {
        const int id = in.ids[i];
        if (in.added.contains(id)) {
            // A new column has its final width from the start and is uncovered by its presence.
            out.push_back(ColumnSliver{in.cellWidth, in.underlayWidth, t, 0});
            continue;
        }
        double shift = 0;
        if (in.reorderOnly && in.slotWidth > 0) {
            const int j = in.previousIds.indexOf(id);
            // Starts at the old place and slides to the new one: a column moved from index 0 to 2
            // with slots of 100 begins at -200 and ends at 0.
            if (j >= 0) shift = (j - i) * in.slotWidth * (1.0 - in.slideT);
        }
        out.push_back(ColumnSliver{prevCell + (in.cellWidth - prevCell) * t,
                                   prevUnder + (in.underlayWidth - prevUnder) * t, 1.0, shift});
    }
    return out;
}

bool ColumnReflow::isReorderOnly(const QList<int>& previous, const QList<int>& next) {
    if (previous == next || previous.size() != next.size()) return false;
    // Sorted copies, not sets, so repeated ids must also match in number.
    QList<int> a = previous, b = next;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

QSet<int> ColumnReflow::addedIds(const QList<int>& previous, const QList<int>& next) {
    QSet<int> added;
    for (int id : next) {
        if (!previous.contains(id)) added.insert(id);
    }
    return added;
}

ReflowSlotGeometry ReflowSlotGeometry::of(double width, double presence, double shift) {
    ReflowSlotGeometry g;
    // Tested before the clamp, which would not bound a NaN.
    const bool nan = std::isnan(presence);
    const double p = nan ? 0.0 : std::clamp(presence, 0.0, 1.0);
    g.clipped = nan || p < 1.0;
    g.visibleWidth = width * p;
    g.translateX = shift;
    return g;
}

}  // namespace lintra
