/*
 * Compares two versions of a text by grapheme cluster. The edit is found by trimming the equal
 * clusters at both ends, leaving one replaced range. Ranges of the old text are then carried
 * across that edit, and an append gets a separate start for its fade.
 */
#include "app/features/live_text/live_text_diff.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace lintra {

QList<int> graphemeLengths(const QString& text) {
    QList<int> out;
    if (text.isEmpty()) return out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int last = 0;
    while (finder.toNextBoundary() != -1) {
        const int at = int(finder.position());
        if (at > last) out.push_back(at - last);
        last = at;
    }
    if (last < text.size()) out.push_back(int(text.size()) - last);
    return out;
}

LiveTextEditRange liveTextEdit(const QString& oldText, const QString& newText) {
    const int oldLen = int(oldText.size());
    const int newLen = int(newText.size());
    // A pure append needs no clusters: the replaced range is empty and lies at the old end.
    if (newText.startsWith(oldText)) return {oldLen, oldLen, newLen};
    const QList<int> a = graphemeLengths(oldText);
    const QList<int> b = graphemeLengths(newText);
    // Leading clusters equal pairwise.
    int lead = 0, prefix = 0;
    while (lead < a.size() && lead < b.size() && a[lead] == b[lead] &&
           QStringView(oldText).mid(prefix, a[lead]) == QStringView(newText).mid(prefix, b[lead])) {
        prefix += a[lead];
        ++lead;
    }
    // Trailing clusters, never reaching into the equal leading ones on either side.
    int suffix = 0;
    int i = int(a.size()) - 1, j = int(b.size()) - 1;
    int oldAt = oldLen, newAt = newLen;
    while (i >= lead && j >= lead && a[i] == b[j] &&
           QStringView(oldText).mid(oldAt - a[i], a[i]) == QStringView(newText).mid(newAt - b[j], b[j])) {
        suffix += a[i];
        oldAt -= a[i];
        newAt -= b[j];
        --i;
        --j;
    }
    // "the cat" to "the hat" has prefix 4 and suffix 2, giving {4, 5, 5}. "aab" to "ab" gives {1,
    // 2, 1}: the suffix stops at the one "a" already counted as prefix.
    return {prefix, oldLen - suffix, newLen - suffix};
}

// The part before the edit keeps its offsets and the part after it moves by the change in length;
// what lies inside is dropped. With {4, 5, 5}, the range [0, 7) becomes [0, 4) and [5, 7).
QList<std::pair<int, int>> liveTextShift(int start, int end, const LiveTextEditRange& edit) {
    QList<std::pair<int, int>> out;
    const int c = std::min(end, edit.start);
    if (start < c) out.push_back({start, c});
    const int s = std::max(start, edit.oldEnd);
    const int delta = edit.newEnd - edit.oldEnd;
    if (s < end) out.push_back({s + delta, end + delta});
    return out;
}

// An appended combining mark joins the old last cluster, so the fade starts after it: from "e" to
// "e", a combining accent and "x", the result is 2, not 1.
int liveTextFadeStart(const QString& oldText, const QString& newText) {
    const int oldLen = int(oldText.size());
    int sum = 0;
    for (int len : graphemeLengths(newText)) {
        if (sum >= oldLen) return sum;
        sum += len;
    }
    return sum;
}

}  // namespace lintra
