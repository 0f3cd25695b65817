/*
 * Narrows the full engine port to the few calls that the listener's port interface offers, so a
 * caller holding that interface cannot reach the rest of the engine.
 */
#pragma once
// The engine adapter's operations that the settings side uses, reached through the listener.

#include "app/features/audio/engine_port/audio_engine_port.h"
#include "app/features/audio/listener/audio_listener.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace lintra {

// Owns nothing and keeps no state of its own, so each answer is the port's at that moment.
class EngineReach final : public ListenerEnginePort {
public:
    explicit EngineReach(AudioEnginePort& port) : port_(port) {}
    std::optional<QSet<int>> activeInputChannels(const QString& deviceId) const override;
    bool hasEngine(const QString& engineId) const override;
    QCoro::Task<std::optional<QVariantMap>> deviceReport(QString engineId) override;
    QCoro::Task<std::optional<AudioDevice>> pickAppAudioSource() override;
    QCoro::Task<> removeAppAudioSource(QString deviceId) override;
    QCoro::Task<> tryReactivateAppAudioSource(QString appId) override;
    void setChannelGain(const QString& deviceId, int channel0, double gainDb) override;

private:
    // Must outlive this object; the front declares its port before its EngineReach, so the port is
    // destroyed after it.
    AudioEnginePort& port_;
};

}  // namespace lintra
