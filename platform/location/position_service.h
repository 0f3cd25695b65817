#pragma once
// The device's position service behind one small interface: Qt Positioning's default source
// (GeoClue on Linux), or recorded NMEA sentences replayed, for tests and demos without a service.

#include "platform/toolkit/scheduler.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>

namespace lintra {

struct PositionReading {
    double latitude = 0;
    double longitude = 0;
    double accuracyM = 0;  // 0 when the source gives none
    bool operator==(const PositionReading&) const = default;
};

enum class PositionServiceState { available, unavailable, accessDenied };

class PositionService {
public:
    virtual ~PositionService() = default;
    // Whether a source exists and its last read gave a position (or was refused access).
    virtual PositionServiceState state() const = 0;
    // One position within timeoutMs of the scheduler's time; none on failure or time-out.
    virtual QCoro::Task<std::optional<PositionReading>> readOnce(std::int64_t timeoutMs) = 0;
};

// The system's default source; unavailable when the system has none.
std::unique_ptr<PositionService> makeSystemPositionService(Scheduler& scheduler);
// Replays the NMEA sentences as a moving device would report them.
std::unique_ptr<PositionService> makeSimulatedPositionService(Scheduler& scheduler, QByteArray nmea);

}  // namespace lintra
