/*
 * Holds the arithmetic and text rules of the settings controls: how a row shares its width, where
 * pop-up lists and flyouts go, how typed numbers are read and shown, and when a layout breaks into
 * two lines. The functions keep no state and work only on the sizes and values passed in. For a
 * row, allocateRowWidths comes first and placeRow then positions the widths it returned.
 */
#include "app/features/settings/panel_kit/settings_kit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lintra {

RowWidths allocateRowWidths(std::optional<double> available, double labelNatural, double itemNatural, double gap,
                            bool itemFixedWidth) {
    labelNatural = std::max(0.0, labelNatural);
    itemNatural = std::max(0.0, itemNatural);
    if (!available) return {labelNatural, itemNatural};
    const double room = std::max(0.0, *available - gap);
    if (itemFixedWidth) {
        // A fixed-width item is served first and the label gets what is left, down to nothing.
        const double item = std::min(itemNatural, room);
        return {std::min(labelNatural, std::max(0.0, room - item)), item};
    }
    if (labelNatural + itemNatural <= room) return {labelNatural, itemNatural};
    const double share = room * labelNatural / (labelNatural + itemNatural);
    const double lower = std::min(labelNatural, 0.3 * room);
    const double upper = room - std::min(itemNatural, 0.3 * room);
    // Space is shared in proportion to the natural widths, but neither side is squeezed below 30%
    // of the room unless it needs less. For room 280, label 300 and item 100, the share of 210 is
    // cut to 196, which leaves the item its 84.
    const double label = std::clamp(share, lower, std::max(lower, upper));
    return {label, room - label};
}

RowPlacement placeRow(std::optional<double> available, const RowWidths& w, double gap, bool rightToLeft) {
    // Any spare width falls between label and item, as each is set against its own edge.
    const double width = available ? *available : w.label + gap + w.item;
    if (rightToLeft) return {width - w.label, 0, width};
    return {0, width - w.item, width};
}

QRectF placeChoiceList(QSizeF space, QMarginsF in, QRectF anchor, double contentHeight) {
    const double W = space.width(), H = space.height();
    const double width = std::min(420.0, std::max(0.0, W - in.left() - in.right() - 40));
    const double maxHeight = std::max(0.0, H - in.top() - in.bottom() - 40);
    const double height = std::min(std::max(0.0, contentHeight), maxHeight);
    // Beside the anchor only in a space wider than high and with 20 left at the right edge;
    // otherwise the list is centred. In 1000 × 600 without margins, an anchor ending at 300 puts a
    // 420 wide list at 308.
    if (W > H && anchor.right() + 8 + width <= W - in.right() - 20) {
        const double low = in.top() + 20;
        // Never below low, because clamp needs ordered bounds.
        const double high = std::max(low, H - in.bottom() - 20 - height);
        return {anchor.right() + 8, std::clamp(anchor.top(), low, high), width, height};
    }
    const double x = ((in.left() + 20) + (W - in.right() - 20) - width) / 2;
    const double y = ((in.top() + 20) + (H - in.bottom() - 20) - height) / 2;
    return {x, y, width, height};
}

QRectF placeSideFlyout(QSizeF space, QMarginsF safe, QRectF anchor, QSizeF wanted) {
    constexpr double gap = 8, margin = 12;
    const double W = space.width(), H = space.height();
    const double width = std::min(wanted.width(), std::clamp(W - safe.left() - safe.right() - 24, 0.0, 420.0));
    const double height = std::min(wanted.height(), std::clamp(H - safe.top() - safe.bottom() - 24, 0.0, std::max(0.0, H)));
    double x = anchor.right() + gap;
    // Goes to the anchor's left when the right side is too narrow: in a width of 1000, a 300 wide
    // flyout for an anchor from 700 to 900 would end at 1208, so it starts at 392 instead.
    if (x + width > W - margin - safe.right()) x = anchor.left() - gap - width;
    const double xLow = safe.left() + margin, xHigh = W - margin - safe.right() - width;
    // In a space too small for both margins the bounds cross, and the near edge wins.
    x = xLow <= xHigh ? std::clamp(x, xLow, xHigh) : xLow;
    const double yLow = safe.top() + margin, yHigh = H - margin - safe.bottom() - height;
    const double y = yLow <= yHigh ? std::clamp(anchor.top(), yLow, yHigh) : yLow;
    return {x, y, width, height};
}

QString sliderNumberText(double value, int decimals) {
    // Whole values lose their decimals, so 3.0 reads "3", while 2.5 with two decimals reads
    // "2.50".
    if (std::isfinite(value) && value == std::trunc(value)) return QString::number(qint64(value));
    return QString::number(value, 'f', std::max(0, decimals));
}

std::optional<double> parseSliderEntry(const QString& text, double min, double max) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // NaN counts as unreadable, since the final clamp would hand it on.
    if (!ok || std::isnan(v)) {
        // toDouble refuses the spelled-out infinities; they mean the bounds.
        const QString t = text.trimmed().toLower();
        if (t == QLatin1String("inf") || t == QLatin1String("+inf") || t == QLatin1String("infinity")) return max;
        if (t == QLatin1String("-inf") || t == QLatin1String("-infinity")) return min;
        return std::nullopt;
    }
    return std::clamp(v, min, max);
}

QString sliderRangeHint(double min, double max) {
    auto dec = [](double v) {
        // Trailing zeros go, but one decimal stays: 1.50 becomes "1.5", 2.00 becomes "2.0" and
        // 0.25 is kept.
        QString s = QString::number(v, 'f', 2);
        while (s.endsWith(QLatin1Char('0')) && !s.endsWith(QLatin1String(".0"))) s.chop(1);
        return s;
    };
    return dec(min) + QStringLiteral(" - ") + dec(max);
}

double clampInlineGain(double db) { return std::clamp(db, kInlineGainMinDb, kInlineGainMaxDb); }

std::optional<double> parseGainEntry(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // Infinities are refused here, whereas a slider entry takes them as its bounds.
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return clampInlineGain(v);
}

// Halves round away from zero: 2.5 shows as 3 and -2.5 as -3.
QString gainFieldText(double storedDb) { return QString::number(qint64(std::llround(storedDb))); }

QString dropdownCurrentLabel(const QString& current, const QStringList& values, const QStringList& labels,
                             const std::optional<QString>& fallback, const QString& emptyText) {
    const qsizetype at = values.indexOf(current);
    if (at >= 0 && at < labels.size()) return labels[at];
    return fallback ? *fallback : emptyText;
}

bool dropdownEntrySelected(const QString& current, const QStringList& values, const QStringList& labels, int index) {
    const qsizetype at = values.indexOf(current);
    // Uses the same test as dropdownCurrentLabel, so no entry is marked while the fallback is
    // shown. With repeated values only the first can be selected.
    return at >= 0 && at < labels.size() && at == index;
}

bool foldHeaderControlBelow(double available, double titleWidth, double controlPreferredWidth) {
    return available < kCompactFoldWidth || titleWidth + controlPreferredWidth + 105 > available;
}

bool columnsFoldOpensAtFirst(double audioTop, double audioHeight, double viewportHeight) {
    return audioTop + audioHeight <= viewportHeight;
}

double microphoneToggleSegmentWidth(double widestLabel) { return widestLabel + 24; }
// Both segments take the wider label's width: a label of 60 gives two segments of 84 and 172 in
// all.
double microphoneTogglePreferredWidth(double widestLabel) { return 2 * microphoneToggleSegmentWidth(widestLabel) + 4; }

bool inputRowTwoLines(double available, bool hasGain) { return hasGain && available < 192 + 148; }

// A window of 1200 gives 504; the limits take over below about 1095 and above about 1333.
double settingsPanelWidthFor(double windowWidth) { return std::clamp(0.42 * windowWidth, 460.0, 560.0); }

}  // namespace lintra
