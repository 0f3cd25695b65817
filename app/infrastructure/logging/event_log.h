/*
 * Gives log events fixed, searchable names on top of AppLog. EventLog writes single events under a
 * prefix, while MessageLog writes the steps of one message, from start through transient states to
 * an ending. Both are obtained from static factories and hold just a prefix and a logger handle,
 * so they can be created on the spot and copied. MsgTrigger and MsgClosure supply name parts for
 * the first and last steps.
 */
#pragma once

#include "app/infrastructure/logging/app_log.h"

#include <QString>

#include <optional>

namespace lintra {

// Structured events "<Prefix>-<Name> key=value — note" on the logger "evt.<prefix>".
class EventLog {
public:
    // The AppLog has to outlive the result, whose logger handle points to it.
    static EventLog named(AppLog& log, const QString& prefix);
    // Per-column events: prefix "Col<N>" or "Col<N>-Msg<i>", logger "col<N>".
    static EventLog col(AppLog& log, int n, std::optional<int> messageIndex = std::nullopt);

    void info(const QString& name, const LogData& data = {}, const QString& note = {}) const;
    void debug(const QString& name, const LogData& data = {}, const QString& note = {}) const;
    void warn(const QString& name, const LogData& data = {}, const QString& note = {}) const;
    // The error and stack trace travel as their own record fields and do not appear in the event's
    // text. Here the error comes before the note.
    void error(const QString& name, const LogData& data = {}, std::optional<LogError> error = {},
               const QString& note = {}, std::optional<QString> stackTrace = {}) const;

    const QString& prefix() const { return prefix_; }
    const AppLogger& logger() const { return logger_; }

    // Returns the event without logging it.
    LoggedEvent build(const QString& name, const LogData& data, const QString& note) const;

private:
    // Private, so that prefix and logger name are paired by the factories.
    EventLog(QString prefix, AppLogger logger) : prefix_(std::move(prefix)), logger_(std::move(logger)) {}
    QString prefix_;
    AppLogger logger_;
};

struct ColLog {
    // "col<N>", or "col<N>.<sub>".
    static AppLogger of(AppLog& log, int n, const QString& sub = {});
};

namespace MsgTrigger {
// Passed to MessageLog::start, this gives the step "1Start-UserPrompt".
inline QString userPrompt() { return QStringLiteral("UserPrompt"); }
inline QString vadActivated() { return QStringLiteral("VadActivated"); }
// "IncomingMsg-" + the source language in PascalCase, "Unknown" without one.
QString incomingMsg(const QString& pascalLanguage);
}  // namespace MsgTrigger

namespace MsgClosure {
// As the ending of MessageLog::terminal with the status "Sent", this gives "3VadClosed-Sent".
inline QString vadClosed() { return QStringLiteral("VadClosed"); }
inline QString streamCompleted() { return QStringLiteral("StreamCompleted"); }
inline QString msgCompleted() { return QStringLiteral("MsgCompleted"); }
}  // namespace MsgClosure

// The level a message step with this status is logged at.
LogLevel msgStatusLevel(const QString& status);

// The lifecycle of one message of one column through a pipeline.
class MessageLog {
public:
    // The column index is zero-based; the message index is printed unchanged.
    static MessageLog translate(AppLog& log, int columnIndex, int messageIndex);
    static MessageLog speak(AppLog& log, int columnIndex, int messageIndex);
    static MessageLog vexa(AppLog& log, int columnIndex, int messageIndex);

    // No state is kept between steps, so calling start, transient and the ending in order rests
    // with the caller.
    void start(const QString& trigger, const LogData& data = {}) const;
    // The caller counts seq; it is printed as given.
    void transient(int seq, const QString& status, const LogData& data = {}) const;
    // The status picks the level as well as the end of the step name.
    void terminal(const QString& ending, const QString& status, const LogData& data = {}, const QString& note = {}) const;
    void complete(const QString& ending, const LogData& data = {}, bool polished = false) const;

    const QString& prefix() const { return prefix_; }
    const AppLogger& logger() const { return logger_; }

    LoggedEvent build(const QString& step, const LogData& data, const QString& note) const;

private:
    MessageLog(QString prefix, AppLogger logger) : prefix_(std::move(prefix)), logger_(std::move(logger)) {}
    static MessageLog make(AppLog& log, int columnIndex, int messageIndex, const QString& kind, const QString& sub);
    // Has no early level test, so the event is built even when the threshold then drops it.
    void step(LogLevel level, const QString& step, const LogData& data, const QString& note) const;
    QString prefix_;
    AppLogger logger_;
};

}  // namespace lintra
