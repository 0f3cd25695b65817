#pragma once

#include <QString>

#include <optional>

namespace lintra {

// The frame rate of the backdrop video for the setting "videoBackdropFps": "24", "60", "90" and
// "120" as set; "native" and anything else follow the display's refresh rate rounded to a whole
// number: the largest of 60, 90 and 120 not above it, and 60 when none fits or the rate is
// unknown or below 1.
QString resolveBackdropFps(const QString& setting, std::optional<double> refreshRateHz);

}  // namespace lintra
