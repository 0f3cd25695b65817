/*
 * Gives each permission value its text name and registers the default platform, a
 * NoLocationPlatform that reports no service and no position.
 */
#include "app/infrastructure/location/location_platform.h"

namespace lintra {

QString locationPermissionName(LocationPermission p) {
    switch (p) {
        case LocationPermission::denied: return QStringLiteral("denied");
        case LocationPermission::deniedForever: return QStringLiteral("deniedForever");
        case LocationPermission::restricted: return QStringLiteral("restricted");
        case LocationPermission::approximate: return QStringLiteral("approximate");
        case LocationPermission::precise: return QStringLiteral("precise");
    }
    // Reached only by a value outside the enumerators, such as a cast integer; the result is then
    // a null string.
    return {};
}

const Provider<LocationPlatform> locationPlatformProvider{"locationPlatform", [](Container&) {
    return std::make_unique<NoLocationPlatform>();
}};

}  // namespace lintra
