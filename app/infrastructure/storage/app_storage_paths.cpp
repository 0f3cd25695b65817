/*
 * Resolves the application's storage folders and files from a set of roots, making folders on the
 * way. fromEnvironment picks the roots once; the getters then turn a root into an absolute path,
 * add the fixed names below it and create what is needed. Logs, kept takes and chat history pass
 * through ensurePrivateDirectory, the other created folders through ensureDirectory. No result is
 * cached, so a folder removed while running is made again by the next call.
 */
#include "app/infrastructure/storage/app_storage_paths.h"

#include "app/infrastructure/storage/owner_only.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace lintra {

namespace {

QString rootFrom(const char* variable, QStandardPaths::StandardLocation location) {
    const QString overridden = qEnvironmentVariable(variable);
    // A variable that is set but empty counts as unset.
    if (!overridden.isEmpty()) return overridden;
    return QStandardPaths::writableLocation(location);
}

QString join(const QString& parent, const QString& name) { return QDir(parent).filePath(name); }

// Qt 6.4 has no state location; the XDG rule is $XDG_STATE_HOME, else ~/.local/state.
QString xdgStateHome() {
    const QString env = qEnvironmentVariable("XDG_STATE_HOME");
    // The XDG rules call for absolute paths, so a relative value is ignored rather than resolved
    // against the working directory.
    if (!env.isEmpty() && QDir::isAbsolutePath(env)) return env;
    return QDir::homePath() + QStringLiteral("/.local/state");
}

QString ensureDirectory(const QString& path) {
    // mkpath also succeeds when the folder is already there, so repeated calls do no harm.
    if (!QDir().mkpath(path)) {
        throw StorageError("could not create the folder " + path.toStdString(), path);
    }
    return path;
}

// Transcripts, logs and kept audio: only their owner may list or read them. A folder that is there
// already is only read on a disk that cannot be changed (mounted read-only): it is neither made nor
// restricted then, so that what it holds is still read.
QString ensurePrivateDirectory(const QString& path) {
    const QFileInfo there(path);
    // A symbolic link does not take this branch even if it leads to a folder, because chmod would
    // follow it and change the target's mode. It goes to makeOwnerOnlyFolder instead.
    if (there.isDir() && !there.isSymLink()) {
        if (QFile::permissions(path) == kOwnerOnlyFolder) return path;
        // errno is looked at only after chmod has failed. EROFS lets the folder be used as it is;
        // any other failure stops the caller before private data is written there.
        if (::chmod(QFile::encodeName(path).constData(), 0700) == 0 || errno == EROFS) return path;
        throw StorageError("could not restrict the private folder " + path.toStdString() + ": " + std::strerror(errno), path);
    }
    if (!makeOwnerOnlyFolder(path)) {
        throw StorageError("could not create the private folder " + path.toStdString(), path);
    }
    return path;
}

}  // namespace

StorageRoots StorageRoots::fromEnvironment() {
    StorageRoots roots{rootFrom("LINTRA_SUPPORT_DIR", QStandardPaths::AppDataLocation),
                       rootFrom("LINTRA_DOCUMENTS_DIR", QStandardPaths::DocumentsLocation)};
    // With the override set, config, cache and state stay empty and rootOr sends them to the
    // support root. For example, LINTRA_SUPPORT_DIR=/tmp/a puts the settings in
    // /tmp/a/g3/settings.json and the logs in /tmp/a/g3/logs.
    if (qEnvironmentVariableIsEmpty("LINTRA_SUPPORT_DIR")) {
        roots.config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        roots.cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        const QString app = QCoreApplication::applicationName();
        // Without an application name the state root stays empty, so logs go under the support
        // root instead of straight into the shared state home.
        if (!app.isEmpty()) roots.state = join(xdgStateHome(), app);
    }
    return roots;
}

QString AppStoragePaths::applicationSupportDirectory() const {
    if (roots_.support.isEmpty()) throw StorageError("the application-support folder is unknown", {});
    // A relative root is resolved against the working directory at the time of the call, so
    // changing that directory would move the files.
    return QDir::cleanPath(QFileInfo(roots_.support).absoluteFilePath());
}

QString AppStoragePaths::documentsDirectory() const {
    if (roots_.documents.isEmpty()) throw StorageError("the documents folder is unknown", {});
    return QDir::cleanPath(QFileInfo(roots_.documents).absoluteFilePath());
}

QString AppStoragePaths::rootOr(const QString& root) const {
    if (root.isEmpty()) return applicationSupportDirectory();
    return QDir::cleanPath(QFileInfo(root).absoluteFilePath());
}

QString AppStoragePaths::g3Under(const QString& root) const {
    return ensureDirectory(join(rootOr(root), QStringLiteral("g3")));
}

QCoro::Task<QString> AppStoragePaths::rootDir() const { co_return g3Under(roots_.support); }

QCoro::Task<QString> AppStoragePaths::logDir() const {
    // Only the last folder is restricted; g3 and its parents are made with ordinary permissions.
    co_return ensurePrivateDirectory(join(g3Under(roots_.state), QStringLiteral("logs")));
}

QCoro::Task<QString> AppStoragePaths::settingsFile() const {
    co_return join(g3Under(roots_.config), QStringLiteral("settings.json"));
}

QCoro::Task<QString> AppStoragePaths::settingsPresetsFile() const {
    co_return join(g3Under(roots_.config), QStringLiteral("settings_presets.json"));
}

QCoro::Task<QString> AppStoragePaths::debugInfoFile() const {
    co_return join(co_await rootDir(), QStringLiteral("debug_info.json"));
}

QCoro::Task<QString> AppStoragePaths::keptTakesDir() const {
    co_return ensurePrivateDirectory(join(co_await rootDir(), QStringLiteral("kept_takes")));
}

QCoro::Task<QString> AppStoragePaths::chatHistoryDir() const {
    co_return ensurePrivateDirectory(join(co_await rootDir(), QStringLiteral("chat_history")));
}

// The name is taken by value so that the coroutine owns it across its suspension. It is checked
// before chatHistoryDir runs, so a refused name creates no folder.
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
    co_return ensureDirectory(join(g3Under(roots_.cache), QStringLiteral("video_backdrops")));
}

QCoro::Task<QString> AppStoragePaths::vexaFontCacheDir() const {
    co_return ensureDirectory(join(rootOr(roots_.cache), QStringLiteral("vexa_fonts")));
}

QString AppStoragePaths::vexaFontCacheDirNow() const {
    try {
        // Repeats the path of vexaFontCacheDir without a task; the two must stay in step, or
        // start-up code would look in another folder.
        return ensureDirectory(join(rootOr(roots_.cache), QStringLiteral("vexa_fonts")));
    } catch (const StorageError&) {
        // A folder that cannot be made also gives an empty path, so callers must test for that.
        return {};
    }
}

// Unlike the other folder getters this one makes nothing, so the caller cannot assume that the
// folder exists.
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
