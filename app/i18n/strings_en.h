#pragma once

#include "app/i18n/app_locale.h"
#include "app/i18n/strings_tree.g.h"
#include "app/i18n/text_table.h"
#include "app/i18n/text_value.h"

#include <QStringView>

#include <memory>

namespace lintra {

class Translations;

namespace i18n_detail {
// Makes a table whose own entries are `own` (kKeyCount of them, or null: English throughout).
std::unique_ptr<Translations> buildTable(AppLocale locale, const TextEntry* own);

struct TextSourceHolder {
    TextSource source_;
};
}  // namespace i18n_detail

// The text table of one interface locale. English is the base: a locale table answers the keys it
// carries with its own texts and every other key with the English text, through the typed tree
// (t.settings.row.uiLanguage(), t.errors.waitMinutes({.minutes = 5})) and the flat lookup alike.
// Tables are constant once made and are read on the UI thread of the engine that holds them.
class Translations : private i18n_detail::TextSourceHolder, public strings::Root {
public:
    Translations(const Translations&) = delete;
    Translations& operator=(const Translations&) = delete;

    AppLocale locale() const { return locale_; }

    // The flat lookup by dotted key ("errors.network", "settings.row.uiLanguage",
    // "languages.name.es-ES"): the table's own value, else the English one; a text, a text function
    // for a parameterised key, or nothing (an exact, case-sensitive match of the whole key).
    FlatValue operator[](QStringView key) const { return source_.flat(key); }

private:
    friend std::unique_ptr<Translations> i18n_detail::buildTable(AppLocale, const i18n_detail::TextEntry*);
    Translations(AppLocale locale, const i18n_detail::TextEntry* own);

    AppLocale locale_;
};

}  // namespace lintra
