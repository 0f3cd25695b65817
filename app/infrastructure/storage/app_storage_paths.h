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

// The two roots every stored file lives under.
struct StorageRoots {
    QString support;    // the application's application-support folder
    QString documents;  // the user's documents folder

    // QStandardPaths' AppDataLocation and DocumentsLocation, unless LINTRA_SUPPORT_DIR or
    // LINTRA_DOCUMENTS_DIR name other folders (tests and demos, so no user file is touched).
    static StorageRoots fromEnvironment();
};

// The one place that knows where the application keeps its files. Every folder getter makes
// its folder (and missing parents) when it is not there; file getters make only the folder
// that holds the file. Failures of the file system are passed on as StorageError.
class AppStoragePaths {
public:
    explicit AppStoragePaths(StorageRoots roots) : roots_(std::move(roots)) {}

    QCoro::Task<QString> rootDir() const;              // support/g3
    QCoro::Task<QString> logDir() const;               // root/logs
    QCoro::Task<QString> settingsFile() const;         // root/settings.json
    QCoro::Task<QString> settingsPresetsFile() const;  // root/settings_presets.json
    QCoro::Task<QString> debugInfoFile() const;        // root/debug_info.json
    QCoro::Task<QString> keptTakesDir() const;         // root/kept_takes
    QCoro::Task<QString> chatHistoryDir() const;       // root/chat_history
    // root/chat_history/<name>.json. The name must be one plain path segment; anything that
    // could reach outside the folder (separators, "." or "..", NUL) is a StorageError.
    QCoro::Task<QString> chatHistoryFile(QString name) const;
    QCoro::Task<QString> videoBackdropCacheDir() const;  // root/video_backdrops
    QCoro::Task<QString> vexaFontCacheDir() const;       // support/vexa_fonts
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

    StorageRoots roots_;
};

// The engine's storage layout, rooted where the environment says.
extern const Provider<AppStoragePaths> appStoragePathsProvider;
inline AppStoragePaths& appStoragePaths(Container& c) { return c.read(appStoragePathsProvider); }

}  // namespace lintra
