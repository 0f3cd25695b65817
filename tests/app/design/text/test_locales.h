#pragma once

#include "app/i18n/locale_settings.h"
#include "app/i18n/text_table.h"
#include "tests/support/fake_scheduler.h"

#include <QString>

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace lintra::test {

// Language names of two interface locales besides English, for label and sorting tests.
inline const std::map<QString, std::vector<std::pair<QString, QString>>>& testLanguageNames() {
    static const std::map<QString, std::vector<std::pair<QString, QString>>> names{
        {"de", {{"ar", "Arabisch"}, {"de", "Deutsch"}, {"en", "Englisch"}, {"fr", "Französisch"}, {"ja", "Japanisch"},
                {"ru", "Russisch"}}},
        {"ja", {{"ar", "アラビア語"}, {"de", "ドイツ語"}, {"en", "英語"}, {"fr", "フランス語"}, {"ja", "日本語"},
                {"ru", "ロシア語"}}},
    };
    return names;
}

// Builds the tables: "de" and "ja" carry their language names, every other locale is English.
inline std::unique_ptr<Translations> buildTestTable(AppLocale locale) {
    namespace detail = i18n_detail;
    auto it = testLanguageNames().find(locale.languageTag());
    if (it == testLanguageNames().end()) return locale.buildSync();
    // Kept for the process: tables point into them.
    static std::deque<std::u16string> texts;
    static std::deque<detail::TextPiece> pieces;
    static std::deque<std::array<detail::TextEntry, detail::kKeyCount>> tables;
    auto& entries = tables.emplace_back();
    entries.fill({});
    for (const auto& [code, name] : it->second) {
        const auto& text = texts.emplace_back(name.toStdU16String());
        const auto& piece = pieces.emplace_back(detail::TextPiece{text.c_str(), std::uint32_t(text.size()), -1});
        const auto key = detail::findKey(QString("languages.name." + code)).value();
        entries[key] = {&piece, 1};
    }
    return detail::buildTable(locale, entries.data());
}

struct TestEngine {
    FakeScheduler scheduler;
    Container container{scheduler};
    TestEngine() {
        container.overrideWith(localeSettingsProvider, [](Container&) { return std::make_unique<LocaleSettings>(buildTestTable); });
    }
    void useLocale(AppLocale l) { localeSettings(container).setLocaleSync(l); }
};

}  // namespace lintra::test

#include <QGuiApplication>

namespace lintra::test {

// The process's application object (fonts need one); made on first use, kept to the end.
inline QGuiApplication& guiApp() {
    static int argc = 1;
    static char name[] = "design_test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QGuiApplication(argc, argv);
    return *app;
}

}  // namespace lintra::test
