#pragma once
// Per-column zones laid out like the header rail, so each zone lies exactly over its column.

#include "app/features/session/ui/column_reflow.h"

#include <optional>
#include <vector>

namespace lintra {

struct ZoneRect {
    double x = 0;
    double width = 0;
    bool operator==(const ZoneRect&) const = default;
};

// A strip of per-column zones. Paged form (scroll offset and content width given): a centred row
// of sliver widths with gaps in the content width, moved left by the scroll offset; flat form:
// equal shares of the strip.
struct ColumnZoneRow {
    int count = 0;
    std::vector<ColumnSliver> slivers;
    std::optional<double> scrollOffset;
    std::optional<double> contentWidth;
    double gap = 0;

    std::vector<ZoneRect> zones(double stripWidth) const;
};

inline constexpr double kZoneWidthWithoutSliver = 120.0;

}  // namespace lintra
