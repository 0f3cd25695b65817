/*
 * Passes the settings side's requests on to the engine port, changing only two on the way: an
 * engine lookup normalises its id first, and a gain is limited to a fixed range. The app audio
 * calls wait for the port's task and hand its result back.
 */
#include "app/features/audio_wiring/listener_front/engine_reach.h"

#include "app/domain/settings/channel_maps.h"

#include <algorithm>
#include <utility>

namespace lintra {

std::optional<QSet<int>> EngineReach::activeInputChannels(const QString& deviceId) const {
    return port_.activeInputChannels(deviceId);
}

bool EngineReach::hasEngine(const QString& engineId) const { return port_.activeDeviceIds().contains(toEngineId(engineId)); }

// The port answers at once, so this coroutine finishes without suspending.
QCoro::Task<std::optional<QVariantMap>> EngineReach::deviceReport(QString engineId) { co_return port_.deviceReport(engineId); }

QCoro::Task<std::optional<AudioDevice>> EngineReach::pickAppAudioSource() {
    auto picking = port_.pickAppAudioSource();
    auto picked = co_await std::move(picking);
    co_return picked;
}

QCoro::Task<> EngineReach::removeAppAudioSource(QString deviceId) {
    auto removing = port_.removeAppAudioSource(std::move(deviceId));
    co_await std::move(removing);
}

QCoro::Task<> EngineReach::tryReactivateAppAudioSource(QString appId) {
    auto trying = port_.tryReactivateAppAudioSource(std::move(appId));
    co_await std::move(trying);
}

// Gains outside -60 to 24 dB are pulled to the nearer end: 30 becomes 24, and -75 becomes -60.
void EngineReach::setChannelGain(const QString& deviceId, int channel0, double gainDb) {
    port_.setChannelGain(deviceId, channel0, std::clamp(gainDb, -60.0, 24.0));
}

}  // namespace lintra
