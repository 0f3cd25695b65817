#include "app/infrastructure/observability/report_scrubber.h"

#include "app/infrastructure/logging/secret_scrubber.h"

#include <QRegularExpression>

namespace lintra {

namespace {

// A URL with a query: scheme, then anything but blanks and quotes.
const QRegularExpression& urlPattern() {
    static const QRegularExpression re(QStringLiteral(R"((?:https?|wss?)://[^\s"'<>?#]*\?[^\s"'<>#]+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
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

QString maskUrlTokens(const QString& text) {
    QString out;
    qsizetype at = 0;
    auto it = urlPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(at, m.capturedStart() - at);
        out += maskQuery(m.captured());
        at = m.capturedEnd();
    }
    out += text.mid(at);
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
