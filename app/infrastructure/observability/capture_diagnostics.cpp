/*
 * Follows each input device from a capture failure to its recovery or abandonment, writing log
 * events on the way. unexpectedFailure opens an episode in table_, directly or through a failed
 * activationResult; takeStarted then ties a take to it, and observeEncodedFile must record audio
 * before finalReceived can close it. Methods look an episode up by device key, and take-based
 * steps also compare the generation. A denied permission abandons what is open and blocks new
 * episodes until another known permission state arrives. Closed episodes stay in the snapshots
 * until they are replaced or evicted.
 */
#include "app/infrastructure/observability/capture_diagnostics.h"

#include "app/domain/clock/mono_clock.h"
#include "app/infrastructure/logging/event_log.h"
#include "app/infrastructure/logging/json_file_appender.h"
#include "app/infrastructure/observability/ogg_opus_payload.h"
#include "platform/files/regular_file.h"

#include <QFile>

#include <algorithm>
#include <cstdlib>

namespace lintra {

const Provider<CaptureDiagnostics> captureDiagnosticsProvider{"captureDiagnostics", [](Container& c) {
    // The lambda keeps this pointer and asks the holder anew for each episode, so a session bound
    // after construction is still picked up. The holder has to outlive the diagnostics.
    DiagnosticContextHolder* context = &c.read(diagnosticContextProvider);
    return std::make_unique<CaptureDiagnostics>(monoClock(c), appLog(c),
                                                [context] { return context->captureDiagnosticContext(); });
}};

// These names go into the JSON and the log events, so renaming one changes the output. A value
// outside the enum gives a null string, written as "".
QString captureFaultName(CaptureFault f) {
    switch (f) {
        case CaptureFault::nativeError: return QStringLiteral("nativeError");
        case CaptureFault::activationFailed: return QStringLiteral("activationFailed");
        case CaptureFault::captureRefused: return QStringLiteral("captureRefused");
    }
    return {};
}

QString captureObservationName(CaptureObservation o) {
    switch (o) {
        case CaptureObservation::failed: return QStringLiteral("failed");
        case CaptureObservation::activated: return QStringLiteral("activated");
        case CaptureObservation::encoded: return QStringLiteral("encoded");
        case CaptureObservation::finalReceived: return QStringLiteral("finalReceived");
        case CaptureObservation::abandoned: return QStringLiteral("abandoned");
    }
    return {};
}

QString captureAbandonmentName(CaptureAbandonment a) {
    switch (a) {
        case CaptureAbandonment::background: return QStringLiteral("background");
        case CaptureAbandonment::deviceChanged: return QStringLiteral("deviceChanged");
        case CaptureAbandonment::disposed: return QStringLiteral("disposed");
        case CaptureAbandonment::permission: return QStringLiteral("permission");
        case CaptureAbandonment::playback: return QStringLiteral("playback");
        case CaptureAbandonment::sessionChanged: return QStringLiteral("sessionChanged");
    }
    return {};
}

QString capturePermissionName(CapturePermission p) {
    switch (p) {
        case CapturePermission::unknown: return QStringLiteral("unknown");
        case CapturePermission::granted: return QStringLiteral("granted");
        case CapturePermission::denied: return QStringLiteral("denied");
        case CapturePermission::limited: return QStringLiteral("limited");
        case CapturePermission::notRequired: return QStringLiteral("notRequired");
    }
    return {};
}

namespace {
std::string s(const QString& q) { return q.toStdString(); }

// Drops values outside 0..255 and duplicates, keeps the first 16 in request order, and only then
// sorts: {3, 1, 3, 300} gives {1, 3}. With 16 down to 0 requested, the cut happens before the
// sort, so 0 is the one lost.
std::vector<int> nativeChannelsOf(const std::vector<int>& requested) {
    std::vector<int> out;
    for (int ch : requested) {
        if (ch < 0 || ch > 255 || std::find(out.begin(), out.end(), ch) != out.end()) continue;
        out.push_back(ch);
        if (out.size() == 16) break;
    }
    std::sort(out.begin(), out.end());
    return out;
}
}  // namespace

nlohmann::ordered_json CaptureDiagnosticSnapshot::toJson() const {
    nlohmann::ordered_json j{{"session_id", s(sessionId)},
                             {"app_release", s(appRelease)},
                             {"git_sha", s(gitSha)},
                             {"device_slot", deviceSlot},
                             {"device_known", deviceKnown},
                             {"generation", generation},
                             {"started_at", s(startedAt)},
                             {"started_ms", startedMs},
                             {"observed_ms", observedMs},
                             {"elapsed_ms", observedMs - startedMs},
                             {"fault", s(captureFaultName(fault))},
                             {"observation", s(captureObservationName(observation))},
                             {"permission", s(capturePermissionName(permission))},
                             {"activation_attempts", activationAttempts},
                             {"escalated", escalated},
                             {"native_channels", nativeChannels}};
    // An absent key means the step or value was not observed, which a reader can tell apart from a
    // real 0 or false.
    if (nativeCode) j["native_code"] = *nativeCode;
    if (engineReady) j["engine_ready"] = *engineReady;
    if (abandonment) j["abandonment"] = s(captureAbandonmentName(*abandonment));
    if (encodedBytes) j["encoded_bytes"] = *encodedBytes;
    if (observedChannel) j["observed_channel"] = *observedChannel;
    if (finalChars) j["final_chars"] = *finalChars;
    if (activatedAfterMs) j["activated_after_ms"] = *activatedAfterMs;
    if (encodedAfterMs) j["encoded_after_ms"] = *encodedAfterMs;
    if (finalAfterMs) j["final_after_ms"] = *finalAfterMs;
    return j;
}

LogData CaptureDiagnosticSnapshot::toLogData() const {
    LogData d;
    // Held in a named variable because items() only refers to the object; calling it on the
    // temporary from toJson() would leave the loop with a dangling reference.
    const nlohmann::ordered_json j = toJson();
    for (const auto& [key, value] : j.items()) {
        const QString k = QString::fromStdString(key);
        if (value.is_string()) {
            d.emplace_back(k, QString::fromStdString(value.get<std::string>()));
        } else if (value.is_boolean()) {
            d.emplace_back(k, value.get<bool>());
        } else if (value.is_number_integer()) {
            d.emplace_back(k, value.get<std::int64_t>());
        } else {
            // Channels {0, 2} become the text "[0,2]".
            d.emplace_back(k, QString::fromStdString(value.dump()));  // the channel list
        }
    }
    return d;
}

CaptureDiagnostics::CaptureDiagnostics(MonoClock& clock, AppLog& log, std::function<DiagnosticContext()> context)
    : clock_(clock), log_(log), context_(std::move(context)) {}

// "mic1" becomes "coreaudio-uid:mic1", while "android:3" stays as it is. A missing and an empty id
// both give "", so all unidentified devices share one episode.
QString CaptureDiagnostics::deviceKey(const std::optional<QString>& deviceId) {
    if (!deviceId || deviceId->isEmpty()) return QString();
    for (const char* ns : {"coreaudio-uid:", "appcap:", "android:"}) {
        if (deviceId->startsWith(QLatin1String(ns))) return *deviceId;
    }
    return QStringLiteral("coreaudio-uid:") + *deviceId;
}

// The pointer goes into the vector's storage: adding or erasing an entry invalidates it, so look
// the episode up again after such a change.
CaptureDiagnostics::Episode* CaptureDiagnostics::find(const QString& key) {
    for (auto& [k, e] : table_) {
        if (k == key) return &e;
    }
    return nullptr;
}

CaptureDiagnostics::Episode* CaptureDiagnostics::findOpen(const QString& key) {
    Episode* e = find(key);
    return e && e->isOpen() ? e : nullptr;
}

// The key alone is not enough, since a new episode reuses its device's entry. A take from
// generation 3 finds nothing once that device has moved on to generation 4, so its late results
// cannot mark the newer episode.
CaptureDiagnostics::Episode* CaptureDiagnostics::findForTake(const CaptureDiagnosticTake& take) {
    Episode* e = findOpen(take.deviceKey);
    return e && e->generation == take.generation ? e : nullptr;
}

// Moves the observation time forward as well as returning the milliseconds since the start:
// started at 5000 and touched at 7500 gives 2500. Call it before logStep, or the event carries the
// previous elapsed time.
std::int64_t CaptureDiagnostics::touch(Episode& e) {
    e.observedMs = clock_.nowMs();
    return e.observedMs - e.startedMs;
}

void CaptureDiagnostics::logStep(const char* name, const Episode& e) {
    EventLog::named(log_, QStringLiteral("Audio")).warn(QString::fromLatin1(name), e.toLogData());
}

void CaptureDiagnostics::unexpectedFailure(const std::optional<QString>& deviceId, CaptureFault fault,
                                           std::optional<std::int64_t> nativeCode, std::optional<bool> engineReady) {
    if (permissionDenied_) return;
    const QString key = deviceKey(deviceId);
    Episode* current = find(key);
    // An episode that has already seen encoded audio counts as recovered here, so another failure
    // starts a new one even though the old one is still open. Before that point, repeated failures
    // fold into the same episode, keep its first fault and log no further start event.
    const bool fresh = !current || !current->isOpen() || current->encodedBytes.has_value();
    if (fresh) {
        // Only a new key needs room. The entry at the front goes, the one whose key was added
        // earliest, even if its episode is open or was recently replaced.
        if (!current && table_.size() >= kMaxEpisodes) table_.erase(table_.begin());
        // The slot belongs to the key and survives its later episodes, whereas the generation
        // grows with each one. A device that was evicted and comes back gets a new slot.
        const int slot = current ? current->deviceSlot : ++slots_;
        const DiagnosticContext ctx = context_ ? context_() : DiagnosticContext{};
        Episode e;
        e.sessionId = ctx.sessionId;
        e.appRelease = ctx.appRelease;
        e.gitSha = ctx.gitSha;
        e.deviceSlot = slot;
        e.deviceKnown = !key.isEmpty();
        e.generation = ++generations_;
        e.startedAt = isoTimestampUtc(clock_.nowUs());
        e.startedMs = clock_.nowMs();
        e.observedMs = e.startedMs;
        e.fault = fault;
        if (current) {
            *current = std::move(e);  // the key keeps its place in the table
        } else {
            table_.emplace_back(key, std::move(e));
            current = &table_.back().second;
        }
    }
    // A code beyond ±2147483647 is ignored, and like a missing one it leaves an earlier code in
    // place.
    if (nativeCode && std::llabs(*nativeCode) <= 2147483647LL) current->nativeCode = nativeCode;
    if (engineReady) current->engineReady = engineReady;
    touch(*current);
    if (fresh) logStep("CaptureEpisodeStarted", *current);
}

void CaptureDiagnostics::activationResult(const std::optional<QString>& deviceId, bool awaiting,
                                          const std::vector<int>& requestedChannels, bool failed,
                                          CapturePermission permission) {
    // Runs first because a denial has to close the open episodes before this result could count as
    // another attempt on one of them.
    permissionResult(permission);
    if (permissionDenied_) return;
    const QString key = deviceKey(deviceId);
    if (Episode* e = findOpen(key)) {
        ++e->activationAttempts;
        e->permission = permission;
        e->nativeChannels = nativeChannelsOf(requestedChannels);
        touch(*e);
        // The attempt is counted, but its outcome is not known yet, so nothing is logged.
        if (awaiting) return;
        if (!failed) {
            // Keeps the time of the first success; later activations of the same episode do not
            // move it.
            if (!e->activatedAfterMs) e->activatedAfterMs = touch(*e);
            // Once audio has been seen, a further activation must not set the observation back
            // from encoded to activated.
            if (!e->encodedBytes) e->observation = CaptureObservation::activated;
            logStep("CaptureActivated", *e);
        } else if (!e->escalated &&
                   (permission == CapturePermission::granted || permission == CapturePermission::limited)) {
            // Set before the snapshot is taken, so the error event itself shows escalated as true.
            // Failures with permission unknown or notRequired do not get here, and a denial has
            // already returned above.
            e->escalated = true;
            // Logged with an error object, so it is captured as an exception once per episode.
            EventLog::named(log_, QStringLiteral("Audio"))
                .error(QStringLiteral("CaptureReactivationFailed"), e->toLogData(),
                       LogError{QStringLiteral("CaptureReactivationException"),
                                QStringLiteral("CaptureReactivationException: reactivation_failed")});
        }
        return;
    }
    // A success with no open episode is ordinary operation and leaves no trace.
    if (!failed) return;
    unexpectedFailure(deviceId, CaptureFault::activationFailed);
    // Searched again because opening the episode may have added to or erased from the table. Its
    // start event is already out, so these values first show in later events and snapshots.
    if (Episode* e = find(key)) {
        e->activationAttempts = 1;
        e->permission = permission;
        e->nativeChannels = nativeChannelsOf(requestedChannels);
    }
}

void CaptureDiagnostics::permissionResult(CapturePermission permission) {
    // Unknown carries no information, so an earlier denial stays in force.
    if (permission == CapturePermission::unknown) return;
    permissionDenied_ = permission == CapturePermission::denied;
    if (!permissionDenied_) return;
    // Marked before abandoning, so that each abandonment event already reports the permission as
    // denied.
    for (auto& [key, e] : table_) {
        if (e.isOpen()) e.permission = CapturePermission::denied;
    }
    abandonAll(CaptureAbandonment::permission);
}

std::optional<CaptureDiagnosticTake> CaptureDiagnostics::takeStarted(const std::optional<QString>& deviceId, int channel) {
    const QString key = deviceKey(deviceId);
    const Episode* e = findOpen(key);
    if (!e) return std::nullopt;
    // A channel outside 0..255 is left out, but the take is still handed out and can be followed.
    return CaptureDiagnosticTake{key, e->generation,
                                 channel >= 0 && channel <= 255 ? std::optional<int>(channel) : std::nullopt};
}

QCoro::Task<> CaptureDiagnostics::observeEncodedFile(std::optional<CaptureDiagnosticTake> take, QString filePath) {
    if (!take) co_return;
    const Episode* before = findForTake(*take);
    // One payload per episode is enough; the file is not opened when a previous take has already
    // supplied it.
    if (!before || before->encodedBytes) co_return;
    QFile file;
    if (!openRegularFile(filePath, kMaxTakeFileBytes, file).ok()) co_return;
    const QByteArray head = file.read(kOggInspectionLimit);
    if (file.error() != QFileDevice::NoError) co_return;
    // Counts within the head that was read, not the whole file. Zero means no audio was found, and
    // the episode keeps waiting for a later take.
    const std::int64_t count = oggOpusPayloadBytes(head);
    // Looked up again: a step that happened meanwhile wins.
    Episode* e = findForTake(*take);
    if (!e || e->encodedBytes || count == 0) co_return;
    e->encodedAfterMs = touch(*e);
    e->observedChannel = take->channel;
    e->encodedBytes = count;
    e->observation = CaptureObservation::encoded;
    logStep("CaptureEncodedPayload", *e);
}

void CaptureDiagnostics::finalReceived(const std::optional<CaptureDiagnosticTake>& take, std::int64_t characters) {
    if (!take) return;
    Episode* e = findForTake(*take);
    // A transcript counts as recovery only after encoded audio was seen. An empty one leaves the
    // episode open, so a later take can still complete it.
    if (!e || !e->encodedBytes || characters <= 0) return;
    e->finalAfterMs = touch(*e);
    e->finalChars = characters;
    // This closes the episode: isOpen() turns false, and further takes or abandonments on the
    // device pass it by.
    e->observation = CaptureObservation::finalReceived;
    logStep("CaptureFinalReceived", *e);
}

void CaptureDiagnostics::abandonKey(const QString& key, CaptureAbandonment reason) {
    Episode* e = findOpen(key);
    if (!e) return;
    touch(*e);
    e->abandonment = reason;
    e->observation = CaptureObservation::abandoned;
    logStep("CaptureAbandoned", *e);
}

void CaptureDiagnostics::abandon(const std::optional<QString>& deviceId, CaptureAbandonment reason) {
    abandonKey(deviceKey(deviceId), reason);
}

void CaptureDiagnostics::abandonAll(CaptureAbandonment reason) {
    // The keys are copied so that no iterator into the table is held while events are logged;
    // abandonKey finds each episode afresh and skips the closed ones.
    std::vector<QString> keys;
    for (const auto& [k, e] : table_) keys.push_back(k);
    for (const QString& k : keys) abandonKey(k, reason);
}

std::vector<CaptureDiagnosticSnapshot> CaptureDiagnostics::snapshots() const {
    std::vector<CaptureDiagnosticSnapshot> out;
    for (const auto& [k, e] : table_) out.push_back(e);
    return out;
}

nlohmann::ordered_json CaptureDiagnostics::snapshotsJson() const {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& [k, e] : table_) list.push_back(e.toJson());
    return list;
}

}  // namespace lintra
