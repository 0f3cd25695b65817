/*
 * Cuts a text into the units that are written one after another. It walks the grapheme clusters
 * once, adding their lengths to a running sum, and gives each word cluster a script. Before a
 * cluster is added, its script and the spaces or punctuation seen since the last word decide
 * whether the unit so far is closed. The returned lengths therefore add up to the length of the
 * text.
 */
#include "app/features/live_text/ink_words.h"

#include <QChar>
#include <QTextBoundaryFinder>

#include <optional>

namespace lintra {
namespace {

enum class Script { han, hiragana, katakana, other };

QList<char32_t> codePoints(QStringView cluster) {
    QList<char32_t> out;
    for (char32_t c : cluster.toUcs4()) out.push_back(c);
    return out;
}

bool isWord(const QList<char32_t>& cps) {
    for (char32_t c : cps)
        if (QChar::isLetterOrNumber(c)) return true;
    return false;
}

bool isOpening(char32_t c) {
    const auto cat = QChar::category(c);
    return cat == QChar::Punctuation_Open || cat == QChar::Punctuation_InitialQuote;
}

bool isStop(char32_t c) { return QChar::isPunct(c); }

// No-break spaces are left out, so they never end a word: two Latin words joined by one stay a
// single unit.
bool isSpace(const QList<char32_t>& cps) {
    if (cps.isEmpty()) return false;
    for (char32_t c : cps)
        if (!QChar::isSpace(c) || c == 0x00A0 || c == 0x2007 || c == 0x202F) return false;
    return true;
}

Script scriptOf(QStringView cluster, char32_t first, std::optional<Script> previous) {
    const QChar::Script s = QChar::script(first);
    if (s == QChar::Script_Han || first == U'〆') return Script::han;
    if (s == QChar::Script_Hiragana) return Script::hiragana;
    if (s == QChar::Script_Katakana) {
        // Counter signs after a kanji belong to it.
        if (previous == Script::han && (cluster == u"ヶ" || cluster == u"ヵ")) return Script::han;
        return Script::katakana;
    }
    return Script::other;
}

}  // namespace

QList<int> InkWords::split(const QString& text) const {
    QList<int> out;
    if (text.isEmpty()) return out;
    int sum = 0;
    std::optional<Script> script{};
    bool afterSpace = false, afterStop = false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int from = 0;
    auto emitUnit = [&] {
        out.push_back(sum);
        sum = 0;
        script.reset();
        afterSpace = afterStop = false;
    };
    while (finder.toNextBoundary() != -1) {
        const int to = int(finder.position());
        if (to <= from) continue;
        const QStringView cluster = QStringView(text).mid(from, to - from);
        from = to;
        const QList<char32_t> cps = codePoints(cluster);
        const char32_t first = cps.isEmpty() ? 0 : cps.front();
        const bool opener = isOpening(first);
        std::optional<Script> own;
        // These marks get no script of their own and so join the unit before them: "ラーメン" is one
        // unit of 4 in Japanese mode, and 2, 1, 1 otherwise.
        const bool noScriptMark = cluster == u"ー" || cluster == u"ｰ" || cluster == u"゛" || cluster == u"゜";
        if (!opener && !noScriptMark && isWord(cps)) own = scriptOf(cluster, first, script);
        const bool space = isSpace(cps);

        // Without a script the unit holds no word yet, so leading spaces and punctuation are
        // carried into the first word instead of forming a unit.
        if (script && sum > 0) {
            bool close = false;
            if (own) {
                const bool bothOther = *own == Script::other && *script == Script::other;
                // Two clusters of script "other" part only at a space, which keeps "3.5" whole in
                // Japanese mode although the point set afterStop. Any other pair splits outside
                // Japanese mode, and in it when the script changes or punctuation came between.
                close = afterSpace || (afterStop && !bothOther) || (!bothOther && (!japanese || *own != *script));
            }
            if (opener) close = true;
            // Punctuation after a space also opens a unit: "a - b" gives 2 and 3, the dash waiting
            // there for its word.
            if (afterSpace && !space) close = true;
            if (close) emitUnit();
        }

        if (!own) {
            if (script && space)
                afterSpace = true;
            else if (script && japanese && !opener && isStop(first))
                afterStop = true;
        } else {
            afterSpace = afterStop = false;
            script = own;
        }
        sum += int(cluster.size());
    }
    // The last unit has no following cluster to close it; a text of punctuation alone comes out
    // here as one unit.
    if (sum > 0) out.push_back(sum);
    return out;
}

}  // namespace lintra
