#pragma once

#include <QString>

#include <vector>

namespace lintra {

// A face the build cut from an installed system face for one text the application fixes: only
// that text's letters, under a family of its own, so that drawing the text opens a file of a few
// kilobytes in place of the system's collection. Checked like an unpacked shipped face before it
// is loaded.
struct CutFace {
    const char16_t* family;
    const char16_t* text;  // the whole text it was cut for
    const char* file;      // below the shipped fonts' folder
    const char* blake2b256;
    qint64 length;
};

// Every face the build could cut (none where it had no fontTools or no system face).
const std::vector<CutFace>& cutFaces();

}  // namespace lintra
