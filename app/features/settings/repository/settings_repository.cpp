/*
 * Reads, migrates and writes the settings record, and falls back to locale-seeded defaults when no
 * usable record can be read. A load resolves the path, then decodes the file, reads its version
 * stamp, migrates the record, fills in missing columns and, for an older stamp, writes the result
 * back. Failures in reading or decoding end in moving the file aside; failures in the rewrite are
 * only logged. A save goes through the same static writer, either in place or as a job on the file
 * worker. A reset depends on load running first, because the next column id comes from the loaded
 * record.
 */
#include "app/features/settings/repository/settings_repository.h"

#include "app/domain/settings/json_rules.h"
#include "app/domain/settings/speak_reading.h"
#include "app/domain/settings/stt_mode.h"
#include "app/domain/settings/translate_mode.h"
#include "app/features/settings/repository/settings_file_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace lintra {

namespace {

using Json = nlohmann::ordered_json;

// Present as any kind of entry, a dangling link included.
bool entryExists(const QString& path) {
    // lstat looks at the link itself, so a dangling link takes the read-and-move-aside path
    // instead of passing for a first start.
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QByteArray readWholeFile(const QString& path) {
    // A pipe or a device at the settings file would hold the start for good or without end.
    FileRead read = readRegularFile(path, std::int64_t(settings_json::kMaxDocumentBytes));
    // Thrown so that loadFile handles an unreadable file in the same catch as a malformed one.
    if (!read.ok()) throw std::runtime_error(read.message.toStdString());
    return std::move(read.bytes);
}

}  // namespace

QString seedingTagOf(const QLocale& locale) {
    // The C locale names no real language or region, so it gets a plain English tag.
    if (locale.language() == QLocale::C) return QStringLiteral("en");
    QStringList parts{QLocale::languageToCode(locale.language())};
    if (locale.script() != QLocale::AnyScript) parts << QLocale::scriptToCode(locale.script());
    if (locale.territory() != QLocale::AnyTerritory) parts << QLocale::territoryToCode(locale.territory());
    return parts.join(u'-');
}

QString systemLocaleTag() { return seedingTagOf(QLocale::system()); }

const Json& asJsonMap(const Json& decoded) {
    if (!decoded.is_object()) throw SettingsFormatError("JSON payload is not an object");
    return decoded;
}

// A missing stamp, a string such as "6" or a fraction such as 6.0 all give 0, which makes every
// migration step run.
std::int64_t schemaVersionOf(const Json& object) {
    const Json* v = settings_json::valueAt(object, "_schema_version");
    if (!v || !v->is_number_integer()) return 0;
    // The parser keeps non-negative integers as unsigned, so the range is checked before the cast.
    // A stamp of 2^63 becomes 2^63 - 1; wrapped to a negative number it would count as an old file
    // and be migrated.
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        return u > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? std::numeric_limits<std::int64_t>::max()
                                                                           : std::int64_t(u);
    }
    return v->get<std::int64_t>();
}

// The steps are cumulative and run oldest first: a version 4 file skips the first one, loses the
// binding and gets the new reading, while a version 6 file passes unchanged. Each step overwrites
// what the file held, so a record must not be run through with a version lower than its own.
Settings migrateSettings(Settings s, std::int64_t fromVersion) {
    if (fromVersion <= 3) {
        s.sttMode = SttMode::realtimeLive.toString();
        s.translateMode = TranslateMode::realtimeTrOai.toString();
    }
    if (fromVersion <= 4) s.cutBindings.removeAll(QStringLiteral("pad:button:leftBumper"));
    if (fromVersion <= 5) s.speakReading = SpeakReading::kanaOnly.toString();
    return s;
}

JsonFileSettingsRepository::JsonFileSettingsRepository(AppLogger log, const AppStoragePaths& paths,
                                                       std::function<QString()> platformLocaleTag,
                                                       FileWriteWorker* writer)
    : log_(std::move(log)), paths_(&paths), platformLocaleTag_(std::move(platformLocaleTag)), writer_(writer) {
    // Calling an empty std::function throws, so an empty argument is replaced here once and
    // seeding needs no check.
    if (!platformLocaleTag_) platformLocaleTag_ = systemLocaleTag;
}

Settings JsonFileSettingsRepository::seededDefaults(int startColN) const {
    return Settings(SettingsArgs{.allColumns = Settings::defaultColumns(platformLocaleTag_(), startColN)});
}

// The record is taken by value because the coroutine can suspend at the path lookup, when a
// reference to the caller's record might no longer be valid.
QCoro::Task<> JsonFileSettingsRepository::save(Settings settings) {
    const QString path = co_await paths_->settingsFile();
    if (!writer_) {
        saveFile(path, settings);
        co_return;
    }
    co_await onFileWorker<void>(*writer_, writeOnWorker(path, std::move(settings)));
}

// Made outside the coroutine: GCC 12 copies a lambda's captures of a coroutine's locals without
// their reference counts.
std::function<void()> JsonFileSettingsRepository::writeOnWorker(QString path, Settings settings) {
    // The job owns its path and record and calls a static method, so it reads nothing of the
    // repository while it runs on the worker.
    return [path = std::move(path), settings = std::move(settings)] { saveFile(path, settings); };
}

void JsonFileSettingsRepository::saveFile(const QString& path, const Settings& settings) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        // Copied before the message is built, since the string work could change errno.
        const int err = errno;
        throw SettingsSaveError(("cannot create folder " + folder).toStdString(), err);
    }
    Json map = settings.toJson();
    // Without the stamp the next load would read version 0 and overwrite the user's modes and
    // reading with the migration values.
    map.emplace("_schema_version", kSettingsSchemaVersion);
    // The replace handler turns invalid UTF-8 into the replacement character; the default one
    // would throw and the whole save would be lost over one bad string. An indent of -1 gives
    // compact output on one line.
    writeFileAtomically(path, map.dump(-1, ' ', false, Json::error_handler_t::replace), /*ownerOnly=*/true);
}

QCoro::Task<Settings> JsonFileSettingsRepository::load() {
    log_.debug(QStringLiteral("load start"));
    log_.debug(co_await paths_->describeResolvedPaths());
    const QString path = co_await paths_->settingsFile();
    log_.debug(QStringLiteral("load file=") + path);
    co_return loadFile(path);
}

Settings JsonFileSettingsRepository::loadFile(const QString& path) {
    // Nothing is written here: until the first save, each load seeds again from the locale of that
    // moment.
    if (!entryExists(path)) {
        log_.debug(QStringLiteral("load no file; using system-seeded defaults"));
        return seededDefaults(0);
    }

    std::int64_t version = 0;
    std::optional<Settings> loaded;
    // Reading, parsing, the object check, decoding and migrating share one catch, so whichever
    // fails, the file is moved aside and the caller still gets a usable record.
    try {
        const QByteArray bytes = readWholeFile(path);
        const Json decoded = settings_json::parseDocument(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        const Json& map = asJsonMap(decoded);
        version = schemaVersionOf(map);
        loaded = migrateSettings(Settings::fromJson(map), version);
        if (loaded->allColumns.isEmpty()) loaded = withDefaultColumns(map, *loaded, version);
    } catch (const std::exception& e) {
        moveAside(path, e);
        return seededDefaults(0);
    }

    // A version 4 file is rewritten with stamp 6; one stamped 6 or higher is left as it is on
    // disk.
    if (version < kSettingsSchemaVersion) {
        log_.info(QStringLiteral("settings schema v%1 → v%2; migrating on disk").arg(version).arg(kSettingsSchemaVersion));
        try {
            // Runs in place rather than on the writer, so the rewrite has ended before load
            // returns. A failure costs nothing in this session: the migrated record is used
            // anyway, and the old stamp makes the next load migrate again.
            saveFile(path, *loaded);
        } catch (const std::exception& e) {
            log_.error(QStringLiteral("settings schema migration could not be written; retries next launch"),
                       LogError::of(e));
        }
    }

    // What was read, not the record itself: every start would print every setting.
    log_.info(QStringLiteral("load settings: schema v%1, %2 columns").arg(version).arg(loaded->allColumns.size()));
    return *loaded;
}

// A hand-made or cut file without a column list would open a room with nothing to speak into: the
// seeded columns take its place, numbered on from the record's next column id, and the rest of the
// file is kept.
Settings JsonFileSettingsRepository::withDefaultColumns(const Json& map, const Settings& read, std::int64_t version) const {
    const Json* columns = settings_json::valueAt(map, "allColumns");
    const QString why = !columns             ? QStringLiteral("has no column list")
                        : !columns->is_array() ? QStringLiteral("has a column list that is not a list")
                                               : QStringLiteral("has an empty column list");
    Json list = Json::array();
    for (const ColumnSetting& c : Settings::defaultColumns(platformLocaleTag_(), read.nextColN)) list.push_back(c.toJson());
    // The columns go into the raw map, which is decoded afresh, so they pass through the same
    // decoding as columns from a file. The new record starts unmigrated, hence the second
    // migration; the first decode only supplies the next column id.
    Json patched = map;
    patched["allColumns"] = std::move(list);
    Settings out = migrateSettings(Settings::fromJson(patched), version);
    log_.warn(QStringLiteral("settings file %1; using the default columns (%2)")
                  .arg(why)
                  .arg(out.allColumns.size()));
    return out;
}

void JsonFileSettingsRepository::moveAside(const QString& path, const std::exception& failure) const {
    const QString broken = path + QStringLiteral(".broken");
    if (!entryExists(path)) {
        log_.warn(QStringLiteral("settings file incompatible; moved to ") + broken, LogError::of(failure));
        return;
    }
    // When "<file>.broken" cannot be replaced (a folder of that name, say), a numbered name keeps
    // the bytes: left in place, they would be overwritten by the first save of the defaults.
    QString why;
    for (int n = 0; n < 3; ++n) {
        // The names tried are ".broken", ".broken.1" and ".broken.2". An empty reason from the
        // rename means it succeeded, and the loop stops at the first success.
        const QString target = n == 0 ? broken : broken + u'.' + QString::number(n);
        why = renameReplacing(path, target);
        if (why.isEmpty()) {
            log_.warn(QStringLiteral("settings file incompatible; moved to ") + target, LogError::of(failure));
            return;
        }
    }
    // The reason logged is that of the last name tried, as each attempt overwrites the one before.
    log_.error(QStringLiteral("settings file incompatible; could not move it to ") + broken + QStringLiteral(": ") + why,
               LogError::of(failure));
}

QCoro::Task<Settings> JsonFileSettingsRepository::reset() {
    // Loading must come before the delete: the next column id is in the file, and a load may also
    // write a migrated file that the delete then has to remove.
    const Settings loaded = co_await load();
    const QString path = co_await paths_->settingsFile();
    // A failed delete is only a warning; the seeded defaults are returned all the same.
    if (entryExists(path) && ::unlink(QFile::encodeName(path).constData()) != 0) {
        log_.warn(QStringLiteral("configuration reset could not delete ") + path,
                  LogError::text_(QString::fromLocal8Bit(std::strerror(errno))));
    }
    log_.info(QStringLiteral("configuration reset; re-seeding from col_n %1").arg(loaded.nextColN));
    co_return seededDefaults(loaded.nextColN);
}

const Provider<SettingsRepository> settingsRepositoryProvider{"settingsRepository", [](Container& c) {
    return std::make_unique<JsonFileSettingsRepository>(appLog(c).get(QString::fromLatin1(kSettingsPersistenceLogger)),
                                                        appStoragePaths(c), systemLocaleTag,
                                                        &c.read(fileWriteWorkerProvider));
}};

QCoro::Task<Settings> loadPersistedSettings(Container& c) {
    JsonFileSettingsRepository repository(appLog(c).get(QString::fromLatin1(kSettingsPersistenceLogger)),
                                          appStoragePaths(c));
    // Awaited here rather than handing on the inner task, because the repository is a local that
    // load still uses after suspending. It has no writer, which only save would need.
    co_return co_await repository.load();
}

}  // namespace lintra
