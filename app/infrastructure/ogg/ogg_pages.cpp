#include "app/infrastructure/ogg/ogg_pages.h"

#include <ogg/ogg.h>

#include <cstring>

namespace lintra {

namespace {

// A header of 27 bytes and 255 lacing values, each saying 255 bytes of body.
constexpr qsizetype kLongestOggPage = 27 + 255 + 255 * 255;

}  // namespace

int OggPage::version() const { return static_cast<unsigned char>(header[4]); }

std::int64_t OggPage::granulePosition() const {
    std::uint64_t g = 0;
    for (int i = 7; i >= 0; --i) g = (g << 8) | static_cast<unsigned char>(header[6 + i]);
    return static_cast<std::int64_t>(g);
}

int OggPage::segmentCount() const { return static_cast<unsigned char>(header[26]); }

int OggPage::lacingValue(int segment) const { return static_cast<unsigned char>(header[27 + segment]); }

OggWalkEnd forEachOggPage(QByteArrayView data, OggSync sync, const std::function<bool(const OggPage&)>& onPage) {
    ogg_sync_state state;
    ogg_sync_init(&state);
    struct Clear {
        ogg_sync_state* s;
        ~Clear() { ogg_sync_clear(s); }
    } clear{&state};

    // The whole input is handed over at once, so "more data needed" means the input has ended.
    // libogg waits at a capture pattern for as many bytes as its header claims; in the middle of
    // a stream such a pattern may be a stray one near the end, which would hide the pages after
    // it. Zeros after the input, as many as the longest page, let its checksum fail instead.
    const qsizetype padding = sync == OggSync::resync ? kLongestOggPage : 0;
    const qsizetype total = data.size() + padding;
    if (total > 0) {
        char* buffer = ogg_sync_buffer(&state, static_cast<long>(total));
        if (!buffer) return OggWalkEnd::endOfData;
        if (!data.isEmpty()) std::memcpy(buffer, data.data(), static_cast<std::size_t>(data.size()));
        std::memset(buffer + data.size(), 0, static_cast<std::size_t>(padding));
        ogg_sync_wrote(&state, static_cast<long>(total));
    }
    qsizetype at = 0;
    for (;;) {
        ogg_page page;
        const long seek = ogg_sync_pageseek(&state, &page);
        if (seek == 0) return OggWalkEnd::endOfData;
        if (seek < 0) {
            if (sync == OggSync::strict) return OggWalkEnd::unframed;
            at -= seek;
            if (at >= data.size()) return OggWalkEnd::endOfData;
            continue;
        }
        at += seek;
        if (at > data.size()) return OggWalkEnd::endOfData;  // only the zeros completed it
        const OggPage view{QByteArrayView(reinterpret_cast<const char*>(page.header), page.header_len),
                           QByteArrayView(reinterpret_cast<const char*>(page.body), page.body_len)};
        if (!onPage(view)) return OggWalkEnd::stopped;
    }
}

}  // namespace lintra
