#include "app/infrastructure/logging/secret_scrubber.h"

#include <QRegularExpression>

#include <functional>
#include <vector>

namespace lintra {

namespace {

// ECMAScript's \s also covers Unicode spaces, which PCRE's \s does not without UCP; \d stays ASCII.
const QString kWs = QStringLiteral("\\t\\n\\v\\f\\r \\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}");

QString pat(const char* p) {
    // "%s" inside a character class stands for the ECMAScript whitespace set.
    QString s = QString::fromUtf8(p);
    s.replace(QStringLiteral("%s"), kWs);
    return s;
}

// Every pattern below is written so that a search costs time linear in the text: runs are taken
// possessively, and a pattern that opens with a run may only start where that run starts
// (a look-behind), so a failed attempt is never repeated from each later character of the run.
// The search restarts after each match on a view that begins there, so those look-behinds never
// see into text a match has already taken, as an ordinary left-to-right search would not.
struct Rule {
    QRegularExpression re;
    // Texts every match contains (any case): without one of them the rule is not tried, so a long
    // text without them costs one plain search, whatever shortcuts the matcher takes or not.
    QStringList needs;
    // The replacement of a match; may move `end` forward to take more of the text.
    std::function<QString(const QRegularExpressionMatch&, QStringView rest, qsizetype& end)> replace;
};

Rule simple(const char* p, QStringList needs, QString replacement, QRegularExpression::PatternOptions o = {}) {
    // Group references are written "\\1".
    return Rule{QRegularExpression(pat(p), o), std::move(needs),
                [replacement](const QRegularExpressionMatch& m, QStringView, qsizetype&) {
                    QString out;
                    for (qsizetype i = 0; i < replacement.size(); ++i) {
                        if (replacement[i] == u'\\' && i + 1 < replacement.size() && replacement[i + 1].isDigit()) {
                            out += m.capturedView(replacement[i + 1].digitValue());
                            ++i;
                        } else {
                            out += replacement[i];
                        }
                    }
                    return out;
                }};
}

constexpr auto kCi = QRegularExpression::CaseInsensitiveOption;

// The ECMAScript white space of kWs, one character at a time.
bool isSpace(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) ||
           u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

// An unquoted value ends at a blank, a quote, a backslash or what separates fields and parameters.
bool endsBareValue(QChar c) { return isSpace(c) || c == u'"' || c == u'\\' || c == u'&' || c == u',' || c == u'}'; }

bool isMask(QStringView value) { return value == u"***" || value == u"<jwt>"; }

// Where a quoted value opened by `k` backslashes and a quote ends: at the first quote whose run
// of backslashes is, modulo the doubling each level of escaping adds, the opening one's. A value
// with no end runs to the end of the text.
qsizetype quotedValueEnd(QStringView text, qsizetype from, qsizetype k) {
    qsizetype backslashes = 0;
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"' && backslashes % (2 * (k + 1)) == k) return i - k;
        backslashes = c == u'\\' ? backslashes + 1 : 0;
    }
    return text.size();
}

// A secret named by its field or parameter, whatever its shape: sign-in bodies carry the pass
// secret and both tokens by name, also when a body is quoted inside another JSON text. A quoted
// value is masked up to its closing quote, so a pass secret with blanks or commas goes whole.
Rule namedSecret() {
    return Rule{
        QRegularExpression(
            pat("((?:access|refresh)_?jwt|redeem_?secret)((?:\\\\*+\")?[%s]*+[:=][%s]*+)(\\\\*+\")?"), kCi),
        {},
        [](const QRegularExpressionMatch& m, QStringView text, qsizetype& end) {
            const QString head = m.captured(1) + m.captured(2);
            if (m.capturedLength(3) > 0) {
                const qsizetype k = m.capturedLength(3) - 1;
                const qsizetype valueEnd = quotedValueEnd(text, end, k);
                const QStringView value = text.sliced(end, valueEnd - end);
                const bool keep = value.isEmpty() || isMask(value);
                const QString out = head + m.captured(3) + (keep ? value.toString() : QStringLiteral("***"));
                end = valueEnd;
                return out;
            }
            qsizetype valueEnd = end;
            while (valueEnd < text.size() && !endsBareValue(text[valueEnd])) ++valueEnd;
            const QStringView value = text.sliced(end, valueEnd - end);
            if (value.isEmpty() || isMask(value)) return m.captured(0);
            end = valueEnd;
            return head + QStringLiteral("***");
        }};
}

// Header lines and header maps: the scheme and the credential after it are both masked, so
// "Authorization: Bearer x" and "authorization: basic x" read "…: *** ***".
Rule authorizationHeader() {
    return Rule{
        QRegularExpression(pat("(authorization)(\\\\*+\"?[%s]*+[:=][%s]*+\\\\*+\"?)"
                               "(?:((?:bearer|basic|digest|negotiate|ntlm|token)[%s]++)(?=[^%s\"\\\\]))?[^%s\"\\\\]++"),
                           kCi),
        {QStringLiteral("authorization")},
        [](const QRegularExpressionMatch& m, QStringView, qsizetype&) {
            return m.captured(1) + m.captured(2) + (m.capturedLength(3) > 0 ? QStringLiteral("*** ***") : QStringLiteral("***"));
        }};
}

std::vector<Rule> makeCredentialRules() {
    std::vector<Rule> rules;
    rules.push_back(
        simple("(bearer[%s]++)[A-Za-z0-9\\-\\._~\\+\\/]++=*+", {QStringLiteral("bearer")}, QStringLiteral("\\1***"), kCi));
    rules.push_back(simple("(api_key=)[^&%s]++", {QStringLiteral("api_key=")}, QStringLiteral("\\1***"), kCi));
    rules.push_back(authorizationHeader());
    rules.push_back(simple("(sk-)(?:[a-z]{3}-)?[A-Za-z0-9_\\-]{16,}+", {QStringLiteral("sk-")}, QStringLiteral("\\1***")));
    rules.push_back(simple("(?<![A-Za-z0-9_\\-])[A-Za-z0-9_\\-]{10,}+\\.[A-Za-z0-9_\\-]{10,}+\\.[A-Za-z0-9_\\-]{10,}+",
                           {QStringLiteral(".")}, QStringLiteral("<jwt>")));
    // The socket address carries the access token in "jwt".
    rules.push_back(simple("([?&]jwt=)(?!<jwt>)[^&#\"'%s]++", {QStringLiteral("jwt=")}, QStringLiteral("\\1***"), kCi));
    rules.push_back(namedSecret());
    return rules;
}

std::vector<Rule> makePiiRules() {
    std::vector<Rule> rules;
    rules.push_back(simple("(?<![A-Za-z0-9._%+\\-])[A-Za-z0-9._%+\\-]++@[A-Za-z0-9.\\-]+\\.[A-Za-z]{2,}",
                           {QStringLiteral("@"), QStringLiteral(".")}, QStringLiteral("<email>")));
    rules.push_back(simple("\\+[0-9]{1,3}[%s\\-]?[0-9]{2,4}[%s\\-]?[0-9]{2,4}[%s\\-]?[0-9]{2,4}", {QStringLiteral("+")},
                           QStringLiteral("<phone>")));
    rules.push_back(simple("\\b(?:[0-9][ \\-]?){12,18}[0-9]\\b", {}, QStringLiteral("<cc>")));
    return rules;
}

QString applyRule(const QString& text, const Rule& rule) {
    for (const QString& need : rule.needs) {
        if (!text.contains(need, Qt::CaseInsensitive)) return text;
    }
    QString out;
    qsizetype from = 0;  // where the next search starts; everything before it is in `out`
    while (from <= text.size()) {
        const QStringView rest = QStringView(text).sliced(from);
        // The text was checked once (applyRules); checking each view again would cost its length.
        const QRegularExpressionMatch m =
            rule.re.match(rest, 0, QRegularExpression::NormalMatch, QRegularExpression::DontCheckSubjectStringMatchOption);
        if (!m.hasMatch()) break;
        if (out.isNull()) out.reserve(text.size());
        out += rest.first(m.capturedStart());
        qsizetype end = m.capturedEnd();
        out += rule.replace(m, rest, end);
        if (end == 0) {
            // An empty match at the start: keep one character and go on.
            if (rest.isEmpty()) break;
            out += rest.first(1);
            end = 1;
        }
        from += end;
    }
    if (from == 0 && out.isNull()) return text;
    if (from < text.size()) out += QStringView(text).sliced(from);
    return out;
}

QString applyRules(QString text, const std::vector<Rule>& rules) {
    // A lone surrogate would make the matcher's input invalid; it reads as U+FFFD instead. No
    // rule splits a pair, so what a rule returns stays valid for the next.
    if (!text.isValidUtf16()) {
        const QList<uint> points = text.toUcs4();
        text = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), points.size());
    }
    for (const Rule& r : rules) text = applyRule(text, r);
    return text;
}

const std::vector<Rule>& credentialRules() {
    static const std::vector<Rule> rules = makeCredentialRules();  // compiled once, immutable
    return rules;
}

const std::vector<Rule>& piiRules() {
    static const std::vector<Rule> rules = makePiiRules();
    return rules;
}

}  // namespace

QString SecretScrubber::mask(const QString& text) { return applyRules(text, credentialRules()); }

QString scrubPII(const QString& text) { return applyRules(text, piiRules()); }

QString scrubForRemote(const QString& text) { return scrubPII(SecretScrubber::mask(text)); }

QString scrubContent(const QString& text) {
    if (text.size() <= 16) return text;
    return text.left(16) + QStringLiteral("\u2026(") + QString::number(text.size() - 16) + QStringLiteral(" chars omitted)");
}

}  // namespace lintra
