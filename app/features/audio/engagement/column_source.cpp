/*
 * Maps a column's 1-based channel to the engine's 0-based one, so channel 3 becomes 2; zero or a
 * negative channel gives none.
 */
#include "app/features/audio/engagement/column_source.h"

#include "app/domain/settings/channel_maps.h"

namespace lintra {

std::optional<ColumnSource> resolveColumnSource(const ColumnSetting& column, const Settings& settings) {
    if (column.channel <= 0) return std::nullopt;
    const QString id = toEngineId(column.sourceDeviceId.isEmpty() ? settings.audioDeviceId : column.sourceDeviceId);
    if (id.isEmpty()) return std::nullopt;
    return ColumnSource{id, column.channel - 1};
}

}  // namespace lintra
