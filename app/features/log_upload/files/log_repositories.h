#pragma once
// The file side of the upload: the candidates (chat logs, then unclaimed kept takes), the
// diagnostics payload, safe deletion of uploaded sources, the remote names and the zips.

#include "app/features/log_upload/files/debug_info_store.h"
#include "app/features/log_upload/files/kept_takes.h"
#include "app/features/log_upload/model/log_upload_types.h"
#include "app/infrastructure/logging/app_log.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace lintra {

// What the repositories need of the logging service.
struct LogFilesAccess {
    std::function<QCoro::Task<>()> flush;
    std::function<QCoro::Task<std::vector<QString>>()> listLogFiles;  // "*.log" of the log folder, newest first
    std::function<std::optional<QString>()> openBase;                 // base of the file open for writing
    std::function<bool(const QString& base)> isInUse;

    static LogFilesAccess of(AppLog& log);
};

class FileLogRepository final : public LogRepository {
public:
    struct Parts {
        LogFilesAccess logs;
        std::shared_ptr<KeptTakes> keptTakes;
        DebugInfoStore* debugInfo = nullptr;
        std::function<std::vector<nlohmann::ordered_json>()> sttSnapshots = [] { return std::vector<nlohmann::ordered_json>{}; };
        std::function<std::vector<nlohmann::ordered_json>()> captureSnapshots = [] { return std::vector<nlohmann::ordered_json>{}; };
        std::function<QDateTime()> now;
    };

    FileLogRepository(AppLogger log, Parts parts) : log_(std::move(log)), parts_(std::move(parts)) {}  // "log.upload"

    QCoro::Task<std::vector<LogFileMeta>> listLogFiles() override;
    QCoro::Task<DebugInfoPayload> loadDebugInfo() override;
    QCoro::Task<> deleteUploadedLog(LogFileMeta meta) override;

private:
    AppLogger log_;
    Parts parts_;
};

// The private folder (mode 0700) in the temporary folder that the bundles are written to: made
// on first use under a name that carries this process's id and nobody can guess, and removed when
// closed or destroyed. Folders of processes that ended without removing theirs are removed at the
// next start (removeStaleBundleFolders).
class BundleFolder {
public:
    explicit BundleFolder(QString tempRoot = {});
    ~BundleFolder();
    BundleFolder(const BundleFolder&) = delete;
    BundleFolder& operator=(const BundleFolder&) = delete;

    // Throws ZipWriteError when it cannot be made, or once closed.
    QString path();
    // Removes the folder and what is in it; later bundles are refused.
    void close();

private:
    QString tempRoot_;
    std::unique_ptr<QTemporaryDir> dir_;
    bool closed_ = false;
};

// Removes the bundle folders in `tempRoot` (the system's temporary folder when empty) that this
// user's ended processes left behind; those of running processes stay. Returns how many went.
int removeStaleBundleFolders(const QString& tempRoot = {});

class ZipLogRepository final : public LogZipRepository {
public:
    explicit ZipLogRepository(std::function<QCoro::Task<>()> flushLogs, std::shared_ptr<BundleFolder> folder = nullptr)
        : flushLogs_(std::move(flushLogs)), folder_(folder ? std::move(folder) : std::make_shared<BundleFolder>()) {}

    QString objectNameFor(const LogFileMeta& meta) const override;
    QCoro::Task<QString> contentNameFor(LogFileMeta meta) override;
    QCoro::Task<ZipBundle> createZip(QString contentName, DebugInfoPayload payload, LogFileMeta meta) override;
    void deleteZip(const QString& path) override;

    // The private folder (mode 0700) the bundles are written to; made on first use.
    QString privateFolder();

private:
    std::function<QCoro::Task<>()> flushLogs_;
    std::shared_ptr<BundleFolder> folder_;
};

// The tail of the newest chat log for the event log page: at most 256 KiB and 2000 lines, oldest
// first, a partial first line dropped. Raises when the file cannot be read.
QCoro::Task<QStringList> readEventLogLines(LogRepository& repository);

}  // namespace lintra
