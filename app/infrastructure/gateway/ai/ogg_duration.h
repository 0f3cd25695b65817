#pragma once

#include <QByteArray>

#include <optional>

namespace lintra {

// The length of an Ogg/Opus take from the granule position of its last page (48 kHz), or none
// when no page is found or the position is 0 or -1.
std::optional<double> oggOpusDurationSeconds(const QByteArray& file);

}  // namespace lintra
