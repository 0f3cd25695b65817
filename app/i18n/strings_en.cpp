/*
 * Pairs a locale's own entries with the English ones; the source sits in the first base so that it
 * exists before the tree root receives it.
 */
#include "app/i18n/strings_en.h"

namespace lintra {

Translations::Translations(AppLocale locale, const i18n_detail::TextEntry* own)
    : TextSourceHolder{TextSource(own, i18n_detail::kLocaleEntries[AppLocale::en.index()])},
      strings::Root(source_),
      locale_(locale) {}

namespace i18n_detail {

std::unique_ptr<Translations> buildTable(AppLocale locale, const TextEntry* own) {
    return std::unique_ptr<Translations>(new Translations(locale, own));
}

}  // namespace i18n_detail

}  // namespace lintra
