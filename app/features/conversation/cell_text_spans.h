#pragma once
// The runs a card's text is drawn in: the assistant's "**" bold pieces and the tightened kana,
// and the text the card's text item is given, plain where it can be, rich where it must.

#include <QList>
#include <QString>

namespace lintra {

struct TextSpan {
    QString text;
    bool bold = false;
    double letterSpacingEm = 0;  // negative: tightened
    bool operator==(const TextSpan&) const = default;
};

// The text cut at every "**": pieces alternate normal and bold, starting normal; empty pieces
// are dropped and the markers are not shown (an unmatched marker makes the rest bold).
QList<TextSpan> markdownBoldSpans(const QString& text);
// One normal span of the whole text.
QList<TextSpan> plainSpans(const QString& text);
// Kana and CJK punctuation runs drawn `tsumeEm` tighter; nothing changes when it is 0.
QList<TextSpan> kanaTunedSpans(const QList<TextSpan>& spans, double tsumeEm);
bool isTightenedKana(QChar c);

// Rich text for the card's text item: every character escaped, bold as <b>, tightening as a
// letter spacing in pixels at `fontSize`, line breaks kept.
QString spansToRichText(const QList<TextSpan>& spans, double fontSize);
// The text a reader hears: the spans joined, without markers.
QString spansPlainText(const QList<TextSpan>& spans);

// What the card's text item is given: where the spans carry no bold and no spacing and the
// text's only white space is spaces and line breaks, the text as markup would show it (spaces
// folded as markup folds them, breaks kept inside the paragraph), given as plain text: the item
// lays out the same glyphs without parsing markup, and without writing its old text out as markup
// to compare it with the new. Else the rich text.
struct CardBody {
    QString text;
    bool plain = true;
};
CardBody cardBodyOf(const QList<TextSpan>& spans, double fontSize);

}  // namespace lintra
