/*
 * Turns widths, column counts and focus progress into cell sizes and positions, and pager offsets
 * into the step where a release or a settle comes to rest. resolveFocusGeometry first fixes the
 * layout width, resolves the metrics from it and last derives the card scale from those metrics;
 * columnCellLeft reads the same metrics back. The free functions keep no state, and only
 * columnSnapRelease changes an argument, the tracker that its next call reads. RailGestureLock
 * holds a latch that locking sets and that a release or a posted task clears.
 */
#include "app/features/session/ui/column_layout.h"

#include <algorithm>
#include <cmath>

namespace lintra {

double normalizeRailScale(double scale) {
    // The clamp would let a NaN through, so non-finite scales are replaced before it.
    if (!std::isfinite(scale)) return 1.0;
    return std::clamp(scale, 1.0, 2.0);
}
double desktopRailIconSizeForScale(double scale) { return normalizeRailScale(scale) * 24.0; }
double desktopRailWidthForScale(double scale) { return normalizeRailScale(scale) * 42.0; }
double desktopFocusFreedWidthForScale(double scale) { return 2.0 * desktopRailWidthForScale(scale); }
double steadyParentWidth(double freedWidth, double progress, double width) {
    // Takes back what the view has gained so far: with 100 freed, a view of 1050 at progress 0.5
    // still lays out in 1000.
    return std::max(width - freedWidth * progress, 0.0);
}
double focusCardScale(double share, double cellWidth) {
    if (!(cellWidth > 0)) return 1.0;
    return std::clamp((share - 16.0) / cellWidth, 1.0, 1.5);
}
double pagedFocusFillScale(double parentWidth, double screenWidth, double progress) {
    if (!(parentWidth > 0)) return 1.0;
    return 1.0 + (screenWidth / parentWidth - 1.0) * std::clamp(progress, 0.0, 1.0);
}

ColumnLayoutMetrics ColumnLayoutMetrics::resolve(int count, std::optional<int> columnsPerPage, double underlayFactor,
                                                 double width) {
    // At least 1, so an empty room divides by a real slot count and the clamp of columnsPerPage
    // below has ordered bounds.
    const int n = std::max(count, 1);
    ColumnLayoutMetrics m;
    if (!columnsPerPage) {
        const double slot = width / n;
        m.cellWidth = 0.9 * slot;
        m.underlayWidth = underlayFactor * slot;
        m.contentWidth = width;
        m.gap = 0;
        return m;
    }
    const int d = std::clamp(*columnsPerPage, 1, n);
    // The gap is cut out of the slot, so scrolling by one column stays exactly one slot. Five
    // columns at two per page in a width of 1000 give slot 500, gap 8, cell 492 and content 2500.
    m.gap = count > d ? 8.0 : 0.0;
    const double slot = width / d;
    m.cellWidth = std::clamp(slot - m.gap, 0.0, std::max(width, 0.0));
    m.underlayWidth = underlayFactor * m.cellWidth;
    m.contentWidth = count * slot;
    m.pageWidth = slot;
    return m;
}

double underlayFactorForWindow(double windowWidth) { return windowWidth > 600 ? 0.7 : 0.8; }

double columnCellLeft(const ColumnLayoutMetrics& m, int count, int index) {
    if (count <= 0) return 0;
    if (!m.paged()) {
        const double slot = m.contentWidth / count;
        return slot * index + (slot - m.cellWidth) / 2.0;
    }
    // The row is one gap shorter than the paged content, which leaves half a gap at each end: five
    // cells of 492 with gaps of 8 fill 2492 of 2500, so the first starts at 4 and the second at
    // 504.
    const double row = count * m.cellWidth + (count - 1) * m.gap;
    return (m.contentWidth - row) / 2.0 + index * (m.cellWidth + m.gap);
}

double snapSpringDamping() { return 2.0 * std::sqrt(kSnapSpringMass * kSnapSpringStiffness); }

namespace {
// Rounds halves away from zero, as a step count must.
double roundAway(double v) { return std::round(v); }
}  // namespace

double columnSnapTarget(double offset, double maxExtent, double viewportWidth, double velocity,
                        const ColumnSnapTracker& tracker) {
    const int perPage = tracker.columnsPerPage > 0 ? tracker.columnsPerPage : 1;
    const double stride = viewportWidth / perPage;
    if (!(maxExtent > 0) || !(stride > 0)) return offset;
    // The step is stretched or shrunk until a whole number of steps fits the extent, so the last
    // step lands on its end: an extent of 1450 with stride 500 gives 3 steps of about 483.
    const double k = std::max(roundAway(maxExtent / stride), 1.0);
    const double d = maxExtent / k;
    auto at = [&](double step) { return std::clamp(step, 0.0, k) * d; };
    if (std::abs(velocity) < kSnapToleranceVelocity) return at(roundAway(offset / d));
    const double e = velocity >= 0 ? 1.0 : -1.0;
    // A drag that began more than a tenth of a step away from the last target caught the pager
    // still on its way there. The step then counts from that target, so quick flings add up: with
    // steps of 500, target 1000 and a drag from 700, a forward fling goes to 1500 and not to 1000.
    if (tracker.lastTarget && *tracker.lastTarget >= 0 && *tracker.lastTarget <= maxExtent && tracker.dragStart &&
        std::abs(*tracker.lastTarget - *tracker.dragStart) > 0.1 * d)
        return at(roundAway(*tracker.lastTarget / d) + e);
    if (tracker.dragStart) return at(roundAway(*tracker.dragStart / d) + e);
    // Without a drag start the next step in the direction of travel is taken. From 620 with steps
    // of 500 that is 1000 forwards and 500 backwards; from exactly 500 it is 1000 or 0.
    return e > 0 ? at(std::floor(offset / d) + 1) : at(std::ceil(offset / d) - 1);
}

std::optional<double> columnSnapRelease(double offset, double maxExtent, double viewportWidth, double velocity,
                                        ColumnSnapTracker& tracker) {
    if (velocity == 0.0) return std::nullopt;
    if (offset < 0 || offset > std::max(maxExtent, 0.0)) return std::nullopt;
    const double t = columnSnapTarget(offset, maxExtent, viewportWidth, velocity, tracker);
    // Recorded before the tolerance check, so the drag also ends when the pager already stands on
    // its target. The early returns above leave the tracker as it was.
    tracker.lastTarget = t;
    tracker.dragStart.reset();
    if (std::abs(t - offset) < kSnapToleranceDistance) return std::nullopt;
    return t;
}

std::optional<double> columnSettleTarget(double offset, double maxExtent, double viewportWidth, int columnsPerPage) {
    const double c = viewportWidth / std::max(columnsPerPage, 1);
    if (!(maxExtent > 0) || !(c > 0)) return std::nullopt;
    const double k = roundAway(maxExtent / c);
    // An extent below half a column rounds to no steps; counting one instead lets the pager settle
    // at either end.
    const double s = maxExtent / std::max(k, 1.0);
    const double target = std::clamp(roundAway(offset / s) * s, 0.0, maxExtent);
    if (std::abs(target - offset) > 0.5) return target;
    return std::nullopt;
}

void RailGestureLock::setLocked(bool on) {
    if (on == locked_) return;
    locked_ = on;
    if (on) {
        latched_ = true;
        return;
    }
    // The task may run after the lock is destroyed, so it looks at the shared flag before touching
    // any member. It also keeps the latch if a new gesture has locked again in the meantime.
    scheduler_.post([this, alive = std::weak_ptr<bool>(alive_)] {
        if (auto a = alive.lock(); a && *a && !locked_) latched_ = false;
    });
}

double RailGestureLock::releaseVelocity(double velocity) {
    const double handedOn = latched_ || locked_ ? 0.0 : velocity;
    latched_ = false;
    return handedOn;
}

std::vector<double> focusColumnDividerXs(double width, int count) {
    std::vector<double> xs;
    for (int i = 1; i < count; ++i) xs.push_back(width / count * i - 0.5);
    return xs;
}

FocusGeometry resolveFocusGeometry(const FocusGeometryInput& in) {
    FocusGeometry g;
    const bool paged = in.columnsPerPage.has_value();
    const double p = std::isfinite(in.progress) ? std::clamp(in.progress, 0.0, 1.0) : 0.0;
    g.progress = p;
    g.layoutWidth = paged ? in.width : steadyParentWidth(in.freedWidth, p, in.width);
    g.fillScale = paged ? pagedFocusFillScale(in.width, in.windowWidth, p) : 1.0;
    // Scaling about the middle pushes half of the surplus out at each end, here measured in
    // unscaled units: height 600 at scale 1.25 gives 300 × 0.2 = 60.
    g.focusPadding = g.fillScale > 1 && in.height > 0 ? in.height / 2 * (1 - 1 / g.fillScale) : 0.0;
    g.metrics = ColumnLayoutMetrics::resolve(in.count, in.columnsPerPage, underlayFactorForWindow(in.windowWidth), g.layoutWidth);
    if (!paged && p > 0 && in.count > 0) {
        // Each card's share includes the freed width: a view of 1100 with 100 freed and two
        // columns has cells of 450 and shares of 550, so the full scale is 534 / 450, about 1.19.
        const double s = focusCardScale((g.layoutWidth + in.freedWidth) / in.count, g.metrics.cellWidth);
        g.cardScale = 1 + (s - 1) * p;
    }
    return g;
}

FocusedSlot focusedSlot(double x, double width, double steadyWidth, double currentWidth, double cardScale) {
    // For a cell at 25, 450 wide, in a steady width of 1000 and a current one of 1100, the centre
    // moves from 250 to 275; at card scale 1.2 the slot is 540 wide and starts at 5.
    const double centre = x + width / 2;
    const double moved = steadyWidth > 0 ? centre * currentWidth / steadyWidth : centre;
    return {moved - width * cardScale / 2, width * cardScale};
}

bool canAddColumn(int liveColumns, int selectedDeviceChannels) {
    return liveColumns < std::max(std::max(selectedDeviceChannels, 0), 8);
}

}  // namespace lintra
