#pragma once

#include <QByteArray>

#include <optional>

namespace lintra {

// The length of an Ogg/Opus take from the granule position of the last page in its last 64 KiB
// whose checksum holds (48 kHz), or none when no such page is found or the position is 0 or -1.
std::optional<double> oggOpusDurationSeconds(const QByteArray& file);

}  // namespace lintra
