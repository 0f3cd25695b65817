#pragma once

#include <QString>

namespace lintra {

// Turns every hiragana letter into its katakana letter, so that searches match either spelling.
QString foldKana(const QString& text);

}  // namespace lintra
