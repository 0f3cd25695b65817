#pragma once

#include "app/infrastructure/logging/log_value.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lintra {

struct LogRecord;
class MonoClock;

using AppInfo = std::vector<std::pair<QString, LogValue>>;

// Writes each accepted record as one JSON line into the file of the current base name.
// Best effort throughout: nothing here ever fails the code that logged.
class JsonFileAppender {
public:
    explicit JsonFileAppender(MonoClock& clock) : clock_(clock) {}
    ~JsonFileAppender();

    void initialize(AppInfo appInfo, QString baseName, QString logDir);
    bool isInitialized() const { return !logDir_.isEmpty(); }

    void write(const LogRecord& record);
    void setBaseName(const QString& name);
    void setHeaderField(const QString& key, LogValue value);
    QCoro::Task<> flush();
    bool isInUse(const QString& baseName) const;
    std::optional<QString> activeBaseName() const { return activeBaseName_; }
    std::optional<QString> currentBaseName() const { return currentBaseName_; }
    QString currentFilePath() const { return sink_ ? sinkPath_ : QString(); }

    // The JSON line of a record, without its line feed.
    QByteArray lineFor(const LogRecord& record) const;

    static QString sanitizeBaseName(const QString& name);

private:
    bool ensureSink(std::int64_t wallUs);
    bool append(const QByteArray& line);

    MonoClock& clock_;
    QString logDir_;
    AppInfo headerAppInfo_;
    AppInfo lineAppInfo_;
    std::optional<QString> currentBaseName_;
    std::optional<QString> activeBaseName_;
    bool reopenNeeded_ = false;
    std::unique_ptr<QFile> sink_;
    QString sinkPath_;  // the sink's path: a file opened on a checked descriptor has no name of its own
};

// "ts": UTC ISO-8601 with milliseconds, three more digits when the microseconds are not zero.
QString isoTimestampUtc(std::int64_t wallUs);

// Log-safe JSON form of a value: non-finite numbers and texts are masked text.
QByteArray jsonSafeLogValue(const LogValue& v);

// App info of the main window's log header.
AppInfo logAppInfo(const QString& buildNumber, const std::optional<QString>& passId, const QString& version);

}  // namespace lintra
