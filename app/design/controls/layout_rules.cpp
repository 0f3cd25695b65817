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

}  // namespace lintra
