#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace lintra {

// A shipped WOFF2 file of the catalog as the build unpacked it: the plain font file beside it,
// with the length and digest that file must have before it is loaded in the packed one's place.
// The digest is BLAKE2b-256, which the toolkit computes five times as fast as SHA-256: every start
// reads each unpacked file through before the first screen.
struct UnpackedFont {
    const char* packedSha256;  // the catalog entry's digest
    const char* file;          // below the shipped fonts' folder
    const char* blake2b256;
    qint64 length;
};

// Every shipped file the build unpacked (none where no fonts were shipped).
const std::vector<UnpackedFont>& unpackedShippedFonts();

}  // namespace lintra
