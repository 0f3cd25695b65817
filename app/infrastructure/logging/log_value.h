#pragma once

#include "app/domain/text/text_form.h"

#include <QString>

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

namespace lintra {

// A value in event data: what the log line's "ctx" and error-report attributes can carry.
using LogValue = std::variant<std::nullptr_t, bool, std::int64_t, double, QString>;

// Ordered key/value data of an event; order is kept in the log line.
using LogData = std::vector<std::pair<QString, LogValue>>;

inline LogValue logValue(int v) { return static_cast<std::int64_t>(v); }

// The text a value shows in event texts: integers plainly, doubles always with a fraction
// ("24.0"), non-finite doubles as "Infinity", "-Infinity" and "NaN".
QString textForm(const LogValue& v);

}  // namespace lintra
