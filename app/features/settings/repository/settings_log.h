#pragma once

// Where the settings repository reports, until it is wired to the engine's named logger
// "settings.persistence". An empty sink drops the records.

#include <QString>

#include <functional>

namespace lintra {

inline constexpr const char* kSettingsPersistenceLogger = "settings.persistence";

enum class SettingsLogLevel { debug, info, warn, error };

struct SettingsLogRecord {
    SettingsLogLevel level = SettingsLogLevel::info;
    QString message;
    QString error;  // the failure's text, when the record reports one
};

using SettingsLog = std::function<void(const SettingsLogRecord&)>;

}  // namespace lintra
