#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace lintra {

// "dornwick.lintra@<version>+<build>": who is calling, in every request to the gateway and as the
// socket's "app_release".
QString clientStamp();

// The platform word the gateway knows this client by; a build setting, since the gateway may key
// on it.
QString clientPlatform();

// "X-VEXA-Client": "<platform> <stamp>", added to every gateway request except the warm-up probe.
std::vector<std::pair<QByteArray, QByteArray>> clientStampHeaders();

}  // namespace lintra
