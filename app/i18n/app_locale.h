#pragma once

#include <QString>
#include <QStringList>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace lintra {

class Container;
class Translations;

// One of the interface locales, in their fixed order (en first). A value type: copy it freely.
class AppLocale {
public:
    constexpr AppLocale() = default;  // en

#define LINTRA_APP_LOCALE(member, index, language, script, country, tag) static const AppLocale member;
#include "app/i18n/app_locales.g.inc"

    static constexpr std::size_t count = 71;
    // All interface locales, in their order.
    static std::span<const AppLocale> values();

    constexpr std::size_t index() const { return index_; }
    // The member's name, as in "ptBr" or "icelandic".
    const char* name() const;
    QString languageCode() const;
    std::optional<QString> scriptCode() const;
    std::optional<QString> countryCode() const;
    // The present codes joined by "-": "en", "es-419", "ja-Kana", "pt-BR", "zh-TW".
    QString languageTag() const;

    // Builds a new table of this locale's texts; the caller owns it. The only way tables are made.
    std::unique_ptr<Translations> buildSync() const;
    // The engine's table of this locale (its LocaleSettings), or its English table when none is held.
    const Translations& translations(Container& engine) const;

    friend constexpr bool operator==(AppLocale, AppLocale) = default;
    friend constexpr auto operator<=>(AppLocale, AppLocale) = default;

private:
    constexpr explicit AppLocale(std::uint8_t index) : index_(index) {}
    std::uint8_t index_ = 0;
};

#define LINTRA_APP_LOCALE(member, index, language, script, country, tag) \
    inline constexpr AppLocale AppLocale::member{index};
#include "app/i18n/app_locales.g.inc"

struct AppLocaleUtils {
    // The supported interface locales, in their order.
    static std::span<const AppLocale> supportedLocales() { return AppLocale::values(); }
    // Their language tags as written ("en", ..., "pt-BR", "zh-TW"): the set a platform locale resolves into.
    static QStringList supportedLocalesRaw();
};

}  // namespace lintra
