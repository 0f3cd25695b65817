#pragma once

#include "app/i18n/app_locale.h"
#include "app/i18n/strings_en.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace lintra {

// The interface locale of one engine and its tables: every table is built when the holder is made
// and kept for the engine's life; switching only changes which one is current.
class LocaleSettings {
public:
    using TableBuilder = std::function<std::unique_ptr<Translations>(AppLocale)>;

    LocaleSettings();
    // Tests build tables of their own; a builder that yields null leaves that locale on English.
    explicit LocaleSettings(TableBuilder build);

    // Makes `locale` current at once; listeners hear of it only when it differs. Returns it.
    AppLocale setLocaleSync(AppLocale locale);
    AppLocale currentLocale() const { return current_.state(); }
    const Translations& currentTranslations() const { return translationsOf(current_.state()); }
    // The held table of `locale`, or the English one when none is held.
    const Translations& translationsOf(AppLocale locale) const;

    // Called with (previous, next) on each change of the current locale.
    Subscription listen(std::function<void(const AppLocale&, const AppLocale&)> fn) { return current_.listen(std::move(fn)); }
    // Emits changed() on each change, for views that rebuild.
    const HolderSignals& notifier() const { return current_; }

private:
    const Translations& ensure(AppLocale locale);

    TableBuilder build_;
    std::array<std::unique_ptr<Translations>, AppLocale::count> tables_;
    StateHolder<AppLocale> current_;
};

extern const Provider<LocaleSettings> localeSettingsProvider;

inline LocaleSettings& localeSettings(Container& engine) { return engine.read(localeSettingsProvider); }

// The current table of the engine: read it anew at each use (t(engine).settings.row.uiLanguage()).
inline const Translations& t(Container& engine) { return localeSettings(engine).currentTranslations(); }

// A key's text by its flat name in the engine's current table, with the named arguments it takes;
// the key itself where the table has no text for it or the arguments do not fit.
QString textOrKey(Container& engine, const QString& key, const std::vector<NamedTextArg>& args = {});

}  // namespace lintra
