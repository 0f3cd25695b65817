/*
 * Answers location queries from one owned position service: the first service check starts a
 * probe, and permission is derived from the service's state.
 */
#include "app/infrastructure/location/positioning_location_platform.h"

namespace lintra {

QCoro::Task<bool> PositioningLocationPlatform::serviceEnabled() {
    // The service's state is known only once it was asked for a position.
    if (!probed_) {
        // Set before the suspension, so a second call made while the probe is pending starts no
        // other one and answers from the state at that moment.
        probed_ = true;
        QCoro::Task<std::optional<PositionReading>> probing = service_->readOnce(kProbeMs);
        co_await std::move(probing);
    }
    co_return service_->state() != PositionServiceState::unavailable;
}

QCoro::Task<LocationPermission> PositioningLocationPlatform::permission() {
    // Starts no probe itself; any state other than available counts as denied.
    co_return service_->state() == PositionServiceState::available ? LocationPermission::approximate
                                                                    : LocationPermission::denied;
}

QCoro::Task<std::optional<DeviceFix>> PositioningLocationPlatform::read() {
    QCoro::Task<std::optional<PositionReading>> reading = service_->readOnce(kReadMs);
    const std::optional<PositionReading> r = co_await std::move(reading);
    if (!r) co_return std::nullopt;
    co_return DeviceFix{r->latitude, r->longitude, r->accuracyM};
}

}  // namespace lintra
