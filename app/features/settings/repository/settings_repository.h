#pragma once

// Keeps the one settings record in "settings.json": written whole through a temporary file and a
// rename, stamped with the schema version, migrated (and rewritten) when old, seeded from the
// platform locale when absent, and moved aside to "<file>.broken" when unreadable, so that no
// start fails on a bad file.

#include "app/domain/settings/settings.h"
#include "app/features/settings/repository/settings_log.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <stdexcept>

namespace lintra {

inline constexpr int kSettingsSchemaVersion = 6;

class SettingsRepository {
public:
    virtual ~SettingsRepository() = default;
    // Never fails on a missing or unreadable file.
    virtual Settings load() = 0;
    // Failures reach the caller (SettingsSaveError); the old file then stays whole.
    virtual void save(const Settings& settings) = 0;
    // Loads (with all its effects), deletes the file and returns seeded defaults numbered on from
    // the loaded record's next column id. Writes nothing.
    virtual Settings reset() = 0;
};

struct SettingsFileConfig {
    QString settingsFile;  // full path of "settings.json"
    QString rootDir;       // the application-support root, for the load's first records
    // The platform's current locale as a language tag, such as "en-US"; read at each seeding.
    std::function<QString()> platformLocaleTag;
    SettingsLog log;
};

// The platform locale as a tag for seeding ("de-DE", "zh-TW").
QString systemLocaleTag();

class JsonFileSettingsRepository final : public SettingsRepository {
public:
    explicit JsonFileSettingsRepository(SettingsFileConfig config);

    Settings load() override;
    void save(const Settings& settings) override;
    Settings reset() override;

    Settings seededDefaults(int startColN = 0) const;

private:
    void log(SettingsLogLevel level, const QString& message, const QString& error = {}) const;
    void moveAside(const QString& reason) const;

    SettingsFileConfig config_;
};

// Boot's one load, before any holder exists.
Settings loadPersistedSettings(SettingsFileConfig config);

// The migration steps for a record read from a file of the given schema version.
Settings migrateSettings(Settings settings, std::int64_t fromVersion);

// The schema version a decoded file declares: its integer "_schema_version", else 0.
std::int64_t schemaVersionOf(const nlohmann::ordered_json& object);

// The decoded value when it is an object; throws SettingsFormatError otherwise.
class SettingsFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
const nlohmann::ordered_json& asJsonMap(const nlohmann::ordered_json& decoded);

}  // namespace lintra
