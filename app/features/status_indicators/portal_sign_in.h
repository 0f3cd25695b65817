#pragma once
// The captive-portal card's button: the operating system's own detection page, opened in the
// system's browser, which a captive network answers with its Wi-Fi sign-in page.

#include "platform/state/container.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace lintra {

// "http://<host>/hotspot-detect.html"; none for a host that is empty or holds "/", "@" or white
// space, or that is no valid host name.
std::optional<QUrl> portalSignInUrl(const QString& host);

struct PortalSignIn {
    QString host;
    // Hands the address to the desktop; false when the desktop declined.
    std::function<bool(const QUrl&)> open;
};
extern const Provider<PortalSignIn> portalSignInProvider;

// Opens the page without waiting; a failure is logged at WARN on "net.toast" and otherwise left.
void openPortalSignIn(Container& c);

}  // namespace lintra
