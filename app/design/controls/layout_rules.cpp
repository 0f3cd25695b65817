#include "app/design/controls/layout_rules.h"

#include <algorithm>
#include <cmath>

namespace lintra {

bool SizeReporter::offer(double height) {
    if (last_ && std::abs(height - *last_) <= kThreshold) return false;
    last_ = height;
    return true;
}

ResponsiveSize Responsive::getResponsiveSize(double width) {
    if (width < 600) return ResponsiveSize::small;
    if (width < 1100) return ResponsiveSize::medium;
    return ResponsiveSize::large;
}

std::optional<FitToFillPlacement> fitToFill(const QSizeF& area, const QSizeF& child) {
    const auto positive = [](const QSizeF& s) {
        return std::isfinite(s.width()) && std::isfinite(s.height()) && s.width() > 0 && s.height() > 0;
    };
    if (!positive(area) || !positive(child)) return std::nullopt;
    const double scale = std::max(area.width() / child.width(), area.height() / child.height());
    const QSizeF size(child.width() * scale, child.height() * scale);
    return FitToFillPlacement{scale, QPointF((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size};
}

QPolygonF pixelCornerOutline(double w, double h, double cornerSize, double pixelSize) {
    w = std::max(0.0, w);
    h = std::max(0.0, h);
    const QPolygonF box({QPointF(0, 0), QPointF(w, 0), QPointF(w, h), QPointF(0, h)});
    if (!(pixelSize > 0)) return box;
    const double corner = std::min({cornerSize, w / 2, h / 2});
    const int steps = int(std::floor(corner / pixelSize + 1e-9));
    if (steps < 1) return box;
    const double p = pixelSize;
    // One corner's staircase from the top edge down to the side edge, as offsets from the
    // corner's origin: the row at depth i is indented by (steps - i) pixels.
    QList<QPointF> stair;
    for (int i = 0; i < steps; ++i) {
        stair << QPointF((steps - i) * p, i * p) << QPointF((steps - i) * p, (i + 1) * p);
    }
    QPolygonF out;
    // Top-left corner (walked from the left side up to the top edge), then clockwise.
    for (auto it = stair.rbegin(); it != stair.rend(); ++it) out << QPointF(it->x() - p, it->y());
    for (const QPointF& s : stair) out << QPointF(w - (s.x() - p), s.y());
    for (auto it = stair.rbegin(); it != stair.rend(); ++it) out << QPointF(w - (it->x() - p), h - it->y());
    for (const QPointF& s : stair) out << QPointF(s.x() - p, h - s.y());
    return out;
}

}  // namespace lintra
