#include "app/infrastructure/gateway/ai/cell_text.h"

namespace lintra {

bool boundCellText(QString& text) {
    if (text.size() <= kMaxCellTextChars) return false;
    qsizetype keep = kMaxCellTextChars - 1;
    // A surrogate pair is one character: it is kept whole or not at all.
    if (text.at(keep - 1).isHighSurrogate()) --keep;
    text.truncate(keep);
    text.append(QChar(kCellTextCutMark));
    return true;
}

}  // namespace lintra
