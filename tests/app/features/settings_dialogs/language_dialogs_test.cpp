// The language dialogs' lists and choices on the real settings holder.
#include "app/domain/language/language.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/features/settings_dialogs/language_dialogs_model.h"
#include "tests/support/settings_state_support.h"

#include <gtest/gtest.h>

namespace lintra {
namespace {

// Checks the model behind the interface-language, menu-language and label-style dialogs against
// real settings. Each test builds a rig, whose constructor starts the engine, and one or more
// models on it, then works in both directions: edit() replaces the settings state and the model's
// lists are read again, or a choice is made on the model and the state is read back. Lists are
// returned as values, so one fetched before a change must be fetched again after it.
struct LangRig {
    test::SettingsEngine env;
    LangRig() { env.started(); }
    SettingProvider& s() { return settings(env.c); }
    void edit(const std::function<void(Settings&)>& change) {
        Settings next = s().state();
        change(next);
        s().setState(next);
    }
};

// Order and duplicates are kept, so a comparison with the result also checks the order of the
// rows. A row without a code gives an empty string instead of being dropped.
QStringList codesOf(const QVariantList& rows) {
    QStringList out;
    for (const QVariant& r : rows) out << r.toMap().value(QStringLiteral("code")).toString();
    return out;
}

TEST(UiLanguageDialog, SystemRowRecentSectionAndSearch) {
    LangRig rig;
    LanguageDialogsModel m(rig.env.c);
    // Following the system: the system row is checked and no language row is.
    QVariantMap list = m.uiLanguages();
    EXPECT_TRUE(list.value(QStringLiteral("systemShown")).toBool());
    EXPECT_TRUE(list.value(QStringLiteral("systemChecked")).toBool());
    for (const QVariant& r : list.value(QStringLiteral("main")).toList()) EXPECT_FALSE(r.toMap().value(QStringLiteral("checked")).toBool());
    const QStringList candidates = uiLanguageCandidates(rig.env.c);
    EXPECT_GE(candidates.size(), 60);
    EXPECT_TRUE(candidates.contains(QStringLiteral("ar")));
    EXPECT_TRUE(candidates.contains(QStringLiteral("ja")));

    // Twelve recent choices, one repeated and one that is no interface language: at most ten,
    // none twice, none of them again among the main rows.
    QStringList recent{QStringLiteral("xx-nope")};
    // With the unknown tag in front and candidate 0 repeated at the end, 14 entries are stored.
    // Dropping the unknown one and the repeat leaves candidates 0 to 11, and the cut at ten leaves
    // 0 to 9.
    for (int i = 0; i < 12; ++i) recent << candidates[i];
    recent << candidates[0];
    rig.edit([&](Settings& st) {
        st.uiLocale = candidates[3];
        st.recentUiLocales = recent;
    });
    list = m.uiLanguages();
    const QStringList shownRecent = codesOf(list.value(QStringLiteral("recent")).toList());
    EXPECT_EQ(shownRecent, candidates.mid(0, 10));
    const QStringList main = codesOf(list.value(QStringLiteral("main")).toList());
    for (const QString& code : shownRecent) EXPECT_FALSE(main.contains(code)) << code.toStdString();
    // Candidates 10 and 11 were recent but fell past the cut, so they must be back among the main
    // rows. If they were left out of both lists, this sum would be two short.
    EXPECT_EQ(main.size() + shownRecent.size(), candidates.size());
    EXPECT_FALSE(list.value(QStringLiteral("systemChecked")).toBool());
    EXPECT_TRUE(list.value(QStringLiteral("recent")).toList()[3].toMap().value(QStringLiteral("checked")).toBool());

    // Searching: no recent section, no system row; nothing found says so.
    m.setQuery(QStringLiteral("  jap "));
    // The query has blanks around it and a small first letter, yet must still find Japanese.
    list = m.uiLanguages();
    EXPECT_TRUE(list.value(QStringLiteral("recent")).toList().isEmpty());
    EXPECT_FALSE(list.value(QStringLiteral("systemShown")).toBool());
    EXPECT_TRUE(codesOf(list.value(QStringLiteral("main")).toList()).contains(QStringLiteral("ja")));
    m.setQuery(QStringLiteral("qqqqzzzz"));
    list = m.uiLanguages();
    EXPECT_TRUE(list.value(QStringLiteral("noMatches")).toBool());
    EXPECT_EQ(m.texts().value(QStringLiteral("noMatches")).toString(), QStringLiteral("No matches"));

    // A choice is stored and put first among the recent ones.
    m.chooseUiLanguage(QStringLiteral("ar"));
    EXPECT_EQ(rig.s().state().uiLocale, QStringLiteral("ar"));
    EXPECT_EQ(rig.s().state().recentUiLocales.value(0), QStringLiteral("ar"));
    m.chooseUiLanguage(QString());
    EXPECT_EQ(rig.s().state().uiLocale, QString());
}

TEST(MenuLanguagesDialog, SelectNoneAndSelectAllTurnEverySwitch) {
    LangRig rig;
    LanguageDialogsModel m(rig.env.c);
    ASSERT_EQ(m.menuLanguages().size(), Language::codes().size());
    // The settings store what is hidden, not what is shown: selecting none fills hiddenLanguages
    // with each known code, selecting all empties it.
    m.setAllMenuLanguagesVisible(false);
    for (const QVariant& r : m.menuLanguages()) EXPECT_FALSE(r.toMap().value(QStringLiteral("on")).toBool());
    EXPECT_EQ(rig.s().state().hiddenLanguages.size(), Language::codes().size());
    m.setMenuLanguageVisible(QStringLiteral("de"), true);
    EXPECT_FALSE(rig.s().state().hiddenLanguages.contains(QStringLiteral("de")));
    m.setAllMenuLanguagesVisible(true);
    EXPECT_TRUE(rig.s().state().hiddenLanguages.isEmpty());
    for (const QVariant& r : m.menuLanguages()) EXPECT_TRUE(r.toMap().value(QStringLiteral("on")).toBool());
    m.setQuery(QStringLiteral("qqqqzzzz"));
    EXPECT_TRUE(m.menuLanguages().isEmpty());
}

TEST(LanguageLabelStyleDialog, FallbacksPreviewAndChoice) {
    LangRig rig;
    LanguageDialogsModel general(rig.env.c);
    LanguageDialogsModel columns(rig.env.c);
    columns.setColumnList(true);
    // Gives the style of the first checked row, or an empty string when none is checked, so a list
    // without a choice fails the comparisons below.
    auto checked = [](const QVariantList& rows) {
        for (const QVariant& r : rows)
            if (r.toMap().value(QStringLiteral("checked")).toBool()) return r.toMap().value(QStringLiteral("style")).toString();
        return QString();
    };
    // This test has stored no style yet, so these are the fallbacks, and they differ: the general
    // list falls back to English names, the column list to uiNative.
    EXPECT_EQ(checked(general.labelStyles()), QStringLiteral("english"));
    EXPECT_EQ(checked(columns.labelStyles()), QStringLiteral("uiNative"));
    EXPECT_EQ(general.texts().value(QStringLiteral("labelStyleTitle")).toString(), QStringLiteral("Language name display"));
    EXPECT_EQ(columns.texts().value(QStringLiteral("labelStyleTitle")).toString(), QStringLiteral("Column language list"));
    ASSERT_EQ(general.labelStyles().size(), 4);
    EXPECT_EQ(general.labelStyles()[3].toMap().value(QStringLiteral("name")).toString(), QStringLiteral("English + native"));

    // The preview names the live columns' languages in each style; without one it is absent.
    rig.edit([](Settings& st) {
        ColumnSettingsList cols;
        cols << ColumnSetting::withLanguage(0, QStringLiteral("ja")) << ColumnSetting::withLanguage(1, QStringLiteral("de"));
        st.allColumns = cols;
    });
    // Row 0 is the English style and row 2 the native one. Each preview joins the two columns'
    // language names in column order, so the same settings give two different texts.
    EXPECT_EQ(general.labelStyles()[0].toMap().value(QStringLiteral("preview")).toString(), QStringLiteral("Japanese · German"));
    EXPECT_EQ(general.labelStyles()[2].toMap().value(QStringLiteral("preview")).toString(), QStringLiteral("日本語 · Deutsch"));
    rig.edit([](Settings& st) {
        ColumnSettingsList cols;
        cols << ColumnSetting::withLanguage(0, QString());
        st.allColumns = cols;
    });
    EXPECT_EQ(general.labelStyles()[0].toMap().value(QStringLiteral("preview")).toString(), QString());

    // Both models write to the same settings, but setColumnList(true) sends the choice to
    // columnLanguageListStyle, while the general model writes languageLabelStyle.
    columns.chooseLabelStyle(QStringLiteral("scriptNative"));
    EXPECT_EQ(rig.s().state().columnLanguageListStyle, QStringLiteral("scriptNative"));
    general.chooseLabelStyle(QStringLiteral("englishPlusNative"));
    EXPECT_EQ(rig.s().state().languageLabelStyle, QStringLiteral("englishPlusNative"));
    EXPECT_EQ(checked(general.labelStyles()), QStringLiteral("englishPlusNative"));
}

}  // namespace
}  // namespace lintra
