#pragma once
// The vocabulary every step of the log upload shares: why a sweep runs, why a file is skipped or
// left for later, the records passed between the steps and the four ports the sweep works through.

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace lintra {

// Declaration order is the strength by which queued requests merge: appExit is the strongest.
enum class LogUploadTrigger { chatStart, quiet, background, appExit };
enum class IgnoreReason { nonChat, activeOnChatStart };
enum class DeferReason { zipFailed, uploadDeferred, uploadFailed, markFailed };

QString triggerMemberName(LogUploadTrigger t);  // "quiet"
QString triggerText(LogUploadTrigger t);        // "LogUploadTrigger.quiet"
QString ignoreReasonName(IgnoreReason r);
QString deferReasonName(DeferReason r);

// One upload candidate as it was when listed.
struct LogFileMeta {
    QString path;
    std::int64_t sizeBytes = 0;
    QString base;         // file name without folder and extension
    bool active = false;  // the file the logging service writes to
    bool operator==(const LogFileMeta&) const = default;
};

// The temporary zip of one candidate and its two remote names.
struct ZipBundle {
    QString file;
    QString objectName;   // "<sanitised base>.zip"
    QString contentName;  // "<sanitised base>_<16 hex>.zip" for a log, else objectName
    bool operator==(const ZipBundle&) const = default;
};

// The diagnostics record packed as "debug_info.json" into every zip of a sweep.
struct DebugInfoPayload {
    QString name;
    QString log;
    std::optional<QDateTime> updatedAt;
    std::vector<nlohmann::ordered_json> stt;
    std::vector<nlohmann::ordered_json> capture;
    QDateTime diagnosticsCapturedAt;

    nlohmann::ordered_json toJson() const;
};

// The uploader skipped the upload for now; the file stays for a later sweep.
class LogUploadDeferredException : public std::runtime_error {
public:
    explicit LogUploadDeferredException(QString message);
    const QString& message() const { return message_; }

private:
    QString message_;
};

// The remote store already holds an object under the requested name.
class LogObjectTakenException : public std::runtime_error {
public:
    LogObjectTakenException() : std::runtime_error("LogObjectTakenException") {}
};

// Per-room chat logs and kept takes; boot-phase and dated fallback logs never leave the device.
bool isUploadableLogBase(const QString& base);

// The one rule for names that reach files and the object store.
QString sanitizeUploadName(const QString& text);

// Where the candidates, the payload and the source deletion come from.
class LogRepository {
public:
    virtual ~LogRepository() = default;
    virtual QCoro::Task<std::vector<LogFileMeta>> listLogFiles() = 0;
    virtual QCoro::Task<DebugInfoPayload> loadDebugInfo() = 0;
    // Never deletes a file in use or changed since it was listed; reports its own failures.
    virtual QCoro::Task<> deleteUploadedLog(LogFileMeta meta) = 0;
};

class LogZipRepository {
public:
    virtual ~LogZipRepository() = default;
    virtual QString objectNameFor(const LogFileMeta& meta) const = 0;
    virtual QCoro::Task<QString> contentNameFor(LogFileMeta meta) = 0;
    // Raises when the source cannot be read or the zip cannot be written.
    virtual QCoro::Task<ZipBundle> createZip(QString contentName, DebugInfoPayload payload, LogFileMeta meta) = 0;
    virtual void deleteZip(const QString& path) = 0;  // never raises
};

class LogUploader {
public:
    virtual ~LogUploader() = default;
    // Returns once the store holds the bytes under `name`; raises LogObjectTakenException,
    // LogUploadDeferredException or any other failure.
    virtual QCoro::Task<> upload(QString file, QString name) = 0;
};

class LogUploadCompletionStore {
public:
    virtual ~LogUploadCompletionStore() = default;
    // False when unknown or unreadable; never raises.
    virtual QCoro::Task<bool> isConfirmed(QString contentName) = 0;
    // False when the confirmation could not be written; never raises.
    virtual QCoro::Task<bool> markConfirmed(QString contentName) = 0;
};

}  // namespace lintra
