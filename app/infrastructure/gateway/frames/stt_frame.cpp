/*
 * Builds a binary message as a fixed 16-byte header followed by the payload bytes.
 */
#include "app/infrastructure/gateway/frames/stt_frame.h"

#include <algorithm>

namespace lintra {

namespace {
void putLe32(char* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = char((v >> (8 * i)) & 0xFF);
}
}  // namespace

QByteArray buildSttFrame(std::int64_t msgIndex, const QByteArray& payload, bool first, std::int64_t seq) {
    // Nothing zeroes the buffer, so the writes below must cover all 16 header bytes: 4 + 3 * 4.
    QByteArray out(kSttFrameHeaderBytes + payload.size(), Qt::Uninitialized);
    char* p = out.data();
    p[0] = 'S';
    p[1] = 'T';
    p[2] = 'T';
    p[3] = '1';
    putLe32(p + 4, first ? 1u : 0u);
    // Keeps the low 32 bits: -1 goes out as 0xFFFFFFFF.
    putLe32(p + 8, static_cast<std::uint32_t>(static_cast<std::uint64_t>(msgIndex)));
    putLe32(p + 12, static_cast<std::uint32_t>(static_cast<std::uint64_t>(seq)));
    if (!payload.isEmpty()) std::copy(payload.begin(), payload.end(), p + kSttFrameHeaderBytes);
    return out;
}

}  // namespace lintra
