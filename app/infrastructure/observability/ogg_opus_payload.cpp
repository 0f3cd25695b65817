#include "app/infrastructure/observability/ogg_opus_payload.h"

#include <QByteArray>

namespace lintra {

std::int64_t oggOpusPayloadBytes(QByteArrayView all) {
    const QByteArrayView data = all.first(std::min<qsizetype>(all.size(), kOggInspectionLimit));
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const qsizetype len = data.size();
    qsizetype p = 0;
    std::int64_t total = 0;
    std::int64_t packetLength = 0;
    QByteArray head;
    bool headerSeen = false;
    while (p + 27 <= len) {
        if (data.sliced(p, 4) != QByteArrayView("OggS") || bytes[p + 4] != 0) return 0;
        const int segments = bytes[p + 26];
        const qsizetype bodyStart = p + 27 + segments;
        if (bodyStart > len) break;
        qsizetype pageEnd = bodyStart;
        for (int i = 0; i < segments; ++i) pageEnd += bytes[p + 27 + i];
        if (pageEnd > len) break;
        qsizetype at = bodyStart;
        for (int i = 0; i < segments; ++i) {
            const int lacing = bytes[p + 27 + i];
            if (head.size() < 8) head += QByteArray(data.data() + at, std::min<qsizetype>(8 - head.size(), lacing));
            packetLength += lacing;
            if (lacing != 255) {
                if (head == "OpusHead") {
                    headerSeen = packetLength > 18;
                } else if (headerSeen && head != "OpusTags") {
                    total += packetLength;
                }
                head.clear();
                packetLength = 0;
            }
            at += lacing;
        }
        p = pageEnd;
    }
    return total;
}

}  // namespace lintra
