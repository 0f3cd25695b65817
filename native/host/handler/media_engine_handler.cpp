/*
 * Runs audio capture for App: it resolves an input device, registers it with the native engine,
 * starts the input unit, and sends waveform notices, encoded pages, errors and device changes
 * back. Starts and stops requested by App run as tasks on the serial control queue, while timers,
 * the messenger and the headset monitor belong to the main thread, and device listing has a queue
 * of its own. The lock-guarded map of capture graphs is the state these threads share: a capture
 * enters it as the last step of a successful start, and whoever takes it out performs the
 * teardown. Queued work holds the handler weakly, so a pending task does not keep it alive.
 */
#include "native/host/handler/media_engine_handler.h"

#include "native/host/handler/app_log_console.h"

#include "native/host/handler/hal_input_capture.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>

namespace lintra {

// The key is one function-local static, so its address is the same at each call. The constructor
// tags the control queue with it, and shutdown() looks it up to learn whether it already runs
// there.
const QueueSpecificKey* controlQueueKey() {
    static const QueueSpecificKey key{"capture-control"};
    return &key;
}

namespace {

// Bounds of the callback size the host plans buffers for; a device never asks for more.
constexpr std::int64_t kLargestCallbackFrames = 65536;

std::string describeList(const std::vector<std::int64_t>& v) { return channelListText(v); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creation and destruction

std::shared_ptr<MediaEngineHandler> MediaEngineHandler::create(Context context) {
    // A copy is taken before the context is moved into the constructor, because the deleter below
    // needs the queue after the handler's own members are out of reach.
    std::shared_ptr<MainQueue> mainQueue = context.mainQueue;
    std::shared_ptr<MediaEngineHandler> handler(new MediaEngineHandler(std::move(context)),
                                                [mainQueue](MediaEngineHandler* h) {
                                                    // Timers and channels belong to the UI thread.
                                                    if (mainQueue->isCurrentThread()) {
                                                        delete h;
                                                    } else {
                                                        // The last reference can be one that a control-queue
                                                        // task took by locking its weak pointer. Weak
                                                        // pointers have expired by the time this is posted,
                                                        // so tasks that run before the deletion find no
                                                        // handler.
                                                        mainQueue->post([h] { delete h; });
                                                    }
                                                });
    // Kept out of the constructor because shared_from_this() and weak_from_this() work once a
    // shared_ptr owns the object, and not before.
    handler->initialise();
    return handler;
}

// Members are initialised in the order the class declares them, and this list relies on it:
// callbacks_ copies c.mainQueue before mainQueue_ moves it away, and the fallback console is built
// from messenger_ and mainQueue_, which must exist by then. catalog_ and permission_ in turn take
// the finished console_.
MediaEngineHandler::MediaEngineHandler(Context c)
    : ffi_(c.ffi ? std::move(c.ffi) : std::make_shared<VexaEngineCalls>()),
      callbacks_(std::make_shared<EngineCallbackSink>(c.mainQueue)),
      controlQueue_(std::make_shared<SerialQueue>(kControlQueueLabel)),
      messenger_(std::move(c.messenger)),
      scheduler_(c.scheduler),
      mainQueue_(std::move(c.mainQueue)),
      hal_(std::move(c.hal)),
      console_(c.console ? std::move(c.console) : appLogConsole(messenger_, mainQueue_)),
      observeWillTerminate_(std::move(c.observeWillTerminate)),
      catalog_(hal_, console_),
      utilityQueue_(std::make_shared<SerialQueue>("com.quenby.vexame.utility")),
      enumerationQueue_(std::make_shared<SerialQueue>("com.quenby.vexame.enumeration")),
      captureIdRandom_(std::random_device{}()),
      tapHal_(std::move(c.tapHal)),
      hidContext_(std::move(c.hid)),
      picker_(std::move(c.picker)),
      permission_(std::make_shared<AppAudioPermission>(
          c.permission ? std::move(c.permission) : std::make_shared<privacy::SessionPermissionService>(), console_)) {
    // Without this tag shutdown() could not recognise the control queue and would wait on it from
    // within itself.
    controlQueue_->setSpecific(controlQueueKey(), true);
}

// Creates the engine and connects what calls back into the handler. A handle of 0 stands for no
// engine throughout the class, so each engine call is guarded by that test.
void MediaEngineHandler::initialise() {
    mediaEngineHandle_ = ffi_->engineCreate();
    if (mediaEngineHandle_ == 0) {
        // The window keeps working without audio: every capture start fails with an error.
        console_("VEXA-ME: MediaEngine creation failed");
    } else {
        console_("VEXA-ME: MediaEngine created (handle=" + std::to_string(mediaEngineHandle_) + ")");
    }
    AudioPlatformApiSetup::setUp(messenger_, shared_from_this(), {});
    callbackApi_.emplace(messenger_, std::string());
    // The sink gets its target before the engine is given the sink, so an early callback already
    // has somewhere to go.
    callbacks_->setHandler(weak_from_this());
    if (mediaEngineHandle_ != 0) {
        // The engine keeps a raw pointer to the sink. The destructor therefore clears the
        // callbacks and destroys the engine while callbacks_ is still a living member.
        void* context = callbacks_.get();
        ffi_->setErrorCallback(mediaEngineHandle_, &EngineCallbackSink::errorCallback, context);
        ffi_->setWaveformCallback(mediaEngineHandle_, &EngineCallbackSink::waveformCallback, context);
        // startCapture() refuses to start while this flag is down.
        waveformCallbackRegistered_ = true;
        ffi_->setPageReadyCallback(mediaEngineHandle_, &EngineCallbackSink::pageReadyCallback, context);
    }
    setupDeviceChangeNotifications();
    if (hidContext_) {
        auto mq = mainQueue_;
        HidButtonMonitor::Services services{std::move(hidContext_), hal_,
                                            [mq](std::function<void()> work) { mq->post(std::move(work)); }, console_};
        // The handler owns the monitor, so a strong reference in these callbacks would make a
        // cycle and the handler would not be destroyed. They lock a weak one for the length of a
        // call instead.
        hidMonitor_ = std::make_unique<HidButtonMonitor>(
            std::move(services), [weak = weak_from_this()](const HidButtonsEvent& event) {
                auto h = weak.lock();
                if (h && h->callbackApi_) h->callbackApi_->onHidButtonsChanged(event);
            });
        // Installed before start(), so the question whether an audio device is being captured can
        // be answered from the monitor's first device on.
        hidMonitor_->isCapturingAudioDevice = [weak = weak_from_this()](const std::string& id) {
            auto h = weak.lock();
            return h && h->graphsContains(id);
        };
        hidMonitor_->start();
    }
    if (observeWillTerminate_) {
        appTerminationObserver_ = observeWillTerminate_([weak = weak_from_this()] {
            if (auto h = weak.lock()) {
                // shutdown() returns after the captures have been stopped, so the monitor is
                // stopped with no capture left in the map.
                h->shutdown();
                if (h->hidMonitor_) h->hidMonitor_->stop();
            }
        });
    }
}

// The weak pointers have expired here, so the main-thread work that the stops post, such as ending
// the drain or telling the monitor, does not run. That is why the destructor stops the monitor and
// cancels the drain timer itself.
MediaEngineHandler::~MediaEngineHandler() {
    shutdown();
    // Lamps off and every exclusive open released before the engine goes.
    if (hidMonitor_) hidMonitor_->stop();
    removeDeviceChangeNotifications();
    if (appTerminationObserver_) {
        appTerminationObserver_();
        appTerminationObserver_ = nullptr;
    }
    if (waveformDrainTimer_ != 0) {
        scheduler_->cancel(waveformDrainTimer_);
        waveformDrainTimer_ = 0;
        callbacks_->setDrainRunning(false);
    }
    if (mediaEngineHandle_ != 0) {
        // Callbacks are cleared ahead of engineDestroy(), so the engine holds no pointer to the
        // sink while it goes down.
        ffi_->setWaveformCallback(mediaEngineHandle_, nullptr, nullptr);
        ffi_->setPageReadyCallback(mediaEngineHandle_, nullptr, nullptr);
        ffi_->setErrorCallback(mediaEngineHandle_, nullptr, nullptr);
        ffi_->engineDestroy(mediaEngineHandle_);
        mediaEngineHandle_ = 0;
    }
}

// Stops all published captures before returning. On the control queue the work runs in place,
// since a sync() onto the queue one is running on would wait for itself. A second call, as when
// termination is followed by destruction, finds an empty map and does nothing.
void MediaEngineHandler::shutdown() {
    if (SerialQueue::currentSpecific(controlQueueKey())) {
        stopAllCapturesSync();
    } else {
        controlQueue_->sync([this] { stopAllCapturesSync(); });
    }
}

// ---------------------------------------------------------------------------------------------
// Small state operations

bool MediaEngineHandler::graphsContains(const std::string& id) const {
    return graphsLock_.withLock([&](const auto& m) { return m.count(id) != 0; });
}

// Publishes a running capture. The monitor is told through the main queue after the lock is
// released, because it may be used on the main thread alone and its predicate reads this same map.
void MediaEngineHandler::graphsInsert(const std::string& id, CaptureGraph graph) {
    graphsLock_.withLock([&](auto& m) { m.insert_or_assign(id, std::move(graph)); });
    postMain([id](MediaEngineHandler& h) {
        if (h.hidMonitor_) h.hidMonitor_->captureStarted(id);
    });
}

std::optional<CaptureGraph> MediaEngineHandler::graphsRemove(const std::string& id) {
    // Lookup and erase happen under one lock, so if two stops race for an id, one gets the graph
    // and its teardown and the other gets nothing.
    auto removed = graphsLock_.withLock([&](auto& m) -> std::optional<CaptureGraph> {
        auto it = m.find(id);
        if (it == m.end()) return std::nullopt;
        CaptureGraph g = std::move(it->second);
        m.erase(it);
        return g;
    });
    // The monitor hears of a stop when an entry was really removed, so repeated stops of one id do
    // not reach it.
    if (removed) {
        postMain([id](MediaEngineHandler& h) {
            if (h.hidMonitor_) h.hidMonitor_->captureStopped(id);
        });
    }
    return removed;
}

// Notes when a force stop found no published capture for the id. coreAudioStart() compares this
// time with its own entry time; a later mark replaces an earlier one.
void MediaEngineHandler::recordAbortedStart(const std::string& id) {
    const std::uint64_t now = hal::uptimeNs();
    abortedStartsLock_.withLock([&](auto& m) { m[id] = now; });
}

// Returns a copy, which lets the stop loops remove entries from the map while they walk the ids.
std::vector<std::string> MediaEngineHandler::captureIds() const {
    return graphsLock_.withLock([](const auto& m) {
        std::vector<std::string> ids;
        for (const auto& [id, g] : m) ids.push_back(id);
        return ids;
    });
}

// The copy shares ownership of whatever the teardown function holds, and it may outlive the map
// entry. It tells what was captured at the moment of the call, not that the capture still runs.
std::optional<CaptureGraph> MediaEngineHandler::graph(const std::string& id) const {
    return graphsLock_.withLock([&](const auto& m) -> std::optional<CaptureGraph> {
        auto it = m.find(id);
        if (it == m.end()) return std::nullopt;
        return it->second;
    });
}

// The settings are an immutable object behind a shared pointer. configureDefaults() swaps the
// pointer, so a reader in the middle of applying them keeps one consistent set.
std::shared_ptr<const VexameDefaultsConfig> MediaEngineHandler::vexameDefaults() const {
    return vexameDefaults_.withLock([](const auto& d) { return d; });
}

// Work is dropped silently if the handler is gone when its turn comes, so anything that must be
// answered regardless has to post to the main queue directly, as the stop methods do.
void MediaEngineHandler::postMain(std::function<void(MediaEngineHandler&)> work) {
    mainQueue_->post([weak = weak_from_this(), work = std::move(work)] {
        if (auto h = weak.lock()) work(*h);
    });
}

// Like postMain() but for the control queue. If the handler is gone, whenGone runs there in place
// of the work, when one was given.
void MediaEngineHandler::onControlQueue(std::function<void(MediaEngineHandler&)> work, std::function<void()> whenGone) {
    controlQueue_->async([weak = weak_from_this(), work = std::move(work), whenGone = std::move(whenGone)] {
        if (auto h = weak.lock()) {
            work(*h);
        } else if (whenGone) {
            whenGone();
        }
    });
}

// Draws four hex digits, for example 255 gives "00ff". With 65536 possible values an id can come
// up again, so it is no unique key. The generator has no lock; calls must not overlap, which the
// control queue ensures for device starts.
std::string MediaEngineHandler::newCaptureId() {
    std::uniform_int_distribution<int> draw(0, 65535);
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", draw(captureIdRandom_));
    return buf;
}

// ---------------------------------------------------------------------------------------------
// Capture start

void MediaEngineHandler::startCapture(const CaptureConfig& config, Completion completion) {
    // The failure crosses threads as a value; the exception App's reply is made of is the main
    // thread's own.
    auto mq = mainQueue_;
    // Brings the result to the main thread. An empty error becomes a null exception pointer, which
    // is how success is reported.
    auto reply = [mq, completion](std::optional<HostApiError> error) {
        mq->post([completion, error = std::move(error)] {
            completion({}, error ? std::make_exception_ptr(*error) : nullptr);
        });
    };
    // Both values are narrowed to int further down, so larger ones are refused here. This answer
    // is given directly, before the method returns, and nothing is queued.
    if (config.sampleRate < std::numeric_limits<std::int32_t>::min() ||
        config.sampleRate > std::numeric_limits<std::int32_t>::max() ||
        config.bufferSizeSamples > std::numeric_limits<std::int32_t>::max()) {
        completion({}, std::make_exception_ptr(HostApiError(
                           "invalid-argument", std::string("startCapture sampleRate or bufferSizeSamples out of range"))));
        return;
    }
    controlQueue_->async([weak = weak_from_this(), config, reply] {
        auto self = weak.lock();
        if (!self) {
            // With the handler gone there is nothing to start, but App's call is still answered
            // and does not stay pending.
            reply(std::nullopt);
            return;
        }
        // Taken when the task begins to run, not when App asked, so time spent waiting in the
        // queue does not count as part of the start.
        const std::uint64_t entryNs = hal::uptimeNs();
        std::exception_ptr failure;
        try {
            // Checks run on the serial queue, so an earlier start of the same device has either
            // published its graph or failed by now.
            if (self->graphsContains(config.deviceId)) throw AudioEngineError::alreadyCapturing();
            if (self->mediaEngineHandle_ == 0) {
                throw AudioValidationError::engineNotReady("the native audio engine could not be created");
            }
            if (!self->waveformCallbackRegistered_) {
                throw AudioValidationError::engineNotReady("waveform callback not registered");
            }
            if (config.deviceId.rfind(kAppAudioIdPrefix, 0) == 0) {
                // Ids with the app-audio prefix name an application instead of a hardware input,
                // and take their own start path.
                self->startAppCaptureInternal(config);
            } else {
                self->coreAudioStart(config, entryNs);
            }
        } catch (...) {
            // An exception must not leave the queue's task, so it is kept and turned into a reply
            // below.
            failure = std::current_exception();
        }
        // The strong reference is given up before replying. If it was the last one, the deleter
        // sends the destruction to the main thread.
        self.reset();
        if (!failure) {
            reply(std::nullopt);
            return;
        }
        auto again = weak.lock();
        // The handler is looked up afresh: -999 is reported if it disappeared during the start,
        // and otherwise the code belonging to the failure.
        const std::int32_t code = again ? vexaResultCode(failure) : -999;
        again.reset();
        const auto details = errorDetails(failure);
        reply(HostApiError(std::to_string(code), errorDescription(failure),
                           details ? CodecValue(*details) : CodecValue()));
    });
}

// Starts a hardware input on the control queue and reports failure by throwing. Until
// registerDeviceWith() the engine knows nothing of the device, so early throws need no cleanup
// there; after it, the failing paths below tear the unit down and deactivate the device.
void MediaEngineHandler::coreAudioStart(const CaptureConfig& config, std::uint64_t entryNs) {
    const std::string& id = config.deviceId;
    const auto device = catalog_.resolveAudioDeviceID(id);
    if (!device) throw AudioEngineError::invalidDeviceId();
    // The size is requested before the current one is read back below, so the buffers are planned
    // for what the device really uses. A value of 0 or less leaves the device's setting alone.
    if (config.bufferSizeSamples >= 1) catalog_.setPreferredBufferFrameSize(*device, config.bufferSizeSamples);
    const int channels = catalog_.getInputChannelCount(*device);
    if (channels < 1) throw AudioValidationError::noInputChannels(catalog_.getDeviceName(*device));

    // The device's nominal rate wins over the requested one: a request for 48000 on a device
    // running at 44100 captures at 44100. The request counts when the property cannot be read or
    // is not finite.
    std::int64_t rate = config.sampleRate;
    double nominal = 0.0;
    if (hal_->getFloat64Property(*device, hal::property::kNominalSampleRate, hal::Scope::global, nominal) == hal::kOk &&
        std::isfinite(nominal)) {
        // Clamped before the cast because converting a double outside the integer's range is
        // undefined. A negative rate ends as 0 or -1 and is refused just below.
        rate = static_cast<std::int64_t>(std::clamp(nominal, -1.0, 1e7));
    }
    if (rate <= 0) throw AudioValidationError::invalidSampleRate(static_cast<double>(rate));

    const auto current = catalog_.getCurrentBufferFrameSize(*device);
    // Takes the larger of the requested and the current size, so that neither overruns the plan,
    // up to the limit of 65536.
    std::int64_t frames = current ? std::max(config.bufferSizeSamples, *current) : config.bufferSizeSamples;
    frames = std::min(frames, kLargestCallbackFrames);
    // Room for 16 callbacks or half a second, whichever is more, and at least 8192 frames. With
    // 512 frames at 48000 the candidates are 8192, 24000 and 8192, giving 24000; with 4096 frames
    // the first is 65536 and wins. The limit on frames keeps the product well within an int.
    const std::int64_t maxFrames = std::max({16 * frames, rate / 2, std::int64_t{8192}});
    console_("VEXA-ME capture: selected device " + id + " " + std::to_string(channels) + "ch @ " + std::to_string(rate) +
             "Hz, maxRenderFrames=" + std::to_string(maxFrames));

    // Done before the input unit starts, so the first audio finds its device and channels already
    // active in the engine.
    const std::string captureId = registerDeviceWith(id, static_cast<int>(rate), channels, static_cast<int>(frames),
                                                     config.inputChannels);

    HalInputCapture::Params params;
    params.hal = hal_;
    params.deviceID = *device;
    params.sampleRate = static_cast<double>(rate);
    params.channelCount = channels;
    params.maxFrames = static_cast<int>(maxFrames);
    params.engineHandle = mediaEngineHandle_;
    params.ffi = ffi_;
    params.scratch = std::make_unique<MicTapScratch>(id);
    params.utilityQueue = utilityQueue_;
    params.console = console_;
    auto capture = std::make_shared<HalInputCapture>(std::move(params));
    try {
        capture->start();
    } catch (...) {
        // The graph is not in the map yet, so no later stop would clean up after this failure.
        // Both the unit and the engine's registration are undone here before the exception goes
        // on.
        capture->teardown();
        if (mediaEngineHandle_ != 0) ffi_->deviceDeactivate(mediaEngineHandle_, id);
        throw;
    }

    // The mark is removed as it is read, so one force stop affects at most one start.
    const auto aborted = abortedStartsLock_.withLock([&](auto& m) -> std::optional<std::uint64_t> {
        auto it = m.find(id);
        if (it == m.end()) return std::nullopt;
        const std::uint64_t at = it->second;
        m.erase(it);
        return at;
    });
    // Marks from before this start are ignored. With an entry time of 500, a mark at 400 is left
    // over from earlier and the start goes on, while one at 600 cancels it.
    if (aborted && *aborted > entryNs) {
        console_("VEXA-ME capture: start of " + id +
                 " was force-stopped mid-flight \u2014 tearing down instead of publishing a zombie capture");
        capture->teardown();
        if (mediaEngineHandle_ != 0) ffi_->deviceDeactivate(mediaEngineHandle_, id);
        throw AudioEngineError::captureStartAborted();
    }

    // The teardown function holds the shared pointer that keeps the capture alive after this
    // method returns. From here on the stop methods can find it.
    graphsInsert(id, CaptureGraph{[capture] { capture->teardown(); }, captureId, rate, std::nullopt});
    startWaveformDrain();
    console_("VEXA-ME capture: input unit started; ingest active");
}

// Makes a device and its wanted channels known to the engine and returns the new capture id. The
// id is returned even without an engine, in which case nothing else is done.
std::string MediaEngineHandler::registerDeviceWith(const std::string& id, int rate, int channelCount, int frames,
                                                   const std::optional<std::vector<std::int64_t>>& requested) {
    const std::string captureId = newCaptureId();
    if (mediaEngineHandle_ == 0) return captureId;
    const std::int64_t engine = mediaEngineHandle_;

    std::vector<int> list;
    const auto all = [&] {
        list.clear();
        for (int c = 0; c < channelCount; ++c) list.push_back(c);
    };
    if (!requested) {
        all();
    } else {
        // The set drops duplicates and sorts: a request of 3, 1, 1, 9 and -1 on a 4-channel device
        // becomes 1 and 3.
        std::set<int> kept;
        for (std::int64_t v : *requested) {
            if (v >= 0 && v < channelCount) kept.insert(static_cast<int>(v));
        }
        list.assign(kept.begin(), kept.end());
        // None of the requested channels exists on this device. Capture goes on with all channels
        // rather than recording nothing, and App is told that its choice was discarded.
        if (list.empty()) {
            console_("VEXA-ME: inputChannels " + describeList(*requested) + " clamps to EMPTY against the negotiated " +
                     std::to_string(channelCount) + "ch \u2014 falling back to ALL channels");
            emitInputChannelsDiscardedError(id, *requested, channelCount);
            all();
        }
    }

    // The master rate is set by the first capture alone. This device is not in the map yet, so an
    // empty map means nothing else is running whose rate would change underneath it.
    const bool idle = graphsLock_.withLock([](const auto& m) { return m.empty(); });
    if (idle) ffi_->engineSetMasterRate(engine, rate);
    // Works with at least 1024 frames, so small callbacks still get a roomy ring. For 512 frames
    // at 48000, f is 1024 and the two sizes are 2048 and 48000; for 8192 frames they are 16384 and
    // 65536, as 8 * f then exceeds one second.
    const int f = std::max(frames, 1024);
    // At least a second of the device's rate in reserve: a sound server hands over its backlog in one
    // piece after a hiccup, and the ring must take it whole.
    ffi_->engineSetInputRing(engine, 2 * f, std::max(8 * f, rate));
    // The order matters: the device must be registered before an id, activation or channels can
    // refer to it.
    ffi_->deviceRegister(engine, id, rate, channelCount, VEXA_LAYOUT_FLOAT_PLANAR);
    ffi_->deviceSetCaptureId(engine, id, captureId);
    ffi_->deviceActivate(engine, id);
    for (int c : list) {
        // A channel that fails is logged and the rest still go ahead, so one bad channel does not
        // cost the whole capture.
        const int rc = ffi_->channelActivate(engine, id, c);
        if (rc != 0) {
            console_("VEXA-ME: channelActivate(" + id + ", ch" + std::to_string(c) + ") failed rc=" + std::to_string(rc));
        }
    }
    // Applies the settings last given to configureDefaults() to this device's enabled channels. If
    // none were given, the engine's own values stand.
    if (auto d = vexameDefaults(); d && !list.empty()) {
        for (int c : list) {
            ffi_->channelSetGain(engine, id, c, static_cast<float>(d->gainDb));
            ffi_->channelSetAutogainEnabled(engine, id, c, d->autoGainEnabled);
            ffi_->channelSetAutogainTarget(engine, id, c, static_cast<float>(d->autoGainTargetDb));
            ffi_->channelSetCompressorEnabled(engine, id, c, d->compressorEnabled);
            ffi_->channelSetCompressorThreshold(engine, id, c, static_cast<float>(d->compressorThresholdDb));
            ffi_->channelSetCompressorRatio(engine, id, c, static_cast<float>(d->compressorRatio));
        }
    }
    console_("VEXA-ME: Device registered and activated - " + id + " (enabled " + std::to_string(list.size()) + " of " +
             std::to_string(channelCount) + " channels)");
    return captureId;
}

// ---------------------------------------------------------------------------------------------
// Stops (control queue)

void MediaEngineHandler::afterGraphRemoved(const std::string& id) {
    // Must run after the graph has left the map, or the test below would still count this capture
    // and the drain would not stop with the last one.
    callbacks_->waveform.removeDevice(id);
    const bool empty = graphsLock_.withLock([](const auto& m) { return m.empty(); });
    if (empty) stopWaveformDrain();
}

// Removing the graph comes first and decides whether there is anything to do, so stopping an
// unknown or already stopped id has no effect. The engine stops taking the device's audio before
// the input unit is torn down.
void MediaEngineHandler::stopCaptureSync(const std::string& id) {
    auto g = graphsRemove(id);
    if (!g) return;
    if (mediaEngineHandle_ != 0) ffi_->deviceDeactivate(mediaEngineHandle_, id);
    if (g->teardown) g->teardown();
    afterGraphRemoved(id);
}

void MediaEngineHandler::stopAllCapturesSync() {
    for (const std::string& id : captureIds()) stopCaptureSync(id);
}

// Unlike stopCaptureSync() this goes on when no graph is found: it leaves a mark for a start that
// has not published yet and deactivates the device in the engine anyway.
void MediaEngineHandler::forceStopCaptureSync(const std::string& id) {
    console_("MediaEngineHandler: Force stopping capture for " + id);
    auto g = graphsRemove(id);
    if (!g) recordAbortedStart(id);
    if (mediaEngineHandle_ != 0) ffi_->deviceDeactivate(mediaEngineHandle_, id);
    if (g && g->teardown) g->teardown();
    afterGraphRemoved(id);
    console_("MediaEngineHandler: Force stop complete for " + id);
}

void MediaEngineHandler::forceStopAllCapturesSync() {
    for (const std::string& id : captureIds()) forceStopCaptureSync(id);
}

void MediaEngineHandler::stopInterruptedCaptureSync(const std::string& id) {
    // A repeated interruption report for a capture already stopped ends here, without a second log
    // line.
    if (!graphsContains(id)) return;
    console_("MediaEngineHandler: stream interrupted on " + id + " \u2014 stopping before emit");
    stopCaptureSync(id);
}

// The answer is posted after the captures are down, and behind the main-thread work those stops
// posted. It is sent even if the handler is gone, so App's call does not hang.
void MediaEngineHandler::stopCapture(Completion completion) {
    auto mq = mainQueue_;
    controlQueue_->async([weak = weak_from_this(), mq, completion] {
        if (auto h = weak.lock()) h->stopAllCapturesSync();
        mq->post([completion] { completion({}, nullptr); });
    });
}

void MediaEngineHandler::forceStopCapture(Completion completion) {
    auto mq = mainQueue_;
    controlQueue_->async([weak = weak_from_this(), mq, completion] {
        if (auto h = weak.lock()) h->forceStopAllCapturesSync();
        mq->post([completion] { completion({}, nullptr); });
    });
}

void MediaEngineHandler::stopCaptureDevice(const std::string& deviceId, Completion completion) {
    auto mq = mainQueue_;
    controlQueue_->async([weak = weak_from_this(), mq, deviceId, completion] {
        if (auto h = weak.lock()) h->stopCaptureSync(deviceId);
        mq->post([completion] { completion({}, nullptr); });
    });
}

void MediaEngineHandler::forceStopCaptureDevice(const std::string& deviceId, Completion completion) {
    auto mq = mainQueue_;
    controlQueue_->async([weak = weak_from_this(), mq, deviceId, completion] {
        if (auto h = weak.lock()) h->forceStopCaptureSync(deviceId);
        mq->post([completion] { completion({}, nullptr); });
    });
}

// A published graph alone is not enough: the engine itself must report state 3 for at least one
// captured device.
bool MediaEngineHandler::isCaptureActive() {
    if (mediaEngineHandle_ == 0) return false;
    const auto ids = captureIds();
    return std::any_of(ids.begin(), ids.end(),
                       [&](const std::string& id) { return ffi_->deviceGetState(mediaEngineHandle_, id) == 3; });
}

bool MediaEngineHandler::isCaptureActiveForDevice(const std::string& deviceId) {
    return mediaEngineHandle_ != 0 && ffi_->deviceGetState(mediaEngineHandle_, deviceId) == 3;
}

// ---------------------------------------------------------------------------------------------
// Pumps

void MediaEngineHandler::startWaveformDrain() {
    // The timer handle and tick counters carry no lock and are touched on the main thread, so the
    // control queue passes the request on.
    postMain([](MediaEngineHandler& h) { h.startDrainOnMain(); });
}

void MediaEngineHandler::stopWaveformDrain() {
    postMain([](MediaEngineHandler& h) { h.stopDrainOnMain(); });
}

void MediaEngineHandler::startDrainOnMain() {
    // One timer serves all captures. A second device joining leaves it running and, importantly,
    // does not reset waveform data the first still has pending.
    if (waveformDrainTimer_ != 0) return;
    callbacks_->waveform.reset();
    // Pages still queued are a take's own data: they go out with the first tick, not to waste.
    callbacks_->setDrainRunning(true);
    drainStartUs_ = scheduler_->elapsedUs();
    drainTicks_ = 0;
    scheduleDrainTick(0);
}

// Arms a one-shot timer that sends what is pending and then arms the next. The first tick comes
// without delay.
void MediaEngineHandler::scheduleDrainTick(std::int64_t delayMs) {
    waveformDrainTimer_ = scheduler_->schedule(delayMs, [weak = weak_from_this()] {
        auto h = weak.lock();
        if (!h) return;
        // The timer has fired and its handle is spent; scheduleDrainTick() below stores the new
        // one.
        h->waveformDrainTimer_ = 0;
        h->drainWaveformPump();
        h->drainPageReadyPump();
        ++h->drainTicks_;
        // Due times count from the start of the drain, not from the last tick, so small delays do
        // not add up over a long take.
        const std::int64_t due = h->drainStartUs_ + h->drainTicks_ * kWaveformDrainPeriodMs * 1000;
        // Rounded up to whole milliseconds so that a tick does not come early: 12300 us left gives
        // 13 ms. An overdue tick gives a negative value, which becomes 0, and the pump catches up
        // at once.
        const std::int64_t wait = std::max<std::int64_t>(0, (due - h->scheduler_->elapsedUs() + 999) / 1000);
        h->scheduleDrainTick(wait);
    });
}

void MediaEngineHandler::stopDrainOnMain() {
    if (waveformDrainTimer_ == 0) return;
    // The last pages of a take are sent, not dropped with the timer.
    callbacks_->setDrainRunning(false);
    drainPageReadyPump();
    scheduler_->cancel(waveformDrainTimer_);
    waveformDrainTimer_ = 0;
}

// Sends queued pages while no timer is there to do it. With a drain running they are left for its
// next tick.
void MediaEngineHandler::drainIdlePages() {
    if (waveformDrainTimer_ == 0) drainPageReadyPump();
}

void MediaEngineHandler::drainWaveformPump() {
    // Tested before drainPending(), so nothing is taken out of the queue while there is no channel
    // to send it on.
    if (!callbackApi_) return;
    for (const auto& n : callbacks_->waveform.drainPending()) {
        callbackApi_->onWaveformBucketReady(n.deviceId, n.channel, n.writeIdx, n.total);
    }
}

void MediaEngineHandler::drainPageReadyPump() {
    if (!callbackApi_) return;
    // Taken by reference so that the page's bytes can be moved into the message instead of copied.
    for (auto& p : callbacks_->pages.drainPending()) {
        callbackApi_->onOggPageReady(p.deviceId, p.channel, std::move(p.data));
    }
}

// ---------------------------------------------------------------------------------------------
// Errors

void MediaEngineHandler::emitCaptureError(const VexaErrorRecord& record) {
    // For an interrupted stream the capture is stopped first and reported afterwards, so App can
    // start the device again on hearing of it without meeting the old graph. Without a device id
    // there is nothing to stop, and the record is reported straight away like other errors.
    if (record.code == -601 && !record.deviceId.empty()) {
        onControlQueue([record](MediaEngineHandler& h) {
            h.stopInterruptedCaptureSync(record.deviceId);
            h.postMain([record](MediaEngineHandler& m) { m.emitCaptureErrorAfterNativeTransition(record); });
        });
        return;
    }
    emitCaptureErrorAfterNativeTransition(record);
}

void MediaEngineHandler::emitCaptureErrorAfterNativeTransition(const VexaErrorRecord& record) {
    logVexaError(record);
    if (callbackApi_) callbackApi_->onCaptureError(audioErrorFromRecord(record));
}

void MediaEngineHandler::logVexaError(const VexaErrorRecord& r) {
    // Zero-filled, so the text is a valid empty string if the engine writes nothing.
    char buffer[512] = {};
    ffi_->errorFormatLog(r.code, r.osCode, r.osText, r.origin, r.deviceId, r.captureId, r.sessionId, buffer,
                         static_cast<int>(sizeof buffer));
    console_(std::string(buffer));
}

// Called in the middle of a start on the control queue. The error is built there and sent from the
// main thread, and the start carries on.
void MediaEngineHandler::emitInputChannelsDiscardedError(const std::string& deviceId,
                                                         const std::vector<std::int64_t>& requested,
                                                         std::int64_t negotiatedChannelCount) {
    AudioError error = inputChannelsDiscardedError(deviceId, requested, negotiatedChannelCount);
    postMain([error = std::move(error)](MediaEngineHandler& h) {
        if (h.callbackApi_) h.callbackApi_->onCaptureError(error);
    });
}

// ---------------------------------------------------------------------------------------------
// Devices

std::vector<AudioDeviceInfo> MediaEngineHandler::enumerateDevices(hal::Status* listStatus) const {
    // Lists hardware inputs followed by the known application sources. If the hardware list fails,
    // the catalog's result is returned as it is, without the applications; the caller learns of
    // the failure through listStatus, which may be null.
    hal::Status status = hal::kOk;
    auto list = catalog_.enumerateDevices(&status);
    if (listStatus) *listStatus = status;
    if (status != hal::kOk) return list;
    // Copied under the lock and converted after it, which keeps the locked section short.
    const auto apps = appSourcesLock_.withLock([](const auto& m) {
        std::vector<AppAudioIdentity> v;
        for (const auto& [id, app] : m) v.push_back(app);
        return v;
    });
    for (const auto& app : apps) list.push_back(appAudioDeviceInfo(app));
    return list;
}

void MediaEngineHandler::getInputDevices(Completion completion) {
    auto mq = mainQueue_;
    // Listing has its own queue, so a slow sound server does not hold up starts and stops.
    enumerationQueue_->async([weak = weak_from_this(), mq, completion] {
        std::vector<AudioDeviceInfo> devices;
        hal::Status status = hal::kOk;
        if (auto h = weak.lock()) devices = h->enumerateDevices(&status);
        // With no sound server there is no list at all, and App should say that rather than
        // report a machine without microphones.
        if (status == hal::kStatusNoConnection) {
            mq->post([completion] {
                completion({}, std::make_exception_ptr(HostApiError(std::string(kSoundServerUnavailableCode),
                                                                    std::string("the sound server is not running"))));
            });
            return;
        }
        CodecList list;
        list.reserve(devices.size());
        for (auto& d : devices) list.push_back(CodecValue::custom(std::move(d)));
        mq->post([weak, completion, list = std::move(list)] {
            // The device list goes first, so App already knows the inputs that the button states
            // refer to.
            completion(CodecValue(list), nullptr);
            // App learns the buttons of every paired headset along with the devices.
            if (auto h = weak.lock(); h && h->hidMonitor_) h->hidMonitor_->emitAllStates();
        });
    });
}

void MediaEngineHandler::setupDeviceChangeNotifications() {
    auto mq = mainQueue_;
    deviceListenerBlock_ = hal_->addDeviceListListener(
        [mq](std::function<void()> block) { mq->post(std::move(block)); },
        [weak = weak_from_this(), mq] {
            // Posts once more although the listener has an executor for the main queue, so the
            // handling runs as a task of its own and not inside the notification.
            mq->post([weak] {
                if (auto h = weak.lock()) h->handleDeviceListChanged();
            });
        });
    // Application capture is optional. Without it terminationListener_ stays 0, which also tells
    // the removal below that there is nothing to undo.
    if (tapHal_) {
        terminationListener_ = tapHal_->addTerminationListener(
            [mq](std::function<void()> block) { mq->post(std::move(block)); },
            [weak = weak_from_this()](const hal::RunningApplication& app) {
                if (auto h = weak.lock()) h->appDidTerminate(app);
            });
    }
}

// Ids are set to 0 once released, so a second call does nothing.
void MediaEngineHandler::removeDeviceChangeNotifications() {
    if (terminationListener_ != 0) {
        tapHal_->removeTerminationListener(terminationListener_);
        terminationListener_ = 0;
    }
    if (deviceListenerBlock_ == 0) return;
    hal_->removeDeviceListListener(deviceListenerBlock_);
    deviceListenerBlock_ = 0;
}

// Compares the running captures with the devices now present. Losses are handled through the
// control queue and back, so App receives the list change first and the disconnect of a lost
// device after it.
void MediaEngineHandler::handleDeviceListChanged() {
    for (const std::string& id : captureIds()) {
        if (id.rfind(kAppAudioIdPrefix, 0) == 0) {
            const auto g = graph(id);
            // An application capture has no input device of its own; it depends on the device that
            // clocks it. With no such device recorded, a change in the list cannot end it.
            if (!g || !g->clockDeviceUID) continue;
            hal::ObjectId clock = hal::kNoObject;
            if (hal_->translateUidToDevice(*g->clockDeviceUID, clock) != hal::kOk || clock == hal::kNoObject) {
                console_("VEXA-ME AppAudio: clock device for " + id + " vanished \u2014 treating as device loss");
                handleDeviceDisconnected(id);
            }
            continue;
        }
        const auto device = catalog_.resolveAudioDeviceID(id);
        // Both tests are needed: an id may no longer resolve, or may resolve to a device that has
        // since gone.
        if (!device || !catalog_.stillPresent(*device)) handleDeviceDisconnected(id);
    }
    if (hidMonitor_) hidMonitor_->rematchAudio();
    if (callbackApi_) callbackApi_->onDeviceListChanged();
}

// Uses the force stop so that a start not yet published is marked as well. App is told once the
// capture is down.
void MediaEngineHandler::handleDeviceDisconnected(const std::string& deviceId) {
    console_("MediaEngineHandler: device " + deviceId + " disconnected");
    onControlQueue([deviceId](MediaEngineHandler& h) {
        h.forceStopCaptureSync(deviceId);
        h.postMain([deviceId](MediaEngineHandler& m) {
            if (m.callbackApi_) m.callbackApi_->onDeviceDisconnected(deviceId);
        });
    });
}

// ---------------------------------------------------------------------------------------------
// Answered at once

void MediaEngineHandler::selectDevice(const std::string& deviceId) { selectedDeviceId_ = deviceId; }

std::optional<std::string> MediaEngineHandler::getSelectedDeviceId() { return selectedDeviceId_; }

std::int64_t MediaEngineHandler::getMediaEngineHandle() { return mediaEngineHandle_; }

// The handle belongs to this class from engineCreate() to engineDestroy(), so a value from outside
// is ignored.
void MediaEngineHandler::setMediaEngineHandle(std::int64_t) {}

// Stored for devices registered from now on; channels already running keep their settings. The
// master rate alone is applied at once, and the next start with no other capture running sets it
// to that device's rate.
void MediaEngineHandler::configureDefaults(const VexameDefaultsConfig& config) {
    auto stored = std::make_shared<const VexameDefaultsConfig>(config);
    vexameDefaults_.withLock([&](auto& d) { d = std::move(stored); });
    if (mediaEngineHandle_ != 0) ffi_->engineSetMasterRate(mediaEngineHandle_, static_cast<int>(config.masterBusRate));
}

void MediaEngineHandler::configureWaveform(const WaveformConfig&) {}

void MediaEngineHandler::setChannelGain(std::int32_t channelIndex, double gainDb) {
    // The variant without a device id acts on the device App selected last, and does nothing until
    // one has been selected.
    if (mediaEngineHandle_ == 0 || !selectedDeviceId_) return;
    ffi_->channelSetGain(mediaEngineHandle_, *selectedDeviceId_, channelIndex, static_cast<float>(gainDb));
}

void MediaEngineHandler::setChannelGainForDevice(const std::string& deviceId, std::int32_t channelIndex,
                                                 double gainDb) {
    if (mediaEngineHandle_ == 0) return;
    ffi_->channelSetGain(mediaEngineHandle_, deviceId, channelIndex, static_cast<float>(gainDb));
}

void MediaEngineHandler::setHidRecordingState(const std::string& deviceId, bool recording) {
    // The monitor may be used on the main thread alone, so the call is passed on whatever thread
    // it came from.
    postMain([deviceId, recording](MediaEngineHandler& h) {
        if (h.hidMonitor_) h.hidMonitor_->setRecordingState(deviceId, recording);
    });
}

}  // namespace lintra
