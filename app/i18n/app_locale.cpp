/*
 * Expands the generated locale list twice, into a table of names and codes and into the list of
 * values, and answers AppLocale's queries by indexing the table with index_. The list must
 * therefore keep its entries in index order, because the assertions compare only counts.
 */
#include "app/i18n/app_locale.h"

#include "app/i18n/strings_en.h"
#include "app/i18n/text_table.h"

#include <array>

namespace lintra {

namespace {

struct LocaleInfo {
    const char* member;
    const char* language;
    const char* script;
    const char* country;
    const char* tag;
};

// The included list has to leave the macro undefined, since it is defined again below with another
// body.
constexpr LocaleInfo kInfo[] = {
#define LINTRA_APP_LOCALE(member, index, language, script, country, tag) {#member, language, script, country, tag},
#include "app/i18n/app_locales.g.inc"
};
// A locale added to the list without raising both counts stops the build here.
static_assert(std::size(kInfo) == AppLocale::count);
static_assert(AppLocale::count == i18n_detail::kLocaleCount);

constexpr std::array<AppLocale, AppLocale::count> kValues = {
#define LINTRA_APP_LOCALE(member, index, language, script, country, tag) AppLocale::member,
#include "app/i18n/app_locales.g.inc"
};

// An empty code in the table means the locale has none, so callers get nullopt instead of an empty
// string.
std::optional<QString> optionalCode(const char* code) {
    if (*code == '\0') return std::nullopt;
    return QString::fromLatin1(code);
}

}  // namespace

std::span<const AppLocale> AppLocale::values() { return kValues; }

const char* AppLocale::name() const { return kInfo[index_].member; }
QString AppLocale::languageCode() const { return QString::fromLatin1(kInfo[index_].language); }
std::optional<QString> AppLocale::scriptCode() const { return optionalCode(kInfo[index_].script); }
std::optional<QString> AppLocale::countryCode() const { return optionalCode(kInfo[index_].country); }
QString AppLocale::languageTag() const { return QString::fromLatin1(kInfo[index_].tag); }

std::unique_ptr<Translations> AppLocale::buildSync() const {
    return i18n_detail::buildTable(*this, i18n_detail::kLocaleEntries[index_]);
}

QStringList AppLocaleUtils::supportedLocalesRaw() {
    QStringList tags;
    for (const auto& info : kInfo) tags << QString::fromLatin1(info.tag);
    return tags;
}

}  // namespace lintra
