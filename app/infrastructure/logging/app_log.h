#pragma once

#include "app/infrastructure/logging/log_level.h"
#include "app/infrastructure/logging/logged_event.h"
#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace lintra {

class MonoClock;
class JsonFileAppender;

// The error attached to a record: its type and text form.
struct LogError {
    QString type;
    QString text;

    static LogError of(const std::exception& e);
    static LogError of(std::exception_ptr e);
    static LogError text_(const QString& text) { return LogError{QStringLiteral("Error"), text}; }
};

struct LogRecord {
    LogLevel level;
    int levelValue;
    QString loggerName;
    QString message;                     // text form of the message
    std::optional<LoggedEvent> event;    // when the message was an event
    std::optional<LogError> error;
    std::optional<QString> stackTrace;
    std::int64_t wallUs = 0;             // wall reading of the monotonic clock at the call
    std::int64_t monoMs = 0;             // ms since the engine's clock started
    std::int64_t sequence = 0;
};

class AppLog;

// A handle on one named logger; cheap to copy, and two handles with one name write to one logger.
class AppLogger {
public:
    AppLogger(AppLog* log, QString name) : log_(log), name_(std::move(name)) {}

    const QString& name() const { return name_; }
    bool isLoggable(LogLevel level) const;

    void trace(const QString& m, std::optional<LogError> e = {}, std::optional<QString> st = {}) const { log(LogLevel::trace, m, e, st); }
    void debug(const QString& m, std::optional<LogError> e = {}, std::optional<QString> st = {}) const { log(LogLevel::debug, m, e, st); }
    void info(const QString& m, std::optional<LogError> e = {}, std::optional<QString> st = {}) const { log(LogLevel::info, m, e, st); }
    void warn(const QString& m, std::optional<LogError> e = {}, std::optional<QString> st = {}) const { log(LogLevel::warn, m, e, st); }
    void error(const QString& m, std::optional<LogError> e = {}, std::optional<QString> st = {}) const { log(LogLevel::error, m, e, st); }
    void fatal(const QString& m, std::optional<LogError> e = {}, std::optional<QString> st = {}) const { log(LogLevel::fatal, m, e, st); }

    void log(LogLevel level, const QString& message, std::optional<LogError> e = {}, std::optional<QString> st = {}) const;
    void log(LogLevel level, const LoggedEvent& event, std::optional<LogError> e = {}, std::optional<QString> st = {}) const;

private:
    AppLog* log_;
    QString name_;
};

// The engine's logging front: named loggers, one threshold, synchronous delivery to the
// listeners at the root in subscription order.
class AppLog {
public:
    using Listener = std::function<void(const LogRecord&)>;
    using Console = std::function<void(const QString& line)>;

    explicit AppLog(MonoClock& clock);
    ~AppLog();

    AppLogger get(const QString& name) { return AppLogger(this, name); }

    // Opens the log file in `logDir` under `baseName` with `level` as the threshold. Effective once.
    QCoro::Task<> init(QString baseName, LogLevel level, std::vector<std::pair<QString, LogValue>> appInfo, QString logDir);
    bool isInitialized() const { return initialized_; }
    LogLevel threshold() const { return threshold_; }

    // Listeners at the root; the returned id removes one.
    int subscribe(Listener l);
    void unsubscribe(int id);

    JsonFileAppender& appender() { return *appender_; }

    // Log files of the folder, newest first.
    QCoro::Task<std::vector<QString>> listLogFiles() const;

    // Where a listener's own failure goes; the engine's uncaught-error handler, on the next turn of
    // its loop, unless replaced. A listener that keeps failing is reported once until it works.
    void setUncaughtHandler(std::function<void(std::exception_ptr)> h) { uncaught_ = std::move(h); }
    // The debug console; stderr unless replaced.
    void setConsole(Console c) { console_ = std::move(c); }
    void console(const QString& line) const;

    // Records kept before the file opened, at most this many.
    static constexpr std::size_t kEarlyRecordLimit = 2000;

private:
    friend class AppLogger;
    void write(LogLevel level, const QString& name, const QString& text, std::optional<LoggedEvent> event,
               std::optional<LogError> e, std::optional<QString> st);
    void deliver(const LogRecord& r);

    MonoClock& clock_;
    std::unique_ptr<JsonFileAppender> appender_;
    bool initialized_ = false;
    LogLevel threshold_ = LogLevel::trace;
    bool delivering_ = false;
    std::int64_t sequence_ = 0;
    QString logDir_;
    std::vector<LogRecord> early_;
    std::map<int, Listener> listeners_;
    std::set<int> failing_;
    int nextListener_ = 0;
    int fileListener_ = -1;
    std::function<void(std::exception_ptr)> uncaught_;
    Console console_;
};

// The logger names whose records never reach the log file or error reports.
bool isUploadLogger(const QString& name);

// The engine's AppLog.
AppLog& appLog(Container& c);
extern const Provider<AppLog> appLogProvider;

}  // namespace lintra
