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
    // The replacement of a match; may move `end` forward to take more of the text. `before` is the
    // text ahead of `rest`, for rules that look at what a match follows.
    std::function<QString(const QRegularExpressionMatch&, QStringView rest, qsizetype& end, QStringView before)> replace;
};

Rule simple(const char* p, QStringList needs, QString replacement, QRegularExpression::PatternOptions o = {}) {
    // Group references are written "\\1".
    return Rule{QRegularExpression(pat(p), o), std::move(needs),
                [replacement](const QRegularExpressionMatch& m, QStringView, qsizetype&, QStringView) {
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
bool endsBareValue(QChar c) {
    return isSpace(c) || c == u'"' || c == u'\'' || c == u'\\' || c == u'&' || c == u',' || c == u'}' || c == u')' ||
           c == u']' || c == u';' || c == u'#';
}

bool isMask(QStringView value) { return value == u"***" || value == u"<jwt>"; }

// Where a quoted value opened by `k` backslashes and a quote ends: at the first quote whose run
// of backslashes is, modulo the doubling each level of escaping adds, the opening one's. A value
// with no end runs to the end of the text.
qsizetype quotedValueEnd(QStringView text, qsizetype from, qsizetype k, QChar quote) {
    qsizetype backslashes = 0;
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == quote && backslashes % (2 * (k + 1)) == k) return i - k;
        backslashes = c == u'\\' ? backslashes + 1 : 0;
    }
    return text.size();
}

// The names under which our requests, answers and frames carry secrets ("access_token",
// "redeemSecret", "redeem-secret", "x-api-key", a rekey frame's "token", ...).
const char* const kSecretNames =
    "(?:access|refresh|id)[_\\-]?(?:jwt|token)|redeem[_\\-]?secret|client[_\\-]?secret|api[_\\-]?key|token|"
    "(?:set[_\\-]?)?cookie";

// A secret named by its field or parameter, whatever its shape: sign-in bodies carry the pass
// secret and both tokens by name, also when a body is quoted inside another JSON text, written
// with single quotes, or printed as a debug map ("("redeem_secret", QVariant(QString, "…"))").
// A quoted value is masked up to its closing quote, so a pass secret with blanks or commas goes whole.
Rule namedSecret() {
    return Rule{
        QRegularExpression(pat((QStringLiteral("(") + QLatin1String(kSecretNames) +
                                QStringLiteral(")((?:\\\\*+[\"'])?[%s]*+(?:[:=]|,[%s]*+QVariant\\([A-Za-z]*+,|(,)(?=[%s]*+\\\\*+[\"']))[%s]*+)"
                                               "(\\\\*+[\"'])?"))
                                   .toUtf8()
                                   .constData()),
                           kCi),
        {},
        [](const QRegularExpressionMatch& m, QStringView text, qsizetype& end, QStringView before) {
            if (m.capturedLength(3) > 0) {
                // A bare comma parts a name from its value only in a printed pair: ("name", "value").
                const auto ahead = [&](qsizetype back) {
                    const qsizetype i = m.capturedStart(1) - back;
                    if (i >= 0) return text[i];
                    return before.size() + i >= 0 ? before[before.size() + i] : QChar();
                };
                if ((ahead(1) != u'"' && ahead(1) != u'\'') || ahead(2) != u'(') return m.captured(0);
            }
            const QString head = m.captured(1) + m.captured(2);
            if (m.capturedLength(4) > 0) {
                const qsizetype k = m.capturedLength(4) - 1;
                const QChar quote = m.capturedView(4).back();
                const qsizetype valueEnd = quotedValueEnd(text, end, k, quote);
                const QStringView value = text.sliced(end, valueEnd - end);
                const bool keep = value.isEmpty() || isMask(value);
                const QString out = head + m.captured(4) + (keep ? value.toString() : QStringLiteral("***"));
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

// The same names in a percent-encoded body or address: "%22refresh_jwt%22%3A%22…%22".
Rule percentEncodedSecret() {
    return Rule{QRegularExpression(QStringLiteral("(") + QLatin1String(kSecretNames) +
                                       QStringLiteral(")((?:%22|%27)?(?:%20|\\+)*+%3[AD](?:%20|\\+)*+)(%22|%27)?"),
                                   kCi),
                {QStringLiteral("%3")},
                [](const QRegularExpressionMatch& m, QStringView text, qsizetype& end, QStringView) {
                    const QString head = m.captured(1) + m.captured(2) + m.captured(3);
                    qsizetype valueEnd = end;
                    if (m.capturedLength(3) > 0) {
                        const QStringView close = m.capturedView(3);
                        valueEnd = text.indexOf(close, end, Qt::CaseInsensitive);
                        if (valueEnd < 0) valueEnd = text.size();
                    } else {
                        while (valueEnd < text.size() && !endsBareValue(text[valueEnd]) && text[valueEnd] != u'%') ++valueEnd;
                    }
                    if (valueEnd == end) return m.captured(0);
                    end = valueEnd;
                    return head + QStringLiteral("***");
                }};
}

bool isTokenChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
}

// How many characters of a line break start at `i`: a real one or one escaped inside a JSON text
// ("\n", "\r\n"), with the indentation after it; 0 when none does.
qsizetype lineBreakAt(QStringView t, qsizetype i) {
    qsizetype j = i;
    if (j < t.size() && t[j] == u'\r') ++j;
    if (j < t.size() && t[j] == u'\n') ++j;
    if (j == i) {
        if (j + 1 < t.size() && t[j] == u'\\' && t[j + 1] == u'r') j += 2;
        if (j + 1 < t.size() && t[j] == u'\\' && t[j + 1] == u'n') j += 2;
    }
    if (j == i) return 0;
    while (j < t.size() && (t[j] == u' ' || t[j] == u'\t')) ++j;
    return j - i;
}

// A signed token broken over lines, at its dots or inside a part (its first letters included), as
// wrapped text or a pasted token shows it; its header need not open with "eyJ". One pass: a chain
// of pieces that holds no token holds none from any later piece either, so it is skipped whole.
Rule brokenSignedToken() {
    return Rule{QRegularExpression(QStringLiteral("(?<![A-Za-z0-9_\\-])[A-Za-z0-9_\\-]")),
                {QStringLiteral(".")},
                [](const QRegularExpressionMatch& m, QStringView text, qsizetype& end, QStringView) {
                    const qsizetype start = m.capturedStart();
                    qsizetype i = start;
                    qsizetype lastTokenChar = start;  // one past the last part character
                    int dots = 0;
                    qsizetype partLength = 0;
                    bool partsLongEnough = true;  // each part as long as the plain token rule asks
                    bool broken = false;
                    while (i < text.size()) {
                        if (isTokenChar(text[i])) {
                            ++i;
                            lastTokenChar = i;
                            ++partLength;
                            continue;
                        }
                        if (text[i] == u'.' && partLength > 0 && dots < 2) {
                            partsLongEnough = partsLongEnough && partLength >= 10;
                            ++dots;
                            ++i;
                            partLength = 0;
                            continue;
                        }
                        const qsizetype br = lineBreakAt(text, i);
                        if (br > 0 && i + br < text.size() && (isTokenChar(text[i + br]) || text[i + br] == u'.')) {
                            i += br;
                            broken = true;
                            continue;
                        }
                        break;
                    }
                    end = lastTokenChar;
                    const QString whole = text.sliced(start, lastTokenChar - start).toString();
                    // An unbroken token is the plain token rule's; a chain that is none stays.
                    if (!broken || dots < 2 || !partsLongEnough || partLength < 10) return whole;
                    return QStringLiteral("<jwt>");
                }};
}

// A signed token in a percent-encoded text, its dots written "%2E". A run that starts just after
// a '%' keeps the two hex digits of that escape.
Rule percentEncodedSignedToken() {
    return Rule{QRegularExpression(QStringLiteral("(?<![A-Za-z0-9_\\-])[A-Za-z0-9_\\-]{10,}+(?:%2[Ee]|\\.)"
                                                  "[A-Za-z0-9_\\-]{10,}+(?:%2[Ee]|\\.)[A-Za-z0-9_\\-]{10,}+")),
                {QStringLiteral("%2")},
                [](const QRegularExpressionMatch& m, QStringView text, qsizetype&, QStringView before) {
                    const QStringView run = m.capturedView();
                    const qsizetype start = m.capturedStart();
                    const QChar ahead = start > 0 ? text[start - 1] : (before.isEmpty() ? QChar() : before.back());
                    const auto isHex = [](QChar c) { return c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f'); };
                    if (ahead == u'%' && isHex(run[0]) && isHex(run[1])) return run.first(2).toString() + QStringLiteral("<jwt>");
                    return QStringLiteral("<jwt>");
                }};
}

// A cookie header's value is credentials whole, all of its pairs: "Cookie: sid=…; csrf=…".
Rule cookieHeader() {
    return Rule{QRegularExpression(pat("(?<![A-Za-z0-9_\\-])((?:set-)?cookie\\\\*+\"?[%s]*+[:=][%s]*+)(?!\\*\\*\\*)[^\"\\\\\\r\\n]++"),
                                   kCi),
                {QStringLiteral("cookie")},
                [](const QRegularExpressionMatch& m, QStringView, qsizetype&, QStringView) {
                    return m.captured(1) + QStringLiteral("***");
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
        [](const QRegularExpressionMatch& m, QStringView, qsizetype&, QStringView) {
            return m.captured(1) + m.captured(2) + (m.capturedLength(3) > 0 ? QStringLiteral("*** ***") : QStringLiteral("***"));
        }};
}

std::vector<Rule> makeCredentialRules() {
    std::vector<Rule> rules;
    // A slash after backslashes is an escaped one, at any depth of JSON quoting: part of the token.
    // So is a slash, a plus or a padding sign written as a JSON escape ("\u002f").
    rules.push_back(simple("(bearer[%s]++)(?:[A-Za-z0-9\\-\\._~\\+\\/]|\\\\++\\/|\\\\++u00(?:2[BbFf]|3[Dd]))++=*+",
                           {QStringLiteral("bearer")},
                           QStringLiteral("\\1***"), kCi));
    rules.push_back(simple("(api_key=)[^&%s]++", {QStringLiteral("api_key=")}, QStringLiteral("\\1***"), kCi));
    // Digest's answer is a hash of the password. It goes before the header rule, which masks only
    // the header's first word and would leave "response = …" with its name taken off.
    rules.push_back(simple("(?<![A-Za-z0-9_\\-])(response[%s]*+=[%s]*+(?:\\\\*+[\"'])?)[0-9A-Fa-f]{16,}+",
                           {QStringLiteral("response")}, QStringLiteral("\\1***"), kCi));
    rules.push_back(authorizationHeader());
    rules.push_back(cookieHeader());
    rules.push_back(simple("(sk-)(?:[a-z]{3}-)?[A-Za-z0-9_\\-]{16,}+", {QStringLiteral("sk-")}, QStringLiteral("\\1***")));
    rules.push_back(brokenSignedToken());
    rules.push_back(simple("(?<![A-Za-z0-9_\\-])[A-Za-z0-9_\\-]{10,}+\\.[A-Za-z0-9_\\-]{10,}+\\.[A-Za-z0-9_\\-]{10,}+",
                           {QStringLiteral(".")}, QStringLiteral("<jwt>")));
    rules.push_back(percentEncodedSignedToken());
    // The credentials an address carries before its host: "https://user:pass@host".
    rules.push_back(simple("(?<![A-Za-z0-9+.\\-])([A-Za-z][A-Za-z0-9+.\\-]*+://)[^/?#@%s\"'\\\\:]*+:[^/?#@%s\"'\\\\]++@",
                           {QStringLiteral("://"), QStringLiteral("@")}, QStringLiteral("\\1***@")));
    // Addresses: the socket's access token in "jwt", and the signature and credential of a
    // signed upload address.
    rules.push_back(simple("([?&](?:jwt|token|access_token|sig|signature|x-goog-signature|x-goog-credential|"
                           "x-amz-signature|x-amz-credential|x-amz-security-token|password|passwd|pwd|pass|secret|key|"
                           "code|auth)=)(?!<jwt>)[^&#\"'%s\\\\]++",
                           {QStringLiteral("=")}, QStringLiteral("\\1***"), kCi));
    rules.push_back(namedSecret());
    rules.push_back(percentEncodedSecret());
    return rules;
}

bool passesLuhn(QStringView run) {
    int sum = 0;
    bool twice = false;
    for (qsizetype i = run.size() - 1; i >= 0; --i) {
        if (!run[i].isDigit()) continue;
        int d = run[i].digitValue();
        if (twice) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
        sum += d;
        twice = !twice;
    }
    return sum % 10 == 0;
}

// What a digit run follows and what follows it, as a JSON text or a "key=value" line writes a
// number or an id: the name before it (empty when there is none) and whether it stands as a
// bare JSON number.
struct DigitContext {
    QString key;
    bool jsonNumber = false;
};

DigitContext digitContext(QStringView before, QStringView run, QStringView after) {
    DigitContext out;
    qsizetype i = before.size();
    const auto skipBlanks = [&] {
        while (i > 0 && isSpace(before[i - 1])) --i;
    };
    skipBlanks();
    const bool quoted = i > 0 && before[i - 1] == u'"';
    if (quoted) {
        --i;
        while (i > 0 && before[i - 1] == u'\\') --i;
        skipBlanks();
    }
    const bool separated = i > 0 && (before[i - 1] == u':' || before[i - 1] == u'=');
    // A JSON member or list element: a quoted name before the colon, a value before the comma.
    const auto valueEndsAt = [&](qsizetype at) {
        while (at > 0 && isSpace(before[at - 1])) --at;
        return at > 0 ? before[at - 1] : QChar();
    };
    const bool member = i > 0 && before[i - 1] == u':' && valueEndsAt(i - 1) == u'"';
    const QChar beforeComma = i > 0 && before[i - 1] == u',' ? valueEndsAt(i - 1) : QChar();
    const bool listed = i > 0 && (before[i - 1] == u'[' || beforeComma.isDigit() || beforeComma == u'"' ||
                                  beforeComma == u']' || beforeComma == u'}' || beforeComma == u'e' || beforeComma == u'l');
    if (separated) {
        --i;
        skipBlanks();
        if (i > 0 && before[i - 1] == u'"') --i;
        while (i > 0 && before[i - 1] == u'\\') --i;
        const qsizetype keyEnd = i;
        // A name is short; looking back further would make a long text cost its square.
        while (i > 0 && keyEnd - i < 64 && (isTokenChar(before[i - 1]) || before[i - 1] == u'.')) --i;
        out.key = before.sliced(i, keyEnd - i).toString();
    }
    // Prose never names a number: "charged at 4111…" is a card whatever word it follows.
    if (out.key.isEmpty() && !quoted) {
        // The end of a longer value of a named field: "key=<source>::1734567890123".
        i = before.size();
        const qsizetype valueEnd = i;
        while (i > 0 && valueEnd - i < 128 &&
               (isTokenChar(before[i - 1]) || before[i - 1] == u':' || before[i - 1] == u'.' || before[i - 1] == u'='))
            --i;
        const QStringView word = before.sliced(i, valueEnd - i);
        const qsizetype sep = word.indexOf(u'=');
        const qsizetype colon = word.indexOf(u':');
        const qsizetype at = sep < 0 ? colon : (colon < 0 ? sep : qMin(sep, colon));
        if (at > 0 && (i == 0 || isSpace(before[i - 1]))) out.key = word.first(at).toString();
    }
    if (!quoted && (member || listed)) {
        qsizetype j = 0;
        while (j < after.size() && isSpace(after[j])) ++j;
        const bool closes = j == after.size() || after[j] == u',' || after[j] == u'}' || after[j] == u']';
        bool plain = true;
        for (const QChar c : run) plain = plain && c.isDigit();
        out.jsonNumber = closes && plain;
    }
    return out;
}

// Names our own lines give ids whole, beyond the id words: "SttSubmit key=<source>::<stamp>",
// "session=<engine session>", "MediaEngine created (handle=<address>)".
bool isOwnIdField(QStringView key) {
    for (const char16_t* name : {u"key", u"session", u"handle"})
        if (key.compare(QStringView(name), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Our own lines that end in a room's stamp: "save skipped: empty session 1734567890123".
bool followsOwnIdPhrase(QStringView ahead) {
    static const QLatin1String kPhrases[] = {QLatin1String("save skipped: empty session "),
                                             QLatin1String("save skipped: transient session ")};
    for (const auto& p : kPhrases)
        if (ahead.endsWith(p)) return true;
    return false;
}

// Card numbers: 13 to 19 digits, maybe grouped by blanks or dashes, that pass the Luhn check. A
// bare JSON number or the value of an id, time or count field is never one: ids, sequence
// numbers and times stay readable, and a JSON line stays JSON.
Rule cardNumber() {
    return Rule{QRegularExpression(QStringLiteral("\\b(?:[0-9][ \\-]?){12,18}[0-9]\\b")),
                {},
                [](const QRegularExpressionMatch& m, QStringView text, qsizetype&, QStringView before) {
                    const QStringView run = m.capturedView();
                    if (!passesLuhn(run)) return run.toString();
                    const qsizetype start = m.capturedStart();
                    // At most the 80 characters ahead: the name and its quotes.
                    const QString ahead = before.right(qMax<qsizetype>(0, 80 - start)).toString() + text.first(start).right(80).toString();
                    const DigitContext context = digitContext(ahead, run, text.sliced(m.capturedEnd()));
                    if (context.jsonNumber || isIdFieldName(context.key) || isOwnIdField(context.key)) return run.toString();
                    if (followsOwnIdPhrase(ahead)) return run.toString();
                    // A stamp in a file name or a path ("1734567890123.json", "rooms/4111…") names a file.
                    const QStringView rest = text.sliced(m.capturedEnd());
                    if (rest.size() > 1 && rest[0] == u'.' && rest[1].isLetter()) return run.toString();
                    if (!ahead.isEmpty() && (ahead.back() == u'/' || ahead.back() == u'\\')) return run.toString();
                    return QStringLiteral("<cc>");
                }};
}

std::vector<Rule> makePiiRules(bool cards = true) {
    std::vector<Rule> rules;
    rules.push_back(simple("(?<![A-Za-z0-9._%+\\-])[A-Za-z0-9._%+\\-]++@[A-Za-z0-9.\\-]+\\.[A-Za-z]{2,}",
                           {QStringLiteral("@"), QStringLiteral(".")}, QStringLiteral("<email>")));
    rules.push_back(simple("\\+[0-9]{1,3}[%s\\-]?[0-9]{2,4}[%s\\-]?[0-9]{2,4}[%s\\-]?[0-9]{2,4}", {QStringLiteral("+")},
                           QStringLiteral("<phone>")));
    if (cards) rules.push_back(cardNumber());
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
        out += rule.replace(m, rest, end, QStringView(text).first(from));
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

// For the value of an id, time or count field: its digits are never a card number.
const std::vector<Rule>& piiRulesButCards() {
    static const std::vector<Rule> rules = makePiiRules(false);
    return rules;
}

}  // namespace

bool isIdFieldName(QStringView key) {
    if (key.isEmpty()) return false;
    // The last word of the name, in snake, kebab, dotted or camel case.
    qsizetype start = key.size() - 1;
    while (start > 0) {
        const QChar c = key[start - 1];
        if (c == u'_' || c == u'-' || c == u'.') break;
        if (key[start].isUpper() && !c.isUpper()) break;
        --start;
    }
    const QString last = key.sliced(start).toString().toLower();
    static const char* const kIdWords[] = {"id",    "ids",   "uuid",  "guid", "seq",   "mono",  "ts",     "ms",
                                           "us",    "ns",    "at",    "time", "timestamp", "stamp", "epoch", "index",
                                           "idx",   "count", "n",     "version", "build", "offset", "size", "bytes",
                                           "len",   "length", "port", "pid",  "serial", "revision", "rev", "nonce",
                                           // names of files, rooms and takes: log lines carry their stamps
                                           "file", "filename", "room", "take", "folder", "path", "title"};
    for (const char* w : kIdWords)
        if (last == QLatin1String(w)) return true;
    return false;
}

QString SecretScrubber::mask(const QString& text) { return applyRules(text, credentialRules()); }

QString SecretScrubber::maskField(const QString& key, const QString& value) {
    static const QRegularExpression secretName(QStringLiteral("\\A(?:x[_\\-])?(?:") + QLatin1String(kSecretNames) +
                                                   QStringLiteral(")\\z"),
                                               kCi);
    if (!value.isEmpty() && !isMask(value)) {
        if (secretName.match(key).hasMatch()) return QStringLiteral("***");
        if (key.compare(QLatin1String("authorization"), Qt::CaseInsensitive) == 0 ||
            key.compare(QLatin1String("proxy-authorization"), Qt::CaseInsensitive) == 0)
            return value.trimmed().contains(u' ') ? QStringLiteral("*** ***") : QStringLiteral("***");
    }
    return mask(value);
}

QString scrubPII(const QString& text) { return applyRules(text, piiRules()); }

QString scrubFieldForRemote(const QString& key, const QString& value) {
    const QString masked = SecretScrubber::maskField(key, value);
    return applyRules(masked, isIdFieldName(key) ? piiRulesButCards() : piiRules());
}

QString scrubForRemote(const QString& text) { return scrubPII(SecretScrubber::mask(text)); }

QString maskWrappedTokens(const QString& text) {
    static const std::vector<Rule> rules{brokenSignedToken()};
    return applyRules(text, rules);
}

QString scrubContent(const QString& text) {
    if (text.size() <= 16) return text;
    return text.left(16) + QStringLiteral("\u2026(") + QString::number(text.size() - 16) + QStringLiteral(" chars omitted)");
}

}  // namespace lintra
