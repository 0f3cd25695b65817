/*
 * Checks the functions behind three pickers of a column: language, audio input and persona. For
 * each picker one function builds the entries from the options and the stored choice, and another
 * turns a picked entry into a change or into nothing. All state comes in as arguments, so no
 * window or room is needed. All three pickers keep one rule: picking what is already shown changes
 * nothing.
 */
#include "app/features/column_chrome/menu_rows.h"

#include <gtest/gtest.h>

namespace lintra {
namespace {

const QString kAuto = QStringLiteral("Language Auto");

TEST(LanguageSelector, ButtonTextAndTheAutomaticEntry) {
    EXPECT_EQ(languageButtonText("English", false, kAuto), "English");
    EXPECT_EQ(languageButtonText("English", true, kAuto), "Language Auto (English)");
    // "-" is the label of the choice with no language, so there is nothing to put in brackets
    // after the automatic text.
    EXPECT_EQ(languageButtonText("-", true, kAuto), "Language Auto");

    const QList<LanguageChoice> choices{{"", "-", ""}, {"en", "English", "english anglais"}, {"ja", "Japanese", "nihongo"}};
    const LanguageMenu m = languageMenu(choices, "ja", false, kAuto);
    // The automatic entry goes in front, so choice i lands at index i + 1 in all three lists:
    // English is choices[1] and search[2].
    EXPECT_EQ(m.values, (QStringList{kLanguageAutoValue, "", "en", "ja"}));
    EXPECT_EQ(m.labels, (QStringList{"Language Auto (Japanese)", "-", "English", "Japanese"}));
    EXPECT_EQ(m.search.first(), "auto Language Auto Japanese");
    EXPECT_EQ(m.search[2], "english anglais");
    EXPECT_EQ(m.selected, "ja");
    EXPECT_EQ(languageMenu(choices, "ja", true, kAuto).selected, kLanguageAutoValue);
    // "xx" matches no choice, so the automatic entry has no language name to show.
    EXPECT_EQ(languageMenu(choices, "xx", true, kAuto).labels.first(), "Language Auto");
}

TEST(LanguageSelector, WhatAChoiceDoes) {
    struct Case {
        QString value;
        QString current;
        bool isAuto;
        bool canSwitch;
        LanguagePick::Kind kind;
        bool on;
        QString code;
    } cases[] = {
        {"de", "en", false, true, LanguagePick::setLanguage, false, "de"},
        {"en", "en", false, true, LanguagePick::nothing, false, ""},   // the shown language again
        {"en", "en", true, true, LanguagePick::nothing, false, ""},    // its own language while automatic
        {"", "", false, false, LanguagePick::nothing, false, ""},      // no language, chosen again
        {"", "en", false, true, LanguagePick::setLanguage, false, ""},  // clearing the language
        {kLanguageAutoValue, "en", false, true, LanguagePick::setAuto, true, ""},
        {kLanguageAutoValue, "en", true, true, LanguagePick::nothing, false, ""},  // the shown entry again
        {kLanguageAutoValue, "", false, false, LanguagePick::nothing, false, ""},  // no language: cannot
    };
    for (const Case& c : cases) {
        const LanguagePick p = languagePicked(c.value, c.current, c.isAuto, c.canSwitch);
        EXPECT_EQ(p.kind, c.kind) << c.value.toStdString() << " over " << c.current.toStdString();
        // `on` and `code` are compared only for the kind that uses them; in the other rows they
        // are filler.
        if (p.kind == LanguagePick::setAuto) { EXPECT_EQ(p.on, c.on); }
        if (p.kind == LanguagePick::setLanguage) { EXPECT_EQ(p.code, c.code); }
    }
    EXPECT_EQ(languageAutoSwitched(false, true, true).kind, LanguagePick::setAuto);
    // Switching off while automatic is a setAuto that carries false. Switching on does nothing if
    // it is on already or if no switch is possible.
    EXPECT_FALSE(languageAutoSwitched(false, true, true).on);
    EXPECT_EQ(languageAutoSwitched(true, true, true).kind, LanguagePick::nothing);
    EXPECT_EQ(languageAutoSwitched(true, false, false).kind, LanguagePick::nothing);
    EXPECT_EQ(languageAutoStatusText("German", 3, 5), "German 3/5");
}

TEST(ColumnInput, AMissingDeviceIsListedFirstAndTheShownKeyChangesNothing) {
    const QList<InputChoice> options{{-1, "", "No input"}, {1, "usb", "Desk Mic · Ch 1"}, {2, "usb", "Desk Mic · Ch 2"}};
    // Device and channel both match the third option, so the list comes back unchanged.
    EXPECT_EQ(columnInputChoices(options, "usb", 2, "Desk Mic · Ch 2", "No input"), options);
    const auto gone = columnInputChoices(options, "old", 1, "Old Mic · Ch 1", "No input");
    ASSERT_EQ(gone.size(), 4);
    // No option has the device "old", so the stored input is put in front under its stored name: 3
    // + 1 = 4 entries.
    EXPECT_EQ(gone.first(), (InputChoice{1, "old", "Old Mic · Ch 1"}));
    EXPECT_EQ(columnInputChoices(options, "old", 1, "", "No input").first().label, "No input");

    // The key joins device id and channel, so "#-1" below is the empty device with channel -1.
    EXPECT_EQ(inputChoiceKey("usb", 2), "usb#2");
    EXPECT_FALSE(inputPicked(options, "usb#2", "usb#2"));
    EXPECT_FALSE(inputPicked(options, "nowhere#1", "usb#2"));
    EXPECT_EQ(*inputPicked(options, "usb#1", "usb#2"), (InputChoice{1, "usb", "Desk Mic · Ch 1"}));
    // No input stores no display name.
    EXPECT_EQ(*inputPicked(options, "#-1", "usb#2"), (InputChoice{-1, "", ""}));
}

TEST(PersonaRow, RoomDefaultFirstSortedAndAnUnknownStoredIdKept) {
    const QList<PersonaChoice> list{{"zeta", "zeta guide"}, {"alpha", "Alpha"}, {"mid", "Mediator"}};
    const PersonaMenu m = personaMenu(list, "mid", "Room default");
    EXPECT_EQ(m.values, (QStringList{"", "alpha", "mid", "zeta"}));
    EXPECT_EQ(m.labels, (QStringList{"Room default", "Alpha", "Mediator", "zeta guide"}));
    EXPECT_EQ(m.selected, "mid");
    EXPECT_FALSE(personaPicked(m, "mid"));
    // An empty id is a real pick, the room default; no change is an empty optional instead.
    EXPECT_EQ(*personaPicked(m, ""), "");
    EXPECT_EQ(*personaPicked(m, "zeta"), "zeta");

    // Without a list the stored id still gets an entry, labelled with the id itself, so the
    // selection has something to point at.
    const PersonaMenu loading = personaMenu(std::nullopt, "custom", "Room default");
    EXPECT_EQ(loading.values, (QStringList{"", "custom"}));
    EXPECT_EQ(loading.labels.last(), "custom");
    EXPECT_EQ(loading.selected, "custom");
    const PersonaMenu none = personaMenu(std::nullopt, "", "Room default");
    EXPECT_FALSE(personaPicked(none, ""));

    EXPECT_EQ(shownLabel(m.values, m.labels, "gone"), "-");
    EXPECT_EQ(shownLabel(m.values, m.labels, "alpha"), "Alpha");
}

}  // namespace
}  // namespace lintra
