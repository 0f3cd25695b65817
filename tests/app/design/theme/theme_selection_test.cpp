/*
 * Checks how a stored colour and design pair turns into a palette and a design spec, first through
 * the plain resolve functions and then through the engine's providers. In the provider tests a
 * pair enters by recordBootTheme or select, and the palette and spec derived from it are read back
 * or listened to. Each of those tests builds its own Container on a fake scheduler, so no
 * selection carries over from one to the next.
 */
#include "app/design/theme/theme_selection.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

namespace lintra {
namespace {

// Matching is exact and case sensitive: "Dark" with "ELEGANT" ends at the same fallback as "sepia"
// with "nope", and so does a pair of empty strings.
TEST(ThemeResolution, Table) {
    struct Row {
        const char* colour;
        const char* design;
        const char* paletteKey;
        const char* designId;
        MotionProfile motion;
        MessageFaceKind face;
    };
    for (const Row& r : {
             Row{"light", "Lintra_2026", "light", "Lintra_2026", MotionProfile::standard, MessageFaceKind::sans},
             Row{"dark", "elegant", "dark", "elegant", MotionProfile::calm, MessageFaceKind::serif},
             Row{"black", "kids", "black", "kids", MotionProfile::bouncy, MessageFaceKind::rounded},
             Row{"white_on_black", "8bit", "white_on_black", "8bit", MotionProfile::bouncy, MessageFaceKind::pixel},
             Row{"black_on_white", "a500", "black_on_white", "a500", MotionProfile::standard, MessageFaceKind::a500},
             // Unknown keys and ids fall back to the light palette and the first design.
             Row{"sepia", "nope", "light", "Lintra_2026", MotionProfile::standard, MessageFaceKind::sans},
             Row{"", "", "light", "Lintra_2026", MotionProfile::standard, MessageFaceKind::sans},
             Row{"Dark", "ELEGANT", "light", "Lintra_2026", MotionProfile::standard, MessageFaceKind::sans},
         }) {
        const ThemeSelection s{r.colour, r.design};
        // The input is streamed into the message because nothing else tells which row of the loop
        // failed.
        EXPECT_EQ(resolveColourTheme(s).key, r.paletteKey) << r.colour;
        const auto spec = resolveDesignSpec(s);
        EXPECT_EQ(spec.id, r.designId) << r.design;
        EXPECT_EQ(spec.motion, r.motion) << r.design;
        EXPECT_EQ(spec.messageFace, r.face) << r.design;
    }
}

TEST(ThemeResolution, DesignIdsInTheirFixedOrderEachWithASpec) {
    const QStringList expected{"Lintra_2026", "lintra_v1", "elegant", "kids", "warm", "swiss",
                               "synth", "manga", "8bit", "a500", "roses"};
    // The comparison covers order as well as content, so inserting or moving an id fails here.
    EXPECT_EQ(DesignTheme::values(), expected);
    QStringList labels;
    // Labels are gathered in id order, so one list comparison ties each label to its id. A label
    // need not resemble its id: "roses" is shown as "Vizov".
    for (const auto& id : expected) labels << designThemeSpecFor(id)->label;
    EXPECT_EQ(labels, (QStringList{"Lintra 2026", "Lintra v1", "Elegant", "Kids", "Warm", "Swiss", "Synth", "Manga",
                                   "8-Bit", "A500", "Vizov"}));
    EXPECT_TRUE(designThemePinsPalette("swiss"));
    EXPECT_FALSE(designThemePinsPalette("Lintra_2026"));
    // An unknown id counts as not pinning a palette instead of being an error.
    EXPECT_FALSE(designThemePinsPalette("unknown"));
    EXPECT_EQ(designThemeSpecFor("8bit")->scene, DesignScene::nesScene);
    EXPECT_TRUE(designThemeSpecFor("roses")->backdropVideo.has_value());
    EXPECT_FALSE(designThemeSpecFor("Lintra_2026")->backdropVideo.has_value());
}

TEST(ThemeSelectionHolder, StartsFromTheBootSelectionAndDerivesPaletteAndSpec) {
    test::FakeScheduler s;
    Container engine(s);
    // Recorded before the first read of themeSelectionProvider, so the holder is created with this
    // pair and not with the defaults.
    recordBootTheme(engine, "dark", "kids");
    EXPECT_EQ(bootThemeSelection(engine), (ThemeSelection{"dark", "kids"}));

    auto& selection = engine.read(themeSelectionProvider);
    EXPECT_EQ(selection.state(), (ThemeSelection{"dark", "kids"}));
    auto& palette = engine.read(colourThemeProvider);
    auto& spec = engine.read(designSpecProvider);
    EXPECT_EQ(palette.state().key, "dark");
    EXPECT_EQ(spec.state().id, "kids");

    // The listeners count notifications, not values. Going from kids to swiss leaves the key at
    // "dark", so the palette count stays 0 while the spec count becomes 1. The second select
    // changes the colour alone, and the counts end at 1 and 1.
    int paletteChanges = 0, specChanges = 0;
    auto a = palette.listen([&](auto&, auto&) { ++paletteChanges; });
    auto b = spec.listen([&](auto&, auto&) { ++specChanges; });
    selection.select({"dark", "swiss"});  // only the design changes
    EXPECT_EQ(paletteChanges, 0);
    EXPECT_EQ(specChanges, 1);
    selection.select({"black_on_white", "swiss"});
    EXPECT_EQ(palette.state().key, "black_on_white");
    EXPECT_EQ(paletteChanges, 1);
    EXPECT_EQ(specChanges, 1);
}

TEST(ThemeSelectionHolder, WithoutBootRecordUsesDefaults) {
    test::FakeScheduler s;
    Container engine(s);
    // This read comes first so that the holder already exists with its defaults when the record
    // below arrives.
    EXPECT_EQ(engine.read(themeSelectionProvider).state(), (ThemeSelection{"light", "Lintra_2026"}));
    // A late boot record still reaches the holder.
    recordBootTheme(engine, "black", "manga");
    EXPECT_EQ(engine.read(themeSelectionProvider).state(), (ThemeSelection{"black", "manga"}));
    // The boot selection keeps an unknown id as stored; only the derived spec falls back.
    recordBootTheme(engine, "black", "gone");
    EXPECT_EQ(engine.read(themeSelectionProvider).state().design, "gone");
    EXPECT_EQ(engine.read(designSpecProvider).state().id, "Lintra_2026");
}

}  // namespace
}  // namespace lintra
