#include "platform/shell/user_defaults.h"

#include <QSettings>

namespace lintra {

std::optional<QString> MemoryUserDefaults::string(const QString& key) const {
    if (auto it = values_.find(key); it != values_.end()) return it->second;
    if (auto it = defaults_.find(key); it != defaults_.end()) return it->second;
    return std::nullopt;
}

SettingsUserDefaults::SettingsUserDefaults(const QString& path)
    : settings_(path.isEmpty() ? std::make_unique<QSettings>() : std::make_unique<QSettings>(path, QSettings::IniFormat)) {}

SettingsUserDefaults::~SettingsUserDefaults() = default;

// Keys hold blanks; Qt settings treat "/" as a group separator, which none of ours contains.
std::optional<QString> SettingsUserDefaults::string(const QString& key) const {
    const QVariant v = settings_->value(key);
    if (v.isValid() && v.typeId() == QMetaType::QString) return v.toString();
    if (auto it = defaults_.find(key); it != defaults_.end()) return it->second;
    return std::nullopt;
}

void SettingsUserDefaults::setString(const QString& key, const QString& value) {
    settings_->setValue(key, value);
    settings_->sync();
}

void SettingsUserDefaults::remove(const QString& key) {
    settings_->remove(key);
    settings_->sync();
}

}  // namespace lintra
