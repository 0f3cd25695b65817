/*
 * Builds colour themes from a constant table of palettes, derives dialog colours from a theme and
 * measures contrast between colours. A key lookup scans the table and turns the matching row's
 * packed 0xAARRGGBB numbers into QColor values, so the caller gets its own copy and the table
 * stays unchanged. The key list is read from the same table, so a new row extends both.
 */
#include "app/design/theme/colour_theme.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace lintra {
namespace {

struct PaletteRow {
    const char* key;
    ThemeBrightness brightness;
    ThemeSurfaceMode surfaceMode;
    // In ColourRole order.
    std::array<std::uint32_t, kColourRoleCount> colours;
    // The list only refers to its backing array. That array lives as long as the table because the
    // rows sit at namespace scope; copying a row does not copy the hues.
    std::initializer_list<std::uint32_t> hues;
};

// Every palette value of the application. The two high-contrast palettes keep text and lines at
// a contrast of at least 7:1 against every surface they are drawn on.
const PaletteRow kPalettes[] = {
    {"light", ThemeBrightness::light, ThemeSurfaceMode::opaque,
     {0xFFF6F6F3, 0xFFFFFFFF, 0xFFECECE7, 0xFF1B1C20, 0xFF5C5E66, 0xFFD3D3CD, 0xFF2457C5, 0xFFCFDDF8,
      0xFFE6E6E0, 0xFFC62828, 0xFF2E7D32, 0xFFDADAD4, 0xFF43A047, 0xFFF9A825, 0xFF1B1C20, 0xFFE53935},
     {0xFF2F6FDE, 0xFFD9480F, 0xFF2B8A3E, 0xFF9C36B5, 0xFF0C8599, 0xFFE67700}},
    {"dark", ThemeBrightness::dark, ThemeSurfaceMode::opaque,
     {0xFF121317, 0xFF1C1D23, 0xFF26272E, 0xFFECECEF, 0xFFA3A5AE, 0xFF3A3C44, 0xFF8AB4F8, 0xFF2D4A7A,
      0xFF2C2D34, 0xFFFF6B68, 0xFF66BB6A, 0xFF34353C, 0xFF66BB6A, 0xFFFFCA28, 0xFFFFFFFF, 0xFFFF5252},
     {0xFF74A7FF, 0xFFFF8A4C, 0xFF69DB7C, 0xFFDA77F2, 0xFF3BC9DB, 0xFFFFC078}},
    // For projectors: a true black floor that stays black on screen, panels frosted over the video.
    {"black", ThemeBrightness::dark, ThemeSurfaceMode::frostedOverVideo,
     {0xFF000000, 0xFF0B0B0C, 0xFF17171A, 0xFFF2F2F2, 0xFF9C9CA3, 0xFF2B2B30, 0xFF7FB2FF, 0xFF22385E,
      0xFF1E1E22, 0xFFFF5A52, 0xFF5ED46A, 0xFF2A2A2F, 0xFF5ED46A, 0xFFFFD43B, 0xFFFFFFFF, 0xFFFF4D4D},
     {0xFF74A7FF, 0xFFFF922B, 0xFF51CF66, 0xFFE599F7, 0xFF66D9E8, 0xFFFFD43B}},
    {"white_on_black", ThemeBrightness::dark, ThemeSurfaceMode::opaque,
     {0xFF000000, 0xFF000000, 0xFF141414, 0xFFFFFFFF, 0xFFE6E6E6, 0xFFFFFFFF, 0xFFFFFF00, 0xFF262600,
      0xFF262626, 0xFFFF7070, 0xFF6CFF6C, 0xFF5A5A5A, 0xFF00FF00, 0xFFFFFF00, 0xFFFFFFFF, 0xFFFF4040},
     {}},
    {"black_on_white", ThemeBrightness::light, ThemeSurfaceMode::opaque,
     {0xFFFFFFFF, 0xFFFFFFFF, 0xFFF0F0F0, 0xFF000000, 0xFF222222, 0xFF000000, 0xFF0000B0, 0xFFFFF27A,
      0xFFE4E4E4, 0xFFAD0000, 0xFF005C00, 0xFFA6A6A6, 0xFF006B00, 0xFF8A6100, 0xFF000000, 0xFFB00000},
     {}},
};

// Colours are copied by index, so a row must list them in ColourRole order. A row without hues
// leaves columnHues empty.
ColourTheme fromRow(const PaletteRow& row) {
    ColourTheme t;
    t.key = QString::fromLatin1(row.key);
    t.brightness = row.brightness;
    t.surfaceMode = row.surfaceMode;
    for (std::size_t i = 0; i < kColourRoleCount; ++i) t.colours[i] = QColor::fromRgba(row.colours[i]);
    for (auto h : row.hues) t.columnHues << QColor::fromRgba(h);
    return t;
}

// Undoes the sRGB encoding of one channel in 0 to 1: linear near black, a power curve above, so
// 0.5 becomes about 0.214.
double channel(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// Blends each channel, alpha included: t = 0 gives a, t = 1 gives b. t is not clamped, so keep it
// within that range.
QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

}  // namespace

std::optional<ColourTheme> ColourTheme::getTheme(const QString& key) {
    for (const auto& row : kPalettes) {
        if (key == QLatin1String(row.key)) return fromRow(row);
    }
    return std::nullopt;
}

const QStringList& ColourTheme::keys() {
    static const QStringList k = [] {
        QStringList out;
        for (const auto& row : kPalettes) out << QString::fromLatin1(row.key);
        return out;
    }();
    return k;
}

// Alpha is ignored, so a translucent colour counts as if it were opaque. The weights add up to 1,
// which puts white at 1 and black at 0.
double relativeLuminance(const QColor& c) {
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The order of the arguments does not matter. Adding 0.05 keeps the divisor above zero: white
// against black gives 1.05 / 0.05 = 21.
double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

VexaDialogPalette vexaDialogPalette(const ColourTheme& theme, bool menu) {
    VexaDialogPalette p;
    // In "dark" the red channel goes from 28 towards 18, landing near 24.5. Both high-contrast
    // palettes have equal surface and background, so there the menu variant looks the same.
    p.background = menu ? mix(theme.surface(), theme.background(), 0.35) : theme.surface();
    p.surface = theme.panel();
    p.text = theme.foreground();
    p.mutedText = theme.mutedForeground();
    p.fill = theme.hover();
    p.divider = theme.line();
    // Black at 60% opacity (0x99 of 255) on dark themes and 20% (0x33) on light ones.
    p.shadow = theme.isDark() ? QColor::fromRgba(0x99000000) : QColor::fromRgba(0x33000000);
    p.danger = theme.error();
    p.icon = theme.accent();
    return p;
}

}  // namespace lintra
