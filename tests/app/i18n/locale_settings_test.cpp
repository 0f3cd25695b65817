/*
 * Checks how translation tables answer keys, and how an engine's locale settings build those
 * tables, switch between them and tell listeners. Several tests get their tables from
 * buildWithGerman, which gives German three texts of its own and builds the other locales with
 * buildSync. Engine puts that builder into a container, so that t() and localeSettings() reach it;
 * other tests hand a builder straight to LocaleSettings or use the provider as it is. Apart from
 * the constant German entries, nothing is shared between tests.
 */
#include "app/i18n/locale_settings.h"
#include "app/i18n/text_table.h"
#include "tests/app/i18n/qt_print.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace {

using lintra::AppLocale;
using lintra::Container;
using lintra::LocaleSettings;
using lintra::TextFunction;
using lintra::Translations;
namespace detail = lintra::i18n_detail;

// Turns a key's name into its index in the entry array, so the German table does not depend on the
// order of the keys.
std::size_t keyId(const char16_t* name) { return detail::findKey(name).value(); }

// A small German table: three keys of its own (one of them parameterised, with its arguments in
// another order than English); everything else falls back to English.
const detail::TextEntry* germanEntries() {
    // A piece is either literal text with its length and parameter -1, or a null text with the
    // index of the parameter to insert. The length has to follow the text: "Sprache der App" is 7
    // + 1 + 3 + 1 + 3 = 15 units.
    static const detail::TextPiece uiLanguage[] = {{u"Sprache der App", 15, -1}};
    static const detail::TextPiece cancel[] = {{u"Abbrechen", 9, -1}};
    // settings.value.version: build is parameter 0, version parameter 1.
    static const detail::TextPiece version[] = {{u"Build ", 6, -1}, {nullptr, 0, 0}, {u", Version ", 10, -1}, {nullptr, 0, 1}};
    // Filled once, on the first call; the pieces above are static too, because the entries go on
    // referring to them.
    static const auto entries = [] {
        // The braces leave all kKeyCount slots without pieces, and a slot that stays so is
        // answered in English.
        std::array<detail::TextEntry, detail::kKeyCount> e{};
        e[keyId(u"settings.row.uiLanguage")] = {uiLanguage, 1};
        e[keyId(u"common.button.cancel")] = {cancel, 1};
        // With build "7" and version "1.2" the four pieces join as "Build " + "7" + ", Version " +
        // "1.2".
        e[keyId(u"settings.value.version")] = {version, 4};
        return e;
    }();
    // Points into the static array, so it stays valid after this call.
    return entries.data();
}

// The builder handed to LocaleSettings: German gets the small table above, any other locale its
// ordinary one.
std::unique_ptr<Translations> buildWithGerman(AppLocale locale) {
    if (locale == AppLocale::de) return detail::buildTable(locale, germanEntries());
    return locale.buildSync();
}

// The scheduler is declared first because the container is constructed on it; members go in
// reverse order, so the container is destroyed before it.
struct Engine {
    lintra::test::FakeScheduler scheduler;
    Container container{scheduler};
    Engine() {
        // Set in the constructor, before a test can ask for the settings: they are made on first
        // use, and their tables are built at that moment.
        container.overrideWith(lintra::localeSettingsProvider, [](Container&) {
            return std::make_unique<LocaleSettings>(buildWithGerman);
        });
    }
};

// std::get throws when the value is not a text, so a key that answers a function or nothing fails
// the test.
QString text(const lintra::FlatValue& v) { return std::get<QString>(v); }

TEST(LocaleTable, AnswersItsOwnKeysAndEnglishForTheRest) {
    const auto de = buildWithGerman(AppLocale::de);
    EXPECT_EQ(de->locale(), AppLocale::de);
    EXPECT_EQ(de->settings.row.uiLanguage(), "Sprache der App");
    // The typed accessor and the lookup by key name must agree, so both are asked.
    EXPECT_EQ(text((*de)[u"settings.row.uiLanguage"]), "Sprache der App");
    EXPECT_EQ(de->common.button.cancel(), "Abbrechen");
    // Not carried: the English text, typed and flat alike, also inside a group it partly carries.
    EXPECT_EQ(de->settings.row.audioDevice(), "Audio Device");
    EXPECT_EQ(text((*de)[u"settings.row.audioDevice"]), "Audio Device");
    EXPECT_EQ(de->settings.console.title(), "Media Engine Console");
    EXPECT_EQ(de->auth.banner.unsupportedMacOS({.version = "13"}),
              "This macOS version is no longer supported by Lintra. New releases and bug fixes require macOS 13 or "
              "later. You can keep using the installed version.");
    // A key with parameters answers a function in the flat lookup, which takes its arguments as
    // name and value pairs.
    EXPECT_EQ(std::get<TextFunction>((*de)[u"errors.identifier"])({{"code", "E42"}}), "⚠ E42");
    // A group is not a text: its name answers the empty alternative.
    EXPECT_TRUE(std::holds_alternative<std::monostate>((*de)[u"settings.row"]));
}

TEST(LocaleTable, PlacesArgumentsWhereItsOwnTextPutsThem) {
    const auto de = buildWithGerman(AppLocale::de);
    EXPECT_EQ(de->settings.value.version({.build = "7", .version = "1.2"}), "Build 7, Version 1.2");
    const auto fn = std::get<TextFunction>((*de)[u"settings.value.version"]);
    // The arguments come in the opposite order to the German text and are matched by name, so the
    // result is the same as that of the typed call.
    EXPECT_EQ(fn({{"version", "1.2"}, {"build", "7"}}), "Build 7, Version 1.2");
    // A function value outlives the table that gave it: it refers to constant data only.
    const auto english = AppLocale::en.buildSync();
    const auto englishFn = std::get<TextFunction>((*english)[u"settings.value.version"]);
    EXPECT_EQ(englishFn({{"version", "1.2"}, {"build", "7"}}), "Version 1.2 (7)");
}

TEST(LocaleSettings, BuildsEveryTableOnceInLocaleOrder) {
    std::vector<AppLocale> built;
    LocaleSettings settings([&](AppLocale locale) {
        built.push_back(locale);
        return locale.buildSync();
    });
    // All tables are built by the constructor, before any switch, and in the order of values().
    EXPECT_EQ(built, std::vector<AppLocale>(AppLocale::values().begin(), AppLocale::values().end()));
    settings.setLocaleSync(AppLocale::zhTw);
    settings.setLocaleSync(AppLocale::en);
    // Since built equals the list of locales, 71 is also their number; a new locale changes it.
    EXPECT_EQ(built.size(), 71u) << "switching builds nothing";
    // The same address twice shows that a table is kept, not made again on request.
    EXPECT_EQ(&settings.translationsOf(AppLocale::zhTw), &settings.translationsOf(AppLocale::zhTw));
    EXPECT_EQ(settings.translationsOf(AppLocale::zhTw).locale(), AppLocale::zhTw);
}

TEST(LocaleSettings, SwitchesAtOnceAndAnnouncesEachChangeOnce) {
    Engine engine;
    LocaleSettings& settings = lintra::localeSettings(engine.container);
    EXPECT_EQ(settings.currentLocale(), AppLocale::en);
    EXPECT_EQ(lintra::t(engine.container).settings.row.uiLanguage(), "App Interface Language");

    std::vector<std::pair<AppLocale, AppLocale>> heard;
    auto sub = settings.listen([&](const AppLocale& prev, const AppLocale& next) { heard.emplace_back(prev, next); });
    EXPECT_EQ(settings.setLocaleSync(AppLocale::de), AppLocale::de);
    EXPECT_EQ(lintra::t(engine.container).settings.row.uiLanguage(), "Sprache der App");
    // Setting the locale that is already current still returns it but tells no listener, so heard
    // keeps one entry.
    EXPECT_EQ(settings.setLocaleSync(AppLocale::de), AppLocale::de);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], std::make_pair(AppLocale::en, AppLocale::de));

    settings.setLocaleSync(AppLocale::en);
    // Going back to English is a change like any other and is announced as the second one.
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_EQ(lintra::t(engine.container).settings.row.uiLanguage(), "App Interface Language");
}

TEST(LocaleSettings, ALocaleWithoutItsOwnTextsReadsEnglish) {
    // A table that carries nothing of its own.
    LocaleSettings bare([](AppLocale locale) { return detail::buildTable(locale, nullptr); });
    bare.setLocaleSync(AppLocale::fr);
    EXPECT_EQ(bare.currentLocale(), AppLocale::fr);
    EXPECT_EQ(bare.currentTranslations().settings.row.uiLanguage(), "App Interface Language");
    // Here the builder gives no table at all except for English, unlike the one above, which gives
    // a table without entries.
    LocaleSettings missing([](AppLocale locale) { return locale == AppLocale::en ? locale.buildSync() : nullptr; });
    missing.setLocaleSync(AppLocale::ptBr);
    // The current table is the English one itself, so it names en as its locale although ptBr was
    // set; the bare settings above keep fr as the current locale.
    EXPECT_EQ(missing.currentTranslations().locale(), AppLocale::en);
}

TEST(LocaleSettings, EnglishStaysReachableWhateverIsCurrent) {
    Engine engine;
    lintra::localeSettings(engine.container).setLocaleSync(AppLocale::de);
    // Asking a locale for its translations reads that locale's table in the given engine, whatever
    // is current there, while t() follows the current locale.
    EXPECT_EQ(AppLocale::en.translations(engine.container).common.button.cancel(), "Cancel");
    EXPECT_EQ(AppLocale::de.translations(engine.container).common.button.cancel(), "Abbrechen");
    EXPECT_EQ(lintra::t(engine.container).common.button.cancel(), "Abbrechen");
}

TEST(LocaleSettings, EachEngineHasItsOwnLocaleAndTables) {
    Engine main, audience;
    int audienceHeard = 0;
    // The listener is on the audience engine, so the switch in the main engine must leave its
    // count at 0.
    auto sub = lintra::localeSettings(audience.container).listen([&](const AppLocale&, const AppLocale&) { ++audienceHeard; });

    lintra::localeSettings(main.container).setLocaleSync(AppLocale::de);
    EXPECT_EQ(lintra::t(main.container).common.button.cancel(), "Abbrechen");
    EXPECT_EQ(lintra::t(audience.container).common.button.cancel(), "Cancel");
    EXPECT_EQ(lintra::localeSettings(audience.container).currentLocale(), AppLocale::en);
    EXPECT_EQ(audienceHeard, 0);
    // Tables are compared by address: even the English ones, equal in content, are separate
    // objects in the two engines.
    EXPECT_NE(&lintra::t(main.container), &lintra::t(audience.container));
    EXPECT_NE(&AppLocale::en.translations(main.container), &AppLocale::en.translations(audience.container));

    lintra::localeSettings(audience.container).setLocaleSync(AppLocale::zhCn);
    EXPECT_EQ(lintra::localeSettings(main.container).currentLocale(), AppLocale::de);
    EXPECT_EQ(audienceHeard, 1);
}

// peek looks without creating, so it gives null until t() asks for the settings and thereby makes
// them. No builder is overridden here, which also covers the provider's own one.
TEST(LocaleSettings, IsMadeOnFirstUseOfTheEngine) {
    lintra::test::FakeScheduler scheduler;
    Container engine(scheduler);
    EXPECT_EQ(engine.peek(lintra::localeSettingsProvider), nullptr);
    EXPECT_EQ(lintra::t(engine).welcome.mic.proceed(), "Continue");
    EXPECT_NE(engine.peek(lintra::localeSettingsProvider), nullptr);
}

}  // namespace
