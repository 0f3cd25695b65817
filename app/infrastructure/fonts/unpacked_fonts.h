#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace lintra {

// A shipped WOFF2 file of the catalog as the build unpacked it: the plain font file beside it,
// with the length and SHA-256 that file must have before it is loaded in the packed one's place.
struct UnpackedFont {
    const char* packedSha256;  // the catalog entry's digest
    const char* file;          // below the shipped fonts' folder
    const char* sha256;
    qint64 length;
};

// Every shipped file the build unpacked (none where no fonts were shipped).
const std::vector<UnpackedFont>& unpackedShippedFonts();

}  // namespace lintra
