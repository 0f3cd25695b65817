#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <optional>

namespace lintra {

enum class ThemeBrightness { light, dark };

// Whether panels are painted opaque or frosted over a backdrop video behind them.
enum class ThemeSurfaceMode { opaque, frostedOverVideo };

// The sixteen colours of a palette, in their declared order; screens that read a colour by its
// position (the seventh is the column waveform, the twelfth the level-meter track, the fifteenth
// the threshold-slider thumb) rely on this order.
enum class ColourRole : std::size_t {
    background,       // 1: window background
    surface,          // 2: raised surfaces, filled buttons
    panel,            // 3: cards, hover and open highlights; the "fill" of settings rows
    foreground,       // 4: main text and icons
    mutedForeground,  // 5: secondary text, hints
    line,             // 6: dividers and outlines
    accent,           // 7: waveform, labels on filled buttons
    selection,        // 8: selected rows and text selection
    hover,            // 9: hovered controls
    error,            // 10: errors and destructive actions
    success,          // 11: success green
    meterTrack,       // 12: track of level meters
    meterLow,         // 13: meter level below the warning range
    meterMid,         // 14: meter level in the warning range
    contrast,         // 15: threshold-slider thumb and marks drawn over any other colour
    meterHigh,        // 16: meter level near clipping
};

inline constexpr std::size_t kColourRoleCount = 16;

struct ColourTheme {
    QString key;
    ThemeBrightness brightness = ThemeBrightness::light;
    QList<QColor> columnHues;  // may be empty
    ThemeSurfaceMode surfaceMode = ThemeSurfaceMode::opaque;
    std::array<QColor, kColourRoleCount> colours{};

    QColor colour(ColourRole role) const { return colours[static_cast<std::size_t>(role)]; }
    QColor background() const { return colour(ColourRole::background); }
    QColor surface() const { return colour(ColourRole::surface); }
    QColor panel() const { return colour(ColourRole::panel); }
    QColor foreground() const { return colour(ColourRole::foreground); }
    QColor mutedForeground() const { return colour(ColourRole::mutedForeground); }
    QColor line() const { return colour(ColourRole::line); }
    QColor accent() const { return colour(ColourRole::accent); }
    QColor selection() const { return colour(ColourRole::selection); }
    QColor hover() const { return colour(ColourRole::hover); }
    QColor error() const { return colour(ColourRole::error); }
    QColor success() const { return colour(ColourRole::success); }
    QColor contrast() const { return colour(ColourRole::contrast); }
    bool isDark() const { return brightness == ThemeBrightness::dark; }

    bool operator==(const ColourTheme&) const = default;

    // The palette registered under the key, or none for a key the table lacks.
    static std::optional<ColourTheme> getTheme(const QString& key);
    // "light", "dark", "black", "white_on_black", "black_on_white".
    static const QStringList& keys();
};

// WCAG relative luminance and contrast ratio, used to keep the high-contrast palettes honest.
double relativeLuminance(const QColor& c);
double contrastRatio(const QColor& a, const QColor& b);

// The colours of themed dialogs. The menu variant (settings dialogs and panels) sits one step
// closer to the window background than a plain alert.
struct VexaDialogPalette {
    QColor background;
    QColor surface;
    QColor text;
    QColor mutedText;
    QColor fill;
    QColor divider;
    QColor shadow;
    QColor danger;
    QColor icon;
    bool operator==(const VexaDialogPalette&) const = default;
};

VexaDialogPalette vexaDialogPalette(const ColourTheme& theme, bool menu);

}  // namespace lintra
