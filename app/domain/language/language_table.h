#pragma once

// The literal rows behind Language; only language.cpp reads them.

#include <cstddef>

namespace lintra::language_detail {

struct LanguageRowSpec {
    const char* code;
    const char* family;
    const char* flag;  // "globe", a country code, or "US/GB" for a split flag
    const char* label;
    bool rtl;
    const char* script;
    const char* nativeName;
    const char* romaji;  // search words in Japanese romanisation
};

extern const LanguageRowSpec kLanguageRows[];
extern const std::size_t kLanguageRowCount;

// The many-language search text of a code, or null when the code has none.
const char* searchWordsFor(const char* code);

}  // namespace lintra::language_detail
