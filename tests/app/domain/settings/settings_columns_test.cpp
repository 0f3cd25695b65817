/*
 * Checks the views Settings derives from its column list and the operations that return a changed
 * copy of it. One list, allColumns, holds live, draft and retired columns together, and the views
 * filter it by the retired flag and the language. The operations leave the object they are called
 * on as it was, so results can be chained or compared with the original. A request that does not
 * apply, such as an unknown id, gives back an equal Settings.
 */
#include "app/domain/settings/settings.h"

#include "tests/app/domain/settings/settings_printers.h"

#include <gtest/gtest.h>

using lintra::ColumnSetting;
using lintra::ColumnSettingsList;
using lintra::Settings;
using lintra::SettingsArgs;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

// Channel -1 stands for no channel, so a test names a channel only where it matters.
ColumnSetting col(int id, const char* lang, int channel = -1, bool retired = false) {
    ColumnSetting c = ColumnSetting::withLanguage(id, q(lang));
    c.channel = channel;
    c.retired = retired;
    return c;
}

Settings withColumnList(ColumnSettingsList columns) { return Settings(SettingsArgs{.allColumns = columns}); }

QList<int> ids(const ColumnSettingsList& list) {
    QList<int> out;
    for (const auto& c : list) out << c.id;
    return out;
}

QList<bool> mutes(const ColumnSettingsList& list) {
    QList<bool> out;
    for (const auto& c : list) out << c.mute;
    return out;
}

}  // namespace

TEST(SettingsViews, LiveRetiredAndEnabledColumns) {
    const Settings s = withColumnList({col(0, "ja"), col(1, "en", -1, true), col(2, ""), col(3, "de")});
    // columnSettings() keeps the draft with id 2, because only the retired flag hides a column.
    // enableColNs() also asks for a language, so it drops the draft.
    EXPECT_EQ(ids(s.columnSettings()), (QList<int>{0, 2, 3}));
    EXPECT_EQ(ids(s.hiddenColumns()), (QList<int>{1}));
    EXPECT_EQ(s.enableColNs(), (QList<int>{0, 3}));
    EXPECT_EQ(s.getColumnSetting(1), ColumnSetting::empty()) << "a retired column is not found";
    EXPECT_EQ(s.getColumnSetting(3).language, q("de"));
    // The number shown is the id plus one, not the place in the list: id 3 is third among the
    // visible columns but gives 4. An id that is not in the list follows the same rule.
    EXPECT_EQ(s.colDisplayNumber(3), 4);
    EXPECT_EQ(s.colDisplayNumber(40), 41);
    // byColN searches the raw list, so unlike getColumnSetting it finds the retired column 1. A
    // miss gives an entry with id -1.
    EXPECT_EQ(lintra::byColN(s.allColumns, 1).language, q("en"));
    EXPECT_EQ(lintra::byColN(s.allColumns, 9).id, -1);
    EXPECT_EQ(s.liveColumnEntries().size(), 2);
    EXPECT_EQ(s.columnEntries().size(), 4);
}

TEST(SettingsViews, ResolvedVoiceActivatedColumn) {
    Settings s = withColumnList({col(3, "ja"), col(5, "en")});
    EXPECT_EQ(s.resolvedVadActiveColumn(), 3);
    s.vadActiveColumn = 5;
    EXPECT_EQ(s.resolvedVadActiveColumn(), 5);
    // A stored id that matches no column resolves to the first column, 3. With no columns at all
    // there is nothing to fall back on, and the stored value passes through: -1 by default, then
    // 7.
    s.vadActiveColumn = 9;
    EXPECT_EQ(s.resolvedVadActiveColumn(), 3);
    Settings empty = withColumnList({});
    EXPECT_EQ(empty.resolvedVadActiveColumn(), -1);
    empty.vadActiveColumn = 7;
    EXPECT_EQ(empty.resolvedVadActiveColumn(), 7);
}

TEST(SettingsViews, DerivedSwitchesAndPerColumnValues) {
    Settings s;
    EXPECT_TRUE(s.realtimeTranslate());
    s.sttMode = q("IncrementalDelta");
    EXPECT_FALSE(s.realtimeTranslate());
    EXPECT_EQ(s.sttFinalSource(), q("SeparateBatch"));
    EXPECT_EQ(s.sttInterimMode(), q("BatchDelta"));
    EXPECT_EQ(s.sttTransmissionMode(), q("IncrementalDelta"));
    EXPECT_FALSE(s.finaliseThinking());
    s.finaliseMode = q("Thinking");
    EXPECT_TRUE(s.finaliseThinking());

    s.channelGainDb.insert(q("dev#1"), -6.0);
    EXPECT_EQ(s.gainDbForInput(q("dev#1")), -6.0);
    // An input without an entry has a gain of 0 dB, meaning unchanged level.
    EXPECT_EQ(s.gainDbForInput(q("dev#2")), 0.0);

    ColumnSetting c = col(0, "ja");
    c.lineSpacingEm = 0.2;
    s.lineSpacingEm = 0.1;
    // The column's own spacing of 0.2 has no effect until lineSpacingPerColumn is switched on;
    // until then the global 0.1 applies.
    EXPECT_DOUBLE_EQ(s.lineSpacingEmFor(c), 0.1);
    s.lineSpacingPerColumn = true;
    EXPECT_DOUBLE_EQ(s.lineSpacingEmFor(c), 0.2);
    // Assigning the field directly bypasses the JSON reader and its cap, so the getter has to
    // limit the value to 0.3 itself.
    c.lineSpacingEm = 0.777;
    EXPECT_DOUBLE_EQ(s.lineSpacingEmFor(c), 0.3);
    c.lineSpacingEm.reset();
    EXPECT_DOUBLE_EQ(s.lineSpacingEmFor(c), 0.1);

    EXPECT_EQ(s.columnLanguageListNameStyle(), lintra::LanguageLabelStyle::uiNative);
    s.columnLanguageListStyle = q("englishPlusNative");
    EXPECT_EQ(s.columnLanguageListNameStyle(), lintra::LanguageLabelStyle::englishPlusNative);
    // An unknown style name falls back to uiNative, so a settings value this build does not know
    // still gives a usable label.
    s.columnLanguageListStyle = q("fancy");
    EXPECT_EQ(s.columnLanguageListNameStyle(), lintra::LanguageLabelStyle::uiNative);
}

// Hints are the base languages of the other columns, without repeats: en and en-GB give one en,
// and es-419 gives es. The retired pt-pt, the empty language and my are left out. The language
// asked for is excluded by its base too, so es-ES removes es and ja-kana removes ja.
TEST(SettingsViews, RealtimeLanguageHints) {
    const Settings s = withColumnList({col(0, "ja"), col(1, "en"), col(2, "en-GB"), col(3, "my"), col(4, "es-419"),
                                       col(5, "pt-pt", -1, true), col(6, "")});
    EXPECT_EQ(s.realtimeLanguageHints(q("ja")), (QStringList{q("en"), q("es")}));
    EXPECT_EQ(s.realtimeLanguageHints(q("ja-kana")), (QStringList{q("en"), q("es")}));
    EXPECT_EQ(s.realtimeLanguageHints(q("es-ES")), (QStringList{q("ja"), q("en")}));
}

TEST(SettingsColumnOps, WithColumnsPutsLiveFirstAndSetsTheRetiredFlag) {
    const Settings s = withColumnList({col(0, "ja", -1, true), col(1, "en"), col(2, "de", -1, true)});
    const Settings back = s.withVisibleColumns({col(2, "de", -1, true), col(1, "en")});
    // The columns passed in come first with their retired flag cleared, and the ones already
    // retired follow. Id 2 therefore appears twice, since restoring it does not take its retired
    // entry out. withColumns below replaces both groups, so there id 2 is gone.
    EXPECT_EQ(ids(back.allColumns), (QList<int>{2, 1, 0, 2}));
    EXPECT_FALSE(back.allColumns[0].retired);
    EXPECT_TRUE(back.allColumns[3].retired);
    const Settings swapped = s.withColumns({col(1, "en")}, {col(0, "ja")});
    EXPECT_EQ(ids(swapped.allColumns), (QList<int>{0, 1}));
    EXPECT_TRUE(swapped.allColumns[1].retired);
    EXPECT_EQ(swapped.nextColN, s.nextColN);
}

TEST(SettingsColumnOps, CopyWithColumnSettingsNormalisesAndReplacesOnlyALiveMatch) {
    const Settings s = withColumnList({col(0, "ja"), col(1, "en"), col(2, "de", -1, true)});
    ColumnSetting changed = col(1, "zh_Hant");
    changed.name = q("Guest");
    const Settings out = s.copyWithColumnSettings(changed);
    EXPECT_EQ(out.getColumnSetting(1).language, q("zh-tw"));
    EXPECT_EQ(out.getColumnSetting(1).name, q("Guest"));
    // Only a column that is not retired can be replaced. An id that is retired or absent adds
    // nothing to the list.
    EXPECT_EQ(s.copyWithColumnSettings(col(2, "fr")), s) << "a retired id changes nothing";
    EXPECT_EQ(s.copyWithColumnSettings(col(7, "fr")), s);
}

TEST(SettingsColumnOps, UnmuteAllHonoursSharedChannelsAndLanguagesWithoutRecognition) {
    Settings s = withColumnList({col(0, "ja", 1), col(1, "en", 1), col(2, "de", 2), col(3, "fr", -1), col(4, "it", 0),
                                 col(5, "my", 7)});
    s = s.muteAll();
    EXPECT_EQ(mutes(s.allColumns), (QList<bool>{true, true, true, true, true, true}));
    // Columns are taken in list order and each channel is opened once: column 0 gets channel 1, so
    // column 1 stays muted. Column 3 has no channel and column 5 has a language without
    // recognition, so both stay muted. Channel 0 is a real channel, so column 4 opens.
    s = s.unmuteAll();
    EXPECT_EQ(mutes(s.allColumns), (QList<bool>{false, true, false, true, false, true}));

    // Channel 1 of two microphones is two channels; the same device's channel 1 twice is one.
    const auto on = [](ColumnSetting c, const char* device) {
        c.sourceDeviceId = q(device);
        return c;
    };
    Settings two = withColumnList({on(col(0, "en", 1), "mic-a"), on(col(1, "de", 1), "mic-b"), on(col(2, "fr", 1), "mic-a")});
    two = two.muteAll().unmuteAll();
    EXPECT_EQ(mutes(two.allColumns), (QList<bool>{false, false, true}));
}

TEST(SettingsColumnOps, ToggleMute) {
    const Settings s = withColumnList({col(0, "ja", 1), col(1, "ps", 2)});
    EXPECT_TRUE(s.toggleMute(0).getColumnSetting(0).mute);
    EXPECT_EQ(s.toggleMute(0).toggleMute(0), s);
    EXPECT_TRUE(s.toggleMute(1).getColumnSetting(1).mute);
    // Muting a ps column works, but the second toggle does not unmute it, unlike the ja column
    // above, which returns to its first state.
    EXPECT_TRUE(s.toggleMute(1).toggleMute(1).getColumnSetting(1).mute);
    EXPECT_EQ(s.toggleMute(42), s);
}

TEST(SettingsColumnOps, Reorder) {
    const Settings s = withColumnList({col(0, "ja"), col(1, "en"), col(9, "fr", -1, true), col(2, "de")});
    // Positions count visible columns only, here 0, 1 and 2, and the retired 9 moves to the end. A
    // target out of range is clamped: 99 means last and -4 means first.
    EXPECT_EQ(ids(s.reorderColumns(0, 99).allColumns), (QList<int>{1, 2, 0, 9}));
    EXPECT_EQ(ids(s.reorderColumns(1, -4).allColumns), (QList<int>{1, 0, 2, 9}));
    // A source out of range is refused, not clamped. Index 3 would exist in allColumns, but there
    // are only three visible columns. These calls also leave 9 in its old place.
    EXPECT_EQ(s.reorderColumns(3, 0), s);
    EXPECT_EQ(s.reorderColumns(-1, 0), s);
    EXPECT_EQ(s.reorderColumns(1, 1), s);
}

TEST(SettingsColumnOps, ClearPersonasKeepsRetiredOnes) {
    Settings s = withColumnList({col(0, "ja"), col(1, "en", -1, true)});
    EXPECT_EQ(s.clearAllColumnPersonas(), s);
    s.allColumns[0].persona = q("guide");
    s.allColumns[1].persona = q("old");
    const Settings out = s.clearAllColumnPersonas();
    EXPECT_TRUE(out.allColumns[0].persona.isEmpty());
    EXPECT_EQ(out.allColumns[1].persona, q("old"));
}

// The second column is en, or ja when the first is already en, so the pair never repeats a
// language. An unknown or empty tag starts with en, and ja_JP shows that an underscore is
// accepted.
TEST(SettingsColumnOps, DefaultColumnsFromALocale) {
    struct Case {
        const char* tag;
        int start;
        const char* first;
        const char* second;
    } cases[] = {
        {"en-US", 0, "en", "ja"}, {"de-DE", 0, "de", "en"}, {"zh-Hant-TW", 0, "zh-tw", "en"},
        {"tlh", 0, "en", "ja"},   {"", 0, "en", "ja"},      {"ja_JP", 4, "ja", "en"},
    };
    for (const auto& c : cases) {
        const ColumnSettingsList cols = Settings::defaultColumns(q(c.tag), c.start);
        // ASSERT ends the test here on a wrong size, because the lines below index both elements.
        ASSERT_EQ(cols.size(), 2);
        EXPECT_EQ(cols[0].id, c.start);
        EXPECT_EQ(cols[1].id, c.start + 1);
        EXPECT_EQ(cols[0].language, q(c.first)) << c.tag;
        EXPECT_EQ(cols[1].language, q(c.second)) << c.tag;
        EXPECT_EQ(cols[0].displayN, 0);
    }
}
