/*
 * Composes the client's identity from the application identifier, the build's version and number,
 * and the platform word.
 */
#include "app/infrastructure/gateway/config/client_stamp.h"

#include "app/infrastructure/runtime/app_runtime_role.h"

#ifndef LINTRA_CLIENT_PLATFORM
// Used when the build sets no platform; a replacement must be a quoted literal, since
// QStringLiteral takes it.
#define LINTRA_CLIENT_PLATFORM "macos"
#endif

namespace lintra {

namespace {
constexpr const char* kAppIdentifier = "dornwick.lintra";
}

QString clientStamp() {
    return QString::fromLatin1(kAppIdentifier) + QLatin1Char('@') + BuildConfig::version() + QLatin1Char('+') +
           BuildConfig::buildNumber();
}

QString clientPlatform() { return QStringLiteral(LINTRA_CLIENT_PLATFORM); }

std::vector<std::pair<QByteArray, QByteArray>> clientStampHeaders() {
    return {{QByteArrayLiteral("X-VEXA-Client"), (clientPlatform() + QLatin1Char(' ') + clientStamp()).toUtf8()}};
}

}  // namespace lintra
