#pragma once

#include "app/infrastructure/logging/log_value.h"

#include <QString>

namespace lintra {

// A log message that names an event and carries data besides its text; the file writer turns
// the data into "ctx", the error-report sink into attributes.
struct LoggedEvent {
    QString message;
    QString eventName;  // prefix, dash, name
    LogData data;       // nulls kept; writers drop them
    const QString& textForm() const { return message; }
};

}  // namespace lintra
