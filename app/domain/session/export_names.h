#pragma once

#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <optional>

namespace lintra {

// File names and time stamps of the exports. Times are ms since the epoch shown in `zone`
// (the system's zone unless a caller chooses another).

// "yyyyMMdd_HHmmss"
QString exportStamp(std::int64_t epochMs, const QTimeZone& zone = QTimeZone::systemTimeZone());
// "lintra_all_<stamp>_<safe device>": the suggested archive name.
QString archiveBaseName(const QString& device, std::int64_t epochMs, const QTimeZone& zone = QTimeZone::systemTimeZone());
// "lintra_session_<stamp of createdAt>_<safe title>.csv"
QString sessionCsvFileName(std::int64_t createdAtMs, const QString& title,
                           const QTimeZone& zone = QTimeZone::systemTimeZone());
// A name safe for any file system: no separators, reserved or control characters, at most 80
// characters, never empty.
QString safeFileName(const QString& text);

// "yyyy-MM-dd HH:mm:ss"
QString csvTimestamp(std::int64_t epochMs, const QTimeZone& zone = QTimeZone::systemTimeZone());
// "timestamp_" and the zone label of timeMs, or of nowMs when there is no time.
QString csvTimestampHeader(std::optional<std::int64_t> timeMs, std::int64_t nowMs,
                           const QTimeZone& zone = QTimeZone::systemTimeZone());
// A 2 to 5 letter zone name in lower case, otherwise "utc" and the signed offset "+HHMM".
QString exportZoneLabel(const QString& zoneName, int offsetSeconds);

}  // namespace lintra
