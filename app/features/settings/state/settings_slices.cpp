/*
 * Derives narrow observable values from the full settings record. Each holder computes its value
 * once from the current settings, then again through a listener as they change.
 */
#include "app/features/settings/state/settings_slices.h"

#include "app/features/settings/state/setting_provider.h"

#include <QLocale>

namespace lintra {

// Defined here and not in the header, so a slice of another type has to be instantiated in this
// file, as the two providers below do.
template <typename T>
template <typename Select>
SettingsSlice<T>::SettingsSlice(Container& engine, Select select)
    : StateHolder<T>(select(engine.read(settingProvider).state())) {
    sub_ = engine.read(settingProvider).listen([this, select](const Settings&, const Settings& next) {
        this->setState(select(next));
    });
}

const Provider<SettingsSlice<SettingsAi>> settingsAiProvider{"settingsAi", [](Container& c) {
    // Filled by position: translatePromptId becomes personaId.
    return std::make_unique<SettingsSlice<SettingsAi>>(
        c, [](const Settings& s) { return SettingsAi{s.aiRouting, s.translatePromptId}; });
}};

const Provider<SettingsSlice<ColumnSettingsList>> columnsProvider{"columns", [](Container& c) {
    return std::make_unique<SettingsSlice<ColumnSettingsList>>(c, [](const Settings& s) { return s.columnSettings(); });
}};

QString UiLocaleHolder::effectiveTag(const QString& stored, const PlatformLocale& platform) {
    const QString tag = stored.isEmpty() ? resolveUiLocale(platform, AppLocaleUtils::supportedLocalesRaw()) : stored;
    return canonicalLocaleTag(tag);
}

// The base is initialised before platform_, so platform is called before it is moved from.
UiLocaleHolder::UiLocaleHolder(Container& engine, PlatformSource platform)
    : StateHolder<QString>(effectiveTag(engine.read(settingProvider).state().uiLocale, platform())),
      platform_(std::move(platform)) {
    sub_ = engine.read(settingProvider).listen([this](const Settings& previous, const Settings& next) {
        // The platform locale is asked again just when the stored tag changes, for instance when
        // it is cleared.
        if (previous.uiLocale != next.uiLocale) setState(effectiveTag(next.uiLocale, platform_()));
    });
}

const Provider<UiLocaleHolder> uiLocaleProvider{"uiLocale", [](Container& c) {
    return std::make_unique<UiLocaleHolder>(c, [] { return PlatformLocale::fromQLocale(QLocale::system()); });
}};

}  // namespace lintra
