/*
 * Turns the gateway's JSON outputs and the assistant's tagged replies into plain text, and
 * measures or compares such text. extractActionText picks the field that belongs to an action and
 * flattens a batch into tagged lines. The reply functions all look for the "vexa_response"
 * element: visibleResponseText for a finished reply, vexaStreamPreview for one still growing, both
 * through parseTag. No state is kept between calls except the compiled patterns.
 */
#include "app/infrastructure/gateway/ai/reply_text.h"

#include "app/infrastructure/gateway/http/gateway_answer.h"

#include <QRegularExpression>

#include <algorithm>

namespace lintra {

namespace {

// A missing or null field gives an empty text, so callers can't tell it from a field that is there
// but empty; any other non-text value throws.
QString namedField(const QString& action, const nlohmann::ordered_json& output, const char* key) {
    auto it = output.find(key);
    if (it == output.end() || it->is_null()) return {};
    if (!it->is_string()) {
        throw AnswerShapeError(("output of " + action + ": \"" + QLatin1String(key) + "\" is not a text").toStdString());
    }
    return QString::fromStdString(it->get<std::string>());
}

// An entry {"i":3,"text":"Hi"} becomes the line <seg i="3">Hi</seg>. Malformed or empty entries
// are skipped without failing the batch, so the result may hold fewer segments than the output and
// must be matched by number, not by position.
QString packedSegments(const nlohmann::ordered_json& output) {
    auto it = output.find("segments");
    if (it == output.end() || !it->is_array()) return {};
    QString out;
    for (const auto& s : *it) {
        if (!s.is_object()) continue;
        auto i = s.find("i");
        auto text = s.find("text");
        if (i == s.end() || !i->is_number_integer() || text == s.end() || !text->is_string()) continue;
        const QString t = QString::fromStdString(text->get<std::string>());
        if (t.isEmpty()) continue;
        // The text goes in with the last arg call, so a "%1" inside it is not taken for a place
        // marker.
        out += QStringLiteral("<seg i=\"%1\">%2</seg>\n").arg(i->get<std::int64_t>()).arg(t);
    }
    return out;
}

// Goes by Unicode category, so letters of every script count, and so do signs like "²"; combining
// marks, punctuation and symbols don't.
bool isLetterOrDigit(char32_t cp) {
    switch (QChar::category(cp)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
            return true;
        default:
            return false;
    }
}

}  // namespace

QString extractActionText(const QString& action, const nlohmann::ordered_json& output) {
    if (!output.is_object()) return {};
    if (action == QLatin1String("translate") || action == QLatin1String("translateInterim")) {
        return namedField(action, output, "translated_text");
    }
    if (action == QLatin1String("translateBatch")) return packedSegments(output);
    if (action == QLatin1String("selfcheck")) return namedField(action, output, "corrected_text");
    if (action == QLatin1String("summary")) return namedField(action, output, "summary_text");
    if (action == QLatin1String("vexa") || action == QLatin1String("teach")) {
        return namedField(action, output, "response_text");
    }
    if (action == QLatin1String("transcribe")) return namedField(action, output, "text");
    // For other actions the first key that is present and not null wins, even when its text is
    // empty. A value that is not a text is shown as JSON, so 42 gives "42", where the named
    // actions would throw.
    for (const char* key : {"translated_text", "response_text", "corrected_text", "summary_text", "polished_text", "text"}) {
        auto it = output.find(key);
        if (it == output.end() || it->is_null()) continue;
        return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
    }
    return {};
}

QString parseTag(const QString& text, const QString& tag) {
    const qsizetype open = text.indexOf(QLatin1Char('<') + tag);
    if (open < 0) return {};
    const qsizetype gt = text.indexOf(QLatin1Char('>'), open);
    if (gt < 0) return {};
    const qsizetype start = gt + 1;
    // With a closing tag, a body such as "a < b" stays whole. Without one the body ends at the
    // next "<", so "<t>Hi <b" gives "Hi" while the rest is still to come.
    qsizetype end = text.indexOf(QStringLiteral("</") + tag + QLatin1Char('>'), start);
    if (end < 0) end = text.indexOf(QLatin1Char('<'), start);
    if (end < 0) end = text.size();
    return text.mid(start, end - start).trimmed();
}

QString visibleResponseText(const QString& reply) {
    const QString inside = parseTag(reply, QStringLiteral("vexa_response")).trimmed();
    if (!inside.isEmpty()) return inside;
    // [\s\S] lets a block span lines, and the lazy match stops at the first closing tag, so text
    // between two blocks survives.
    static const QRegularExpression block(QStringLiteral("<vexa_comm_end\\b[^>]*>[\\s\\S]*?</vexa_comm_end\\s*>"));
    static const QRegularExpression strayEnd(QStringLiteral("</?vexa_comm_end\\b[^>]*>"));
    static const QRegularExpression response(QStringLiteral("</?vexa_response\\b[^>]*>"));
    QString out = reply;
    // Whole blocks must go before stray tags: with their tags gone first, the text inside the
    // blocks would stay visible.
    out.remove(block);
    out.remove(strayEnd);
    out.remove(response);
    return out.trimmed();
}

// Needs the closing tag, so a reply without the element, or with one still open, is not an empty
// answer.
bool isEmptyAnswer(const QString& reply) {
    static const QRegularExpression element(QStringLiteral("<vexa_response\\b[^>]*>([\\s\\S]*?)</vexa_response\\s*>"));
    const auto m = element.match(reply);
    return m.hasMatch() && m.captured(1).trimmed().isEmpty();
}

// Weighs the text in front of the first known tag against the body of the response so far and
// shows the longer one, the former on a tie.
QString vexaStreamPreview(const QString& partial) {
    const QString inside = parseTag(partial, QStringLiteral("vexa_response")).trimmed();
    qsizetype cut = partial.size();
    for (const char* open : {"<vexa_response", "<vexa_comm_end"}) {
        const qsizetype at = partial.indexOf(QLatin1String(open));
        if (at >= 0) cut = std::min(cut, at);
    }
    QString before = partial.left(cut);
    const qsizetype lt = before.lastIndexOf(QLatin1Char('<'));
    // A last "<" with no ">" may be a tag cut off by the stream. "Hi <vexa_c" shows "Hi", since
    // the rest begins a known tag, while "a < b" stays as it is. A lone "<" at the end is held
    // back until more arrives.
    if (lt >= 0 && before.indexOf(QLatin1Char('>'), lt) < 0) {
        const QString rest = before.mid(lt).toLower();
        for (const char* tag : {"<vexa_response", "</vexa_response", "<vexa_comm_end", "</vexa_comm_end"}) {
            if (QString::fromLatin1(tag).startsWith(rest)) {
                before.truncate(lt);
                break;
            }
        }
    }
    before = before.trimmed();
    return before.size() >= inside.size() ? before : inside;
}

int alnumCount(const QString& text) {
    int n = 0;
    // Going through UCS-4 counts a letter outside the basic plane once, not as two surrogates.
    for (const char32_t cp : text.toUcs4()) n += isLetterOrDigit(cp) ? 1 : 0;
    return n;
}

bool hasTranslatableText(const QString& text) { return alnumCount(text) > 0; }

QString removeRepetitions(const QString& text, int n, const AppLogger* log) {
    const QRegularExpression pattern(QStringLiteral("(.+?)\\1{%1,}").arg(n));
    QString out = text;
    // A cut can bring a new repetition together, so passes go on until nothing matches or the text
    // stops shrinking.
    for (;;) {
        QString next;
        qsizetype from = 0;
        bool matched = false;
        for (auto it = pattern.globalMatch(out); it.hasNext();) {
            const auto m = it.next();
            matched = true;
            next += out.mid(from, m.capturedStart() - from);
            next += m.captured(0).left(m.capturedLength(1) + 2);
            from = m.capturedEnd();
        }
        next += out.mid(from);
        // A replacement that does not shorten the text would match again for ever.
        if (!matched || next.size() >= out.size()) break;
        out = next;
    }
    if (log) log->trace(QStringLiteral("removeRepetitions: in=%1 out=%2").arg(text.size()).arg(out.size()));
    return out;
}

// "the cat sat" against "the dog sat" gives "dog". A pure deletion gives an empty text, so an
// empty result does not mean that the two are equal.
QString findChangedPart(const QString& before, const QString& after) {
    qsizetype k = 0;
    while (k < before.size() && k < after.size() && before[k] == after[k]) ++k;
    qsizetype endBefore = before.size();
    qsizetype endAfter = after.size();
    // The suffix stops at k so that no character counts for both ends: "aa" to "aaa" gives "a".
    while (endBefore > k && endAfter > k && before[endBefore - 1] == after[endAfter - 1]) {
        --endBefore;
        --endAfter;
    }
    if (endBefore == k && endAfter == k) return {};
    return after.mid(k, endAfter - k);
}

}  // namespace lintra
