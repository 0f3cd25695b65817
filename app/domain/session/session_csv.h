#pragma once

#include "app/domain/session/session.h"

#include <QString>
#include <QTimeZone>

#include <cstdint>

namespace lintra {

// One CSV field: quoted when it holds a comma, a double quote, a line break or edge blanks. A text
// a spreadsheet would run as a formula (first character "=", "+", "-", "@", tab or carriage
// return) is prefixed with "'" so it is shown, not evaluated.
QString csvField(const QString& text);

// The CSV table of a room: the time header and one header per column, then one line per row
// timestamp with one field per column. Fields are joined by "," and lines by "\r\n"; several rows
// of one column at one timestamp share one field, joined by a line break.
QString sessionCsv(const Session& session, std::int64_t nowMs, const QTimeZone& zone = QTimeZone::systemTimeZone());

}  // namespace lintra
