/*
 * Lays out one rectangle per column, either following the scrolled columns or as equal shares of
 * the strip.
 */
#include "app/features/session/ui/column_zone_row.h"

namespace lintra {

std::vector<ZoneRect> ColumnZoneRow::zones(double stripWidth) const {
    std::vector<ZoneRect> out;
    if (count <= 0) return out;
    if (scrollOffset && contentWidth) {
        double row = 0;
        std::vector<double> widths;
        for (int i = 0; i < count; ++i) {
            const double w = i < int(slivers.size()) ? slivers[size_t(i)].width : kZoneWidthWithoutSliver;
            widths.push_back(w);
            row += w + (i > 0 && gap > 0 ? gap : 0);
        }
        // Centring needs the whole row's width, hence the separate first pass. Two widths of 100,
        // gap 8, content 300 and offset 40 start at 46 - 40 = 6, then 114.
        double x = (*contentWidth - row) / 2.0 - *scrollOffset;
        for (int i = 0; i < count; ++i) {
            if (i > 0 && gap > 0) x += gap;
            out.push_back(ZoneRect{x, widths[size_t(i)]});
            x += widths[size_t(i)];
        }
        return out;
    }
    const double share = stripWidth / count;
    for (int i = 0; i < count; ++i) out.push_back(ZoneRect{share * i, share});
    return out;
}

}  // namespace lintra
