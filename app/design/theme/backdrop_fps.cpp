/*
 * Turns the backdrop video setting into a frame rate, passing fixed tiers through.
 */
#include "app/design/theme/backdrop_fps.h"

#include <cmath>

namespace lintra {

QString resolveBackdropFps(const QString& setting, std::optional<double> refreshRateHz) {
    if (setting == u"24" || setting == u"60" || setting == u"90" || setting == u"120") return setting;
    if (!refreshRateHz || !std::isfinite(*refreshRateHz) || *refreshRateHz < 1.0) return QStringLiteral("60");
    // Rounding first lets 119.88 Hz count as 120; unrounded it would drop to 90.
    const double rounded = std::round(*refreshRateHz);
    for (int tier : {120, 90, 60}) {
        if (tier <= rounded) return QString::number(tier);
    }
    return QStringLiteral("60");
}

}  // namespace lintra
