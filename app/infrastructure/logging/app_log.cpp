/*
 * Turns log calls into records and hands them synchronously to listeners. A logger handle calls
 * write, which stamps the clocks and then either holds the record until init has run or filters it
 * by threshold and passes it to deliver. init adds the file writer as a listener and writes the
 * held records straight to the file. While a record is being delivered, a nested log call goes to
 * the console instead. Nothing here takes a lock.
 */
#include "app/infrastructure/logging/app_log.h"

#include "app/domain/clock/mono_clock.h"
#include "app/infrastructure/logging/json_file_appender.h"
#include "platform/toolkit/scheduler.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <typeinfo>

namespace lintra {

const Provider<AppLog> appLogProvider{"appLog", [](Container& c) {
    auto log = std::make_unique<AppLog>(monoClock(c));
    // A failing consumer (the file writer, the error-report sink) is the engine's uncaught error.
    // It is reported on the next turn, outside the delivery, so its record reaches the other
    // consumers instead of only the console.
    Scheduler* scheduler = &c.scheduler();
    // The captured exception_ptr keeps the exception alive until the posted call runs.
    log->setUncaughtHandler([scheduler](std::exception_ptr e) {
        scheduler->post([scheduler, e] { scheduler->reportUncaught(e); });
    });
    return log;
}};

AppLog& appLog(Container& c) { return c.read(appLogProvider); }

// The dot in the second test limits the match to whole name segments: "log.upload.retry" matches,
// "log.uploader" does not.
bool isUploadLogger(const QString& name) {
    return name == u"log.upload" || name.startsWith(QStringLiteral("log.upload."));
}

LogError LogError::of(const std::exception& e) {
    return LogError{QString::fromUtf8(typeid(e).name()), QString::fromUtf8(e.what())};
}

// The pointer must hold an exception, as std::rethrow_exception requires. Rethrowing gives access
// to the type; anything not derived from std::exception gets the fixed "unknown" texts.
LogError LogError::of(std::exception_ptr p) {
    try {
        std::rethrow_exception(p);
    } catch (const std::exception& e) {
        return of(e);
    } catch (...) {
        return LogError{QStringLiteral("unknown"), QStringLiteral("unknown error")};
    }
}

// The threshold stays at trace until init sets it.
bool AppLogger::isLoggable(LogLevel level) const { return levelValue(level) >= levelValue(log_->threshold_); }

void AppLogger::log(LogLevel level, const QString& message, std::optional<LogError> e, std::optional<QString> st) const {
    log_->write(level, name_, message, std::nullopt, std::move(e), std::move(st));
}

void AppLogger::log(LogLevel level, const LoggedEvent& event, std::optional<LogError> e, std::optional<QString> st) const {
    log_->write(level, name_, event.message, event, std::move(e), std::move(st));
}

AppLog::AppLog(MonoClock& clock) : clock_(clock), appender_(std::make_unique<JsonFileAppender>(clock)) {
    console_ = [](const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); };
}

AppLog::~AppLog() = default;

void AppLog::console(const QString& line) const {
    if (console_) console_(line);
}

void AppLog::write(LogLevel level, const QString& name, const QString& text, std::optional<LoggedEvent> event,
                   std::optional<LogError> e, std::optional<QString> st) {
    // A listener that logs while it handles a record would otherwise recurse through deliver. Such
    // a call gets no sequence number and reaches no listener.
    if (delivering_) {
        console(QStringLiteral("[AppLogger reentrant ") + levelName(level) + QStringLiteral("] ") + name +
                QStringLiteral(": ") + text);
        if (e) console(QStringLiteral("  error=") + e->text);
        return;
    }
    LogRecord r{level, levelValue(level), name, text, std::move(event), std::move(e), std::move(st),
                clock_.nowUs(), clock_.nowMs(), 0};
    // The final threshold is not known before init, so records of every level are held. Once 2000
    // are held, newer ones are dropped and the oldest stay.
    if (!initialized_) {
        // Kept until the file opens, so an early failure still leaves its trace.
        if (early_.size() < kEarlyRecordLimit) early_.push_back(std::move(r));
        return;
    }
    if (r.levelValue < levelValue(threshold_)) return;
    // Numbered after the filter, so records below the threshold leave no gaps in the sequence.
    r.sequence = sequence_++;
    delivering_ = true;
    try {
        deliver(r);
    } catch (...) {
        // Listener failures are caught in deliver, but the uncaught handler may itself throw. With
        // the flag left set, every later record would be treated as reentrant.
        delivering_ = false;
        throw;
    }
    delivering_ = false;
}

void AppLog::deliver(const LogRecord& r) {
    // Copy: a listener may subscribe or unsubscribe while the record travels.
    const auto listeners = listeners_;
    for (const auto& [id, l] : listeners) {
        try {
            l(r);
            // A success rearms the report: a listener that fails on records 5 and 6, works on 7
            // and fails on 8 is reported for 5 and 8.
            failing_.erase(id);
        } catch (...) {
            // Reported once until it works again: the report is a record too, and a consumer that
            // fails on every record would otherwise report its own reports for ever.
            if (failing_.insert(id).second && uncaught_) uncaught_(std::current_exception());
        }
    }
}

// Ids only grow, so walking the map in key order delivers in subscription order.
int AppLog::subscribe(Listener l) {
    const int id = nextListener_++;
    listeners_.emplace(id, std::move(l));
    return id;
}

void AppLog::unsubscribe(int id) {
    listeners_.erase(id);
    failing_.erase(id);
}

QCoro::Task<> AppLog::init(QString baseName, LogLevel level, std::vector<std::pair<QString, LogValue>> appInfo,
                           QString logDir) {
    if (initialized_) co_return;
    // A later call returns above without changing the level or the folder.
    initialized_ = true;
    threshold_ = level;
    logDir_ = logDir;
    appender_->initialize(std::move(appInfo), std::move(baseName), std::move(logDir));
    // Listeners subscribed before init have lower ids and see each record before the file does.
    fileListener_ = subscribe([this](const LogRecord& r) {
        if (!isUploadLogger(r.loggerName)) appender_->write(r);
    });
    auto early = std::move(early_);
    early_.clear();
    for (auto& r : early) {
        // The threshold is applied to held records only now: of three with the middle one below
        // it, the others get numbers 0 and 1. They go to the appender directly, so other listeners
        // do not receive them.
        if (r.levelValue < levelValue(threshold_) || isUploadLogger(r.loggerName)) continue;
        r.sequence = sequence_++;
        appender_->write(r);
    }
    co_return;
}

QCoro::Task<std::vector<QString>> AppLog::listLogFiles() const {
    std::vector<QString> out;
    // Empty until init; QDir would take an empty path as the current directory.
    if (logDir_.isEmpty()) co_return out;
    QFileInfoList infos = QDir(logDir_).entryInfoList({QStringLiteral("*.log")}, QDir::Files, QDir::Time);
    for (const QFileInfo& fi : infos) out.push_back(fi.absoluteFilePath());
    co_return out;
}

}  // namespace lintra
