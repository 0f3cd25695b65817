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

struct Rule {
    QRegularExpression re;
    QString replacement;  // with \\1-style group references
};

std::vector<Rule> makeCredentialRules() {
    return {
        {QRegularExpression(pat("(Bearer[%s]+)[A-Za-z0-9\\-\\._~\\+\\/]+=*")), "\\1***"},
        {QRegularExpression(pat("api_key=[^&%s]+")), "api_key=***"},
        {QRegularExpression(pat("Authorization:[%s]*[^%s]+")), "Authorization: ***"},
        {QRegularExpression(pat("(sk-)(?:[a-z]{3}-)?[A-Za-z0-9_\\-]{16,}")), "\\1***"},
        {QRegularExpression(pat("[A-Za-z0-9_\\-]{10,}\\.[A-Za-z0-9_\\-]{10,}\\.[A-Za-z0-9_\\-]{10,}")), "<jwt>"},
        // Tokens named by their field or query parameter, whatever their shape: the socket address
        // carries the access token in "jwt", and sign-in bodies carry both tokens by name.
        {QRegularExpression(pat("([?&]jwt=)(?!<jwt>)[^&#\"'%s]+")), "\\1***"},
        {QRegularExpression(pat("((?:access|refresh)_jwt)(\"?[%s]*[:=][%s]*\"?)(?!<jwt>)[^\"&,}%s]+")), "\\1\\2***"},
    };
}

std::vector<Rule> makePiiRules() {
    return {
        {QRegularExpression(pat("[A-Za-z0-9._%+\\-]+@[A-Za-z0-9.\\-]+\\.[A-Za-z]{2,}")), "<email>"},
        {QRegularExpression(pat("\\+[0-9]{1,3}[%s\\-]?[0-9]{2,4}[%s\\-]?[0-9]{2,4}[%s\\-]?[0-9]{2,4}")), "<phone>"},
        {QRegularExpression(pat("\\b(?:[0-9][ \\-]?){12,18}[0-9]\\b")), "<cc>"},
    };
}

QString applyRules(QString text, const std::vector<Rule>& rules) {
    for (const Rule& r : rules) text.replace(r.re, r.replacement);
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
