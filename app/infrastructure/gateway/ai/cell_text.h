#pragma once

#include <QString>

namespace lintra {

// The most characters a cell takes from one answer of the gateway: far more than a take's
// transcript or its translation holds, far less than the answer limit admits. A card lays its
// text out on the window's thread, and a text of a megabyte freezes the window for seconds.
inline constexpr qsizetype kMaxCellTextChars = 8'000;

// The mark a cut text ends with.
inline constexpr char16_t kCellTextCutMark = u'\u2026';

// Cuts `text` to the limit, never inside a character, and ends it with the mark; true when it was
// cut. A text already cut stays as it is.
bool boundCellText(QString& text);

}  // namespace lintra
