/*
 * Checks the built-in palettes: which keys exist, which colour sits where, and whether text stays
 * legible on each background. Palettes are plain values looked up by key, so no container or
 * application object is needed. The first test shows that every listed key gives a theme, and
 * later ones rely on that when they dereference the result of getTheme directly. Contrast limits
 * are run once per palette through the parameterised suite, then dialogs derived from a palette
 * are held to limits of their own.
 */
#include "app/design/theme/colour_theme.h"

#include <gtest/gtest.h>

namespace lintra {
namespace {

TEST(ColourTheme, TableHoldsExactlyTheFiveKeys) {
    // Comparing lists makes the order part of the check, not just the names.
    EXPECT_EQ(ColourTheme::keys(), (QStringList{"light", "dark", "black", "white_on_black", "black_on_white"}));
    for (const QString& key : ColourTheme::keys()) {
        auto t = ColourTheme::getTheme(key);
        ASSERT_TRUE(t) << key.toStdString();
        EXPECT_EQ(t->key, key);
        // Colours must be opaque, because the contrast of a translucent one would depend on what
        // lies under it.
        for (const QColor& c : t->colours) EXPECT_TRUE(c.isValid() && c.alpha() == 255) << key.toStdString();
    }
}

TEST(ColourTheme, UnknownKeysHaveNoTheme) {
    // Keys match exactly: a capital, a trailing space or newline, or hyphens for underscores
    // already make a key unknown.
    for (const char* key : {"sepia", "", "Light", "light ", "dark\n", "white-on-black"}) {
        EXPECT_FALSE(ColourTheme::getTheme(QString::fromUtf8(key))) << key;
    }
}

TEST(ColourTheme, ColoursReadByPositionAreTheNamedRoles) {
    const auto t = *ColourTheme::getTheme("dark");
    // Screens read the 2nd, 7th, 12th and 15th colour by position.
    EXPECT_EQ(t.colours[1], t.surface());
    // Index 6 is the 7th colour. Inserting a role ahead of it would shift what position-based
    // readers get, while the named accessors could still be right.
    EXPECT_EQ(t.colours[6], t.accent());
    EXPECT_EQ(t.colours[11], t.colour(ColourRole::meterTrack));
    EXPECT_EQ(t.colours[14], t.contrast());
}

// Lowest contrast ratios a palette must reach, so 4.5 means 4.5:1.
struct ContrastCase {
    const char* key;
    ThemeBrightness brightness;
    double textMin;   // foreground on background, surface and panel
    double mutedMin;  // muted text on the same
};

class PaletteContrast : public ::testing::TestWithParam<ContrastCase> {};

TEST_P(PaletteContrast, TextStaysReadableOnEverySurface) {
    const auto& p = GetParam();
    const auto t = *ColourTheme::getTheme(p.key);
    EXPECT_EQ(t.brightness, p.brightness);
    // Main text is also checked on selected and hovered backgrounds; muted text, accent and error
    // only on the three resting ones.
    for (auto bg : {t.background(), t.surface(), t.panel(), t.selection(), t.hover()}) {
        EXPECT_GE(contrastRatio(t.foreground(), bg), p.textMin) << p.key << " on " << bg.name().toStdString();
    }
    for (auto bg : {t.background(), t.surface(), t.panel()}) {
        EXPECT_GE(contrastRatio(t.mutedForeground(), bg), p.mutedMin) << p.key << " muted on " << bg.name().toStdString();
        EXPECT_GE(contrastRatio(t.accent(), bg), p.mutedMin) << p.key << " accent";
        // The error limit is the same for all palettes, whereas the accent limit rises to 7.0 in
        // high contrast.
        EXPECT_GE(contrastRatio(t.error(), bg), 4.5) << p.key << " error";
    }
    // The light side of a palette really is light, and so on.
    const bool darkBackground = relativeLuminance(t.background()) < 0.2;
    // Works both ways: a dark palette must have a background luminance below 0.2, and a light one
    // must not.
    EXPECT_EQ(darkBackground, p.brightness == ThemeBrightness::dark) << p.key;
}

INSTANTIATE_TEST_SUITE_P(All, PaletteContrast,
                         ::testing::Values(ContrastCase{"light", ThemeBrightness::light, 7.0, 4.5},
                                           ContrastCase{"dark", ThemeBrightness::dark, 7.0, 4.5},
                                           ContrastCase{"black", ThemeBrightness::dark, 7.0, 4.5},
                                           // High contrast: everything drawn as text or line at 7:1 or more.
                                           ContrastCase{"white_on_black", ThemeBrightness::dark, 15.0, 7.0},
                                           ContrastCase{"black_on_white", ThemeBrightness::light, 15.0, 7.0}));

TEST(ColourTheme, HighContrastLinesAreAsStrongAsText) {
    for (const char* key : {"white_on_black", "black_on_white"}) {
        const auto t = *ColourTheme::getTheme(key);
        EXPECT_GE(contrastRatio(t.line(), t.background()), 7.0) << key;
        // High-contrast palettes carry no column hues, so code that picks a hue must cope with an
        // empty list.
        EXPECT_TRUE(t.columnHues.isEmpty()) << key;
    }
}

TEST(ColourTheme, DialogPaletteFollowsTheTheme) {
    for (const QString& key : ColourTheme::keys()) {
        const auto t = *ColourTheme::getTheme(key);
        // Both dialog variants must meet the same limits and take danger and divider colours
        // straight from the theme.
        for (bool menu : {false, true}) {
            const auto d = vexaDialogPalette(t, menu);
            EXPECT_GE(contrastRatio(d.text, d.background), 7.0) << key.toStdString();
            EXPECT_GE(contrastRatio(d.mutedText, d.background), 4.5) << key.toStdString();
            EXPECT_EQ(d.danger, t.error());
            EXPECT_EQ(d.divider, t.line());
        }
    }
}

}  // namespace
}  // namespace lintra
