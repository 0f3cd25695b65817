/*
 * Places a side panel beside its rail cell within the window's margins, and judges whether a fling
 * or an overscroll closes it. Overscroll is summed across calls until scrollEnd reads and clears
 * it.
 */
#include "app/app_shell/dropdown.h"

#include <algorithm>
#include <cmath>

namespace lintra {

QRectF placeDropdownPanel(double W, double H, QPointF cellTopLeft, double cellWidth, double panelWidth,
                          double panelMaxHeight, DropdownPosition) {
    const double width = std::min(panelWidth, W - 16);
    const QPointF anchor = cellTopLeft + QPointF(cellWidth + 10, 0);
    double d = panelMaxHeight;
    double y = anchor.y();
    // With H 800, a 500 high panel at y 400 would end at 900, past 792, so it moves up to 292. One
    // of 790 exceeds 784 and becomes 784 high at y 8.
    if (y + d > H - 8) {
        if (d > H - 16) {
            y = 8;
            d = H - 16;
        } else {
            y = H - d - 8;
        }
    }
    // std::clamp needs its lower bound not above the upper, so a window too narrow takes 8
    // directly.
    const double x = W - 8 - width >= 8 ? std::clamp(anchor.x(), 8.0, W - 8 - width) : 8.0;
    return QRectF(x, y, std::max(width, 0.0), std::max(d, 0.0));
}

bool FlickToDismiss::horizontalDragEnd(double velocity) const {
    if (!horizontal_ || !std::isfinite(velocity)) return false;
    return velocity * *horizontal_ > kFlickDismissVelocity;
}

bool FlickToDismiss::verticalDragEnd(double velocity) const {
    return vertical_ && std::isfinite(velocity) && velocity > kFlickDismissVelocity;
}

void FlickToDismiss::overscroll(double overscroll, bool atOrBeforeMinExtent) {
    if (!vertical_) return;
    if (overscroll < 0 && atOrBeforeMinExtent) accumulated_ += -overscroll;
}

void FlickToDismiss::scrollUpdate(bool afterMinExtent) {
    if (afterMinExtent) accumulated_ = 0;
}

bool FlickToDismiss::scrollEnd() {
    const double taken = accumulated_;
    accumulated_ = 0;
    return vertical_ && taken > kOverscrollDismissDistance;
}

}  // namespace lintra
