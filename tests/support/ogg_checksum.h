#pragma once

#include <QByteArray>

#include <ogg/ogg.h>

namespace lintra::test {

// A hand-built Ogg page (header, lacing table, body) with its checksum filled in, as a writer
// would leave it.
inline QByteArray withOggChecksum(QByteArray page) {
    if (page.size() < 27) return page;
    const int headerLength = 27 + static_cast<unsigned char>(page[26]);
    if (page.size() < headerLength) return page;
    for (int i = 22; i < 26; ++i) page[i] = 0;
    ogg_page p{};
    p.header = reinterpret_cast<unsigned char*>(page.data());
    p.header_len = headerLength;
    p.body = p.header + headerLength;
    p.body_len = page.size() - headerLength;
    ogg_page_checksum_set(&p);
    return page;
}

}  // namespace lintra::test
