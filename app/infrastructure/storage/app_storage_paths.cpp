#include "app/infrastructure/storage/app_storage_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace lintra {

namespace {

QString rootFrom(const char* variable, QStandardPaths::StandardLocation location) {
    const QString overridden = qEnvironmentVariable(variable);
    if (!overridden.isEmpty()) return overridden;
    return QStandardPaths::writableLocation(location);
}

QString join(const QString& parent, const QString& name) { return QDir(parent).filePath(name); }

QString ensureDirectory(const QString& path) {
    if (!QDir().mkpath(path)) {
        throw StorageError("could not create the folder " + path.toStdString(), path);
    }
    return path;
}

}  // namespace

StorageRoots StorageRoots::fromEnvironment() {
    return StorageRoots{rootFrom("LINTRA_SUPPORT_DIR", QStandardPaths::AppDataLocation),
                        rootFrom("LINTRA_DOCUMENTS_DIR", QStandardPaths::DocumentsLocation)};
}

QString AppStoragePaths::applicationSupportDirectory() const {
    if (roots_.support.isEmpty()) throw StorageError("the application-support folder is unknown", {});
    return QDir::cleanPath(QFileInfo(roots_.support).absoluteFilePath());
}

QString AppStoragePaths::documentsDirectory() const {
    if (roots_.documents.isEmpty()) throw StorageError("the documents folder is unknown", {});
    return QDir::cleanPath(QFileInfo(roots_.documents).absoluteFilePath());
}

QCoro::Task<QString> AppStoragePaths::rootDir() const {
    co_return ensureDirectory(join(applicationSupportDirectory(), QStringLiteral("g3")));
}

QCoro::Task<QString> AppStoragePaths::logDir() const {
    co_return ensureDirectory(join(co_await rootDir(), QStringLiteral("logs")));
}

QCoro::Task<QString> AppStoragePaths::settingsFile() const {
    co_return join(co_await rootDir(), QStringLiteral("settings.json"));
}

QCoro::Task<QString> AppStoragePaths::settingsPresetsFile() const {
    co_return join(co_await rootDir(), QStringLiteral("settings_presets.json"));
}

QCoro::Task<QString> AppStoragePaths::debugInfoFile() const {
    co_return join(co_await rootDir(), QStringLiteral("debug_info.json"));
}

QCoro::Task<QString> AppStoragePaths::keptTakesDir() const {
    co_return ensureDirectory(join(co_await rootDir(), QStringLiteral("kept_takes")));
}

QCoro::Task<QString> AppStoragePaths::chatHistoryDir() const {
    co_return ensureDirectory(join(co_await rootDir(), QStringLiteral("chat_history")));
}

QCoro::Task<QString> AppStoragePaths::chatHistoryFile(QString name) const {
    // Names come from room files and imported archives; one that names a path could write
    // anywhere the user can.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0))) {
        throw StorageError("not a room file name: \"" + name.toStdString() + "\"", name);
    }
    co_return join(co_await chatHistoryDir(), name + QStringLiteral(".json"));
}

QCoro::Task<QString> AppStoragePaths::videoBackdropCacheDir() const {
    co_return ensureDirectory(join(co_await rootDir(), QStringLiteral("video_backdrops")));
}

QCoro::Task<QString> AppStoragePaths::vexaFontCacheDir() const {
    co_return ensureDirectory(join(applicationSupportDirectory(), QStringLiteral("vexa_fonts")));
}

QCoro::Task<QString> AppStoragePaths::deviceIdentityDir() const { co_return applicationSupportDirectory(); }

QCoro::Task<QString> AppStoragePaths::exportRootDir() const {
    co_return ensureDirectory(join(documentsDirectory(), QStringLiteral("Lintra_data")));
}

QCoro::Task<QString> AppStoragePaths::csvExportDir() const {
    co_return ensureDirectory(join(co_await exportRootDir(), QStringLiteral("CSV_conversation")));
}

QCoro::Task<QString> AppStoragePaths::jsonArchiveDir() const {
    co_return ensureDirectory(join(co_await exportRootDir(), QStringLiteral("JSON_archive")));
}

QCoro::Task<QString> AppStoragePaths::describeResolvedPaths() const {
    co_return QStringLiteral("root=") + co_await rootDir();
}

const Provider<AppStoragePaths> appStoragePathsProvider{"appStoragePaths", [](Container&) {
    return std::make_unique<AppStoragePaths>(StorageRoots::fromEnvironment());
}};

}  // namespace lintra
