/*
 * Adds 0x60 to code units U+3041 to U+3096, so U+3042 becomes U+30A2; others stay, and length is
 * unchanged.
 */
#include "app/domain/text/fold_kana.h"

namespace lintra {

QString foldKana(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u >= 0x3041 && u <= 0x3096) c = QChar(static_cast<char16_t>(u + 0x60));
    }
    return out;
}

}  // namespace lintra
