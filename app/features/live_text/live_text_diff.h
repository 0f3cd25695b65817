#pragma once
// How one shown text becomes the next: what changed between them, where surviving written ranges
// move to, and where the fade of an append starts. Offsets count UTF-16 code units; grapheme
// clusters are never split.

#include <QList>
#include <QString>

#include <utility>

namespace lintra {

// The old text's range [start, oldEnd) was replaced by the new text's range [start, newEnd).
struct LiveTextEditRange {
    int start = 0;
    int oldEnd = 0;
    int newEnd = 0;
    bool operator==(const LiveTextEditRange&) const = default;
};

// The lengths of the extended grapheme clusters of `text`, in order.
QList<int> graphemeLengths(const QString& text);

LiveTextEditRange liveTextEdit(const QString& oldText, const QString& newText);
// The pieces of [start, end) that survive the edit, in new-text offsets (at most two).
QList<std::pair<int, int>> liveTextShift(int start, int end, const LiveTextEditRange& edit);
// The first cluster boundary of the new text at or after the old text's end.
int liveTextFadeStart(const QString& oldText, const QString& newText);

}  // namespace lintra
