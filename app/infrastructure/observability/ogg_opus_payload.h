#pragma once

#include <QByteArrayView>

#include <cstdint>

namespace lintra {

// The bytes of all Opus audio packets in an Ogg stream (headers and tags not counted), over at most
// its first 65 536 bytes. 0 for data that is not Ogg (a page whose checksum fails included), or
// when no valid Opus header came first.
// Packets continued across pages count whole; a page cut off by the limit ends the count.
std::int64_t oggOpusPayloadBytes(QByteArrayView data);

inline constexpr std::int64_t kOggInspectionLimit = 65'536;

}  // namespace lintra
