/*
 * Holds one text table per interface locale, filled in the constructor, and serves texts with
 * English as the fallback. A builder may return null for a locale; the English slot is then filled
 * by buildSync, since lookups dereference it without a check.
 */
#include "app/i18n/locale_settings.h"

namespace lintra {

const Provider<LocaleSettings> localeSettingsProvider{
    "localeSettings", [](Container&) { return std::make_unique<LocaleSettings>(); }};

LocaleSettings::LocaleSettings() : LocaleSettings([](AppLocale locale) { return locale.buildSync(); }) {}

LocaleSettings::LocaleSettings(TableBuilder build) : build_(std::move(build)) {
    for (AppLocale locale : AppLocale::values()) tables_[locale.index()] = build_(locale);
    if (!tables_[AppLocale::en.index()]) tables_[AppLocale::en.index()] = AppLocale::en.buildSync();
}

// Tries the builder again for an empty slot, whereas translationsOf only reads.
const Translations& LocaleSettings::ensure(AppLocale locale) {
    auto& slot = tables_[locale.index()];
    if (!slot) slot = build_(locale);
    return slot ? *slot : *tables_[AppLocale::en.index()];
}

AppLocale LocaleSettings::setLocaleSync(AppLocale locale) {
    // Comes before the state change, so listeners told of the new locale find its table already
    // tried.
    ensure(locale);
    current_.setState(locale);
    return locale;
}

const Translations& LocaleSettings::translationsOf(AppLocale locale) const {
    const auto& slot = tables_[locale.index()];
    return slot ? *slot : *tables_[AppLocale::en.index()];
}

const Translations& AppLocale::translations(Container& engine) const {
    return localeSettings(engine).translationsOf(*this);
}

// A key that yields no text, or a text function that rejects its arguments, shows the key itself;
// other exceptions pass through.
QString textOrKey(Container& engine, const QString& key, const std::vector<NamedTextArg>& args) {
    const FlatValue v = t(engine)[key];
    if (const QString* s = std::get_if<QString>(&v)) return *s;
    if (const TextFunction* f = std::get_if<TextFunction>(&v)) {
        try {
            return (*f)(args);
        } catch (const TextArgumentError&) {
        }
    }
    return key;
}

}  // namespace lintra
