/*
 * Pins what the static functions of Language return for fixed inputs: the code table, the tag
 * forms derived from it, labels, flags, fonts, script verdicts, ignored phrases and search. The
 * tests share no state and can run in any order. Most walk a table of literals, turn each into a
 * QString through q, and print the input on failure. Unknown codes such as tlh run through many of
 * the tests, because the fallbacks are part of what callers rely on.
 */
#include "app/domain/language/language.h"

#include <gtest/gtest.h>

#include <QSet>

using lintra::FlagSpec;
using lintra::Language;
using lintra::LanguageLabelStyle;
using lintra::MessageFaceKind;
using lintra::ScriptVerdict;

namespace {

// Literals are decoded as UTF-8 explicitly, since Japanese, Chinese and Cyrillic text is compared
// character by character below.
QString q(const char* s) { return QString::fromUtf8(s); }

}  // namespace

TEST(LanguageTable, HoldsSeventyFourUniqueCodesInTableOrder) {
    const QStringList& codes = Language::codes();
    // Fatal on purpose: the lines below index up to codes[21], which would be out of range in a
    // shorter list.
    ASSERT_EQ(codes.size(), 74);
    EXPECT_EQ(codes.first(), q("ar"));
    EXPECT_EQ(codes[1], q("da"));
    EXPECT_EQ(codes[21], q("es-ES"));
    EXPECT_EQ(codes.last(), q("uk"));
    // A set drops duplicates, so its size equals the list's size only if the codes are all
    // distinct.
    EXPECT_EQ(QSet<QString>(codes.begin(), codes.end()).size(), 74);
    for (const QString& c : codes) {
        // A table code must be its own display form. Otherwise a stored code would change when
        // normalised again; es-ES, for example, has to keep its upper-case region.
        EXPECT_EQ(Language::normalizeForDisplay(c), c) << c.toStdString();
        // A dash is the label of an unknown code, so getting one here would mean a code is listed
        // without a name.
        EXPECT_NE(Language::getLanguageLabel(c), q("-")) << c.toStdString();
        EXPECT_FALSE(Language::searchCorpusFor(c).isEmpty());
    }
}

// Separator and letter case don't matter, and surrounding blanks are dropped from a known tag. A
// region without its own entry falls back to the default of its language: zh-SG gives zh-tw, pt-AO
// gives pt-br, but es-MX gives es-419 while plain es gives es-ES. Unknown tags such as xx-YY come
// back unchanged, and so does a blank string, with its blanks.
TEST(LanguageNormalisation, DisplayForms) {
    struct Case {
        const char* tag;
        const char* display;
    } cases[] = {
        {"zh-Hant-TW", "zh-tw"}, {"zh-Hans-CN", "zh-cn"}, {"zh_HK", "zh-hk"}, {"zh", "zh-tw"},
        {"zh-SG", "zh-tw"},      {"zh-hans", "zh-cn"},    {"es", "es-ES"},    {"es-MX", "es-419"},
        {"es-es", "es-ES"},      {"ES_es", "es-ES"},      {"es-419", "es-419"}, {"pt", "pt-br"},
        {"pt-AO", "pt-br"},      {"pt-PT", "pt-pt"},      {"ja-Latn", "ja-romaji"}, {"ja-JP", "ja"},
        {"ja-kana", "ja-kana"},  {"sr", "sr-cyrl"},       {"sr-Latn", "sr-cyrl"}, {"en-GB", "en"},
        {" en_US ", "en"},       {"de-DE", "de"},         {"fil-PH", "fil"},  {"no", "no"},
        {"iw", "iw"},            {"xx-YY", "xx-YY"},      {"tlh", "tlh"},     {"", ""},
        {"   ", "   "},          {"-", "-"},              {"en--US", "en"},
    };
    for (const auto& c : cases) EXPECT_EQ(Language::normalizeForDisplay(q(c.tag)), q(c.display)) << c.tag;
}

// The two targets cut tags differently. Recognition keeps the Chinese variant, so zh-Hans becomes
// zh-cn, while the translation target is reduced to zh. An unknown xx-YY passes through to
// recognition whole but is cut to xx for translation.
TEST(LanguageNormalisation, RecognitionAndTranslationForms) {
    struct Case {
        const char* tag;
        const char* asr;
        const char* rt;
    } cases[] = {
        {"es-ES", "es", "es"},        {"es-MX", "es", "es"},          {"pt-br", "pt", "pt"}, {"pt-pt", "pt", "pt"},
        {"sr", "sr", "sr"},           {"ja-kana", "ja", "ja"},        {"ja-Latn", "ja", "ja"}, {"zh-tw", "zh-tw", "zh"},
        {"zh-Hans", "zh-cn", "zh"},   {"en-US", "en", "en"},          {"xx-YY", "xx-YY", "xx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Language::normalizeForAsr(q(c.tag)), q(c.asr)) << c.tag;
        EXPECT_EQ(Language::realtimeTranslateTarget(q(c.tag)), q(c.rt)) << c.tag;
    }
}

// Stricter than the display form: a detected value that leads to no table code becomes nullopt
// instead of passing through. The display form leaves iw as it is, yet here it gives nothing, as
// do blanks and a language name such as spanish.
TEST(LanguageNormalisation, DetectedLanguageIsATableCodeOrNone) {
    EXPECT_EQ(Language::normalizeDetectedForDisplay(std::nullopt), std::nullopt);
    EXPECT_EQ(Language::normalizeDetectedForDisplay(q("  ")), std::nullopt);
    EXPECT_EQ(Language::normalizeDetectedForDisplay(q(" ja ")), q("ja"));
    EXPECT_EQ(Language::normalizeDetectedForDisplay(q("spanish")), std::nullopt);
    EXPECT_EQ(Language::normalizeDetectedForDisplay(q("iw")), std::nullopt);
}

TEST(LanguageNormalisation, SpeechInputAndTransliteration) {
    for (const char* c : {"ps", "sq", "my", "am", "km", "lo", "mn", "mt", "pa", "si"}) {
        EXPECT_FALSE(Language::isAudioInputSupported(q(c))) << c;
    }
    // An unknown code counts as supported: tlh is accepted although the table doesn't hold it.
    for (const char* c : {"ja-kana", "zh-tw", "en", "tlh"}) EXPECT_TRUE(Language::isAudioInputSupported(q(c))) << c;
    EXPECT_TRUE(Language::isTransliteratedJa(q("ja-kana")));
    // The tag need not be in table form: ja_Latn is accepted with its underscore and script
    // subtag.
    EXPECT_TRUE(Language::isTransliteratedJa(q("ja_Latn")));
    EXPECT_FALSE(Language::isTransliteratedJa(q("ja")));
}

// An unknown code never fails: it gets a dash as its names, left-to-right direction, a globe flag
// and the Latin font rule.
TEST(LanguageLabels, UnknownCodeFallbacks) {
    EXPECT_EQ(Language::getLanguageLabel(q("tlh")), q("-"));
    EXPECT_EQ(Language::nativeName(q("tlh")), q("-"));
    EXPECT_FALSE(Language::isRtl(q("tlh")));
    EXPECT_EQ(Language::flagSpecFor(q("tlh")), FlagSpec{lintra::GlobeFlagSpec{}});
    // The extra parentheses are needed because the preprocessor would split the macro's arguments
    // at the comma inside the braces.
    EXPECT_EQ(Language::fontRuleFor(q("tlh")), (lintra::FontRule{q("Onest"), q("Latn")}));
}

TEST(LanguageLabels, Styles) {
    // English's own name equals its English name, so the label shows it once; German shows both,
    // separated by a blank.
    EXPECT_EQ(Language::displayLabel(q("en"), LanguageLabelStyle::englishPlusNative), q("English"));
    EXPECT_EQ(Language::displayLabel(q("de"), LanguageLabelStyle::englishPlusNative), q("German Deutsch"));
    EXPECT_EQ(Language::displayLabel(q("ja"), LanguageLabelStyle::scriptNative), q("日本語"));
    EXPECT_EQ(Language::displayLabel(q("ja_JP"), LanguageLabelStyle::english), q("Japanese"));
    // The uiNative style shows the label the caller passes in; without one, as in the next check,
    // it falls back to the English name.
    EXPECT_EQ(Language::displayLabel(q("ja"), LanguageLabelStyle::uiNative, q("japonais")), q("japonais"));
    EXPECT_EQ(Language::displayLabel(q("ja"), LanguageLabelStyle::uiNative), q("Japanese"));
    EXPECT_EQ(Language::labelStyleFromKey(q("scriptNative")), LanguageLabelStyle::scriptNative);
    // Keys are matched with their case, so ScriptNative is unknown and yields the default,
    // english. The next check passes its own fallback and gets that instead.
    EXPECT_EQ(Language::labelStyleFromKey(q("ScriptNative")), LanguageLabelStyle::english);
    EXPECT_EQ(Language::labelStyleFromKey(q("x"), LanguageLabelStyle::uiNative), LanguageLabelStyle::uiNative);
}

TEST(LanguageLabels, DirectionAndFlags) {
    for (const char* c : {"ar", "ps", "ur", "fa", "he"}) EXPECT_TRUE(Language::isRtl(q(c))) << c;
    EXPECT_FALSE(Language::isRtl(q("ja")));
    // The region in the tag doesn't choose the flag: en-US still gives the split US and GB flag of
    // English.
    EXPECT_EQ(Language::flagSpecFor(q("en-US")), FlagSpec(lintra::SplitFlagSpec{q("US"), q("GB")}));
    EXPECT_EQ(Language::flagSpecFor(q("da")), FlagSpec(lintra::CountryFlagSpec{q("DK")}));
    // The hash is pinned as a number, not merely compared between the two codes, so a change in
    // how it is computed fails even if both values change together.
    EXPECT_EQ(lintra::flagSpecHash(Language::flagSpecFor(q("ar"))), 127760u);
    EXPECT_EQ(lintra::flagSpecHash(Language::flagSpecFor(q("hi"))), 127760u);
}

// A face a script has no family for borrows another: Japanese rounded takes the sans family, and
// Chinese a500 takes the pixel family. The unknown tlh still honours the requested face and gets
// the Latin serif.
TEST(LanguageFonts, FacesPickFamilies) {
    struct Case {
        const char* tag;
        MessageFaceKind face;
        const char* family;
    } cases[] = {
        {"ja", MessageFaceKind::sans, "Zen Kaku Gothic Antique"},
        {"ja", MessageFaceKind::serif, "Zen Old Mincho"},
        {"ja", MessageFaceKind::rounded, "Zen Kaku Gothic Antique"},
        {"ja", MessageFaceKind::handwritten, "Zen Kurenaido"},
        {"ja", MessageFaceKind::pixel, "PixelMplus12"},
        {"en", MessageFaceKind::pixel, "Press Start 2P"},
        {"en", MessageFaceKind::a500, "TopazA500"},
        {"vi", MessageFaceKind::rounded, "Baloo 2"},
        {"ko", MessageFaceKind::serif, "Noto Serif KR"},
        {"ko", MessageFaceKind::pixel, "FusionPixelKR"},
        {"zh-hk", MessageFaceKind::pixel, "FusionPixelTC"},
        {"zh-cn", MessageFaceKind::a500, "FusionPixelSC"},
        {"ru", MessageFaceKind::pixel, "Bedstead"},
        {"ar", MessageFaceKind::pixel, "SevenFifteen"},
        {"km", MessageFaceKind::pixel, "Unifont"},
        // Latin languages with letters the Latin pixel faces lack take the pixel face of all scripts.
        {"pl", MessageFaceKind::pixel, "Press Start 2P"},
        {"vi", MessageFaceKind::pixel, "Unifont"},
        {"az", MessageFaceKind::pixel, "Unifont"},
        {"ro", MessageFaceKind::a500, "Unifont"},
        {"tlh", MessageFaceKind::serif, "Cormorant Garamond"},
    };
    for (const auto& c : cases) EXPECT_EQ(Language::fontRuleFor(q(c.tag), c.face).family, q(c.family)) << c.tag;
    EXPECT_EQ(Language::fontRuleFor(q("ja"), MessageFaceKind::pixel).script, q("Japn"));
    // The tightening is a fraction of the font size and depends on the face: at 50 px, serif kana
    // move by -0.14 * 50 = -7 px, and pixel kana not at all.
    EXPECT_DOUBLE_EQ(Language::kanaTsumeEm(q("ja"), MessageFaceKind::sans), -0.08);
    EXPECT_DOUBLE_EQ(Language::kanaTsumeEm(q("ja"), MessageFaceKind::serif), -0.14);
    EXPECT_DOUBLE_EQ(Language::kanaTsumeEm(q("ja"), MessageFaceKind::pixel), 0.0);
}

// Letters vote for their script; digits, blanks and punctuation don't. So "12:30, ok?!" is decided
// by its two Latin letters and mismatches Japanese, while "12:30 !?" has no vote and stays
// unknown. A target such as km gives unknown even for clear Latin text, so callers must treat
// unknown as no evidence either way.
TEST(LanguageScripts, VerdictAgainstTarget) {
    struct Case {
        const char* text;
        const char* target;
        ScriptVerdict verdict;
    } cases[] = {
        {"hello there", "ja", ScriptVerdict::mismatch},
        {"こんにちは", "ja", ScriptVerdict::match},
        {"12:30, ok?!", "ja", ScriptVerdict::mismatch},
        {"12:30 !?", "ja", ScriptVerdict::unknown},
        {"anything", "km", ScriptVerdict::unknown},
        {"abПр", "en", ScriptVerdict::match},    // a tie goes to the script seen first
        {"Прab", "en", ScriptVerdict::mismatch},
        {"Привет", "sr-cyrl", ScriptVerdict::match},
        {"안녕 漢字", "ko", ScriptVerdict::match},
        {"𠀀𠀁𠀂", "ja", ScriptVerdict::unknown},  // outside the listed Han blocks
        {"", "en", ScriptVerdict::unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(Language::scriptMatchesTarget(q(c.text), q(c.target)), c.verdict) << c.text;
}

// The words belong to a language: the same Japanese sentence is ignored for ja but kept for en. A
// lone thank-you is kept too, since it lacks the other word of its group.
TEST(LanguageHallucinations, ShortTextsWithEveryWordOfAGroup) {
    EXPECT_TRUE(Language::ignoreLanguage(q("ja"), q("ご視聴ありがとうございました")));
    EXPECT_TRUE(Language::ignoreLanguage(q("ja-JP"), q("見てくれてありがとう")));
    EXPECT_FALSE(Language::ignoreLanguage(q("ja"), q("ありがとう")));
    EXPECT_FALSE(Language::ignoreLanguage(q("en"), q("ご視聴ありがとうございました")));
    EXPECT_TRUE(Language::ignoreLanguage(q("zh-tw"), q("字幕由Amara.org社区提供")));

    // Seven characters that already match, padded one unit at a time, so the loop lands exactly on
    // 30.
    QString thirty = q("ご覧ありがとう");
    while (thirty.size() < 30) thirty += u'。';
    ASSERT_EQ(thirty.size(), 30);
    // The length limit is inclusive: 30 units are still ignored, 31 are kept, though the matching
    // words are the same.
    EXPECT_TRUE(Language::ignoreLanguage(q("ja"), thirty));
    EXPECT_FALSE(Language::ignoreLanguage(q("ja"), thirty + u'。'));
}

// Query and names are compared without regard to case, outer blanks or the kind of kana. The code
// itself is searched as well, so es-4 finds es-419. The third argument is a further label to
// search, and an empty query matches.
TEST(LanguageSearch, QueriesMatchNamesInManyLanguagesAndBothKanaForms) {
    EXPECT_TRUE(Language::matchesQuery(q("ja"), q("にほんご"), QString()));
    EXPECT_TRUE(Language::matchesQuery(q("ja"), q("ニホンゴ"), QString()));
    EXPECT_TRUE(Language::matchesQuery(q("da"), q("dinamarca"), QString()));
    EXPECT_TRUE(Language::matchesQuery(q("da"), q("  DANSK "), QString()));
    EXPECT_TRUE(Language::matchesQuery(q("de"), q("doitsu"), QString()));
    EXPECT_TRUE(Language::matchesQuery(q("es-419"), q("es-4"), QString()));
    EXPECT_TRUE(Language::matchesQuery(q("de"), q("alle"), q("Allemand")));
    EXPECT_TRUE(Language::matchesQuery(q("de"), q(""), QString()));
    EXPECT_FALSE(Language::matchesQuery(q("de"), q("nihongo"), QString()));
    // Both ends of the text are pinned: names come first, romanised readings last, all in lower
    // case.
    EXPECT_TRUE(Language::searchCorpusFor(q("da")).startsWith(q("danish dansk danés")));
    EXPECT_TRUE(Language::searchCorpusFor(q("da")).endsWith(q(" denmaaku denmaakugo")));
    EXPECT_EQ(Language::searchCorpusFor(q("tlh")), q("-"));
}

TEST(LanguageSearch, SortsByLowerCaseLabel) {
    // By label the order is Arabic, English, German, Japanese. Sorting by code would put de before
    // en, so this shows that the callback decides.
    const QStringList sorted = Language::sortedByDisplayName(
        {q("ja"), q("de"), q("en"), q("ar")}, [](const QString& c) { return Language::getLanguageLabel(c); });
    EXPECT_EQ(sorted, (QStringList{q("ar"), q("en"), q("de"), q("ja")}));
    const QStringList byCase = Language::sortedByDisplayName({q("b"), q("a"), q("c")}, [](const QString& c) {
        // The labels are Zed for a, apple for b and Banana for c. Compared in lower case they give
        // b, c, a; a case-sensitive sort would put apple last and give c, a, b.
        return c == u"a" ? q("Zed") : c == u"b" ? q("apple") : q("Banana");
    });
    EXPECT_EQ(byCase, (QStringList{q("b"), q("c"), q("a")}));
}
