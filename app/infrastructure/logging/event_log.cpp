/*
 * Composes structured log events and sends them to named loggers. EventLog and MessageLog each
 * pair a text prefix with a logger chosen by their factories; build joins the prefix, the event
 * name, the data and the note into one text and also keeps the name and data as separate fields.
 * The result goes through AppLogger to AppLog, which applies the threshold. For message steps the
 * status usually decides the level, through msgStatusLevel.
 */
#include "app/infrastructure/logging/event_log.h"

namespace lintra {

namespace {
const QString kEmDash = QStringLiteral(" \u2014 ");
}

// The logger name is lower case while the event text keeps the prefix as given: "Clock" writes
// "Clock-..." to "evt.clock".
EventLog EventLog::named(AppLog& log, const QString& prefix) {
    return EventLog(prefix, log.get(QStringLiteral("evt.") + prefix.toLower()));
}

// The column number is printed as given, unlike in MessageLog::make, which adds one. Message index
// 0 still yields "-Msg0"; only an absent index leaves the part out.
EventLog EventLog::col(AppLog& log, int n, std::optional<int> messageIndex) {
    QString prefix = QStringLiteral("Col") + QString::number(n);
    if (messageIndex) prefix += QStringLiteral("-Msg") + QString::number(*messageIndex);
    return EventLog(prefix, ColLog::of(log, n));
}

LoggedEvent EventLog::build(const QString& name, const LogData& data, const QString& note) const {
    QString text = prefix_ + QLatin1Char('-') + name;
    for (const auto& [k, v] : data) {
        // Nulls are left out of the text but stay in the data of the returned event.
        if (std::holds_alternative<std::nullptr_t>(v)) continue;
        text += QLatin1Char(' ') + k + QLatin1Char('=') + textForm(v);
    }
    if (!note.isEmpty()) text += kEmDash + note;
    return LoggedEvent{text, prefix_ + QLatin1Char('-') + name, data};
}

void EventLog::info(const QString& name, const LogData& data, const QString& note) const {
    // Tested before build, so a filtered event costs no text formatting.
    if (!logger_.isLoggable(LogLevel::info)) return;
    logger_.log(LogLevel::info, build(name, data, note));
}

void EventLog::debug(const QString& name, const LogData& data, const QString& note) const {
    if (!logger_.isLoggable(LogLevel::debug)) return;
    logger_.log(LogLevel::debug, build(name, data, note));
}

// Builds without the early test that info and debug make; AppLog::write still applies the
// threshold.
void EventLog::warn(const QString& name, const LogData& data, const QString& note) const {
    logger_.log(LogLevel::warn, build(name, data, note));
}

void EventLog::error(const QString& name, const LogData& data, std::optional<LogError> error, const QString& note,
                     std::optional<QString> stackTrace) const {
    logger_.log(LogLevel::error, build(name, data, note), std::move(error), std::move(stackTrace));
}

AppLogger ColLog::of(AppLog& log, int n, const QString& sub) {
    QString name = QStringLiteral("col") + QString::number(n);
    if (!sub.isEmpty()) name += QLatin1Char('.') + sub;
    return log.get(name);
}

QString MsgTrigger::incomingMsg(const QString& pascalLanguage) {
    return QStringLiteral("IncomingMsg-") + (pascalLanguage.isEmpty() ? QStringLiteral("Unknown") : pascalLanguage);
}

// Matching is exact and case-sensitive. A status not listed here is logged as an error, so a new
// harmless one has to be added.
LogLevel msgStatusLevel(const QString& s) {
    if (s == u"Sent" || s == u"Init" || s == u"Mutated") return LogLevel::info;
    if (s == u"Superseded" || s == u"OutOfOrderDiscarded") return LogLevel::debug;
    if (s == u"Timeout" || s == u"Retrying" || s == u"RateLimited" || s == u"EmptyResponse" || s == u"NotSent")
        return LogLevel::warn;
    return LogLevel::error;
}

// The column index counts from zero and the log from one: c = 0, i = 3 and kind "Translate" give
// the prefix "Col1-Msg3-Translate" on the logger "col1.translate".
MessageLog MessageLog::make(AppLog& log, int c, int i, const QString& kind, const QString& sub) {
    const QString prefix = QStringLiteral("Col") + QString::number(c + 1) + QStringLiteral("-Msg") +
                           QString::number(i) + QLatin1Char('-') + kind;
    return MessageLog(prefix, ColLog::of(log, c + 1, sub));
}

MessageLog MessageLog::translate(AppLog& log, int c, int i) { return make(log, c, i, "Translate", "translate"); }
MessageLog MessageLog::speak(AppLog& log, int c, int i) { return make(log, c, i, "Speak", "speak"); }
MessageLog MessageLog::vexa(AppLog& log, int c, int i) { return make(log, c, i, "Vexa", "vexa"); }

LoggedEvent MessageLog::build(const QString& step, const LogData& data, const QString& note) const {
    QString text = prefix_ + QLatin1Char('-') + step;
    bool first = true;
    for (const auto& [k, v] : data) {
        if (std::holds_alternative<std::nullptr_t>(v)) continue;
        text += first ? kEmDash : QStringLiteral(" ");
        first = false;
        text += k + QLatin1Char('=') + textForm(v);
    }
    if (!note.isEmpty()) text += kEmDash + note;
    return LoggedEvent{text, prefix_ + QLatin1Char('-') + step, data};
}

void MessageLog::step(LogLevel level, const QString& s, const LogData& data, const QString& note) const {
    logger_.log(level, build(s, data, note));
}

void MessageLog::start(const QString& trigger, const LogData& data) const {
    // The leading 1, 2 or 3 makes step names sort in the order start, transient, ending.
    step(LogLevel::info, QStringLiteral("1Start-") + trigger, data, {});
}

void MessageLog::transient(int seq, const QString& status, const LogData& data) const {
    // Sequence 2 with the status "Retrying" becomes "2Transient-Seq2-Retrying", logged as a
    // warning.
    step(msgStatusLevel(status), QStringLiteral("2Transient-Seq") + QString::number(seq) + QLatin1Char('-') + status,
         data, {});
}

void MessageLog::terminal(const QString& ending, const QString& status, const LogData& data, const QString& note) const {
    step(msgStatusLevel(status), QStringLiteral("3") + ending + QLatin1Char('-') + status, data, note);
}

void MessageLog::complete(const QString& ending, const LogData& data, bool polished) const {
    QString s = QStringLiteral("3") + ending;
    if (polished) s += QStringLiteral("-Polished");
    // The level is fixed at info, because the combined ending is not a status that msgStatusLevel
    // knows. "StreamCompleted" with polished set gives
    // "3StreamCompleted-Polished-Mutated-Complete".
    s += QStringLiteral("-Mutated-Complete");
    step(LogLevel::info, s, data, {});
}

}  // namespace lintra
