/*
 * Checks how a system locale or a stored tag becomes one of the interface locales. A platform tag
 * or a QLocale is split into a PlatformLocale, resolveUiLocale() picks a supported tag from it in
 * lower case, canonicalLocaleTag() restores the capitals for storage, and parseUiLocaleTag() turns
 * the stored tag back into an AppLocale. English is the answer whenever nothing fits. The last
 * tests fix the order and the codes of the AppLocale values on which these steps rely.
 */
#include "app/i18n/app_locale.h"
#include "app/i18n/locale_resolution.h"

#include "tests/app/i18n/qt_print.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using lintra::AppLocale;
using lintra::AppLocaleUtils;
using lintra::PlatformLocale;

// One row of the table below: a tag as a platform may report it, and the interface tag it must
// resolve to, in lower case.
struct ResolveCase {
    const char* platform;
    const char* expected;
};

class ResolveUiLocale : public ::testing::TestWithParam<ResolveCase> {};

// Runs once for each ResolveCase below, so one wrong row does not keep the others from being
// tested. The full supported list is used, and its tags have capitals, as in "zh-TW", while the
// result has none.
TEST_P(ResolveUiLocale, ChoosesFromTheSupportedTags) {
    const auto& c = GetParam();
    EXPECT_EQ(lintra::resolveUiLocale(PlatformLocale::fromTag(QString::fromUtf8(c.platform)),
                                      AppLocaleUtils::supportedLocalesRaw()),
              QString::fromUtf8(c.expected))
        << c.platform;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveUiLocale,
    ::testing::Values(
        // Old language codes.
        ResolveCase{"iw_IL", "he"}, ResolveCase{"iw", "he"}, ResolveCase{"in", "id"}, ResolveCase{"in_ID", "id"},
        ResolveCase{"ji", "en"},  // read as Yiddish, which has no interface locale
        // Chinese: a script decides before a region; without one the region does.
        ResolveCase{"zh", "zh-cn"}, ResolveCase{"zh_CN", "zh-cn"}, ResolveCase{"zh_SG", "zh-cn"},
        ResolveCase{"zh_TW", "zh-tw"}, ResolveCase{"zh_HK", "zh-tw"}, ResolveCase{"zh_MO", "zh-tw"},
        ResolveCase{"zh_Hans_TW", "zh-cn"}, ResolveCase{"zh_Hans_HK", "zh-cn"}, ResolveCase{"zh_Hant_CN", "zh-tw"},
        ResolveCase{"zh-Hant", "zh-tw"}, ResolveCase{"ZH-hans-mo", "zh-cn"}, ResolveCase{"zh_hk", "zh-tw"},
        // Languages whose interface locale carries a region or script.
        ResolveCase{"es", "es-419"}, ResolveCase{"es_ES", "es-419"}, ResolveCase{"es_MX", "es-419"},
        ResolveCase{"es-419", "es-419"}, ResolveCase{"pt", "pt-br"}, ResolveCase{"pt_PT", "pt-br"},
        ResolveCase{"pt_BR", "pt-br"}, ResolveCase{"sr", "sr-cyrl"}, ResolveCase{"sr_Latn", "sr-cyrl"},
        ResolveCase{"sr_Cyrl_RS", "sr-cyrl"}, ResolveCase{"no", "nb"}, ResolveCase{"nn_NO", "nb"},
        ResolveCase{"nb_NO", "nb"}, ResolveCase{"tl", "fil"}, ResolveCase{"tl_PH", "fil"}, ResolveCase{"fil", "fil"},
        // Every other supported language gives its own code, whatever the region or case.
        ResolveCase{"de_AT", "de"}, ResolveCase{"DE", "de"}, ResolveCase{"fr_CA", "fr"}, ResolveCase{"is_IS", "is"},
        ResolveCase{"ja_JP", "ja"}, ResolveCase{"en_GB", "en"}, ResolveCase{"de_DE.UTF-8@euro", "de"},
        // Nothing fits.
        ResolveCase{"xx", "en"}, ResolveCase{"yue_HK", "en"}, ResolveCase{"", "en"}, ResolveCase{"C", "en"},
        ResolveCase{"POSIX", "en"}));

TEST(ResolveUiLocale, GivesEnglishWhenTheChosenTagIsNotSupported) {
    // Deliberately short and in mixed case. It lacks the tags that zh_CN, es, pt, nn and tl
    // resolve to, so these must end in English. Note that zh_CN does not settle for the zh-TW that
    // is in the list.
    const QStringList few{"en", "DE", "zh-TW"};
    const auto resolve = [&](const char* tag) {
        return lintra::resolveUiLocale(PlatformLocale::fromTag(QString::fromUtf8(tag)), few);
    };
    EXPECT_EQ(resolve("de_CH"), "de");  // the supported set is compared in lower case
    EXPECT_EQ(resolve("zh_TW"), "zh-tw");
    EXPECT_EQ(resolve("zh_CN"), "en");
    EXPECT_EQ(resolve("es_ES"), "en");
    EXPECT_EQ(resolve("pt"), "en");
    EXPECT_EQ(resolve("nn"), "en");
    EXPECT_EQ(resolve("tl"), "en");
    // The old code ji is read as yi, and yi is returned as soon as the list offers it. With the
    // full list above, the same tag gives "en".
    EXPECT_EQ(lintra::resolveUiLocale(PlatformLocale::fromTag(u"ji"), {"en", "yi"}), "yi");
}

// Takes the other way in, from a QLocale instead of a tag, and must reach the same answers. Qt's C
// locale names no human language and gives English, like the tag "C".
TEST(ResolveUiLocale, ReadsTheCodesOfAQLocale) {
    const QStringList supported = AppLocaleUtils::supportedLocalesRaw();
    EXPECT_EQ(lintra::resolveUiLocale(PlatformLocale::fromQLocale(QLocale("zh_HK")), supported), "zh-tw");
    EXPECT_EQ(lintra::resolveUiLocale(PlatformLocale::fromQLocale(QLocale("zh_SG")), supported), "zh-cn");
    EXPECT_EQ(lintra::resolveUiLocale(PlatformLocale::fromQLocale(QLocale("pt_PT")), supported), "pt-br");
    EXPECT_EQ(lintra::resolveUiLocale(PlatformLocale::fromQLocale(QLocale::c()), supported), "en");
}

TEST(PlatformLocale, SplitsTagsIntoCodes) {
    // The parts are language, script and region, and one that is missing stays empty. A part of
    // four letters is a script; two letters or a number like 419 make a region.
    EXPECT_EQ(PlatformLocale::fromTag(u"zh_Hant_TW"), (PlatformLocale{"zh", "Hant", "TW"}));
    EXPECT_EQ(PlatformLocale::fromTag(u"es-419"), (PlatformLocale{"es", "", "419"}));
    EXPECT_EQ(PlatformLocale::fromTag(u"sr-Latn"), (PlatformLocale{"sr", "Latn", ""}));
    // Everything from the encoding suffix on is dropped, and in the next line so is a part that is
    // neither script nor region.
    EXPECT_EQ(PlatformLocale::fromTag(u"de_DE.UTF-8@euro"), (PlatformLocale{"de", "", "DE"}));
    EXPECT_EQ(PlatformLocale::fromTag(u"en-US-posix"), (PlatformLocale{"en", "", "US"}));
    EXPECT_EQ(PlatformLocale::fromTag(u""), (PlatformLocale{}));
}

TEST(CanonicalLocaleTag, FixesTheCaseOfTwoPartTagsOnly) {
    // In a tag of two parts, a second part of two letters is put in capitals as a region, and one
    // of four letters gets a capital first letter as a script. "ja-romaji" is a special case that
    // becomes ja-Latn. All else comes back unchanged, even in its case: "DE", "de-1x",
    // "zh-hant-tw".
    const std::pair<const char*, const char*> cases[] = {
        {"ja-romaji", "ja-Latn"}, {"zh-cn", "zh-CN"}, {"zh-tw", "zh-TW"}, {"pt-br", "pt-BR"},
        {"sr-cyrl", "sr-Cyrl"},   {"ja-kana", "ja-Kana"}, {"ZH-HANT", "zh-Hant"}, {"EN-us", "en-US"},
        {"pt-BR", "pt-BR"},       {"es-419", "es-419"}, {"de-1x", "de-1x"},     {"de-abc", "de-abc"},
        {"a-b-c", "a-b-c"},       {"zh-hant-tw", "zh-hant-tw"}, {"en", "en"},   {"DE", "DE"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(lintra::canonicalLocaleTag(in), out) << in;
}

TEST(CanonicalLocaleTag, GivesTheStoredFormOfAResolvedSystemLocale) {
    // Chains the two steps as for storing a choice: "pt_BR" resolves to "pt-br", which then
    // becomes "pt-BR". The order matters, because resolving gives lower case.
    const auto effective = [](const char* system) {
        return lintra::canonicalLocaleTag(lintra::resolveUiLocale(PlatformLocale::fromTag(QString::fromUtf8(system)),
                                                                  AppLocaleUtils::supportedLocalesRaw()));
    };
    EXPECT_EQ(effective("pt_BR"), "pt-BR");
    EXPECT_EQ(effective("zh_Hans_CN"), "zh-CN");
    EXPECT_EQ(effective("sr_RS"), "sr-Cyrl");
    EXPECT_EQ(effective("es_AR"), "es-419");
    EXPECT_EQ(effective("xx_XX"), "en");
}

TEST(ParseUiLocaleTag, FindsTheInterfaceLocaleOfATag) {
    EXPECT_EQ(lintra::parseUiLocaleTag("en"), AppLocale::en);
    EXPECT_EQ(lintra::parseUiLocaleTag("pt-BR"), AppLocale::ptBr);
    EXPECT_EQ(lintra::parseUiLocaleTag("zh-CN"), AppLocale::zhCn);
    EXPECT_EQ(lintra::parseUiLocaleTag("zh-TW"), AppLocale::zhTw);
    EXPECT_EQ(lintra::parseUiLocaleTag("ja-Latn"), AppLocale::jaLatn);
    EXPECT_EQ(lintra::parseUiLocaleTag("ja-Kana"), AppLocale::jaKana);
    // The member for the tag "is" is called icelandic, so a member's name cannot be taken for its
    // tag.
    EXPECT_EQ(lintra::parseUiLocaleTag("is"), AppLocale::icelandic);
    EXPECT_EQ(lintra::parseUiLocaleTag("es-419"), AppLocale::es419);
    EXPECT_EQ(lintra::parseUiLocaleTag("sr-Cyrl"), AppLocale::srCyrl);
    // Forgiven: another case, "_", the old romaji tag, a bare language.
    EXPECT_EQ(lintra::parseUiLocaleTag("PT-br"), AppLocale::ptBr);
    EXPECT_EQ(lintra::parseUiLocaleTag("zh_tw"), AppLocale::zhTw);
    EXPECT_EQ(lintra::parseUiLocaleTag("ja-romaji"), AppLocale::jaLatn);
    EXPECT_EQ(lintra::parseUiLocaleTag("pt"), AppLocale::ptBr);
    EXPECT_EQ(lintra::parseUiLocaleTag("zh-Hant"), AppLocale::zhTw);
    // Nothing to find.
    EXPECT_EQ(lintra::parseUiLocaleTag("xx"), AppLocale::en);
    EXPECT_EQ(lintra::parseUiLocaleTag(""), AppLocale::en);
    // Round trip over all locales: a tag written in canonical form must lead back to the same
    // locale. One that was not recognised would come back as English and fail here.
    for (AppLocale locale : AppLocale::values()) {
        EXPECT_EQ(lintra::parseUiLocaleTag(lintra::canonicalLocaleTag(locale.languageTag())), locale) << locale.name();
    }
}

// The position of a locale is its index(), which also picks its row in kLocaleEntries. Inserting
// or moving a member therefore shifts the rows of those after it.
TEST(AppLocale, HasTheInterfaceLocalesInTheirOrder) {
    const auto values = AppLocale::values();
    ASSERT_EQ(values.size(), 71u);
    QStringList members;
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i].index(), i);
        members << QString::fromLatin1(values[i].name());
    }
    EXPECT_EQ(members.join(' '),
              "en af am ar az bn bs ca cs cy da de el et fa fi fil fr gu he hi hr hu hy id icelandic it ja ka kk "
              "km kn ko lo lt lv mk ml mn mr ms mt my nb ne nl pa pl ps ro ru si sk sl sq sv sw ta te th tr uk ur vi "
              "es419 jaKana jaLatn ptBr srCyrl zhCn zhTw");
    // Spot checks further down the list. Icelandic stands between id and it, where its code "is"
    // would sort, which puts ka at 28.
    EXPECT_EQ(AppLocale::ka.index(), 28u);
    EXPECT_EQ(AppLocale::ml.index(), 37u);
    EXPECT_EQ(AppLocale::mn.index(), 38u);
    EXPECT_EQ(AppLocale::pl.index(), 47u);
    // A default-constructed value is English, the same locale that parsing falls back to.
    EXPECT_EQ(AppLocale(), AppLocale::en);
}

// A tag is the language code, joined by "-" to the script or the country where there is one: "es"
// and "419" give "es-419". A code that is absent is nullopt, not an empty text.
TEST(AppLocale, JoinsItsCodesIntoItsTag) {
    EXPECT_EQ(AppLocale::icelandic.languageCode(), "is");
    EXPECT_EQ(AppLocale::icelandic.languageTag(), "is");
    EXPECT_EQ(AppLocale::de.scriptCode(), std::nullopt);
    EXPECT_EQ(AppLocale::de.countryCode(), std::nullopt);
    EXPECT_EQ(AppLocale::es419.languageCode(), "es");
    EXPECT_EQ(AppLocale::es419.countryCode(), "419");
    EXPECT_EQ(AppLocale::es419.languageTag(), "es-419");
    EXPECT_EQ(AppLocale::jaKana.scriptCode(), "Kana");
    EXPECT_EQ(AppLocale::jaLatn.languageTag(), "ja-Latn");
    EXPECT_EQ(AppLocale::ptBr.languageTag(), "pt-BR");
    EXPECT_EQ(AppLocale::srCyrl.languageTag(), "sr-Cyrl");
    EXPECT_EQ(AppLocale::zhCn.countryCode(), "CN");
    EXPECT_EQ(AppLocale::zhTw.languageTag(), "zh-TW");

    const QStringList raw = AppLocaleUtils::supportedLocalesRaw();
    // An ASSERT, because first() and last() below need a list that is not empty.
    ASSERT_EQ(raw.size(), 71);
    EXPECT_EQ(raw.first(), "en");
    EXPECT_EQ(raw.last(), "zh-TW");
    std::set<QString> lower;
    // Resolving compares tags in lower case, so two tags that differed only in capitals could not
    // be told apart there.
    for (const QString& tag : raw) lower.insert(tag.toLower());
    EXPECT_EQ(lower.size(), 71u) << "tags must differ in lower case too";
    EXPECT_EQ(AppLocaleUtils::supportedLocales().size(), 71u);
}

}  // namespace
