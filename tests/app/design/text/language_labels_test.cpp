/*
 * Checks, for a chosen interface locale, the label shown for a language code, the order of codes
 * in a language picker and the direction of text. The functions under test read the locale from
 * the container, so useLocale has to run before each group of calls. Each test builds its own
 * TestEngine, so no locale carries over from one test to the next. In these tables only German and
 * Japanese have their own language names; the other locales come from buildSync.
 */
#include "app/design/text/language_labels.h"
#include "tests/app/design/text/test_locales.h"

#include <gtest/gtest.h>

namespace lintra {
namespace {

using S = LanguageLabelStyle;

TEST(LanguageLabels, LocalizedLabelPerStyleAndLocale) {
    test::TestEngine e;
    struct Row {
        AppLocale locale;
        const char* code;
        S style;
        const char* label;
    };
    for (const Row& r : {
             Row{AppLocale::en, "ja", S::uiNative, "Japanese"},
             Row{AppLocale::de, "ja", S::uiNative, "Japanisch"},
             Row{AppLocale::ja, "fr", S::uiNative, "フランス語"},
             Row{AppLocale::ja, "fr", S::english, "French"},
             Row{AppLocale::ja, "fr", S::scriptNative, "Français"},
             Row{AppLocale::ja, "fr", S::englishPlusNative, "French Français"},
             Row{AppLocale::de, "en", S::englishPlusNative, "English"},  // the two are equal
             // A name the locale lacks falls back to English; so do tags that are written loosely.
             Row{AppLocale::de, "ko", S::uiNative, "Korean"},
             Row{AppLocale::de, "ja_JP", S::uiNative, "Japanisch"},
             Row{AppLocale::en, "xx", S::uiNative, "-"},
         }) {
        // One engine is switched from row to row, so a label remembered from the previous locale
        // would show up here. For German and "ko" the test table has no entry, which is why
        // "Korean" is expected rather than a German word.
        e.useLocale(r.locale);
        EXPECT_EQ(localizedLanguageLabel(e.container, r.code, r.style), QString::fromUtf8(r.label))
            << r.locale.languageTag().toStdString() << " " << r.code;
    }
}

TEST(LanguageLabels, PickerOrderPerStyleAndLocale) {
    test::TestEngine e;
    // This input order matches none of the expected ones, so returning the list unsorted fails in
    // every row.
    const QStringList codes{"ru", "ja", "fr", "de", "en", "ar"};
    struct Row {
        AppLocale locale;
        S style;
        QStringList order;
    };
    // English labels run Arabic, English, French, German, so "de" follows "fr"; in German, Deutsch
    // moves ahead of Englisch and Französisch. With scriptNative the Latin names come first, then
    // Cyrillic, Arabic and Japanese.
    for (const Row& r : {
             // No rank list for English or German: by the label in the interface's words.
             Row{AppLocale::en, S::uiNative, {"ar", "en", "fr", "de", "ja", "ru"}},
             Row{AppLocale::de, S::uiNative, {"ar", "de", "en", "fr", "ja", "ru"}},
             // Japanese has a rank list: ranked codes first in its order, the rest by label (ア before ロ).
             Row{AppLocale::ja, S::uiNative, {"ja", "en", "fr", "de", "ar", "ru"}},
             // Other styles ignore the rank list.
             Row{AppLocale::ja, S::english, {"ar", "en", "fr", "de", "ja", "ru"}},
             Row{AppLocale::ja, S::scriptNative, {"de", "en", "fr", "ru", "ar", "ja"}},
             Row{AppLocale::de, S::englishPlusNative, {"ar", "en", "fr", "de", "ja", "ru"}},
         }) {
        e.useLocale(r.locale);
        EXPECT_EQ(sortedLanguagePickerCodes(e.container, codes, r.style), r.order)
            << r.locale.languageTag().toStdString() << " " << int(r.style) << " got "
            << sortedLanguagePickerCodes(e.container, codes, r.style).join(',').toStdString();
    }
}

TEST(LanguageLabels, PickerOrderKeepsEveryCodeOnce) {
    test::TestEngine e;
    e.useLocale(AppLocale::ja);
    const QStringList all = Language::codes();
    // No style is passed, so the default argument decides; the order expected below is the ranked
    // one.
    const QStringList sorted = sortedLanguagePickerCodes(e.container, all);
    EXPECT_EQ(sorted.size(), all.size());
    // The size check alone would miss one code replaced by another, and the set check alone would
    // miss a code listed twice.
    EXPECT_EQ(QSet<QString>(sorted.begin(), sorted.end()), QSet<QString>(all.begin(), all.end()));
    EXPECT_EQ(sorted.mid(0, 4), (QStringList{"ja", "ja-kana", "ja-romaji", "en"}));
    EXPECT_TRUE(sortedLanguagePickerCodes(e.container, {}).isEmpty());
}

TEST(TextDirection, RightToLeftInterfaces) {
    test::TestEngine e;
    for (auto [locale, rtl] : {std::pair{AppLocale::ar, true}, {AppLocale::he, true}, {AppLocale::fa, true},
                               {AppLocale::ur, true}, {AppLocale::en, false}, {AppLocale::ja, false},
                               {AppLocale::zhTw, false}}) {
        e.useLocale(locale);
        EXPECT_EQ(rtlUiLanguage(e.container), rtl) << locale.languageTag().toStdString();
    }
}

TEST(TextDirection, ParagraphDirectionOfATextInALocale) {
    test::TestEngine e;
    e.useLocale(AppLocale::en);
    // In a left-to-right interface the answer is empty even for Arabic text: no direction is
    // imposed.
    EXPECT_EQ(paragraphDirection(e.container, u"مرحبا"_qs), std::nullopt);
    e.useLocale(AppLocale::ar);
    using D = std::optional<Qt::LayoutDirection>;
    struct Row {
        QString text;
        D dir;
    };
    // One right-to-left character anywhere is enough, even after a Latin word; empty text, digits
    // and symbols stay left to right. The single-character rows pin the ends of three ranges:
    // 0x0591 to 0x07FF, 0xFB1D to 0xFDFD and 0xFE70 to 0xFEFC.
    for (const Row& r : {Row{u"مرحبا"_qs, Qt::RightToLeft}, Row{"abc", Qt::LeftToRight}, Row{"", Qt::LeftToRight},
                         Row{u"Lintra مرحبا"_qs, Qt::RightToLeft}, Row{u"שלום"_qs, Qt::RightToLeft},
                         Row{u"123 ✓"_qs, Qt::LeftToRight}, Row{QString(QChar(0x0590)), Qt::LeftToRight},
                         Row{QString(QChar(0x0591)), Qt::RightToLeft}, Row{QString(QChar(0x07FF)), Qt::RightToLeft},
                         Row{QString(QChar(0x0800)), Qt::LeftToRight}, Row{QString(QChar(0xFB1C)), Qt::LeftToRight},
                         Row{QString(QChar(0xFB1D)), Qt::RightToLeft}, Row{QString(QChar(0xFDFD)), Qt::RightToLeft},
                         Row{QString(QChar(0xFDFE)), Qt::LeftToRight}, Row{QString(QChar(0xFE70)), Qt::RightToLeft},
                         Row{QString(QChar(0xFEFC)), Qt::RightToLeft}, Row{QString(QChar(0xFEFD)), Qt::LeftToRight}}) {
        EXPECT_EQ(paragraphDirection(e.container, r.text), r.dir) << r.text.toStdString();
    }
}

}  // namespace
}  // namespace lintra
