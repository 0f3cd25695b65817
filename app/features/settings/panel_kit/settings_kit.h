#pragma once
// The rules shared by every row of the settings panel: how a row splits its width, where a
// choice list and a side flyout open, what a slider's value dialog and the gain field accept, and
// which label a dropdown shows. Plain functions, so each is checked in tables.

#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

namespace lintra {

inline constexpr double kSettingsRowGap = 16;
inline constexpr double kSettingsRowMinHeight = 48;
inline constexpr double kViewOnlyRowMinHeight = 40;

struct RowWidths {
    double label = 0;
    double item = 0;
    bool operator==(const RowWidths&) const = default;
};

// The label's and the item's widths in a row `available` wide (none: unbounded). A fixed item
// keeps its natural width; otherwise both shrink in proportion, each keeping at least 30 % of the
// room unless it needs less.
RowWidths allocateRowWidths(std::optional<double> available, double labelNatural, double itemNatural,
                            double gap = kSettingsRowGap, bool itemFixedWidth = false);

// Where the label and the item of a row sit (x of each), mirrored right to left.
struct RowPlacement {
    double labelX = 0;
    double itemX = 0;
    double width = 0;
};
RowPlacement placeRow(std::optional<double> available, const RowWidths& widths, double gap, bool rightToLeft);

// The choice list of a dropdown: its box (height = the most it may take) for a space with
// insets, opened beside the control in a landscape space when it fits, else centred.
QRectF placeChoiceList(QSizeF space, QMarginsF insets, QRectF anchor, double contentHeight);

// A flyout beside a row, flipped to the other side when it does not fit and kept inside the
// safe area; `wanted` is the flyout's own size before the limits.
QRectF placeSideFlyout(QSizeF space, QMarginsF safe, QRectF anchor, QSizeF wanted);

// The slider chip's text: a whole number without decimals, else with the row's decimals.
QString sliderNumberText(double value, int decimals);
// The value dialog's reading of what was typed: none for text that is not a number, else the
// number clamped into the range (an infinity becomes its bound).
std::optional<double> parseSliderEntry(const QString& text, double min, double max);
// "50.0 - 2000.0"
QString sliderRangeHint(double min, double max);

// The gain field's reading: none for text that is not a number, else clamped to [-20, 20] dB.
inline constexpr double kInlineGainMinDb = -20;
inline constexpr double kInlineGainMaxDb = 20;
std::optional<double> parseGainEntry(const QString& text);
double clampInlineGain(double db);
QString gainFieldText(double storedDb);

// The label a dropdown shows for its current value: the label at the value's position, else
// the fallback, else `emptyText`.
QString dropdownCurrentLabel(const QString& current, const QStringList& values, const QStringList& labels,
                             const std::optional<QString>& fallback, const QString& emptyText);
// Whether the entry at `index` is marked selected (only when the current value has a label).
bool dropdownEntrySelected(const QString& current, const QStringList& values, const QStringList& labels, int index);

// Fold titles go compact below this width; the audio fold's header control goes below its title
// when the width is under it or the title and the control do not fit side by side.
inline constexpr double kCompactFoldWidth = 470;
bool foldHeaderControlBelow(double available, double titleWidth, double controlPreferredWidth);

// The first showing of the "columns" fold: open exactly when the audio fold below it still ends
// within the first screenful.
bool columnsFoldOpensAtFirst(double audioTop, double audioHeight, double viewportHeight);

// The microphone-mode toggle: each segment is the wider label plus 24; the toggle prefers two
// segments and its 2 px padding on each side.
double microphoneToggleSegmentWidth(double widestLabel);
double microphoneTogglePreferredWidth(double widestLabel);

// An input row needs 192 px, 148 more with a gain control; below that the control takes its own line.
bool inputRowTwoLines(double available, bool hasGain);

// The settings panel's width for a window: 42 % clamped to [460, 560].
double settingsPanelWidthFor(double windowWidth);

}  // namespace lintra
