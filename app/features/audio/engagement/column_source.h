#pragma once
// Which device channel a column listens to.

#include "app/domain/settings/settings.h"

#include <QString>

#include <optional>

namespace lintra {

struct ColumnSource {
    QString deviceId;   // engine device id, never empty
    int nativeChannel;  // 0-based
    bool operator==(const ColumnSource&) const = default;
};

// None when the column has no channel or no device (its own, else the settings' primary device).
std::optional<ColumnSource> resolveColumnSource(const ColumnSetting& column, const Settings& settings);

}  // namespace lintra
