/*
 * Turns epoch milliseconds, device names and room titles into export file names and CSV time
 * labels. Both file name builders join a fixed prefix, a compact time stamp and a cleaned text,
 * and each time is converted in the zone the caller passes. The 80-character limit covers the
 * cleaned text alone, so prefix, stamp and extension come on top of it.
 */
#include "app/domain/session/export_names.h"

#include <QDateTime>

#include <cstdlib>

namespace lintra {

namespace {

QDateTime at(std::int64_t ms, const QTimeZone& zone) { return QDateTime::fromMSecsSinceEpoch(ms, zone); }

bool isAsciiLetter(QChar c) { return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')); }

}  // namespace

QString exportStamp(std::int64_t epochMs, const QTimeZone& zone) {
    return at(epochMs, zone).toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

QString archiveBaseName(const QString& device, std::int64_t epochMs, const QTimeZone& zone) {
    return QStringLiteral("lintra_all_") + exportStamp(epochMs, zone) + QLatin1Char('_') + safeFileName(device);
}

QString sessionCsvFileName(std::int64_t createdAtMs, const QString& title, const QTimeZone& zone) {
    return QStringLiteral("lintra_session_") + exportStamp(createdAtMs, zone) + QLatin1Char('_') +
           safeFileName(title) + QStringLiteral(".csv");
}

QString safeFileName(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        // Must come before the control character test below, which would turn a tab or line break
        // into "_" instead of one blank.
        if (text[i].isSpace()) {
            while (i < text.size() && text[i].isSpace()) ++i;
            out += QLatin1Char(' ');
            continue;
        }
        const QChar c = text[i++];
        static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
        // Replaced one for one: "a/b:c" gives "a_b_c".
        out += (c.unicode() < 0x20 || forbidden.contains(c)) ? QLatin1Char('_') : c;
    }
    out = out.trimmed();
    if (out.size() > 80) {
        // Never keep half of a surrogate pair.
        qsizetype keep = 80;
        // With a pair at indexes 79 and 80, 79 units are kept.
        if (out[keep - 1].isHighSurrogate()) --keep;
        // The cut can land just behind a blank, so the end is trimmed again.
        out = out.left(keep);
        while (!out.isEmpty() && out.back().isSpace()) out.chop(1);
    }
    return out.isEmpty() ? QStringLiteral("_") : out;
}

QString csvTimestamp(std::int64_t epochMs, const QTimeZone& zone) {
    return at(epochMs, zone).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString csvTimestampHeader(std::optional<std::int64_t> timeMs, std::int64_t nowMs, const QTimeZone& zone) {
    const QDateTime t = at(timeMs.value_or(nowMs), zone);
    // Name and offset are asked for the moment t, since both can change with daylight saving.
    const QString name = zone == QTimeZone::utc() ? QStringLiteral("UTC") : zone.abbreviation(t);
    return QStringLiteral("timestamp_") + exportZoneLabel(name, zone.offsetFromUtc(t));
}

QString exportZoneLabel(const QString& zoneName, int offsetSeconds) {
    bool letters = zoneName.size() >= 2 && zoneName.size() <= 5;
    for (QChar c : zoneName) letters = letters && isAsciiLetter(c);
    if (letters) return zoneName.toLower();
    const int abs = std::abs(offsetSeconds);
    // -12600 seconds gives "utc-0330"; seconds below a full minute are dropped.
    return QStringLiteral("utc") + (offsetSeconds < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1%2").arg(abs / 3600, 2, 10, QLatin1Char('0')).arg((abs % 3600) / 60, 2, 10, QLatin1Char('0'));
}

}  // namespace lintra
