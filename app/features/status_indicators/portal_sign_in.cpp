/*
 * Builds the address of the captive-portal detection page and hands it to the desktop.
 * openPortalSignIn reads the host and the opener from the provider, lets portalSignInUrl check the
 * host, and turns a refused host, a missing opener, a declined request or a std::exception into a
 * warning.
 */
#include "app/features/status_indicators/portal_sign_in.h"

#include "app/infrastructure/logging/app_log.h"

#include <QDesktopServices>

namespace lintra {

std::optional<QUrl> portalSignInUrl(const QString& host) {
    if (host.isEmpty()) return std::nullopt;
    // A slash or an at sign could bring a path or a user name into the address, so such a host is
    // refused before QUrl parses it.
    for (QChar ch : host)
        if (ch == u'/' || ch == u'@' || ch.isSpace()) return std::nullopt;
    QUrl url;
    // Plain http lets a captive network answer in the page's place; over https its answer would
    // fail the certificate check.
    url.setScheme(QStringLiteral("http"));
    url.setHost(host, QUrl::StrictMode);
    url.setPath(QStringLiteral("/hotspot-detect.html"));
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    return url;
}

const Provider<PortalSignIn> portalSignInProvider{"portalSignIn", [](Container&) {
    auto p = std::make_unique<PortalSignIn>();
    p->host = QStringLiteral(LINTRA_PORTAL_DETECTION_HOST);
    p->open = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return p;
}};

void openPortalSignIn(Container& c) {
    const AppLogger log = appLog(c).get(QStringLiteral("net.toast"));
    const PortalSignIn& portal = c.read(portalSignInProvider);
    const std::optional<QUrl> url = portalSignInUrl(portal.host);
    if (!url) {
        log.warn(QStringLiteral("open portal sign-in failed: the detection host is not a plain host name"));
        return;
    }
    try {
        if (!portal.open || !portal.open(*url))
            log.warn(QStringLiteral("open portal sign-in failed: the desktop declined to open the page"));
    } catch (const std::exception& e) {
        log.warn(QStringLiteral("open portal sign-in failed: %1").arg(QString::fromUtf8(e.what())));
    }
}

}  // namespace lintra
