/*
 * Checks how a dropdown's options become a list of rows and how the keyboard moves over that list.
 * Options and a search text go into dropdownRows, and the rows are flattened to short strings so
 * that a whole list compares in one line. nextOptionRow and optionRowOf work on indexes into the
 * same list, so a change in row order also shifts the numbers in the last test.
 */
#include "app/design/controls/dropdown_options.h"

#include <gtest/gtest.h>

namespace lintra {
namespace {

using Kind = DropdownRow::Kind;

// Rows written compactly: "#Header", "---", "!none", or the value of an option.
QStringList shape(const QList<DropdownRow>& rows) {
    QStringList out;
    for (const DropdownRow& r : rows) {
        switch (r.kind) {
        // An option is written as its value, not its label, so a pinned row and the same option in
        // the full list look alike.
        case Kind::option: out << r.value; break;
        case Kind::header: out << "#" + r.label; break;
        case Kind::divider: out << "---"; break;
        case Kind::noMatches: out << "!none"; break;
        }
    }
    return out;
}

DropdownOptions languages() {
    DropdownOptions o;
    // values, labels and searchCorpus belong together by index: "de", "German" and "deutsch
    // allemand austria" all sit at 1.
    o.values = {"auto", "de", "en", "fr", "ja", "ur"};
    o.labels = {"Language Auto", "German", "English", "French", "Japanese", "Urdu"};
    o.searchCorpus = {"auto", "deutsch allemand austria", "english anglais", "français francais", "にほんご nihongo",
                      "اردو pakistan"};
    o.searchable = true;
    o.topValues = {"auto"};
    o.pinnedValues = {"fr", "de"};
    o.pinnedHeader = "Recent";
    o.shortcutValue = "ur";
    return o;
}

TEST(DropdownRows, OrdersTopPinnedAndShortcutValuesAndFiltersBySearch) {
    struct Case {
        const char* what;
        QString query;
        QStringList rows;
    };
    // Without a search, pinned values keep the order they were given (fr, de) and appear again in
    // the full list, while top and shortcut values do not. A search drops the pinned section with
    // its header and divider, which leaves each match once.
    const Case cases[] = {
        {"nothing searched", "", {"auto", "#Recent", "fr", "de", "---", "ur", "de", "en", "fr", "ja"}},
        {"blank search is no search", "   ", {"auto", "#Recent", "fr", "de", "---", "ur", "de", "en", "fr", "ja"}},
        {"by label, any case", "GERM", {"de"}},
        {"by search words", "austria", {"de"}},
        {"by value", "EN", {"en", "fr"}},  // "en" itself, and "French" contains "en"
        {"kana folded: a katakana search finds hiragana words", u"ニホン"_qs, {"ja"}},
        {"in another script", u"اردو"_qs, {"ur"}},
        {"top and shortcut values stay first", "a", {"auto", "ur", "de", "en", "fr", "ja"}},
        {"no match", "zzz", {"!none"}},
    };
    const DropdownOptions o = languages();
    for (const Case& c : cases) EXPECT_EQ(shape(dropdownRows(o, c.query)), c.rows) << c.what;
}

TEST(DropdownRows, IgnoresNamedValuesThatAreNotOfferedAndSearchWhenNotSearchable) {
    DropdownOptions o;
    o.values = {"1", "2", "3"};
    o.labels = {"One", "Two"};  // the third shows its value
    o.topValues = {"9", "3"};
    // 7 is not among the values and the second 2 is a duplicate, so the pinned section comes down
    // to a single 2.
    o.pinnedValues = {"7", "2", "2"};
    o.shortcutValue = "8";
    o.pinnedHeader = "Pinned";
    EXPECT_EQ(shape(dropdownRows(o, "")), (QStringList{"3", "#Pinned", "2", "---", "1", "2"}));
    EXPECT_EQ(dropdownRows(o, "")[0].label, "3");
    // Not searchable: a search text changes nothing.
    EXPECT_EQ(shape(dropdownRows(o, "One")), shape(dropdownRows(o, "")));
    // Pinned values that are all top values leave no pinned section.
    o.pinnedValues = {"3"};
    EXPECT_EQ(shape(dropdownRows(o, "")), (QStringList{"3", "1", "2"}));
    // Nothing offered: no rows, and no "no matches" row either without a search.
    EXPECT_TRUE(dropdownRows(DropdownOptions{}, "").isEmpty());
}

TEST(DropdownRows, KeyboardStepsSkipHeadersAndDividersAndWrap) {
    const QList<DropdownRow> rows = dropdownRows(languages(), "");
    // auto(0) #Recent(1) fr(2) de(3) ---(4) ur(5) de(6) en(7) fr(8) ja(9)
    EXPECT_EQ(nextOptionRow(rows, -1, 1), 0);
    // -1 means no current row: a step back from it lands on the last option, as a step forward
    // lands on the first.
    EXPECT_EQ(nextOptionRow(rows, -1, -1), 9);
    EXPECT_EQ(nextOptionRow(rows, 0, 1), 2);
    EXPECT_EQ(nextOptionRow(rows, 3, 1), 5);
    EXPECT_EQ(nextOptionRow(rows, 5, -1), 3);
    EXPECT_EQ(nextOptionRow(rows, 9, 1), 0);
    EXPECT_EQ(nextOptionRow(rows, 0, -1), 9);
    EXPECT_EQ(nextOptionRow(dropdownRows(languages(), "zzz"), -1, 1), -1);
    // "de" is at 3 and at 6, and the earlier, pinned row is found. An unknown value falls back to
    // the first option, and -1 is left for a list without options.
    EXPECT_EQ(optionRowOf(rows, "de"), 3);
    EXPECT_EQ(optionRowOf(rows, "missing"), 0);
    EXPECT_EQ(optionRowOf(dropdownRows(languages(), "zzz"), "de"), -1);
}

}  // namespace
}  // namespace lintra
