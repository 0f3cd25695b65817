/*
 * Runs several input devices side by side, each in its own session, and hands platform callbacks
 * to the session of the device they name. A session is built, attached to the router and
 * subscribed to before its device is selected; removal takes it off the list, the subscriptions
 * and the router before its engine is disposed. A separate enumerator service lists devices for
 * all sessions and carries the playback calls. While capture is yielded to playback, a shared gate
 * holds back added devices and channel changes until the engines have been resumed.
 */
#include "media_engine/engine/multi_device_coordinator.h"

#include "media_engine/utils/engine_console.h"
#include "platform/toolkit/async.h"

#include <algorithm>
#include <stdexcept>

namespace lintra::media {

namespace {
void printFailure(const std::string& what, std::exception_ptr e) { printLine(what + describeFailure(e)); }
}  // namespace

// ---- device session

std::unique_ptr<DeviceSession> DeviceSession::create(const AudioDevice& device, const CaptureEnvironment& env) {
    auto s = std::make_unique<DeviceSession>();
    s->device = device;
    // The same three stores are passed to the device service below, so what it is given and what
    // the session exposes are one set of objects.
    s->scopeBuffers = std::make_shared<ScopeBufferService>();
    s->loudness = std::make_shared<LoudnessService>();
    s->timeline = std::make_shared<TimelineBufferService>();
    s->deviceService = AudioDeviceService::forDevice(*env.scheduler, AudioPlatformApi(env.endpoint),
                                                     AudioDeviceService::Stores{s->loudness, s->scopeBuffers, s->timeline},
                                                     env.tickers);
    s->storage = std::make_unique<StorageService>(StorageService::forDevice(device.id, env.paths, *env.scheduler));
    s->captureManager =
        std::make_unique<ChannelCaptureManager>(*s->deviceService, *s->storage, CaptureContext{env.scheduler, env.offUi});
    // The engine keeps references to the manager, the service and the storage, so all three must
    // exist first and outlive it.
    s->engine = std::make_unique<MediaEngineImpl>(*s->captureManager, *s->deviceService, *s->storage, *env.scheduler);
    return s;
}

QCoro::Task<> DeviceSession::dispose() {
    // The engine goes first because it still refers to the storage and the service. Its failure is
    // held back so that the folder and the service are shut down too, and is rethrown last; a
    // failure to end the folder is swallowed.
    std::exception_ptr failure;
    try {
        auto drop = engine->dispose();
        co_await std::move(drop);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        storage->endSession();
    } catch (...) {
    }
    deviceService->dispose();
    if (failure) std::rethrow_exception(failure);
}

// ---- router

class MultiDeviceCoordinator::Router final : public AudioCallbackApi {
public:
    explicit Router(MultiDeviceCoordinator& owner) : owner_(owner) {}

    void attach(const std::string& deviceId, AudioDeviceService* service) { services_[deviceId] = service; }
    void detach(const std::string& deviceId) { services_.erase(deviceId); }

    QCoro::Task<> onDeviceListChanged() override {
        // Goes to the coordinator, not to a session: one enumeration serves them all.
        owner_.onNativeDeviceListChanged();
        co_return;
    }
    QCoro::Task<> onDeviceDisconnected(std::string deviceId) override {
        if (AudioDeviceService* s = find(deviceId)) s->onDeviceDisconnected(deviceId);
        co_return;
    }
    QCoro::Task<> onCaptureError(AudioError error) override {
        AudioDeviceService* target = error.deviceId ? find(*error.deviceId) : nullptr;
        if (target) {
            target->onCaptureError(error);
        } else {
            // No device named, or one without a session: every device hears of it.
            std::vector<AudioDeviceService*> all;
            // Walks a copy, so a handler that attaches or detaches a service does not invalidate
            // the map iteration.
            for (auto& [id, s] : services_) all.push_back(s);
            for (AudioDeviceService* s : all) s->onCaptureError(error);
        }
        co_return;
    }
    QCoro::Task<> onWaveformBucketReady(std::string deviceId, std::int64_t channelIndex, std::int64_t writeIndex,
                                        std::int64_t totalBuckets) override {
        if (AudioDeviceService* s = find(deviceId)) {
            s->onWaveformBucketReady(deviceId, static_cast<int>(channelIndex), writeIndex, totalBuckets);
        }
        co_return;
    }
    QCoro::Task<> onOggPageReady(std::string deviceId, std::int64_t channelIndex, Bytes pageBytes) override {
        if (AudioDeviceService* s = find(deviceId)) s->onOggPageReady(deviceId, static_cast<int>(channelIndex), pageBytes);
        // The page also goes out on the coordinator's own stream, even when the device has no
        // session.
        if (!owner_.disposed_) owner_.oggPage.publish(OggPageDelta{deviceId, static_cast<int>(channelIndex), pageBytes});
        co_return;
    }
    QCoro::Task<> onHidButtonsChanged(HidButtonsEvent event) override {
        if (AudioDeviceService* s = find(event.audioDeviceId)) s->onHidButtonsChanged(event);
        owner_.onHidEvent(event);
        co_return;
    }

private:
    AudioDeviceService* find(const std::string& id) const {
        // An unknown id gives null, which turns a callback arriving after removal into a no-op for
        // the services.
        auto it = services_.find(id);
        return it == services_.end() ? nullptr : it->second;
    }
    MultiDeviceCoordinator& owner_;
    // Borrowed pointers: the sessions own the services, so an id must be detached before its
    // session is destroyed.
    std::map<std::string, AudioDeviceService*> services_;
};

// ---- coordinator

MultiDeviceCoordinator::MultiDeviceCoordinator(CaptureEnvironment env, Options options)
    : env_(std::move(env)),
      captureBlocksOutput_(options.captureBlocksOutput),
      enumerator_(options.enumerator ? std::move(options.enumerator)
                                     : AudioDeviceService::forDevice(*env_.scheduler, AudioPlatformApi(env_.endpoint))),
      router_(std::make_unique<Router>(*this)) {
    // Comes after router_ is built, since callbacks may arrive from here on.
    AudioCallbackApi::setUp(env_.endpoint, router_.get());
}

MultiDeviceCoordinator::~MultiDeviceCoordinator() {
    *alive_ = false;
    if (!disposed_) AudioCallbackApi::setUp(env_.endpoint, nullptr);
    for (auto& [id, s] : sessions_) {
        // The listeners capture this coordinator, so they come off before the sessions are
        // destroyed; a state published during teardown would otherwise call into a partly
        // destroyed object.
        if (stateSubscriptions_.count(id)) s->engine->unlistenState(stateSubscriptions_[id]);
        if (errorSubscriptions_.count(id)) s->engine->recoverableErrorStream.unlisten(errorSubscriptions_[id]);
        // A quit destroys the coordinator without disposing it; its folders still end.
        if (!disposed_) {
            try {
                s->storage->endSession();
            } catch (...) {
            }
        }
    }
}

// In the order the devices were added. The list is a copy, but its pointers are borrowed and end
// with the session's removal.
std::vector<DeviceSession*> MultiDeviceCoordinator::sessions() const {
    std::vector<DeviceSession*> out;
    for (const auto& [id, s] : sessions_) out.push_back(s.get());
    return out;
}

DeviceSession* MultiDeviceCoordinator::session(const std::string& deviceId) const {
    for (const auto& [id, s] : sessions_) {
        if (id == deviceId) return s.get();
    }
    return nullptr;
}

std::set<std::string> MultiDeviceCoordinator::activeDeviceIds() const {
    std::set<std::string> out;
    for (const auto& [id, s] : sessions_) out.insert(id);
    return out;
}

void MultiDeviceCoordinator::onNativeDeviceListChanged() {
    // Further notices are dropped while a refresh is posted: five in one task lead to one
    // enumeration.
    if (refreshScheduled_) return;
    refreshScheduled_ = true;
    std::weak_ptr<bool> alive = alive_;
    // Runs once the current task of the loop has finished: a burst of changes is one enumeration.
    env_.scheduler->post([this, alive]() {
        if (alive.expired()) return;
        // Cleared before the enumeration starts, so a change that arrives while it runs posts
        // another one.
        refreshScheduled_ = false;
        // The coordinator is passed as a parameter, not captured: a coroutine's parameters live in
        // its frame, while captures live in the lambda object, which is gone once this posted
        // function returns.
        auto refresh = [](MultiDeviceCoordinator* self) -> QCoro::Task<> {
            auto list = self->refreshDevices();
            co_await std::move(list);
        };
        spawn(refresh(this), [](std::exception_ptr e) { printFailure("MultiDeviceCoordinator: refresh failed: ", e); });
    });
}

QCoro::Task<std::vector<AudioDevice>> MultiDeviceCoordinator::refreshDevices() {
    if (disposed_) co_return availableDevices_;
    ++enumerations_;
    auto refresh = enumerator_->refreshDevices();
    std::vector<AudioDevice> list = co_await std::move(refresh);
    // Disposed during the wait: the caller still gets the list, but nothing is stored or
    // published.
    if (disposed_) co_return list;
    availableDevices_ = list;
    for (DeviceSession* s : sessions()) {
        // Set before the streams publish, so a listener that turns to the service finds it already
        // given the new list.
        s->deviceService->setDevices(list);
        if (!s->deviceService->disposed()) {
            s->deviceService->devicesStream.publish(list);
            s->deviceService->devicesChangedStream.publish({});
        }
    }
    fireChanges();
    co_return list;
}

QCoro::Task<> MultiDeviceCoordinator::whilePlaybackYielded() {
    // A loop, because a new playback may have put up another gate between the opening of this one
    // and the resumption here.
    while (playbackYield_) {
        // The local copy keeps the gate alive after playbackYield_ is cleared.
        std::shared_ptr<Gate> gate = playbackYield_;
        auto wait = waitFor(gate);
        co_await std::move(wait);
    }
}

QCoro::Task<> MultiDeviceCoordinator::addDevice(AudioDevice device, std::optional<std::set<int>> inputChannels) {
    auto wait = whilePlaybackYielded();
    co_await std::move(wait);
    if (disposed_ || session(device.id)) co_return;
    std::unique_ptr<DeviceSession> made = DeviceSession::create(device, env_);
    {
        // Done before the device is selected, so the selection already finds the wanted channels.
        auto channels = made->engine->setInputChannels(inputChannels);
        co_await std::move(channels);
    }
    // Checked again because another call may have added the same id during the wait; the session
    // made here is then dropped without having been listed or attached.
    if (disposed_ || session(device.id)) co_return;
    const std::string id = device.id;
    // Attached before the selection, so callbacks that come while the device is being opened reach
    // its service.
    router_->attach(id, made->deviceService.get());
    DeviceSession* s = made.get();
    sessions_.emplace_back(id, std::move(made));
    // Called at once with the current state, before the id is in stateSubscriptions_, so the
    // session must already be listed. The captured pointer holds because removal unsubscribes
    // before it destroys the session.
    stateSubscriptions_[id] = s->engine->listenState([this, id, s](const MediaEngineState&) {
        syncHidRecording(id, *s);
        fireChanges();
    });
    errorSubscriptions_[id] = s->engine->recoverableErrorStream.listen([this](const VexaError& e) {
        if (!disposed_) recoverableErrors.publish(e);
    });
    fireChanges();
    // A catch handler cannot contain co_await, so the failure is kept and the session removed
    // after the block.
    std::exception_ptr failure;
    try {
        auto select = s->engine->selectDevice(s->device);
        co_await std::move(select);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        auto remove = removeDevice(id);
        co_await std::move(remove);
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> MultiDeviceCoordinator::removeDevice(std::string deviceId) {
    auto it = std::find_if(sessions_.begin(), sessions_.end(), [&](const auto& e) { return e.first == deviceId; });
    if (it == sessions_.end()) co_return;
    // Ownership moves to this coroutine and the entry is erased before the first wait, so a second
    // removal of the same id finds nothing and returns.
    std::unique_ptr<DeviceSession> s = std::move(it->second);
    sessions_.erase(it);
    hidRecording_.erase(deviceId);
    if (auto sub = stateSubscriptions_.find(deviceId); sub != stateSubscriptions_.end()) {
        // Unsubscribed before the dispose; a state published by the closing engine would otherwise
        // put the id back into hidRecording_.
        s->engine->unlistenState(sub->second);
        stateSubscriptions_.erase(sub);
    }
    if (auto sub = errorSubscriptions_.find(deviceId); sub != errorSubscriptions_.end()) {
        s->engine->recoverableErrorStream.unlisten(sub->second);
        errorSubscriptions_.erase(sub);
    }
    router_->detach(deviceId);
    std::exception_ptr failure;
    try {
        auto drop = s->dispose();
        co_await std::move(drop);
    } catch (...) {
        failure = std::current_exception();
    }
    // Fired even when the dispose failed, since the session is off the list either way.
    fireChanges();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> MultiDeviceCoordinator::setDeviceInputChannels(std::string deviceId,
                                                             std::optional<std::set<int>> inputChannels) {
    auto wait = whilePlaybackYielded();
    co_await std::move(wait);
    // Looked up only after the wait, during which the session may have been removed.
    DeviceSession* s = session(deviceId);
    if (disposed_ || !s) co_return;
    // Must be a copy: the engine returns a reference to its live value, which the change below may
    // overwrite.
    const std::optional<std::set<int>> previous = s->engine->inputChannels();
    std::exception_ptr failure;
    try {
        auto change = s->engine->setInputChannels(inputChannels);
        co_await std::move(change);
        co_return;
    } catch (const InvalidStateException&) {
        // A refusal because of the engine's state goes straight to the caller, without the restore
        // below or the removal that can follow it.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    bool restored = false;
    try {
        // Example: going from {0, 1} to {0, 1, 2} fails, so {0, 1} is set again, and the device is
        // selected anew if the engine has fallen back to idle. The caller still receives the first
        // failure; one from the restore is only printed.
        auto back = s->engine->setInputChannels(previous);
        co_await std::move(back);
        if (std::holds_alternative<IdleState>(s->engine->state())) {
            auto select = s->engine->selectDevice(s->device);
            co_await std::move(select);
        }
        restored = true;
    } catch (...) {
        printFailure("MultiDeviceCoordinator: restore after failed channel change: ", std::current_exception());
    }
    // A session that could not be put back is removed rather than left in an unknown condition.
    if (!restored) {
        auto remove = removeDevice(deviceId);
        co_await std::move(remove);
    }
    std::rethrow_exception(failure);
}

void MultiDeviceCoordinator::syncHidRecording(const std::string& deviceId, DeviceSession& s) {
    const bool recording = s.engine->isAnyCapturing();
    auto it = hidRecording_.find(deviceId);
    // Runs on every published state but sends only changes: idle, capturing, capturing, idle sends
    // false, true, false. The first call has no entry and so always sends.
    if (it != hidRecording_.end() && it->second == recording) return;
    hidRecording_[deviceId] = recording;
    spawn(s.deviceService->setHidRecordingState(deviceId, recording), [](std::exception_ptr) {});
}

void MultiDeviceCoordinator::onHidEvent(const HidButtonsEvent& event) {
    if (!disposed_) hidButtons.publish(event);
    auto it = hidRecording_.find(event.audioDeviceId);
    DeviceSession* s = session(event.audioDeviceId);
    // A headset attached during a take lights its lamp.
    if (event.attached && it != hidRecording_.end() && it->second && s) {
        // Sent directly, because syncHidRecording would find the stored value already true and
        // return.
        spawn(s->deviceService->setHidRecordingState(event.audioDeviceId, true), [](std::exception_ptr) {});
    }
}

std::optional<nlohmann::json> MultiDeviceCoordinator::deviceReport(const std::string& deviceId) const {
    DeviceSession* s = session(deviceId);
    if (!s) return std::nullopt;
    const std::optional<std::string> text = s->deviceService->deviceReport(deviceId);
    if (!text) return std::nullopt;
    // With exceptions off, bad text gives a discarded value. Valid JSON that is not an object,
    // such as [], is refused as well; no session or no report gives an empty result instead.
    nlohmann::json parsed = nlohmann::json::parse(*text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) throw std::runtime_error("device report: " + *text);
    return parsed;
}

QCoro::Task<std::optional<AudioDevice>> MultiDeviceCoordinator::pickAppAudioSource() {
    auto pick = enumerator_->pickAppAudioSource();
    std::optional<AudioDevice> picked = co_await std::move(pick);
    // Refreshes whatever the pick returned, so the sessions and availableDevices_ follow the
    // enumerator.
    auto refresh = refreshDevices();
    co_await std::move(refresh);
    co_return picked;
}

QCoro::Task<> MultiDeviceCoordinator::removeAppAudioSource(std::string deviceId) {
    // The session is closed before the enumerator forgets the source it captures from.
    if (session(deviceId)) {
        auto remove = removeDevice(deviceId);
        co_await std::move(remove);
    }
    auto forget = enumerator_->removeAppAudioSource(deviceId);
    co_await std::move(forget);
    auto refresh = refreshDevices();
    co_await std::move(refresh);
}

QCoro::Task<std::optional<AudioDevice>> MultiDeviceCoordinator::tryReactivateAppAudioSource(std::string bundleId) {
    auto again = enumerator_->tryReactivateAppAudioSource(bundleId);
    std::optional<AudioDevice> device = co_await std::move(again);
    auto refresh = refreshDevices();
    co_await std::move(refresh);
    co_return device;
}

// ---- playback

QCoro::Task<bool> MultiDeviceCoordinator::beginPlayback() {
    // False means that nothing was yielded; endPlayback returns early under the same condition, so
    // the depth stays untouched.
    if (!captureBlocksOutput_ || disposed_) co_return false;
    auto run = playbackChain_.run<bool>([this]() -> QCoro::Task<bool> {
        playbackDepth_ += 1;
        // Nested playbacks only count: begin, begin, end, end gives depths 1, 2, 1, 0, and only
        // the first suspends and the last resumes.
        if (playbackDepth_ > 1) co_return true;
        // Put up before the first suspend, so that devices added or changed meanwhile wait instead
        // of opening capture.
        playbackYield_ = std::make_shared<Gate>();
        std::exception_ptr failure;
        try {
            for (DeviceSession* s : sessions()) {
                auto suspend = s->engine->suspendForPlayback();
                co_await std::move(suspend);
            }
            auto prepare = enumerator_->preparePlaybackSession();
            co_await std::move(prepare);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) co_return true;
        playbackDepth_ -= 1;
        // Resumes every session, including those the failed loop had not reached; a failing one is
        // printed and does not stop the rest.
        for (DeviceSession* s : sessions()) {
            try {
                auto resume = s->engine->resumeAfterPlayback();
                co_await std::move(resume);
            } catch (...) {
                printFailure("MultiDeviceCoordinator: resume after failed begin: ", std::current_exception());
            }
        }
        // The member is cleared before the gate opens, so a waiter that wakes sees no yield and
        // leaves its loop.
        if (auto gate = std::exchange(playbackYield_, nullptr)) gate->open();
        std::rethrow_exception(failure);
    });
    const bool yielded = co_await std::move(run);
    co_return yielded;
}

QCoro::Task<> MultiDeviceCoordinator::endPlayback() {
    if (!captureBlocksOutput_ || disposed_) co_return;
    auto run = playbackChain_.run<void>([this]() -> QCoro::Task<> {
        if (playbackDepth_ == 0) throw StateError("endPlayback without a matching beginPlayback");
        playbackDepth_ -= 1;
        if (playbackDepth_ > 0) co_return;
        std::exception_ptr firstResumeFailure;
        for (DeviceSession* s : sessions()) {
            try {
                auto resume = s->engine->resumeAfterPlayback();
                co_await std::move(resume);
            } catch (...) {
                // Only the first failure is kept, and the remaining sessions are still resumed.
                if (!firstResumeFailure) firstResumeFailure = std::current_exception();
            }
        }
        std::exception_ptr endFailure;
        try {
            auto end = enumerator_->endPlaybackSession();
            co_await std::move(end);
        } catch (...) {
            endFailure = std::current_exception();
        }
        if (auto gate = std::exchange(playbackYield_, nullptr)) gate->open();
        // Thrown after the gate is open, so waiters are released even on failure. If both steps
        // failed, the caller gets this one.
        if (endFailure) std::rethrow_exception(endFailure);
        if (firstResumeFailure) std::rethrow_exception(firstResumeFailure);
    });
    co_await std::move(run);
}

void MultiDeviceCoordinator::abandonPlaybackYield() {
    // Drops all nested begins at once and releases the waiters, without resuming any engine.
    playbackDepth_ = 0;
    if (auto gate = std::exchange(playbackYield_, nullptr)) gate->open();
}

QCoro::Task<> MultiDeviceCoordinator::dispose() {
    if (disposed_) co_return;
    // Set before the gate opens, so that released waiters see it and return without touching a
    // session.
    disposed_ = true;
    abandonPlaybackYield();
    std::vector<std::string> ids;
    // The ids are copied because removeDevice erases from sessions_.
    for (const auto& [id, s] : sessions_) ids.push_back(id);
    for (const std::string& id : ids) {
        try {
            auto remove = removeDevice(id);
            co_await std::move(remove);
        } catch (...) {
            printFailure("MultiDeviceCoordinator: removing a device during dispose failed: ", std::current_exception());
        }
    }
    enumerator_->dispose();
    AudioCallbackApi::setUp(env_.endpoint, nullptr);
    // Closed last, as each removal above still fires a change.
    changes.close();
    recoverableErrors.close();
    hidButtons.close();
    oggPage.close();
}

}  // namespace lintra::media
