#include "app/features/settings/repository/settings_repository.h"

#include "app/domain/settings/json_rules.h"
#include "app/domain/settings/speak_reading.h"
#include "app/domain/settings/stt_mode.h"
#include "app/domain/settings/translate_mode.h"
#include "app/domain/text/text_form.h"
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
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QByteArray readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(("cannot open " + path + ": " + file.errorString()).toStdString());
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw std::runtime_error(("cannot read " + path + ": " + file.errorString()).toStdString());
    }
    return bytes;
}

QString describe(const std::exception& e) { return QString::fromStdString(e.what()); }

}  // namespace

QString systemLocaleTag() { return QLocale::system().bcp47Name(); }

const Json& asJsonMap(const Json& decoded) {
    if (!decoded.is_object()) throw SettingsFormatError("JSON payload is not an object");
    return decoded;
}

std::int64_t schemaVersionOf(const Json& object) {
    const Json* v = settings_json::valueAt(object, "_schema_version");
    if (!v || !v->is_number_integer()) return 0;
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        return u > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? std::numeric_limits<std::int64_t>::max()
                                                                           : std::int64_t(u);
    }
    return v->get<std::int64_t>();
}

Settings migrateSettings(Settings s, std::int64_t fromVersion) {
    if (fromVersion <= 3) {
        s.sttMode = SttMode::realtimeLive.toString();
        s.translateMode = TranslateMode::realtimeTrOai.toString();
    }
    if (fromVersion <= 4) s.cutBindings.removeAll(QStringLiteral("pad:button:leftBumper"));
    if (fromVersion <= 5) s.speakReading = SpeakReading::kanaOnly.toString();
    return s;
}

JsonFileSettingsRepository::JsonFileSettingsRepository(SettingsFileConfig config) : config_(std::move(config)) {
    if (!config_.platformLocaleTag) config_.platformLocaleTag = systemLocaleTag;
}

void JsonFileSettingsRepository::log(SettingsLogLevel level, const QString& message, const QString& error) const {
    if (config_.log) config_.log(SettingsLogRecord{level, message, error});
}

Settings JsonFileSettingsRepository::seededDefaults(int startColN) const {
    return Settings(SettingsArgs{.allColumns = Settings::defaultColumns(config_.platformLocaleTag(), startColN)});
}

void JsonFileSettingsRepository::save(const Settings& settings) {
    const QString path = config_.settingsFile;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) throw SettingsSaveError(("cannot create folder " + folder).toStdString());
    Json map = settings.toJson();
    map.emplace("_schema_version", kSettingsSchemaVersion);
    writeFileAtomically(path, map.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Settings JsonFileSettingsRepository::load() {
    const QString path = config_.settingsFile;
    log(SettingsLogLevel::debug, QStringLiteral("load start"));
    log(SettingsLogLevel::debug, QStringLiteral("root=") + config_.rootDir);
    log(SettingsLogLevel::debug, QStringLiteral("load file=") + path);

    if (!entryExists(path)) {
        log(SettingsLogLevel::debug, QStringLiteral("load no file; using system-seeded defaults"));
        return seededDefaults(0);
    }

    std::int64_t version = 0;
    std::optional<Settings> loaded;
    try {
        const QByteArray bytes = readWholeFile(path);
        const Json decoded = settings_json::parseDocument(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        const Json& map = asJsonMap(decoded);
        version = schemaVersionOf(map);
        loaded = migrateSettings(Settings::fromJson(map), version);
    } catch (const std::exception& e) {
        moveAside(describe(e));
        return seededDefaults(0);
    }

    if (version < kSettingsSchemaVersion) {
        log(SettingsLogLevel::info, QStringLiteral("settings schema v%1 → v%2; migrating on disk")
                                        .arg(version)
                                        .arg(kSettingsSchemaVersion));
        try {
            save(*loaded);
        } catch (const std::exception& e) {
            log(SettingsLogLevel::error, QStringLiteral("settings schema migration could not be written; retries next launch"),
                describe(e));
        }
    }

    log(SettingsLogLevel::info, QStringLiteral("load settings: ") + textForm(loaded->toJson()));
    return *loaded;
}

void JsonFileSettingsRepository::moveAside(const QString& reason) const {
    const QString path = config_.settingsFile;
    const QString broken = path + QStringLiteral(".broken");
    if (!entryExists(path)) {
        log(SettingsLogLevel::warn, QStringLiteral("settings file incompatible; moved to ") + broken, reason);
        return;
    }
    // When "<file>.broken" cannot be replaced (a folder of that name, say), a numbered name keeps
    // the bytes: left in place, they would be overwritten by the first save of the defaults.
    QString failure;
    for (int n = 0; n < 3; ++n) {
        const QString target = n == 0 ? broken : broken + u'.' + QString::number(n);
        failure = renameReplacing(path, target);
        if (failure.isEmpty()) {
            log(SettingsLogLevel::warn, QStringLiteral("settings file incompatible; moved to ") + target, reason);
            return;
        }
    }
    log(SettingsLogLevel::error,
        QStringLiteral("settings file incompatible; could not move it to ") + broken + QStringLiteral(": ") + failure,
        reason);
}

Settings JsonFileSettingsRepository::reset() {
    const Settings loaded = load();
    const QString path = config_.settingsFile;
    if (entryExists(path) && ::unlink(QFile::encodeName(path).constData()) != 0) {
        log(SettingsLogLevel::warn, QStringLiteral("configuration reset could not delete ") + path,
            QString::fromLocal8Bit(std::strerror(errno)));
    }
    log(SettingsLogLevel::info, QStringLiteral("configuration reset; re-seeding from col_n %1").arg(loaded.nextColN));
    return seededDefaults(loaded.nextColN);
}

Settings loadPersistedSettings(SettingsFileConfig config) {
    return JsonFileSettingsRepository(std::move(config)).load();
}

}  // namespace lintra
