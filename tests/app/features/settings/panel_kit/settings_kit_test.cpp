// The row kit's rules in tables: row widths, where choice lists and flyouts open, what the value
// and gain entries accept, and the developer tools' reveal.
#include "app/features/settings/panel_kit/menu_expansion.h"
#include "app/features/settings/panel_kit/settings_kit.h"
#include "tests/support/settings_state_support.h"
#include "tests/support/quick_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lintra {
namespace {

// An empty `available` stands for a row without a width limit. `fixed` marks an item that must not
// shrink in proportion with its label.
struct WidthCase {
    const char* name;
    std::optional<double> available;
    double label, item;
    bool fixed;
    double wantLabel, wantItem;
};

// The gap comes off first and the rest never goes below 0, so a row of 10 leaves nothing to share.
// If both parts fit they keep their natural widths. A fixed item is served before the label: 284 -
// 52 = 232. Otherwise they shrink in proportion, but neither is pushed under 30 % of A: 284 × 200
// / 2200 would be about 26, so the label gets 85.2. A label that is naturally shorter than that
// floor just keeps its 30.
TEST(SettingsRowWidths, SplitsTheRowAsTheLayoutRuleSays) {
    const WidthCase cases[] = {
        // 300 wide, gap 16: A = 284; proportional share 284 × 400 ÷ 600.
        {"both shrink in proportion", 300, 400, 200, false, 284.0 * 400 / 600, 284 - 284.0 * 400 / 600},
        {"fixed switch keeps its width", 300, 400, 52, true, 232, 52},
        {"short label keeps its width", 300, 30, 500, false, 30, 254},
        {"both fit", 300, 100, 100, false, 100, 100},
        {"unbounded: natural widths", std::nullopt, 400, 200, false, 400, 200},
        // The label's share is held to at least 30 % of A when the item is much wider.
        {"label keeps 30 percent", 300, 200, 2000, false, 0.3 * 284, 284 - 0.3 * 284},
        {"item keeps 30 percent", 300, 2000, 200, false, 284 - 0.3 * 284, 0.3 * 284},
        {"no room", 10, 100, 100, false, 0, 0},
        {"fixed item wider than the row", 100, 50, 200, true, 0, 84},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RowWidths w = allocateRowWidths(c.available, c.label, c.item, kSettingsRowGap, c.fixed);
        EXPECT_NEAR(w.label, c.wantLabel, 1e-9);
        EXPECT_NEAR(w.item, c.wantItem, 1e-9);
    }
}

// Label and item sit at opposite edges and the slack falls between them: the item starts at 300 -
// 50 = 250, or, mirrored, the label at 300 - 100 = 200.
TEST(SettingsRowWidths, MirrorsRightToLeft) {
    const RowWidths w{100, 50};
    const RowPlacement ltr = placeRow(300, w, 16, false);
    EXPECT_EQ(ltr.labelX, 0);
    EXPECT_EQ(ltr.itemX, 250);
    const RowPlacement rtl = placeRow(300, w, 16, true);
    EXPECT_EQ(rtl.labelX, 200);
    EXPECT_EQ(rtl.itemX, 0);
}

// The list keeps a margin of 20 to the edges and stands 8 from its row. Beside the row, its top
// follows the anchor but is clamped so that the whole list fits: 800 - 20 - 300 = 480 for a row at
// 700. Centred, it ignores the anchor: (1200 - 420) / 2 = 390 and (800 - 300) / 2 = 250. Its
// height is at most the space less both margins, 400 - 40 = 360.
TEST(SettingsChoiceList, OpensBesideInLandscapeAndCentredOtherwise) {
    struct Case {
        const char* name;
        QSizeF space;
        QRectF anchor;
        double content;
        QRectF want;
    };
    const Case cases[] = {
        // 1200 × 800: width min(420, 1160) = 420; beside when 300 + 8 + 420 ≤ 1180.
        {"landscape, fits beside", {1200, 800}, {100, 200, 200, 48}, 300, {308, 200, 420, 300}},
        {"beside, top clamped to the margin", {1200, 800}, {100, 5, 200, 48}, 300, {308, 20, 420, 300}},
        {"beside, bottom kept clear", {1200, 800}, {100, 700, 200, 48}, 300, {308, 480, 420, 300}},
        {"landscape, near the right edge: centred", {1200, 800}, {900, 200, 200, 48}, 300, {390, 250, 420, 300}},
        {"portrait: always centred", {600, 900}, {10, 200, 100, 48}, 300, {90, 300, 420, 300}},
        {"taller than the space: capped", {1200, 400}, {100, 100, 100, 48}, 2000, {208, 20, 420, 360}},
        {"narrow portrait space: the list narrows", {200, 300}, {0, 0, 10, 10}, 50, {20, 125, 160, 50}},
        {"narrow landscape space, fits beside", {300, 200}, {0, 0, 10, 10}, 50, {18, 20, 260, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placeChoiceList(c.space, QMarginsF(), c.anchor, c.content), c.want);
    }
    // Insets (the keyboard raising the bottom) shrink the room the list has.
    EXPECT_EQ(placeChoiceList({1200, 800}, QMarginsF(0, 0, 0, 300), {100, 600, 200, 48}, 300), QRectF(308, 180, 420, 300));
}

// The right side is tried first: 400 + 8 = 408. For a row that ends at 1000, 1000 + 8 + 360 passes
// the edge, so the flyout goes left to 700 - 8 - 360 = 332. If that is off the screen too, it is
// clamped to the margin of 12 and may cover the row. Safe insets add to the margin: 40 + 12 = 52
// and 30 + 12 = 42. The height is cut to what is left, 300 - 24 = 276.
TEST(SettingsSideFlyout, FlipsAndClampsInsideTheSafeArea) {
    struct Case {
        const char* name;
        QSizeF space;
        QMarginsF safe;
        QRectF anchor;
        QSizeF wanted;
        QRectF want;
    };
    const Case cases[] = {
        {"beside to the right", {1200, 800}, {}, {100, 100, 300, 48}, {360, 200}, {408, 100, 360, 200}},
        {"flips to the left", {1200, 800}, {}, {700, 100, 300, 48}, {360, 200}, {332, 100, 360, 200}},
        {"flipped and clamped to the margin", {800, 800}, {}, {100, 100, 600, 48}, {360, 200}, {12, 100, 360, 200}},
        {"bottom kept 12 clear", {1200, 800}, {}, {100, 700, 300, 48}, {360, 200}, {408, 588, 360, 200}},
        {"width at most 420", {1200, 800}, {}, {100, 100, 300, 48}, {600, 200}, {408, 100, 420, 200}},
        {"safe insets count", {1200, 800}, {40, 30, 0, 0}, {0, 0, 0, 0}, {360, 200}, {52, 42, 360, 200}},
        {"too tall: at the top margin", {1200, 300}, {}, {100, 200, 300, 48}, {360, 400}, {408, 12, 360, 276}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placeSideFlyout(c.space, c.safe, c.anchor, c.wanted), c.want);
    }
}

// Surrounding spaces are dropped and the whole text must be a number, so "12abc" is refused.
// Infinities are clamped to the range like other large values, but NaN has no nearest bound and is
// refused.
TEST(SettingsValueEntry, ReadsNumbersClampsAndRefusesText) {
    struct Case {
        const char* text;
        std::optional<double> want;
    };
    const Case cases[] = {
        {"abc", std::nullopt}, {"", std::nullopt},       {"nan", std::nullopt}, {"5000", 2000.0}, {"10", 50.0},
        {" 730 ", 730.0},      {"730.5", 730.5},         {"inf", 2000.0},       {"-inf", 50.0},   {"1e9", 2000.0},
        {"12abc", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseSliderEntry(QString::fromLatin1(c.text), 50, 2000), c.want);
    }
    EXPECT_EQ(sliderRangeHint(50, 2000), QStringLiteral("50.0 - 2000.0"));
    // The second argument is the number of decimals, yet a whole value is shown without them.
    EXPECT_EQ(sliderNumberText(730, 1), QStringLiteral("730"));
    EXPECT_EQ(sliderNumberText(0.15, 2), QStringLiteral("0.15"));
    EXPECT_EQ(sliderNumberText(1.5, 1), QStringLiteral("1.5"));
}

// Here an infinity is refused, while the slider entry above clamps it.
TEST(SettingsGainEntry, ClampsToTwentyDecibelsAndIgnoresText) {
    EXPECT_EQ(parseGainEntry(QStringLiteral("35")), 20.0);
    EXPECT_EQ(parseGainEntry(QStringLiteral("-35")), -20.0);
    EXPECT_EQ(parseGainEntry(QStringLiteral(" 4.6 ")), 4.6);
    EXPECT_EQ(parseGainEntry(QStringLiteral("abc")), std::nullopt);
    EXPECT_EQ(parseGainEntry(QStringLiteral("inf")), std::nullopt);
    // The field shows whole numbers although the parser keeps 4.6, and a small negative value
    // rounds to "0", not "-0".
    EXPECT_EQ(gainFieldText(4.6), QStringLiteral("5"));
    EXPECT_EQ(gainFieldText(-0.4), QStringLiteral("0"));
}

// `labels` is one shorter than `values`, so "c" is a known value without a label. It gets the dash
// like an unknown value would, unless the caller passes a fallback text of its own.
TEST(SettingsDropdownLabel, FallsBackWhenTheValueHasNoLabel) {
    const QStringList values{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    const QStringList labels{QStringLiteral("A"), QStringLiteral("B")};
    EXPECT_EQ(dropdownCurrentLabel("b", values, labels, std::nullopt, "-"), QStringLiteral("B"));
    EXPECT_EQ(dropdownCurrentLabel("c", values, labels, std::nullopt, "-"), QStringLiteral("-"));
    EXPECT_EQ(dropdownCurrentLabel("x", values, labels, QStringLiteral("NO CAMERA"), "-"), QStringLiteral("NO CAMERA"));
    EXPECT_TRUE(dropdownEntrySelected("b", values, labels, 1));
    // The value matches at index 2, but that entry has no label, so it does not count as selected.
    EXPECT_FALSE(dropdownEntrySelected("c", values, labels, 2));
}

TEST(SettingsFoldHeader, AudioControlMovesBelowWhenNarrowOrCrowded) {
    // Too narrow by width alone: the parts need only 100 + 200 + 105 = 405, and 469 still moves
    // the control below.
    EXPECT_TRUE(foldHeaderControlBelow(469, 100, 200));
    EXPECT_FALSE(foldHeaderControlBelow(480, 100, 200));
    EXPECT_TRUE(foldHeaderControlBelow(480, 200, 200));  // 200 + 200 + 105 > 480
    // The limit itself still fits: 300 + 200 = 500 opens the fold, one more keeps it closed.
    EXPECT_TRUE(columnsFoldOpensAtFirst(300, 200, 500));
    EXPECT_FALSE(columnsFoldOpensAtFirst(300, 201, 500));
    // Needs both a width under 340 and the flag; either one alone leaves the row on one line.
    EXPECT_TRUE(inputRowTwoLines(339, true));
    EXPECT_FALSE(inputRowTwoLines(339, false));
    EXPECT_FALSE(inputRowTwoLines(340, true));
    EXPECT_EQ(microphoneTogglePreferredWidth(80), 212);
}

// 42 % of 1200 is 504. For 800 it would be 336, raised to 460, and for 2000 it would be 840, cut
// to 560.
TEST(SettingsPanelWidth, FortyTwoPercentClamped) {
    EXPECT_EQ(settingsPanelWidthFor(800), 460);
    EXPECT_EQ(settingsPanelWidthFor(1200), 504);
    EXPECT_EQ(settingsPanelWidthFor(2000), 560);
}

// Runs a settings engine for each test, started from default settings and disposed afterwards, so
// folds, tap counts and event records do not pass from one test to the next.
class SettingsKitEngine : public ::testing::Test {
protected:
    void SetUp() override {
        env.startWith(Settings{});
        env.started();
    }
    void TearDown() override { env.dispose(); }
    // Counts the records whose message contains `text`, so a name that is part of a longer one is
    // counted for both.
    int eventCount(const QString& text) const {
        int n = 0;
        for (const auto& r : env.records) n += r.message.contains(text) ? 1 : 0;
        return n;
    }
    // Members are built in the order they are declared, so this creates the application object
    // before `env` is constructed. It has to stay above `env`.
    struct AppFirst {
        AppFirst() { test::guiApp(); }
    } appFirst;
    test::SettingsEngine env;
};

// The counter goes on after the reveal: tap 5 shows the tools and tap 10 hides them again. Each
// tap is recorded, but the unlock only once, at the reveal and not at the hiding.
TEST_F(SettingsKitEngine, TenVersionTapsShowAtFiveAndHideAtTenWithOneUnlockEvent) {
    VersionTapCounter taps(env.c);
    auto& shown = env.c.read(developerToolsVisibleProvider);
    std::vector<bool> seen;
    for (int i = 1; i <= 10; ++i) {
        taps.tap();
        seen.push_back(shown.state());
    }
    EXPECT_EQ(seen, (std::vector<bool>{false, false, false, false, true, true, true, true, true, false}));
    EXPECT_EQ(eventCount(QStringLiteral("SubMenu-Advanced-AdvancedUnlocked")), 1);
    EXPECT_EQ(eventCount(QStringLiteral("SubMenu-Advanced-VersionTap")), 10);
}

TEST_F(SettingsKitEngine, APartialCountIsForgottenWithThePanel) {
    auto& shown = env.c.read(developerToolsVisibleProvider);
    {
        // The count lives in this object and ends with the block: four taps here and one on the
        // next counter make five, but no single counter reaches five.
        VersionTapCounter first(env.c);
        for (int i = 0; i < 4; ++i) first.tap();
    }
    VersionTapCounter reopened(env.c);
    reopened.tap();
    EXPECT_FALSE(shown.state());
}

// The second argument of isOpen is the answer for a fold that was never set. The checks pass the
// opposite of the expected state where they want to prove that it was stored.
TEST_F(SettingsKitEngine, FoldsAreRememberedOnlyWhileRememberingIsOn) {
    auto& folds = env.c.read(menuExpansionProvider);
    EXPECT_TRUE(folds.isOpen(QStringLiteral("columns"), true));
    folds.setOpen(QStringLiteral("audio"), true);
    EXPECT_TRUE(folds.isOpen(QStringLiteral("audio"), false));
    // With remembering off, a changed fold is kept in the notifier only and the settings hold no
    // map at all.
    EXPECT_FALSE(settings(env.c).state().rememberedSections.has_value());

    folds.remember(true);  // saves the folds as they are now
    ASSERT_TRUE(settings(env.c).state().rememberedSections.has_value());
    EXPECT_EQ(settings(env.c).state().rememberedSections->value(QStringLiteral("audio")), true);
    // While remembering is on, each change also goes straight to the saved map, without another
    // call to remember.
    folds.setOpen(QStringLiteral("appearance"), true);
    EXPECT_EQ(settings(env.c).state().rememberedSections->value(QStringLiteral("appearance")), true);

    folds.remember(false);  // the saved map goes; the folds stay as they are
    EXPECT_FALSE(settings(env.c).state().rememberedSections.has_value());
    EXPECT_TRUE(folds.isOpen(QStringLiteral("appearance"), false));
}

}  // namespace
}  // namespace lintra
