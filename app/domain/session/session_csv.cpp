/*
 * Renders a room as CSV text. The rows come from convertList in export mode, merged to one line
 * per timestamp, and every field, headers and times included, passes through csvField before the
 * joins, so a comma or line break inside a field cannot be taken for a separator.
 */
#include "app/domain/session/session_csv.h"

#include "app/domain/session/export_names.h"

namespace lintra {

QString csvField(const QString& text) {
    QString t = text;
    // The prefix goes in before the quoting test, so "=a,b" gains its apostrophe inside the
    // quotes.
    if (!t.isEmpty()) {
        const QChar first = t.front();
        if (first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-') ||
            first == QLatin1Char('@') || first == QLatin1Char('\t') || first == QLatin1Char('\r'))
            t.prepend(QLatin1Char('\''));
    }
    const bool quote = t.contains(QLatin1Char(',')) || t.contains(QLatin1Char('"')) || t.contains(QLatin1Char('\r')) ||
                       t.contains(QLatin1Char('\n')) ||
                       (!t.isEmpty() && (t.front().isSpace() || t.back().isSpace()));
    if (!quote) return t;
    // Inner quotes are doubled before the outer pair is added, otherwise that pair would be
    // doubled too: a"b becomes "a""b".
    t.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

QString sessionCsv(const Session& session, std::int64_t nowMs, const QTimeZone& zone) {
    const QList<QList<Message>> lines = session.convertList(session.getColumnIds(), true);
    std::optional<std::int64_t> firstTime;
    // A room without rows leaves this unset, and csvTimestampHeader still gets nowMs.
    if (!lines.isEmpty() && !lines.front().isEmpty()) firstTime = lines.front().front().timestamp;

    QStringList header{csvField(csvTimestampHeader(firstTime, nowMs, zone))};
    for (const QString& h : session.getColumnDisplayNames()) header.push_back(csvField(h));

    QStringList out{header.join(QLatin1Char(','))};
    for (const QList<Message>& line : lines) {
        if (line.isEmpty()) continue;
        QStringList fields{csvField(csvTimestamp(line.front().timestamp, zone))};
        for (const Message& m : line) fields.push_back(csvField(m.content));
        out.push_back(fields.join(QLatin1Char(',')));
    }
    return out.join(QStringLiteral("\r\n"));
}

}  // namespace lintra
