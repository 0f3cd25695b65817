#include "app/infrastructure/observability/report_scrubber.h"

#include "app/infrastructure/logging/secret_scrubber.h"

#include <QRegularExpression>

#include <algorithm>

namespace lintra {

namespace {

// Where a URL starts: a scheme and "://".
const QRegularExpression& schemePattern() {
    static const QRegularExpression re(QStringLiteral("(?:https?|wss?)://"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

bool endsUrl(QChar c) {
    return c == u'"' || c == u'\'' || c == u'<' || c == u'>' || c == u'#' || c == u' ' || (c >= u'\t' && c <= u'\r');
}

bool secretName(const QString& name) {
    static const QRegularExpression re(
        QStringLiteral("token|jwt|key|sig|credential|secret|password|passwd|auth"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(name).hasMatch();
}

QString maskQuery(const QString& url) {
    const qsizetype q = url.indexOf(u'?');
    QStringList params = url.mid(q + 1).split(u'&');
    for (QString& p : params) {
        const qsizetype eq = p.indexOf(u'=');
        if (eq <= 0) continue;
        if (secretName(p.left(eq))) p = p.left(eq + 1) + QStringLiteral("***");
    }
    return url.left(q + 1) + params.join(u'&');
}

// A URL with a query is the scheme, a path up to "?" and a query of at least one character, both
// ending at a blank, a quote, "<", ">" or "#". A scheme whose path ends without "?" is passed
// over up to that end: a scheme nested in that path would end there too.
QString maskUrlTokens(const QString& raw) {
    // Checked once here, not by every search below (a lone surrogate reads as U+FFFD).
    const QList<uint> points = raw.isValidUtf16() ? QList<uint>() : raw.toUcs4();
    const QString text =
        raw.isValidUtf16() ? raw : QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), points.size());
    QString out;
    qsizetype at = 0;    // copied up to here
    qsizetype from = 0;  // next search
    for (;;) {
        const QRegularExpressionMatch m = schemePattern().match(text, from, QRegularExpression::NormalMatch,
                                                                 QRegularExpression::DontCheckSubjectStringMatchOption);
        if (!m.hasMatch()) break;
        qsizetype p = m.capturedEnd();
        while (p < text.size() && !endsUrl(text[p]) && text[p] != u'?') ++p;
        if (p < text.size() && text[p] == u'?') {
            qsizetype q = p + 1;
            while (q < text.size() && !endsUrl(text[q])) ++q;
            if (q > p + 1) {
                out += QStringView(text).sliced(at, m.capturedStart() - at);
                out += maskQuery(text.sliced(m.capturedStart(), q - m.capturedStart()));
                at = from = q;
                continue;
            }
        }
        from = std::max(p, m.capturedStart() + 1);
    }
    if (at == 0) return text;
    out += QStringView(text).sliced(at);
    return out;
}

ReportValue scrubValue(const ReportValue& v) {
    if (const auto* s = std::get_if<QString>(&v)) return scrubReportText(*s);
    return v;
}

void scrubData(ReportData& data) {
    for (auto& [k, v] : data) v = scrubValue(v);
}

}  // namespace

QString scrubReportText(const QString& text) { return scrubForRemote(maskUrlTokens(text)); }

Breadcrumb scrubBreadcrumb(Breadcrumb crumb) {
    crumb.message = scrubReportText(crumb.message);
    scrubData(crumb.data);
    return crumb;
}

ReportEvent scrubEvent(ReportEvent event) {
    event.message = scrubReportText(event.message);
    for (ReportException& x : event.exceptions) {
        x.value = scrubReportText(x.value);
        scrubData(x.mechanismData);
    }
    for (auto& [name, data] : event.contexts) {
        if (name == QLatin1String(kToolkitErrorContext)) scrubData(data);
    }
    scrubData(event.extra);
    return event;
}

}  // namespace lintra
