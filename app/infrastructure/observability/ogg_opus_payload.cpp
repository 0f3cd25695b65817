/*
 * Adds up Opus packet sizes from the lacing values of Ogg pages, reading only the first eight
 * bytes of each packet to tell headers from sound.
 */
#include "app/infrastructure/observability/ogg_opus_payload.h"

#include "app/infrastructure/ogg/ogg_pages.h"

#include <QByteArray>

namespace lintra {

std::int64_t oggOpusPayloadBytes(QByteArrayView all) {
    const QByteArrayView data = all.first(std::min<qsizetype>(all.size(), kOggInspectionLimit));
    // The running state lives outside the page callback, so a packet begun on one page goes on in
    // the next.
    std::int64_t total = 0;
    std::int64_t packetLength = 0;
    QByteArray head;
    bool headerSeen = false;
    bool unreadable = false;
    const OggWalkEnd end = forEachOggPage(data, OggSync::strict, [&](const OggPage& page) {
        if (page.version() != 0) {
            unreadable = true;
            return false;
        }
        qsizetype at = 0;
        for (int i = 0; i < page.segmentCount(); ++i) {
            const int lacing = page.lacingValue(i);
            if (head.size() < 8) head += page.body.sliced(at, std::min<qsizetype>(8 - head.size(), lacing)).toByteArray();
            packetLength += lacing;
            // A lacing value below 255 ends a packet: 600 bytes are stored as 255, 255, 90, and
            // 510 as 255, 255, 0.
            if (lacing != 255) {
                if (head == "OpusHead") {
                    // An Opus header has at least 19 bytes; a shorter one leaves the flag false,
                    // and the packets after it are not counted.
                    headerSeen = packetLength > 18;
                } else if (headerSeen && head != "OpusTags") {
                    total += packetLength;
                }
                head.clear();
                packetLength = 0;
            }
            at += lacing;
        }
        return true;
    });
    // Bytes that are no page (or a page whose checksum fails) mean the data is not a sound stream.
    if (unreadable || end == OggWalkEnd::unframed) return 0;
    // A packet still open at this point has not been added.
    return total;
}

}  // namespace lintra
