// Application-audio sources of the handler: picking an application, remembering it under
// "appcap:<bundle id>", reactivating it after a restart, capturing it through an AppAudioTap and
// losing it when the application ends.

#include "native/host/handler/media_engine_handler.h"

namespace lintra {

namespace {
constexpr const char* kLog = "VEXA-ME AppAudio: ";
constexpr const char* kUnsupportedText = "App Audio Capture requires macOS 15.2+";

std::string appDeviceId(const std::string& bundleId) { return std::string(kAppAudioIdPrefix) + bundleId; }
}  // namespace

// One showing of the shared picker; its completion runs once, on the main queue.
class AppAudioPicker final : public picker::PickerObserver, public std::enable_shared_from_this<AppAudioPicker> {
public:
    using Done = std::function<void(std::optional<AppAudioIdentity>)>;

    AppAudioPicker(std::shared_ptr<picker::ContentPicker> shared, std::shared_ptr<MainQueue> mainQueue,
                   HostConsole console)
        : shared_(std::move(shared)), mainQueue_(std::move(mainQueue)), console_(std::move(console)) {}

    void present(Done completion) {
        {
            std::lock_guard lock(mutex_);
            // The completion is in place before the observer is registered, because a picker
            // callback may arrive from that moment on.
            completion_ = std::move(completion);
            didFinish_ = false;
        }
        // The observer list is given a shared pointer, so a showing has to be created through
        // make_shared, as pickAppAudioSource does.
        shared_->addObserver(shared_from_this());
        shared_->setActive(true);
        shared_->present();
    }

    // Selection, cancel, start failure and replacement by a newer showing all end here. The first
    // caller wins; a later one finds didFinish_ set and returns, so the completion cannot be
    // posted twice.
    void finish(std::optional<AppAudioIdentity> identity) {
        Done completion;
        {
            std::lock_guard lock(mutex_);
            if (didFinish_) return;
            didFinish_ = true;
            // The completion given by pickAppAudioSource captures this very object, so keeping it
            // would be a reference cycle. Moving it out and clearing the member breaks the cycle.
            completion = std::move(completion_);
            completion_ = nullptr;
        }
        // The shared picker is called with the mutex released, since a callback that came back
        // into finish would otherwise block on a lock its own thread holds.
        shared_->setActive(false);
        shared_->removeObserver(this);
        if (completion) mainQueue_->post([completion, identity] { completion(identity); });
    }

    std::optional<std::string> startError() const {
        std::lock_guard lock(mutex_);
        return startError_;
    }

    void pickerDidSelect(std::optional<picker::PickedApplication> choice) override {
        if (!choice) {
            console_(std::string(kLog) + "picker returned no application");
            finish(std::nullopt);
            return;
        }
        finish(AppAudioIdentity{choice->bundleId, choice->name, choice->pid});
    }
    void pickerDidCancel() override { finish(std::nullopt); }
    void pickerDidFailToStart(const std::string& error) override {
        console_(std::string(kLog) + "picker failed - " + error);
        {
            std::lock_guard lock(mutex_);
            // The error is stored before finish, because the completion learns of the failure only
            // by asking startError.
            startError_ = error;
        }
        finish(std::nullopt);
    }

private:
    std::shared_ptr<picker::ContentPicker> shared_;
    std::shared_ptr<MainQueue> mainQueue_;
    HostConsole console_;
    mutable std::mutex mutex_;
    Done completion_;
    bool didFinish_ = false;
    std::optional<std::string> startError_;
};

bool MediaEngineHandler::appCaptureSupported() const { return tapHal_ && tapHal_->supportsProcessTaps(); }

// Returns a copy, so the caller can go on using the identity after the lock is released, whatever
// happens to the map.
std::optional<AppAudioIdentity> MediaEngineHandler::appSourcesGet(const std::string& deviceId) const {
    return appSourcesLock_.withLock([&](const auto& m) -> std::optional<AppAudioIdentity> {
        auto it = m.find(deviceId);
        if (it == m.end()) return std::nullopt;
        return it->second;
    });
}

void MediaEngineHandler::appSourcesPut(const AppAudioIdentity& identity) {
    // Picking the same application again replaces its entry, which brings in the new process id
    // and name and leaves one source per bundle id.
    appSourcesLock_.withLock([&](auto& m) { m.insert_or_assign(appDeviceId(identity.bundleId), identity); });
}

void MediaEngineHandler::answerAppSource(const AppAudioIdentity& identity, Completion completion) {
    if (callbackApi_) callbackApi_->onDeviceListChanged();
    completion(CodecValue::custom(appAudioDeviceInfo(identity)), nullptr);
}

void MediaEngineHandler::emitAppAudioPermissionError(const std::string& deviceId) {
    AudioError error;
    error.code = "AUDIO_CAPTURE_DENIED";
    error.message =
        "App Audio Capture needs the Audio Recording permission. Enable it in System Settings \u25b8 Privacy & "
        "Security \u25b8 Audio Recording, then pick the app again. (Developers: a copy started from a terminal or a "
        "development environment is attributed to that terminal and cannot be granted; launch the app directly.)";
    error.resultCode = -203;
    error.origin = "AppAudioCapture";
    error.deviceId = deviceId;
    // The error object moves into the posted job, because the caller runs on the control queue and
    // the callback interface is used on the main queue.
    postMain([error = std::move(error)](MediaEngineHandler& h) {
        if (h.callbackApi_) h.callbackApi_->onCaptureError(error);
    });
}

// ---------------------------------------------------------------------------------------------
// Host calls (main queue)

void MediaEngineHandler::pickAppAudioSource(Completion completion) {
    // Here a lack of support is an error for the caller, whereas tryReactivateAppAudioSource
    // answers the same condition with an empty result.
    if (!appCaptureSupported() || !picker_) {
        completion({}, std::make_exception_ptr(HostApiError("app_capture_unsupported", std::string(kUnsupportedText))));
        return;
    }
    // The job holds the handler weakly, so a queued pick does not prolong its life. If the handler
    // has gone, the caller still gets an answer, an empty one.
    mainQueue_->post([weak = weak_from_this(), completion] {
        auto self = weak.lock();
        if (!self) {
            completion({}, nullptr);
            return;
        }
        MediaEngineHandler& h = *self;
        // Only one showing is active at a time. The older one is finished without an identity, so
        // its caller is answered as if the user had cancelled.
        if (h.activeAppPicker_) {
            auto superseded = std::move(h.activeAppPicker_);
            superseded->finish(std::nullopt);
        }
        auto showing = std::make_shared<AppAudioPicker>(h.picker_, h.mainQueue_, h.console_);
        h.activeAppPicker_ = showing;
        showing->present([weak, showing, completion](std::optional<AppAudioIdentity> identity) {
            auto self = weak.lock();
            if (!self) {
                completion({}, nullptr);
                return;
            }
            // A replaced showing has its completion posted, so it runs when activeAppPicker_
            // already names the newer one. The comparison keeps it from clearing that one.
            if (self->activeAppPicker_ == showing) self->activeAppPicker_.reset();
            // A failed start also arrives without an identity, so it must be tested before the
            // empty case or it would pass for a cancel.
            if (auto error = showing->startError()) {
                completion({}, std::make_exception_ptr(HostApiError("app_picker_failed", *error)));
                return;
            }
            if (!identity) {
                completion({}, nullptr);
                return;
            }
            // The source is remembered before permission is settled, so startAppCaptureInternal
            // can find it even if the user refuses.
            self->appSourcesPut(*identity);
            const auto status = self->permission_->status();
            self->console_(std::string(kLog) + "audio-capture permission status=" + permissionStatusText(status));
            if (status == AppAudioPermissionStatus::authorized) {
                self->answerAppSource(*identity, completion);
                return;
            }
            // The request keeps the handler alive until the pick is answered; the source is
            // returned whatever the answer, a missing grant shows when capture starts.
            auto mq = self->mainQueue_;
            self->permission_->request([self, mq, identity = *identity, completion](bool granted) {
                self->console_(std::string(kLog) + "audio-capture permission granted=" + (granted ? "true" : "false"));
                // Whichever thread the permission answer comes on, the source is announced and
                // returned on the main queue.
                mq->post([self, identity, completion] { self->answerAppSource(identity, completion); });
            });
        });
    });
}

void MediaEngineHandler::tryReactivateAppAudioSource(const std::string& bundleId, Completion completion) {
    if (!appCaptureSupported()) {
        completion({}, nullptr);
        return;
    }
    auto mq = mainQueue_;
    mq->post([weak = weak_from_this(), bundleId, completion] {
        auto self = weak.lock();
        if (!self) {
            completion({}, nullptr);
            return;
        }
        const auto running = self->tapHal_->runningApplications(bundleId);
        // Only the first application found for the bundle id is considered, and a process id of
        // zero or below counts as not running. The result is then empty and carries no error.
        if (!running.empty() && running.front().pid > 0) {
            const auto& app = running.front();
            // An application without a name is listed under its bundle id.
            AppAudioIdentity identity{bundleId, app.name.empty() ? bundleId : app.name, app.pid};
            self->appSourcesPut(identity);
            self->answerAppSource(identity, completion);
            return;
        }
        self->console_(std::string(kLog) + "reactivate skipped \u2014 " + bundleId + " not running");
        completion({}, nullptr);
    });
}

// Removal takes two steps on two queues: capture is stopped on the control queue, then the
// identity is erased and the list change announced on the main queue. The caller gets an empty
// result with no error, even if the id was not known.
void MediaEngineHandler::removeAppAudioSource(const std::string& deviceId, Completion completion) {
    auto mq = mainQueue_;
    controlQueue_->async([weak = weak_from_this(), mq, deviceId, completion] {
        auto self = weak.lock();
        if (!self) {
            mq->post([completion] { completion({}, nullptr); });
            return;
        }
        if (self->graphsContains(deviceId)) self->forceStopCaptureSync(deviceId);
        // The strong reference ends before the second step, which looks the handler up again, so
        // this block does not keep the handler alive any longer than the stop needs.
        self.reset();
        mq->post([weak, deviceId, completion] {
            if (auto h = weak.lock()) {
                h->appSourcesLock_.withLock([&](auto& m) { m.erase(deviceId); });
                if (h->callbackApi_) h->callbackApi_->onDeviceListChanged();
            }
            completion({}, nullptr);
        });
    });
}

void MediaEngineHandler::appDidTerminate(const hal::RunningApplication& app) {
    if (app.bundleId.empty()) return;
    const std::string id = appDeviceId(app.bundleId);
    // An application that is not being captured needs no action. The remembered identity is left
    // in place here, so a later start can look up the new process.
    if (!graphsContains(id)) return;
    console_(std::string(kLog) + "captured app " + app.bundleId + " terminated \u2192 device loss");
    handleDeviceDisconnected(id);
}

// ---------------------------------------------------------------------------------------------
// Capture (control queue)

void MediaEngineHandler::startAppCaptureInternal(const CaptureConfig& config) {
    const std::string& id = config.deviceId;
    if (!appCaptureSupported()) throw AppAudioError::unsupportedOS();
    auto identity = appSourcesGet(id);
    if (!identity) throw AudioValidationError::deviceNotFound(id);
    // The application may have restarted since it was picked, so its process id is refreshed. If
    // it is not running now, the old identity is used and the start goes on.
    const auto running = tapHal_->runningApplications(identity->bundleId);
    if (!running.empty() && running.front().pid > 0) {
        identity->processId = running.front().pid;
        appSourcesPut(*identity);
    }
    // A missing grant does not stop the start: the host is told through onCaptureError and the tap
    // is opened all the same.
    if (permission_->status() != AppAudioPermissionStatus::authorized) {
        console_(std::string(kLog) + "\u26a0\ufe0f starting tap for " + id +
                 " WITHOUT the Audio-Recording grant \u2014 capture WILL be silent until granted");
        emitAppAudioPermissionError(id);
    }

    AppAudioTap::Services services;
    services.hal = tapHal_;
    services.permission = permission_;
    services.console = console_;
    auto utility = utilityQueue_;
    services.after = [weak = weak_from_this(), utility](std::int64_t ms, std::function<void()> work) {
        // Timers belong to the UI thread; the work itself runs off it.
        if (auto h = weak.lock()) {
            h->postMain([ms, utility, work = std::move(work)](MediaEngineHandler& m) {
                m.scheduler_->schedule(ms, [utility, work] { utility->async(work); });
            });
        }
    };
    auto tap = AppAudioTap::create(*identity, std::move(services));
    try {
        tap->open();
    } catch (...) {
        // open may have created the process tap before it threw, and the destructor releases
        // nothing, so close has to run before the error goes on.
        tap->close();
        throw;
    }
    // Both callbacks are set before startWatching, as the listeners read them on another queue
    // without a lock. The tap holds the handler weakly here, since the handler's graph holds the
    // tap.
    tap->onLost = [weak = weak_from_this(), id] {
        if (auto h = weak.lock()) h->postMain([id](MediaEngineHandler& m) { m.handleDeviceDisconnected(id); });
    };
    // Rate, channel count and buffer size are taken from the opened tap, so registration cannot
    // come before open.
    const std::string captureId =
        registerDeviceWith(id, tap->sampleRate(), tap->channelCount(), tap->ioBufferFrames(), config.inputChannels);
    if (mediaEngineHandle_ != 0) {
        ffi_->deviceSetStallWatchdog(mediaEngineHandle_, id, false);
        auto ffi = ffi_;
        const std::int64_t engine = mediaEngineHandle_;
        // Captures the engine interface and handle instead of the handler, so an update from the
        // tap's queue needs neither the handler nor the main queue. The call below sends the first
        // set of facts, later ones follow membership changes.
        tap->onFacts = [ffi, engine, id](const std::string& facts) { ffi->deviceSetHostInfo(engine, id, facts); };
        tap->onFacts(tap->facts());
    }
    tap->startWatching();
    try {
        tap->startIO(id, mediaEngineHandle_, ffi_);
    } catch (const std::exception& e) {
        console_(std::string(kLog) + "startIO failed (" + e.what() + "); tearing down");
        // Closing the tap ends the audio callbacks before the device they feed is deactivated.
        tap->close();
        if (mediaEngineHandle_ != 0) ffi_->deviceDeactivate(mediaEngineHandle_, id);
        throw;
    }
    // The stop closure owns the tap and so keeps it alive while the graph exists. The insertion
    // comes last, so a failed start leaves no graph behind.
    graphsInsert(id, CaptureGraph{[tap] { tap->close(); }, captureId, tap->sampleRate(), tap->clockDeviceUID()});
    startWaveformDrain();
    console_(std::string(kLog) + "capture active for " + id);
}

}  // namespace lintra
