#pragma once
// What the device can tell about its location: whether the service is on, which permission the
// application holds, and a reading. A platform that cannot read positions says so.

#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>

namespace lintra {

enum class LocationPermission { denied, deniedForever, restricted, approximate, precise };
QString locationPermissionName(LocationPermission p);
inline bool isGranted(LocationPermission p) {
    return p == LocationPermission::precise || p == LocationPermission::approximate;
}

struct DeviceFix {
    double latitude = 0;
    double longitude = 0;
    double accuracyM = 0;
    bool operator==(const DeviceFix&) const = default;
};

class LocationPlatform {
public:
    virtual ~LocationPlatform() = default;
    virtual QCoro::Task<bool> serviceEnabled() = 0;
    // Also how the reader asks for the permission.
    virtual QCoro::Task<LocationPermission> permission() = 0;
    virtual QCoro::Task<std::optional<DeviceFix>> read() = 0;
    virtual void openAppSettings() = 0;
};

// The only platform in use: no location service, no permission, no reading.
class NoLocationPlatform final : public LocationPlatform {
public:
    QCoro::Task<bool> serviceEnabled() override { co_return false; }
    QCoro::Task<LocationPermission> permission() override { co_return LocationPermission::denied; }
    QCoro::Task<std::optional<DeviceFix>> read() override { co_return std::nullopt; }
    void openAppSettings() override {}
};

extern const Provider<LocationPlatform> locationPlatformProvider;

}  // namespace lintra
