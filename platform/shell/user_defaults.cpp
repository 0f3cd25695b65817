#include "platform/shell/user_defaults.h"

#include <QFile>
#include <QSettings>

#include <sys/stat.h>

namespace lintra {

std::optional<QString> MemoryUserDefaults::string(const QString& key) const {
    if (auto it = values_.find(key); it != values_.end()) return it->second;
    if (auto it = defaults_.find(key); it != defaults_.end()) return it->second;
    return std::nullopt;
}

namespace {

// Present and something other than a regular file (a pipe, a folder, a device, a link to one).
bool presentButNoFile(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return !S_ISREG(st.st_mode);
}

}  // namespace

SettingsUserDefaults::SettingsUserDefaults(const QString& path) {
    if (path.isEmpty()) {
        settings_ = std::make_unique<QSettings>();
        return;
    }
    // Qt opens both for reading and writing without a check of their kind; a pipe there never opens.
    for (const QString& p : {path, path + QStringLiteral(".lock")}) {
        if (presentButNoFile(p)) {
            qWarning("shell settings: %s is not a regular file; settings are kept for this run only",
                     qPrintable(p));
            return;
        }
    }
    settings_ = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

SettingsUserDefaults::~SettingsUserDefaults() = default;

// Keys hold blanks; Qt settings treat "/" as a group separator, which none of ours contains.
std::optional<QString> SettingsUserDefaults::string(const QString& key) const {
    if (!settings_) {
        if (auto v = refused_.string(key)) return v;
        if (auto it = defaults_.find(key); it != defaults_.end()) return it->second;
        return std::nullopt;
    }
    const QVariant v = settings_->value(key);
    if (v.isValid() && v.typeId() == QMetaType::QString) return v.toString();
    if (auto it = defaults_.find(key); it != defaults_.end()) return it->second;
    return std::nullopt;
}

void SettingsUserDefaults::setString(const QString& key, const QString& value) {
    if (!settings_) return refused_.setString(key, value);
    settings_->setValue(key, value);
    settings_->sync();
}

void SettingsUserDefaults::remove(const QString& key) {
    if (!settings_) return refused_.remove(key);
    settings_->remove(key);
    settings_->sync();
}

}  // namespace lintra
