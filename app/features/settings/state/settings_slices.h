#pragma once
// Small parts of the settings for readers that should change only when their part does.

#include "app/domain/settings/column_setting.h"
#include "app/i18n/locale_resolution.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QString>

#include <functional>

namespace lintra {

struct SettingsAi {
    QString aiRouting;
    QString personaId;
    bool operator==(const SettingsAi&) const = default;
};

// Follows one selection of the settings record; announces only when the selected value changes.
template <typename T>
class SettingsSlice : public StateHolder<T> {
public:
    template <typename Select>
    SettingsSlice(Container& engine, Select select);

private:
    Subscription sub_;
};

extern const Provider<SettingsSlice<SettingsAi>> settingsAiProvider;
// The live columns, in order.
extern const Provider<SettingsSlice<ColumnSettingsList>> columnsProvider;

// The interface locale in force: the stored tag, or the platform locale resolved against the
// interface locales when none is stored, in canonical case ("pt-BR", "ja-Latn").
class UiLocaleHolder : public StateHolder<QString> {
public:
    using PlatformSource = std::function<PlatformLocale()>;
    UiLocaleHolder(Container& engine, PlatformSource platform);

    static QString effectiveTag(const QString& stored, const PlatformLocale& platform);

private:
    PlatformSource platform_;
    Subscription sub_;
};
extern const Provider<UiLocaleHolder> uiLocaleProvider;

}  // namespace lintra
