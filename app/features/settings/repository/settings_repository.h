#pragma once

// Keeps the one settings record in "settings.json": written whole through a temporary file and a
// rename, stamped with the schema version, migrated (and rewritten) when old, seeded from the
// platform locale when absent, and moved aside to "<file>.broken" when unreadable, so that no
// start fails on a bad file. Only the path lookup is asynchronous; reading, decoding and
// migrating run as one synchronous stretch; encoding, writing and renaming run on the file
// worker, one save after the other, so two saves never interleave and a blocked write never
// holds up the engine's thread.

#include "app/domain/settings/settings.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/storage/app_storage_paths.h"
#include "app/infrastructure/storage/file_write_worker.h"
#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QLocale>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <stdexcept>

namespace lintra {

inline constexpr int kSettingsSchemaVersion = 6;
inline constexpr const char* kSettingsPersistenceLogger = "settings.persistence";

class SettingsRepository {
public:
    virtual ~SettingsRepository() = default;
    // Never fails on a missing or unreadable file (a storage root that cannot be made still fails).
    virtual QCoro::Task<Settings> load() = 0;
    // Failures reach the caller (SettingsSaveError, StorageError); the old file then stays whole.
    virtual QCoro::Task<> save(Settings settings) = 0;
    // Loads (with all its effects), deletes the file and returns seeded defaults numbered on from
    // the loaded record's next column id. Writes nothing.
    virtual QCoro::Task<Settings> reset() = 0;
};

// A locale as a tag for seeding, with its script and region always spelled out ("zh-Hans-CN",
// "pt-Latn-BR"): the short tag a locale gives of itself drops the region its language implies,
// which for Chinese is the one that tells the scripts apart.
QString seedingTagOf(const QLocale& locale);
// The platform locale's seeding tag.
QString systemLocaleTag();

class JsonFileSettingsRepository final : public SettingsRepository {
public:
    // `platformLocaleTag` is read at each seeding. Without a `writer`, saves write in place.
    JsonFileSettingsRepository(AppLogger log, const AppStoragePaths& paths,
                               std::function<QString()> platformLocaleTag = systemLocaleTag,
                               FileWriteWorker* writer = nullptr);

    QCoro::Task<Settings> load() override;
    QCoro::Task<> save(Settings settings) override;
    QCoro::Task<Settings> reset() override;

    Settings seededDefaults(int startColN = 0) const;

private:
    Settings loadFile(const QString& path);
    Settings withDefaultColumns(const nlohmann::ordered_json& map, const Settings& read, std::int64_t version) const;
    static void saveFile(const QString& path, const Settings& settings);
    static std::function<void()> writeOnWorker(QString path, Settings settings);
    void moveAside(const QString& path, const std::exception& failure) const;

    AppLogger log_;
    const AppStoragePaths* paths_;
    std::function<QString()> platformLocaleTag_;
    FileWriteWorker* writer_;
};

// The engine's repository, logging to "settings.persistence".
extern const Provider<SettingsRepository> settingsRepositoryProvider;

// Boot's one load, before any holder exists.
QCoro::Task<Settings> loadPersistedSettings(Container& c);

// The migration steps for a record read from a file of the given schema version.
Settings migrateSettings(Settings settings, std::int64_t fromVersion);

// The schema version a decoded file declares: its integer "_schema_version", else 0.
std::int64_t schemaVersionOf(const nlohmann::ordered_json& object);

class SettingsFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// The decoded value when it is an object; throws SettingsFormatError otherwise.
const nlohmann::ordered_json& asJsonMap(const nlohmann::ordered_json& decoded);

}  // namespace lintra
