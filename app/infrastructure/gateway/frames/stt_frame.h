#pragma once

#include <QByteArray>

#include <cstdint>

namespace lintra {

// One binary audio-page message: "STT1", the first flag, the message index and the frame sequence
// number (each unsigned 32-bit little-endian, low 32 bits), then the payload unchanged.
QByteArray buildSttFrame(std::int64_t msgIndex, const QByteArray& payload, bool first, std::int64_t seq);

inline constexpr int kSttFrameHeaderBytes = 16;

}  // namespace lintra
