/*
 * Turns a card's text into styled runs and the runs into what a text item is given.
 * markdownBoldSpans or plainSpans makes the runs, kanaTunedSpans may cut them further, and
 * cardBodyOf picks plain or rich text for the result. All functions are pure, and the order of the
 * runs is the order of the text.
 */
#include "app/features/conversation/cell_text_spans.h"

#include <algorithm>
#include <optional>

namespace lintra {

QList<TextSpan> markdownBoldSpans(const QString& text) {
    QList<TextSpan> out;
    const QStringList pieces = text.split(QStringLiteral("**"));
    // Parity is taken before empty pieces are dropped: "**a**b" splits into "", "a", "b", so a is
    // bold and b normal.
    for (qsizetype i = 0; i < pieces.size(); ++i)
        if (!pieces[i].isEmpty()) out.push_back({pieces[i], i % 2 == 1, 0});
    return out;
}

QList<TextSpan> plainSpans(const QString& text) {
    if (text.isEmpty()) return {};
    return {TextSpan{text, false, 0}};
}

bool isTightenedKana(QChar c) {
    const char16_t u = c.unicode();
    // Full-width digits and letters fall in the gaps between these ranges and keep their spacing.
    return (u >= 0x3000 && u <= 0x30FF) || (u >= 0xFF01 && u <= 0xFF0F) || (u >= 0xFF1A && u <= 0xFF20) ||
           (u >= 0xFF5B && u <= 0xFF65);
}

QList<TextSpan> kanaTunedSpans(const QList<TextSpan>& spans, double tsumeEm) {
    if (tsumeEm == 0) return spans;
    QList<TextSpan> out;
    for (const TextSpan& s : spans) {
        qsizetype start = 0;
        while (start < s.text.size()) {
            const bool kana = isTightenedKana(s.text[start]);
            qsizetype end = start + 1;
            while (end < s.text.size() && isTightenedKana(s.text[end]) == kana) ++end;
            // Kana replaces the span's own spacing instead of adding to it: with 0.1, a kana run
            // gets -0.1 em whatever it had.
            out.push_back({s.text.mid(start, end - start), s.bold, kana ? -tsumeEm : s.letterSpacingEm});
            start = end;
        }
    }
    return out;
}

QString spansToRichText(const QList<TextSpan>& spans, double fontSize) {
    QString html;
    for (const TextSpan& s : spans) {
        // Escaping comes first, or the tags added below would be escaped too.
        QString body = s.text.toHtmlEscaped();
        body.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
        // At 20 px, -0.05 em is written as -1.00px. Both arguments go in with one arg() call, so a
        // "%1" in the text stays as it is.
        if (s.letterSpacingEm != 0)
            body = QStringLiteral("<span style=\"letter-spacing:%1px\">%2</span>")
                       .arg(QString::number(s.letterSpacingEm * fontSize, 'f', 2), body);
        if (s.bold) body = QStringLiteral("<b>") + body + QStringLiteral("</b>");
        html += body;
    }
    return html;
}

QString spansPlainText(const QList<TextSpan>& spans) {
    QString out;
    for (const TextSpan& s : spans) out += s.text;
    return out;
}

namespace {

// What markup shows of a text whose only white space is spaces and line breaks: a run of spaces
// as one, none at a line's start, each break as a break inside the paragraph. Any other white
// space (tabs, the non-breaking space, the separators) is left to the rich text.
std::optional<QString> foldedAsMarkupShowsIt(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char('\n')) {
            out += QChar::LineSeparator;
        } else if (c == QLatin1Char(' ')) {
            // Two spaces, "a", two spaces, "b", a break, a space and "c" become "a b", a separator
            // and "c".
            if (!out.isEmpty() && out.back() != QLatin1Char(' ') && out.back() != QChar::LineSeparator) out += c;
        } else if (c.isSpace()) {
            return std::nullopt;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

CardBody cardBodyOf(const QList<TextSpan>& spans, double fontSize) {
    const bool formatted = std::any_of(spans.begin(), spans.end(), [](const TextSpan& s) { return s.bold || s.letterSpacingEm != 0; });
    // An empty span list also takes this way and gives an empty plain body.
    if (!formatted)
        if (std::optional<QString> text = foldedAsMarkupShowsIt(spansPlainText(spans))) return {std::move(*text), true};
    return {spansToRichText(spans, fontSize), false};
}

}  // namespace lintra
