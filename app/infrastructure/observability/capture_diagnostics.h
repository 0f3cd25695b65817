#pragma once

#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/observability/diagnostic_context.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace lintra {

class MonoClock;

// What opened a capture episode.
enum class CaptureFault { nativeError, activationFailed, captureRefused };
// The furthest step an episode has seen.
enum class CaptureObservation { failed, activated, encoded, finalReceived, abandoned };
enum class CaptureAbandonment { background, deviceChanged, disposed, permission, playback, sessionChanged };
enum class CapturePermission { unknown, granted, denied, limited, notRequired };

QString captureFaultName(CaptureFault f);
QString captureObservationName(CaptureObservation o);
QString captureAbandonmentName(CaptureAbandonment a);
QString capturePermissionName(CapturePermission p);

// Handed out when a take starts on a device with an open episode, so that later observations touch
// only the episode that was open then.
struct CaptureDiagnosticTake {
    QString deviceKey;
    int generation = 0;
    std::optional<int> channel;  // 0..255
    bool operator==(const CaptureDiagnosticTake&) const = default;
};

// One episode as it stands.
struct CaptureDiagnosticSnapshot {
    QString sessionId;
    QString appRelease;
    QString gitSha;
    int deviceSlot = 0;
    bool deviceKnown = false;
    int generation = 0;
    QString startedAt;
    std::int64_t startedMs = 0;
    std::int64_t observedMs = 0;
    CaptureFault fault = CaptureFault::nativeError;
    CaptureObservation observation = CaptureObservation::failed;
    CapturePermission permission = CapturePermission::unknown;
    int activationAttempts = 0;
    bool escalated = false;
    std::vector<int> nativeChannels;
    std::optional<std::int64_t> nativeCode;
    std::optional<bool> engineReady;
    std::optional<CaptureAbandonment> abandonment;
    std::optional<std::int64_t> encodedBytes;
    std::optional<int> observedChannel;
    std::optional<std::int64_t> finalChars;
    std::optional<std::int64_t> activatedAfterMs;
    std::optional<std::int64_t> encodedAfterMs;
    std::optional<std::int64_t> finalAfterMs;
    bool operator==(const CaptureDiagnosticSnapshot&) const = default;

    bool isOpen() const {
        return observation != CaptureObservation::abandoned && observation != CaptureObservation::finalReceived;
    }
    // The keys in their fixed order; the last nine only when they have a value.
    nlohmann::ordered_json toJson() const;
    // The same as event data; the channel list as its JSON text.
    LogData toLogData() const;
};

// Per input device, one episode that opens at an unexpected capture failure and follows the
// recovery (activated, encoded audio seen, final transcript) until it closes or is abandoned. Every
// step is an "Audio" event with the episode's snapshot; the snapshots go into each log bundle.
class CaptureDiagnostics {
public:
    static constexpr std::size_t kMaxEpisodes = 8;

    CaptureDiagnostics(MonoClock& clock, AppLog& log, std::function<DiagnosticContext()> context);

    void unexpectedFailure(const std::optional<QString>& deviceId, CaptureFault fault,
                           std::optional<std::int64_t> nativeCode = std::nullopt,
                           std::optional<bool> engineReady = std::nullopt);
    void activationResult(const std::optional<QString>& deviceId, bool awaiting, const std::vector<int>& requestedChannels,
                          bool failed, CapturePermission permission);
    void permissionResult(CapturePermission permission);
    std::optional<CaptureDiagnosticTake> takeStarted(const std::optional<QString>& deviceId, int channel);
    // Reads the head of the take's file; an unreadable file is skipped silently.
    QCoro::Task<> observeEncodedFile(std::optional<CaptureDiagnosticTake> take, QString filePath);
    void finalReceived(const std::optional<CaptureDiagnosticTake>& take, std::int64_t characters);
    void abandon(const std::optional<QString>& deviceId, CaptureAbandonment reason);
    void abandonAll(CaptureAbandonment reason);

    // Every episode, in table order.
    std::vector<CaptureDiagnosticSnapshot> snapshots() const;
    nlohmann::ordered_json snapshotsJson() const;

    bool permissionDenied() const { return permissionDenied_; }

    // The table key of a device: its namespaced engine id ("coreaudio-uid:" for a bare id), or "".
    static QString deviceKey(const std::optional<QString>& deviceId);

private:
    using Episode = CaptureDiagnosticSnapshot;
    Episode* find(const QString& key);
    Episode* findOpen(const QString& key);
    Episode* findForTake(const CaptureDiagnosticTake& take);
    std::int64_t touch(Episode& e);
    void logStep(const char* name, const Episode& e);
    void abandonKey(const QString& key, CaptureAbandonment reason);

    MonoClock& clock_;
    AppLog& log_;
    std::function<DiagnosticContext()> context_;
    std::vector<std::pair<QString, Episode>> table_;
    int generations_ = 0;
    int slots_ = 0;
    bool permissionDenied_ = false;
};

extern const Provider<CaptureDiagnostics> captureDiagnosticsProvider;

}  // namespace lintra
