#pragma once
// The units a live text writes one at a time when the unit is "Word".

#include <QList>
#include <QString>

namespace lintra {

struct InkWords {
    bool japanese = false;  // the column shows "ja" or "ja-kana"
    bool operator==(const InkWords&) const = default;

    // The lengths, in code units, of consecutive units covering `text`: spaces and punctuation
    // join the word before them (leading ones the word after), an opening bracket or quote starts
    // a unit, every Han or kana cluster is a unit of its own, and Japanese text splits at each
    // change of script and after punctuation instead.
    QList<int> split(const QString& text) const;
};

}  // namespace lintra
