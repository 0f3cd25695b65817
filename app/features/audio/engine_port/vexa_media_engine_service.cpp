/*
 * Implements the engine port on top of one multi-device coordinator, which is built on first need
 * and replaced by a reset. Calls find the device's session by its id, act on that session's engine
 * and look it up again after a wait, because the session may be gone by then. Coordinator events
 * are forwarded into broadcasts owned by the service, so subscribers stay connected across a
 * reset. A source whose release is asked for during a take is remembered, and the calls that end
 * takes carry that release out. Failures become a result or a log entry in some calls and reach
 * the awaiting caller in others.
 */
#include "app/features/audio/engine_port/vexa_media_engine_service.h"

#include "app/binding/lintra_binding.h"
#include "app/domain/settings/channel_maps.h"
#include "app/features/audio/engine_port/input_resolution.h"
#include "app/infrastructure/logging/event_log.h"
#include "app/infrastructure/storage/app_storage_paths.h"
#include "platform/toolkit/async.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <set>
#include <variant>

namespace lintra {

// The factory keeps a plain pointer to the container, so the container has to outlive it. The
// engine, storage folder and scheduler are read when a port is made, not when the factory is.
const Provider<AudioEnginePortFactory> audioEnginePortProvider{"audioEnginePort", [](Container& c) {
    auto factory = std::make_unique<AudioEnginePortFactory>();
    Container* scope = &c;
    factory->make = [scope]() -> std::unique_ptr<AudioEnginePort> {
        ToolkitEngine* engine = scope->read(engineRefProvider).engine;
        const QString support = appStoragePaths(*scope).roots().support;
        media::CaptureEnvironment env;
        env.scheduler = &scope->scheduler();
        // Without a toolkit engine the endpoint is a default one; the port is still made.
        env.endpoint = engine ? engine->channels().app() : ChannelEndpoint{};
        // Takes stay inside the application's own folder, never loose in the home folder.
        env.paths = media::CapturePaths{(support + QStringLiteral("/vexame_audio")).toStdString(),
                                        (support + QStringLiteral("/vexame_interim")).toStdString()};
        env.offUi = media::OffUiRunner::threadPool();
        // The environment is copied into the coordinator factory, so a coordinator built after a
        // reset gets the same folders, scheduler and endpoint as the first.
        return std::make_unique<VexaMediaEngineService>(
            appLog(*scope), [env]() { return std::make_unique<media::MultiDeviceCoordinator>(env); });
    };
    return factory;
}};

namespace {

// An absent set reads as empty. A session that reports no channel set therefore differs from any
// non-empty wish and gets its mask set.
QSet<int> toQSet(const std::optional<std::set<int>>& s) {
    QSet<int> out;
    if (s) {
        for (int v : *s) out.insert(v);
    }
    return out;
}

std::set<int> toStdSet(const QSet<int>& s) { return std::set<int>(s.begin(), s.end()); }

// Session ids are brought to engine form before they are compared or stored, so a bare id and its
// engine id name the same session.
QString namespacedId(const media::DeviceSession& s) { return toEngineId(QString::fromStdString(s.device.id)); }

QString failureText(std::exception_ptr e) { return QString::fromStdString(media::describeFailure(e)); }

}  // namespace

VexaMediaEngineService::VexaMediaEngineService(AppLog& log, CoordinatorFactory makeCoordinator)
    : appLog_(log), log_(log.get(QStringLiteral("audio.engine.adapter"))), makeCoordinator_(std::move(makeCoordinator)) {}

// The coordinator's listeners hold a pointer to this service, so they are taken off before the
// members are destroyed.
VexaMediaEngineService::~VexaMediaEngineService() { detachCoordinator(); }

void VexaMediaEngineService::detachCoordinator() {
    // The subscriptions belong to the current coordinator, so this has to run while coordinator_
    // still holds it; reset() moves it out only afterwards.
    if (!coordinator_) return;
    coordinator_->changes.unlisten(changesSub_);
    coordinator_->oggPage.unlisten(pagesSub_);
    coordinator_->recoverableErrors.unlisten(errorsSub_);
    changesSub_ = pagesSub_ = errorsSub_ = 0;
}

media::MultiDeviceCoordinator& VexaMediaEngineService::ensureCoordinator() {
    if (!coordinator_) {
        coordinator_ = makeCoordinator_();
        // Counts coordinators, so that a hand-back from beginPlayback can tell whether its own is
        // still the current one.
        ++generation_;
        // The list at build time is the baseline. A first pulse that brings the same list is then
        // not announced as a device change.
        lastFingerprint_ = deviceListFingerprint(coordinator_->availableDevices());
        changesSub_ = coordinator_->changes.listen([this](const media::Pulse&) { onCoordinatorChanges(); });
        pagesSub_ = coordinator_->oggPage.listen([this](const media::OggPageDelta& p) { oggPages_.publish(p); });
        errorsSub_ = coordinator_->recoverableErrors.listen([this](const media::VexaError& e) { recoverableErrors_.publish(e); });
    }
    return *coordinator_;
}

void VexaMediaEngineService::onCoordinatorChanges() {
    // Every coordinator pulse counts as an engine change; whether it is a device change too is
    // decided below by comparing lists.
    engineChanges_.publish({});
    // Checked after the publish: if a listener calls reset() during it, coordinator_ is empty by
    // now.
    if (!coordinator_) return;
    const QString fingerprint = deviceListFingerprint(coordinator_->availableDevices());
    if (lastFingerprint_ && *lastFingerprint_ == fingerprint) return;
    // Stored before publishing, so that a pulse arriving while the listeners run is compared with
    // the new list and does not announce it twice.
    lastFingerprint_ = fingerprint;
    deviceChanges_.publish({});
}

// Looked up afresh every time: a remembered session pointer would outlive a session the
// coordinator dropped on a failure path.
media::DeviceSession* VexaMediaEngineService::sessionFor(const QString& deviceId) {
    ensureCoordinator();
    return findSession(deviceId);
}

// Unlike sessionFor, this does not build a coordinator, which lets the const queries answer "no
// session" without starting the engine. The pointer belongs to the coordinator and should not be
// used after a wait; look it up again.
media::DeviceSession* VexaMediaEngineService::findSession(const QString& deviceId) const {
    if (!coordinator_) return nullptr;
    const QString wanted = toEngineId(deviceId);
    for (media::DeviceSession* s : coordinator_->sessions()) {
        if (namespacedId(*s) == wanted) return s;
    }
    return nullptr;
}

// ensureSource calls this after an add, after a mask change and also when nothing had to change,
// so a session that already fits gets the format too. An awaiting answer leaves the format as it
// is.
void VexaMediaEngineService::applyOpusFormat(media::DeviceSession& session) {
    session.engine->setSelectedFormat(media::AudioFormatType::opus);
    session.engine->setCodecConfig(media::kAudioCodecConfig);
}

media::AudioDevice VexaMediaEngineService::engineRecordOf(const AudioDevice& device) {
    // The enumerated record carries everything the host reported; the settings' copy may not.
    const std::string id = device.id.toStdString();
    const QString engineId = toEngineId(device.id);
    // An exact id match wins over one that matches only in engine form, hence two passes over the
    // list.
    for (const media::AudioDevice& d : ensureCoordinator().availableDevices()) {
        if (d.id == id) return d;
    }
    for (const media::AudioDevice& d : ensureCoordinator().availableDevices()) {
        if (toEngineId(QString::fromStdString(d.id)) == engineId) return d;
    }
    // A device that is not listed is described from the settings' copy, in which values stored as
    // 0 or empty become absent.
    return toEngineDevice(device);
}

// ---- lists and streams

QCoro::Task<AudioDeviceList> VexaMediaEngineService::refreshDevices() {
    media::MultiDeviceCoordinator& coordinator = ensureCoordinator();
    auto refresh = coordinator.refreshDevices();
    std::vector<media::AudioDevice> list = co_await std::move(refresh);
    AudioDeviceList out;
    for (const auto& d : list) out << toAppDevice(d);
    out = clampInternalMics(out);
    // The caller receives this list as the result, so it becomes the baseline; a later pulse with
    // the same list raises no device change.
    lastFingerprint_ = deviceListFingerprint(list);
    co_return out;
}

AudioDeviceList VexaMediaEngineService::availableDevices() {
    AudioDeviceList out;
    for (const auto& d : ensureCoordinator().availableDevices()) out << toAppDevice(d);
    return clampInternalMics(out);
}

media::Broadcast<media::Pulse>& VexaMediaEngineService::deviceChanges() {
    // Asking for a stream builds the coordinator, as nothing feeds these broadcasts until its
    // listeners are attached. The other three stream getters do the same.
    ensureCoordinator();
    return deviceChanges_;
}
media::Broadcast<media::Pulse>& VexaMediaEngineService::engineChanges() {
    ensureCoordinator();
    return engineChanges_;
}
media::Broadcast<media::OggPageDelta>& VexaMediaEngineService::oggPages() {
    ensureCoordinator();
    return oggPages_;
}
media::Broadcast<media::VexaError>& VexaMediaEngineService::recoverableErrors() {
    ensureCoordinator();
    return recoverableErrors_;
}

QSet<QString> VexaMediaEngineService::activeDeviceIds() const {
    QSet<QString> out;
    if (!coordinator_) return out;
    for (const std::string& id : coordinator_->activeDeviceIds()) out.insert(QString::fromStdString(id));
    return out;
}

QStringList VexaMediaEngineService::orderedActiveSources() const {
    QStringList out;
    if (!coordinator_) return out;
    // Ids come in the coordinator's session order and as the session holds them, not converted to
    // engine form.
    for (media::DeviceSession* s : coordinator_->sessions()) out << QString::fromStdString(s->device.id);
    return out;
}

// ---- sources

void VexaMediaEngineService::ensureFailed(const QString& device, const QString& step, const QString& error) {
    // The step names the engine call that failed, or "notActive" when the add raised no error but
    // left no session.
    EventLog::named(appLog_, QStringLiteral("Audio"))
        .warn(QStringLiteral("EnsureSourceFailed"),
              {{QStringLiteral("device"), device}, {QStringLiteral("step"), step}, {QStringLiteral("error"), error}});
}

QCoro::Task<VexaAddResult> VexaMediaEngineService::ensureSource(AudioDevice device, QSet<int> wanted) {
    media::MultiDeviceCoordinator& coordinator = ensureCoordinator();
    // A new request cancels a release that waits for the take to end. Otherwise the end of that
    // take would remove the source that was just asked for.
    deferredReleases_.remove(toEngineId(device.id));
    media::DeviceSession* s = sessionFor(device.id);
    const QSet<int> current = s ? toQSet(s->engine->inputChannels()) : QSet<int>{};
    const bool capturing = s && s->engine->isAnyCapturing();
    // With a session on channel 0 and channels 0 and 1 wanted, an idle session gets a new mask,
    // while one that is capturing gives "awaiting". Nothing here retries an awaiting request.
    const SourceAction action = reconcileSource(current, capturing, s != nullptr, wanted);
    switch (action) {
        case SourceAction::addWithMask: {
            const media::AudioDevice record = engineRecordOf(device);
            std::exception_ptr failure;
            try {
                auto add = coordinator.addDevice(record, toStdSet(wanted));
                co_await std::move(add);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                ensureFailed(device.id, QStringLiteral("addDevice"), failureText(failure));
                co_return VexaAddResult::failure;
            }
            // An add without an exception is not yet taken as success: the session must be found
            // both under the requested id and under the record's id. If a reset replaced the
            // coordinator during the wait, the new one has no such session and the answer is
            // failure.
            media::DeviceSession* added = sessionFor(device.id);
            if (!coordinator_ || !added || !coordinator_->session(record.id)) {
                ensureFailed(device.id, QStringLiteral("notActive"), QStringLiteral("added but no active session"));
                co_return VexaAddResult::failure;
            }
            applyOpusFormat(*added);
            co_return VexaAddResult::ok;
        }
        case SourceAction::setMask: {
            std::exception_ptr failure;
            try {
                // This action is chosen only for a device that is present, so s is not null here;
                // the same holds for the removal below.
                auto change = coordinator.setDeviceInputChannels(s->device.id, toStdSet(wanted));
                co_await std::move(change);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                ensureFailed(device.id, QStringLiteral("setMask"), failureText(failure));
                co_return VexaAddResult::failure;
            }
            // The old pointer may be stale after the wait, so the session is looked up again
            // before the format is applied.
            if (media::DeviceSession* now = findSession(device.id)) applyOpusFormat(*now);
            co_return VexaAddResult::ok;
        }
        case SourceAction::deferAwaiting:
            co_return VexaAddResult::awaiting;
        case SourceAction::remove: {
            std::exception_ptr failure;
            try {
                auto remove = coordinator.removeDevice(s->device.id);
                co_await std::move(remove);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                ensureFailed(device.id, QStringLiteral("removeDevice"), failureText(failure));
                co_return VexaAddResult::failure;
            }
            co_return VexaAddResult::ok;
        }
        case SourceAction::noop:
            // s is null when nothing is wanted and the device has no session. In the other case
            // the channels already match, whether or not a take is running.
            if (s) applyOpusFormat(*s);
            co_return VexaAddResult::ok;
    }
    co_return VexaAddResult::ok;
}

QCoro::Task<> VexaMediaEngineService::releaseSourceIfUnused(QString deviceId) {
    media::MultiDeviceCoordinator& coordinator = ensureCoordinator();
    media::DeviceSession* s = sessionFor(deviceId);
    // Removing the device would throw away the take it records; it goes once that take ends.
    if (s && (s->engine->isAnyCapturing() || std::holds_alternative<media::StoppingState>(s->engine->state()))) {
        // Kept in engine form, the form that ensureSource and releaseIfDeferred look up, so it
        // does not matter which form the caller used.
        deferredReleases_.insert(namespacedId(*s));
        log_.info(QStringLiteral("release of %1 waits for its running take").arg(namespacedId(*s)));
        co_return;
    }
    deferredReleases_.remove(toEngineId(deviceId));
    // Without a session the coordinator is still asked to remove the device, under the id exactly
    // as the caller gave it.
    const std::string id = s ? s->device.id : deviceId.toStdString();
    auto remove = coordinator.removeDevice(id);
    co_await std::move(remove);
}

// Called at the end of stopping, aborting and claiming a take, because each of these may have
// ended the last take a release was waiting for.
void VexaMediaEngineService::releaseIfDeferred(const QString& deviceId) {
    const QString engineId = toEngineId(deviceId);
    if (!deferredReleases_.contains(engineId)) return;
    media::DeviceSession* s = findSession(deviceId);
    // The session has already gone by another way, so there is nothing left to remove and the note
    // is dropped.
    if (!s) {
        deferredReleases_.remove(engineId);
        return;
    }
    // Another channel may still be recording. With takes on channels 0 and 1, stopping 0 keeps the
    // note and stopping 1 then releases the device.
    if (s->engine->isAnyCapturing()) return;
    // Taken out before the removal starts, so that a second call in the meantime does not remove
    // the device again.
    deferredReleases_.remove(engineId);
    log_.info(QStringLiteral("releasing %1 now that its take ended").arg(engineId));
    // The removal is not awaited, so the caller gets its take without waiting for the device to
    // close. A failure ends up in the log alone.
    spawn(coordinator_->removeDevice(s->device.id), [this, engineId](std::exception_ptr e) {
        log_.warn(QStringLiteral("deferred release of %1 failed").arg(engineId), LogError::of(e));
    });
}

std::optional<QSet<int>> VexaMediaEngineService::activeInputChannels(const QString& deviceId) const {
    media::DeviceSession* s = findSession(deviceId);
    // No value means no session; an empty set means a session without active channels.
    if (!s) return std::nullopt;
    QSet<int> out;
    for (int c : s->engine->activeInputChannels()) out.insert(c);
    return out;
}

bool VexaMediaEngineService::isReady(const QString& deviceId) const {
    media::DeviceSession* s = findSession(deviceId);
    if (!s) return false;
    const media::MediaEngineState& state = s->engine->state();
    if (std::holds_alternative<media::ActiveCaptureState>(state)) return true;
    // A ready engine without channels could not record anything, so it does not count. States
    // other than active capture and ready, such as stopping, answer false.
    if (const auto* ready = std::get_if<media::ReadyState>(&state)) return !ready->channels.empty();
    return false;
}

bool VexaMediaEngineService::anyDeviceReady() const {
    if (!coordinator_) return false;
    for (const std::string& id : coordinator_->activeDeviceIds()) {
        if (isReady(QString::fromStdString(id))) return true;
    }
    return false;
}

// ---- capture of one channel

QCoro::Task<> VexaMediaEngineService::startCapture(QString deviceId, int channel) {
    media::DeviceSession* s = sessionFor(deviceId);
    // A missing session is logged and the task ends normally, so the caller sees no error. An
    // exception from the engine itself does reach whoever awaits the task.
    if (!s) {
        log_.warn(QStringLiteral("startCapture on missing session device=%1 ch=%2").arg(deviceId).arg(channel));
        co_return;
    }
    auto start = s->engine->startCapture({channel});
    co_await std::move(start);
}

// The take the engine finalised when the channel's device went away, once that finalising has run:
// still this caller's take.
QCoro::Task<std::optional<QString>> VexaMediaEngineService::claimTakeOfLoss(QString deviceId, int channel) {
    media::DeviceSession* s = findSession(deviceId);
    if (!s) co_return std::nullopt;
    // Waits only while the loss is still being finalised. If the finished take is already there,
    // it is claimed at once.
    if (!s->engine->hasTakeFinalisedOnLoss(channel) && s->engine->takeEndingOnLoss(channel)) {
        auto settling = s->engine->settled();
        co_await std::move(settling);
        // The session may have been dropped while the engine settled, so it is looked up again.
        s = findSession(deviceId);
        if (!s) co_return std::nullopt;
    }
    std::optional<QString> lost;
    if (std::optional<std::string> path = s->engine->takeFinalisedOnLoss(channel)) lost = QString::fromStdString(*path);
    // The file's path has been copied by now, so the session may go if a release was waiting for
    // this take.
    releaseIfDeferred(deviceId);
    co_return lost;
}

QCoro::Task<std::optional<QString>> VexaMediaEngineService::stopCapture(QString deviceId, int channel) {
    media::DeviceSession* s = sessionFor(deviceId);
    if (!s) co_return std::nullopt;
    media::ChannelCaptureController* recorder = s->engine->getCaptureController(channel);
    // A channel that is not recording, or whose take is ending because the device went away, has
    // nothing to stop. Its file, if there is one, comes from the loss path.
    if (!recorder || !recorder->isCapturing() || s->engine->takeEndingOnLoss(channel)) {
        auto claim = claimTakeOfLoss(deviceId, channel);
        co_return co_await std::move(claim);
    }
    bool lostMeanwhile = false;
    try {
        auto stop = s->engine->stopCapture({channel});
        co_await std::move(stop);
    } catch (const media::InvalidStateException&) {
        // The device's loss reached the engine first: its finalising holds the take.
        lostMeanwhile = true;
    }
    // C++ allows no co_await inside a catch handler, so the handler just sets a flag and the claim
    // happens here. Exceptions of other types pass on to the caller.
    if (lostMeanwhile) {
        auto claim = claimTakeOfLoss(deviceId, channel);
        co_return co_await std::move(claim);
    }
    media::DeviceSession* after = findSession(deviceId);
    if (!after) co_return std::nullopt;
    // The answer is not used: after a normal stop the file's path comes from the recorder's state
    // below.
    after->engine->takeFinalisedOnLoss(channel);
    media::ChannelCaptureController* r = after->engine->getCaptureController(channel);
    std::optional<QString> file;
    // An empty path counts as no take, the same as a missing one.
    if (r && r->state().lastRecordedPath && !r->state().lastRecordedPath->empty())
        file = QString::fromStdString(*r->state().lastRecordedPath);
    // Comes after the path is read, because removing the device can take the session and its
    // recorder with it.
    releaseIfDeferred(deviceId);
    co_return file;
}

QCoro::Task<> VexaMediaEngineService::abortCapture(QString deviceId, int channel) {
    media::DeviceSession* s = sessionFor(deviceId);
    if (!s) co_return;
    // The engine is already turning this take into a file, so the abort waits for that file,
    // claims it and deletes it. The claim also carries out a waiting release, so none is needed
    // before returning.
    if (s->engine->takeEndingOnLoss(channel)) {
        auto claim = claimTakeOfLoss(deviceId, channel);
        if (std::optional<QString> lost = co_await std::move(claim)) QFile::remove(*lost);
        co_return;
    }
    media::ChannelCaptureController* recorder = s->engine->getCaptureController(channel);
    if (!recorder) co_return;
    // The abort goes to the channel's own recorder and leaves the device's other channels out of
    // it.
    auto abort = recorder->abortCapture();
    co_await std::move(abort);
    releaseIfDeferred(deviceId);
}

bool VexaMediaEngineService::takeEndedByEngine(const QString& deviceId, int channel) const {
    media::DeviceSession* s = findSession(deviceId);
    if (!s) return false;
    if (s->engine->takeEndingOnLoss(channel)) return true;
    // The system's list can drop the device before the engine hears it is gone: a take still
    // recording from a device no longer listed is the loss's too.
    media::ChannelCaptureController* recorder = s->engine->getCaptureController(channel);
    // Without a running recording there is no take that the loss could have ended.
    if (!recorder || !recorder->isCapturing() || !coordinator_) return false;
    const auto& listed = coordinator_->availableDevices();
    const std::string id = deviceId.toStdString();
    return std::none_of(listed.begin(), listed.end(), [&](const media::AudioDevice& d) { return d.id == id; });
}

std::optional<media::VexaError> VexaMediaEngineService::takeWriteFailure(const QString& deviceId, int channel) const {
    media::DeviceSession* s = findSession(deviceId);
    return s ? s->engine->takeWriteFailure(channel) : std::nullopt;
}

QCoro::Task<std::optional<QString>> VexaMediaEngineService::snapshotCapture(QString deviceId, int channel) {
    media::DeviceSession* s = sessionFor(deviceId);
    if (!s) co_return std::nullopt;
    media::ChannelCaptureController* recorder = s->engine->getCaptureController(channel);
    if (!recorder) co_return std::nullopt;
    auto snapshot = recorder->snapshotCapture();
    std::optional<std::string> path = co_await std::move(snapshot);
    // An empty path is treated as no snapshot, so a caller that gets a value has a path to work
    // with.
    if (!path || path->empty()) co_return std::nullopt;
    co_return QString::fromStdString(*path);
}

std::optional<double> VexaMediaEngineService::channelLevel(const QString& deviceId, int channel) {
    media::DeviceSession* s = sessionFor(deviceId);
    if (!s) return std::nullopt;
    return s->loudness->level(channel);
}

std::optional<media::ChannelLevelRun> VexaMediaEngineService::levelsSince(const QString& deviceId, int channel,
                                                                         std::uint64_t cursor) {
    media::DeviceSession* s = sessionFor(deviceId);
    // No value sends the caller to channelLevel instead, also when the session exists but has no
    // device service.
    if (!s || !s->deviceService) return std::nullopt;
    return s->deviceService->levelsSince(channel, cursor);
}

std::int64_t VexaMediaEngineService::setTakeStart(const QString& deviceId, int channel, std::optional<std::uint64_t> frame) {
    media::DeviceSession* s = sessionFor(deviceId);
    // With no session or device service no start is set, and the answer is 0, the same number as
    // when no frames are missing.
    if (!s || !s->deviceService) return 0;
    return s->deviceService->setTakeStart(channel, frame);
}

// ---- playback, application audio, lifecycle

QCoro::Task<std::optional<AudioEnginePort::HandBack>> VexaMediaEngineService::beginPlayback() {
    // Does not build a coordinator: without one there is no capture that would have to yield.
    if (!coordinator_) co_return std::nullopt;
    media::MultiDeviceCoordinator* coordinator = coordinator_.get();
    // The address alone does not identify a coordinator, since a new one may be placed where the
    // old one was. The number tells them apart.
    const std::uint64_t generation = generation_;
    auto begin = coordinator->beginPlayback();
    const bool yielded = co_await std::move(begin);
    // Capture did not yield, so there is nothing to hand back later.
    if (!yielded) co_return std::nullopt;
    // The lambda is not a coroutine itself; it returns a task made elsewhere. Its captures are
    // needed only during the call, so the hand-back may be destroyed while that task still runs.
    // It reads this service, which must still exist when it is called.
    HandBack handBack = [this, coordinator, generation]() -> QCoro::Task<> {
        // A reset in between took that coordinator away with its yield.
        if (generation != generation_ || coordinator_.get() != coordinator) return []() -> QCoro::Task<> { co_return; }();
        return coordinator->endPlayback();
    };
    co_return handBack;
}

QCoro::Task<> VexaMediaEngineService::reset() {
    // Waiting releases concern the old coordinator's sessions, which end with it.
    deferredReleases_.clear();
    // Detached before the disposal, so the pulses and errors of the shutdown do not reach the
    // port's subscribers.
    detachCoordinator();
    lastFingerprint_.reset();
    // Moved out before the wait, so a call that arrives during the disposal finds no coordinator,
    // or builds a new one, instead of using one that is being closed.
    std::unique_ptr<media::MultiDeviceCoordinator> old = std::move(coordinator_);
    if (old) {
        std::exception_ptr failure;
        try {
            auto dispose = old->dispose();
            co_await std::move(dispose);
        } catch (...) {
            failure = std::current_exception();
        }
        // A failed disposal is logged and not passed on; the old coordinator is destroyed all the
        // same and the reset goes through.
        if (failure) log_.warn(QStringLiteral("reset coordinator dispose failed"), LogError::of(failure));
    }
    old.reset();
    // Device-change listeners need a live coordinator to hear anything, so one is built at once
    // for them. Otherwise the next call that needs it does so. Building sets a new baseline and
    // sends no device change by itself.
    if (deviceChanges_.hasListeners()) ensureCoordinator();
}

void VexaMediaEngineService::setChannelGain(const QString& deviceId, int channel, double gainDb) {
    // A gain for a device without a session is dropped and not remembered for a later one.
    if (media::DeviceSession* s = findSession(deviceId)) s->engine->setChannelGain(channel, gainDb);
}

std::optional<QVariantMap> VexaMediaEngineService::deviceReport(const QString& deviceId) {
    media::DeviceSession* s = findSession(deviceId);
    if (!s || !coordinator_) return std::nullopt;
    std::optional<nlohmann::json> report = coordinator_->deviceReport(s->device.id);
    if (!report) return std::nullopt;
    // The report passes through text because the engine and Qt use different JSON types. A report
    // that is not a JSON object gives an empty map.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(report->dump()));
    return doc.object().toVariantMap();
}

QCoro::Task<std::optional<AudioDevice>> VexaMediaEngineService::pickAppAudioSource() {
    media::MultiDeviceCoordinator& coordinator = ensureCoordinator();
    const EventLog events = EventLog::named(appLog_, QStringLiteral("Audio"));
    std::optional<media::AudioDevice> picked;
    std::exception_ptr failure;
    try {
        auto pick = coordinator.pickAppAudioSource();
        picked = co_await std::move(pick);
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed and a cancelled pick both answer none; only the logged event tells them apart.
    if (failure) {
        events.warn(QStringLiteral("AppCapturePickFailed"), {{QStringLiteral("error"), failureText(failure)}});
        co_return std::nullopt;
    }
    if (!picked) {
        events.info(QStringLiteral("AppCapturePickCancelled"));
        co_return std::nullopt;
    }
    events.info(QStringLiteral("AppCapturePicked"), {{QStringLiteral("device"), QString::fromStdString(picked->id)}});
    co_return toAppDevice(*picked);
}

QCoro::Task<> VexaMediaEngineService::removeAppAudioSource(QString sourceId) {
    media::MultiDeviceCoordinator& coordinator = ensureCoordinator();
    auto remove = coordinator.removeAppAudioSource(sourceId.toStdString());
    co_await std::move(remove);
}

QCoro::Task<std::optional<AudioDevice>> VexaMediaEngineService::tryReactivateAppAudioSource(QString sourceId) {
    media::MultiDeviceCoordinator& coordinator = ensureCoordinator();
    // The coordinator gets the id without its prefix: "appcap:42" is passed on as "42". Other ids
    // go through unchanged.
    const QString bare = isAppCap(sourceId) ? sourceId.mid(QStringLiteral("appcap:").size()) : sourceId;
    auto again = coordinator.tryReactivateAppAudioSource(bare.toStdString());
    std::optional<media::AudioDevice> device = co_await std::move(again);
    if (!device) co_return std::nullopt;
    co_return toAppDevice(*device);
}

// This and the two getters below lend out a store that the session owns, or null without a
// session. Ask again after a removal or reset instead of keeping the pointer.
media::TimelineBufferService* VexaMediaEngineService::timelineStore(const QString& deviceId) const {
    media::DeviceSession* s = findSession(deviceId);
    return s ? s->timeline.get() : nullptr;
}
media::LoudnessService* VexaMediaEngineService::loudnessStore(const QString& deviceId) const {
    media::DeviceSession* s = findSession(deviceId);
    return s ? s->loudness.get() : nullptr;
}
media::ScopeBufferService* VexaMediaEngineService::scopeStore(const QString& deviceId) const {
    media::DeviceSession* s = findSession(deviceId);
    return s ? s->scopeBuffers.get() : nullptr;
}

// ---- the pure decision

SourceAction reconcileSource(const QSet<int>& current, bool awaiting, bool present, const QSet<int>& wanted) {
    if (wanted.isEmpty()) {
        if (!present) return SourceAction::noop;
        // Removing the device would delete the take in progress; it waits until the take ends,
        // as a mask change does.
        return awaiting ? SourceAction::deferAwaiting : SourceAction::remove;
    }
    // A device without a session has no take to protect, so it is added with all wanted channels
    // at once.
    if (!present) return SourceAction::addWithMask;
    // Compared before the running take is considered: with channels 0 and 1 both current and
    // wanted there is nothing to wait for, even during a take.
    if (current == wanted) return SourceAction::noop;
    if (awaiting) return SourceAction::deferAwaiting;
    return SourceAction::setMask;
}

}  // namespace lintra
