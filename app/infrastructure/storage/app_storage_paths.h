#pragma once

#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <stdexcept>
#include <string>

namespace lintra {

// A folder that could not be made, a root that is unknown, or a name that would leave its folder.
class StorageError : public std::runtime_error {
public:
    StorageError(const std::string& what, QString path) : std::runtime_error(what), path_(std::move(path)) {}
    const QString& path() const { return path_; }

private:
    QString path_;
};

// The roots every stored file lives under. Settings, caches and logs follow the XDG base
// directories; an empty config, cache or state root means the support root serves for it.
struct StorageRoots {
    QString support;    // the application's data folder (rooms, kept takes, device identity)
    QString documents;  // the user's documents folder (exports)
    QString config = {};  // settings
    QString cache = {};   // fonts and video backdrops, which can be fetched again
    QString state = {};   // logs

    // The XDG data, config, cache and state homes with the application's folder name, and the
    // documents folder; LINTRA_SUPPORT_DIR puts everything but the documents in one folder and
    // LINTRA_DOCUMENTS_DIR names the documents folder (tests and demos, so no user file is touched).
    static StorageRoots fromEnvironment();
};

// The one place that knows where the application keeps its files. Every folder getter makes
// its folder (and missing parents) when it is not there; file getters make only the folder
// that holds the file. Failures of the file system are passed on as StorageError.
class AppStoragePaths {
public:
    explicit AppStoragePaths(StorageRoots roots) : roots_(std::move(roots)) {}

    QCoro::Task<QString> rootDir() const;              // support/g3
    QCoro::Task<QString> logDir() const;               // state/g3/logs
    QCoro::Task<QString> settingsFile() const;         // config/g3/settings.json
    QCoro::Task<QString> settingsPresetsFile() const;  // config/g3/settings_presets.json
    QCoro::Task<QString> debugInfoFile() const;        // root/debug_info.json
    QCoro::Task<QString> keptTakesDir() const;         // root/kept_takes
    QCoro::Task<QString> chatHistoryDir() const;       // root/chat_history
    // root/chat_history/<name>.json. The name must be one plain path segment; anything that
    // could reach outside the folder (separators, "." or "..", NUL) is a StorageError.
    QCoro::Task<QString> chatHistoryFile(QString name) const;
    QCoro::Task<QString> videoBackdropCacheDir() const;  // cache/g3/video_backdrops
    QCoro::Task<QString> vexaFontCacheDir() const;       // cache/vexa_fonts
    // The same folder at once, for start-up code that cannot wait; empty when the root is unknown.
    QString vexaFontCacheDirNow() const;
    QCoro::Task<QString> deviceIdentityDir() const;      // support itself, not created
    QCoro::Task<QString> exportRootDir() const;          // documents/Lintra_data
    QCoro::Task<QString> csvExportDir() const;           // documents/Lintra_data/CSV_conversation
    QCoro::Task<QString> jsonArchiveDir() const;         // documents/Lintra_data/JSON_archive

    // "root=" and the root's full path, for diagnostics.
    QCoro::Task<QString> describeResolvedPaths() const;

    const StorageRoots& roots() const { return roots_; }

private:
    QString applicationSupportDirectory() const;
    QString documentsDirectory() const;
    // The given root, or the support root when it is empty, as an absolute clean path.
    QString rootOr(const QString& root) const;
    QString g3Under(const QString& root) const;

    StorageRoots roots_;
};

// The engine's storage layout, rooted where the environment says.
extern const Provider<AppStoragePaths> appStoragePathsProvider;
inline AppStoragePaths& appStoragePaths(Container& c) { return c.read(appStoragePathsProvider); }

}  // namespace lintra
