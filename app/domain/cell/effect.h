#pragma once

#include "app/domain/cell/cell_enums.h"

#include <QString>

#include <variant>

namespace lintra::cell {

// Cancel the network work of the cell and its timer.
struct CancelIo {
    QString msgId;
    bool operator==(const CancelIo&) const = default;
};

// Cancel the cell's armed timer.
struct CancelTimeout {
    QString msgId;
    bool operator==(const CancelTimeout&) const = default;
};

// Arm the cell's stall timer; when it fires the runner sends StallTimeout.
struct ScheduleTimeout {
    QString msgId;
    int colN = 0;
    MonoMs at = 0;
    bool operator==(const ScheduleTimeout&) const = default;
};

// Arm the cell's retry timer; when it fires the runner starts a retry.
struct ScheduleRetry {
    QString msgId;
    int colN = 0;
    MonoMs at = 0;
    bool operator==(const ScheduleRetry&) const = default;
};

using Effect = std::variant<CancelIo, CancelTimeout, ScheduleTimeout, ScheduleRetry>;

QString describe(const Effect& e);

}  // namespace lintra::cell
