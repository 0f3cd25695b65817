#pragma once
// A location platform over the device's position service. This desktop has no per-application
// location permission: a service that answers counts as approximate, one that refuses as denied.

#include "app/infrastructure/location/location_platform.h"
#include "platform/location/position_service.h"

#include <memory>

namespace lintra {

class PositioningLocationPlatform final : public LocationPlatform {
public:
    static constexpr std::int64_t kProbeMs = 5'000;
    static constexpr std::int64_t kReadMs = 15'000;

    explicit PositioningLocationPlatform(std::unique_ptr<PositionService> service) : service_(std::move(service)) {}

    QCoro::Task<bool> serviceEnabled() override;
    QCoro::Task<LocationPermission> permission() override;
    QCoro::Task<std::optional<DeviceFix>> read() override;
    void openAppSettings() override {}

private:
    std::unique_ptr<PositionService> service_;
    bool probed_ = false;
};

}  // namespace lintra
