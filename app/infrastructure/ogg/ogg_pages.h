#pragma once

#include <QByteArrayView>

#include <cstdint>
#include <functional>

namespace lintra {

// One Ogg page as framed by libogg, its checksum verified.
struct OggPage {
    QByteArrayView header;  // 27 bytes and the lacing table
    QByteArrayView body;

    int version() const;
    std::int64_t granulePosition() const;
    int segmentCount() const;
    int lacingValue(int segment) const;
};

// Why a walk over pages ended.
enum class OggWalkEnd {
    endOfData,  // every complete page was seen; a page cut off at the end is not one
    unframed,   // bytes that are no page with a valid checksum, in a strict walk
    stopped,    // the callback asked to stop
};

// How bytes that frame no page are met: a strict walk ends there, a resyncing one passes over them
// to the next page (reading from the middle of a stream, or past damage).
enum class OggSync { strict, resync };

// Walks the pages of `data` in order. `onPage` returns false to stop.
OggWalkEnd forEachOggPage(QByteArrayView data, OggSync sync, const std::function<bool(const OggPage&)>& onPage);

}  // namespace lintra
