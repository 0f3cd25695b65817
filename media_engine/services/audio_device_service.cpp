/*
 * Drives one capture device through the host's platform API and the native engine bindings, and
 * publishes what comes back on streams. Host calls are coroutines, mostly run with a time limit,
 * while levels, scope and waveform data are read from the engine through its handle. A start needs
 * a selected device; it applies the defaults, starts the host, fetches the handle, sets up the
 * waveform and last the scope ticker. A stop takes the ticker and the rings down before the host
 * is told. The loudness, scope and timeline stores can be supplied from outside and shared.
 */
#include "media_engine/services/audio_device_service.h"

#include "media_engine/config/vexame_defaults.h"
#include "media_engine/utils/engine_console.h"
#include "platform/toolkit/async.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <coroutine>
#include <stdexcept>

namespace lintra::media {

// Rethrowing is the way to learn the type behind an exception_ptr. The handlers must stay in this
// order, typed ones before std::exception, and the pointer must not be null.
std::string describeFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const HostApiError& e) {
        // Parts that are missing are left out: code E with message busy and null details reads
        // "HostApiError(E, busy)".
        std::string out = "HostApiError(" + e.code();
        if (e.message()) out += ", " + *e.message();
        if (!e.details().isNull()) out += ", " + (e.details().isString() ? e.details().asString() : e.details().debugString());
        return out + ")";
    } catch (const TimeoutError& e) {
        return std::string("TimeoutException: ") + e.what();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

// The shared outcome of one run of applying the defaults. Callers that arrive while it is under
// way park their coroutine handles here, and settle wakes them.
struct AudioDeviceService::DefaultsRun {
    bool done = false;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    void settle(std::exception_ptr e) {
        // done and error are set before the wake-up, since a resumed coroutine runs at once inside
        // the loop below and reads them.
        done = true;
        error = e;
        // Moved to a local first, so the loop never walks a vector that resumed code could reach.
        auto ws = std::move(waiters);
        for (auto w : ws) w.resume();
    }
};

namespace {

// Lets co_await wait for a DefaultsRun. keep holds a share of the run, so the two raw pointers
// into it stay valid while the coroutine is suspended.
struct DefaultsAwaitable {
    std::shared_ptr<void> keep;
    bool* done;
    std::vector<std::coroutine_handle<>>* waiters;
    bool await_ready() const noexcept { return *done; }
    void await_suspend(std::coroutine_handle<> h) { waiters->push_back(h); }
    void await_resume() const noexcept {}
};

// Makes a zero-terminated copy with a stable address, to be passed as a raw pointer on each scope
// frame.
std::unique_ptr<char[]> nativeText(const std::string& s) {
    auto copy = std::make_unique<char[]>(s.size() + 1);
    std::copy(s.begin(), s.end(), copy.get());
    copy[s.size()] = '\0';
    return copy;
}

// Also true for an empty string, as all_of holds on an empty range. The unsigned char parameter
// keeps isspace defined for bytes above 127.
bool blank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

std::unique_ptr<AudioDeviceService> AudioDeviceService::forDevice(Scheduler& scheduler, AudioPlatformApi api,
                                                                  Stores stores, FrameTickerFactory tickers) {
    return std::unique_ptr<AudioDeviceService>(
        new AudioDeviceService(scheduler, std::move(api), std::move(stores), std::move(tickers)));
}

// Stores that are not given are replaced with fresh ones, so the methods can use the three
// pointers unchecked. The default ticker factory captures the scheduler by reference, and
// scheduler_ is used throughout, so the scheduler must outlive the service.
AudioDeviceService::AudioDeviceService(Scheduler& scheduler, AudioPlatformApi api, Stores stores,
                                       FrameTickerFactory tickers)
    : scheduler_(scheduler),
      api_(std::move(api)),
      loudness_(stores.loudness ? stores.loudness : std::make_shared<LoudnessService>()),
      scopeBuffers_(stores.scopeBuffers ? stores.scopeBuffers : std::make_shared<ScopeBufferService>()),
      timeline_(stores.timeline ? stores.timeline : std::make_shared<TimelineBufferService>()),
      tickers_(tickers ? std::move(tickers) : FrameTickerFactory([&scheduler] { return makeSchedulerFrameTicker(scheduler); })) {}

// refreshDevices and selectDevice hold their own share of the alive flag and test it after a wait,
// before they touch a member. Clearing it here is what tells them the service is gone.
AudioDeviceService::~AudioDeviceService() {
    *alive_ = false;
    stopScopeProducer();
}

// Null means the engine can't be used, whether instance() threw or the bindings report themselves
// unavailable. Callers ask again at each use instead of storing the pointer.
VexaEngineBindings* AudioDeviceService::bindings() const {
    try {
        VexaEngineBindings& b = VexaEngineBindings::instance();
        return b.isAvailable() ? &b : nullptr;
    } catch (...) {
        return nullptr;
    }
}

template <typename T>
QCoro::Task<T> AudioDeviceService::timed(QCoro::Task<T> task, std::int64_t ms) {
    // A limit of zero or less means no time-out; the task is simply awaited.
    if (ms <= 0) {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            co_return;
        } else {
            co_return co_await std::move(task);
        }
    }
    auto raced = withTimeout(scheduler_, std::move(task), ms);
    if constexpr (std::is_void_v<T>) {
        co_await std::move(raced);
    } else {
        co_return co_await std::move(raced);
    }
}

// After dispose the streams are closed, so a late failure ends in its caller's log line and is not
// published.
void AudioDeviceService::publishError(const std::string& text) {
    if (!disposed_) errorStream.publish(text);
}

// Asks the host for its inputs, then stores, publishes and returns them. Failure doesn't throw: a
// missing sound server gives an empty list, and anything else publishes an error and returns the
// devices known before.
QCoro::Task<std::vector<AudioDevice>> AudioDeviceService::refreshDevices() {
    // A copy: GCC 12 moves from a member named in co_return.
    if (disposed_) co_return std::vector<AudioDevice>(devices_);
    // The service may be destroyed while the host answers; its members are gone then.
    const std::shared_ptr<bool> alive = alive_;
    std::exception_ptr failure;
    try {
        auto call = timed(api_.getInputDevices(), kCallTimeoutMs);
        std::vector<AudioDeviceInfo> infos = co_await std::move(call);
        std::vector<AudioDevice> list;
        list.reserve(infos.size());
        for (const auto& info : infos) list.push_back(AudioDevice::fromHostInfo(info));
        // The awaiting caller still gets its answer after the service is gone, from the local list
        // and without touching a member.
        if (!*alive) co_return list;
        // Only a successful read clears the flag; an ordinary failure below leaves it as it was.
        soundServerDown_ = false;
        devices_ = list;
        if (!disposed_) devicesStream.publish(devices_);
        co_return list;
    } catch (const PlatformException& e) {
        failure = std::current_exception();
        if (e.code() == kSoundServerUnavailableCode) {
            // Not a failed read: there are no inputs at all until the server is back.
            if (!*alive) co_return std::vector<AudioDevice>{};
            printLine("No sound server: no audio inputs");
            soundServerDown_ = true;
            devices_.clear();
            if (!disposed_) devicesStream.publish(devices_);
            co_return std::vector<AudioDevice>{};
        }
    } catch (...) {
        failure = std::current_exception();
    }
    const std::string text = describeFailure(failure);
    if (!*alive) co_return std::vector<AudioDevice>{};
    printLine("Error refreshing devices: " + text);
    publishError("Failed to enumerate audio devices: " + text);
    std::vector<AudioDevice> previous = devices_;
    co_return previous;
}

// The selection is recorded only after the host accepted it, so a failure keeps the previous one
// and is rethrown once published.
QCoro::Task<> AudioDeviceService::selectDevice(AudioDevice device) {
    const std::shared_ptr<bool> alive = alive_;
    std::exception_ptr failure;
    try {
        // A device without a known channel count gets its own time limit and is looked up again in
        // a fresh list, which may now carry the count. If its id isn't listed, the device is kept
        // as it was given.
        if (device.channelCount <= 0) {
            auto call = timed(api_.selectDevice(device.id), kSelectUnknownChannelsTimeoutMs);
            co_await std::move(call);
            if (!*alive) co_return;
            auto refresh = refreshDevices();
            std::vector<AudioDevice> list = co_await std::move(refresh);
            if (!*alive) co_return;
            auto it = std::find_if(list.begin(), list.end(), [&](const AudioDevice& d) { return d.id == device.id; });
            selectedDevice_ = it != list.end() ? *it : device;
        } else {
            auto call = timed(api_.selectDevice(device.id), kCallTimeoutMs);
            co_await std::move(call);
            if (!*alive) co_return;
            selectedDevice_ = device;
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    const std::string text = describeFailure(failure);
    if (!*alive) co_return;
    printLine("Error selecting device: " + text);
    publishError("Failed to select device: " + text);
    std::rethrow_exception(failure);
}

// No value means all channels, so an empty set is refused rather than read as all or none. The
// choice takes effect when a capture starts; this call doesn't change one already running.
void AudioDeviceService::setInputChannels(std::optional<std::set<int>> channels) {
    if (channels && channels->empty()) {
        throw InvalidArgumentError("inputChannels", "must be null (all channels) or a non-empty set of channel indices",
                                   "{}");
    }
    inputChannels_ = std::move(channels);
}

// Concurrent callers share a single run. The finished run stays in defaults_, so later callers get
// its outcome without a second call to the host.
QCoro::Task<> AudioDeviceService::ensureDefaultsApplied() {
    if (!defaults_) {
        auto run = std::make_shared<DefaultsRun>();
        defaults_ = run;
        // The run is a coroutine of its own, not tied to the caller that began it. The lambda
        // takes its state as parameters because captures would die with the lambda object while
        // the coroutine is suspended. Failures travel through settle, which leaves the handler of
        // spawn nothing to do.
        spawn(
            [](AudioDeviceService* self, std::shared_ptr<DefaultsRun> run, std::shared_ptr<bool> alive) -> QCoro::Task<> {
                std::exception_ptr error;
                try {
                    auto apply = self->applyDefaults();
                    co_await std::move(apply);
                } catch (...) {
                    error = std::current_exception();
                }
                (void)alive;
                run->settle(error);
            }(this, run, alive_),
            [](std::exception_ptr) {});
    }
    std::shared_ptr<DefaultsRun> run = defaults_;
    // If the run has already finished, perhaps during spawn, done is set and this goes on without
    // suspending.
    DefaultsAwaitable settled{run, &run->done, &run->waiters};
    co_await settled;
    if (run->error) std::rethrow_exception(run->error);
}

// Logs and publishes a failure once for the whole run, then rethrows it so that
// ensureDefaultsApplied can pass it to the waiters.
QCoro::Task<> AudioDeviceService::applyDefaults() {
    std::exception_ptr failure;
    try {
        auto call = timed(api_.configureDefaults(VexameDefaults::config()), kCallTimeoutMs);
        co_await std::move(call);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    const std::string text = describeFailure(failure);
    printLine("AudioDeviceService: Failed to apply VEXA-ME defaults: " + text);
    publishError("Failed to apply VEXA-ME defaults: " + text);
    std::rethrow_exception(failure);
}

// Zero stands for no handle, so an answer of zero isn't cached in effect and the next call asks
// again. resetAfterStop sets it back to zero, which makes the start after a stop fetch it afresh.
QCoro::Task<std::int64_t> AudioDeviceService::ensureMediaEngineHandle() {
    if (mediaEngineHandle_ != 0) co_return mediaEngineHandle_;
    auto call = timed(api_.getMediaEngineHandle(), kCallTimeoutMs);
    const std::int64_t handle = co_await std::move(call);
    mediaEngineHandle_ = handle;
    co_return handle;
}

// The four checks throw before anything is sent to the host and publish nothing. A failure in the
// start steps is published, undone if the host had begun, and rethrown.
QCoro::Task<> AudioDeviceService::startCapture() {
    if (disposed_) throw StateError("Service disposed");
    if (!selectedDevice_) throw StateError("No device selected");
    if (isCapturing_) throw StateError("Capture is already active");
    if (!bindings()) throw StateError("VEXA-ME bindings unavailable");
    auto defaults = ensureDefaultsApplied();
    co_await std::move(defaults);
    // Carried out of the handler because the undo below waits for the host, and co_await isn't
    // allowed inside a catch block.
    std::exception_ptr failure;
    try {
        auto steps = startCaptureSteps();
        co_await std::move(steps);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    const std::string text = describeFailure(failure);
    printLine("Error starting capture: " + text);
    publishError("Failed to start capture: " + text);
    if (isCapturing_) {
        // A start that failed after the host began capturing is undone, so that the next start
        // really starts instead of finding a half-started device.
        const std::string id = selectedDevice_ ? selectedDevice_->id : std::string();
        timeline_->stopCapture();
        stopScopeProducer();
        // A failing stop is only logged, so the caller still receives the reason why the start
        // failed.
        try {
            auto stop = timed(id.empty() ? api_.stopCapture() : api_.stopCaptureDevice(id), kCallTimeoutMs);
            co_await std::move(stop);
        } catch (...) {
            printLine("Error stopping capture: " + describeFailure(std::current_exception()));
        }
        isCapturing_ = false;
        activeSampleRate_.reset();
        timeline_->clearNativeContext();
    }
    std::rethrow_exception(failure);
}

// The order matters. The host starts first, then the handle is fetched and through it the master
// rate; the waveform setup uses that rate, and the scope producer throws without the handle and
// the rate.
QCoro::Task<> AudioDeviceService::startCaptureSteps() {
    // A copy, since a forced stop or a disconnect can reset the selection while the host is
    // awaited.
    const AudioDevice device = *selectedDevice_;
    const std::int64_t rate = device.preferredSampleRate();
    activeSampleRate_.reset();
    const std::int64_t block = std::min<std::int64_t>(VexameDefaults::captureBlockFramesFor(rate), 4096);
    std::optional<std::vector<std::int64_t>> channels;
    if (inputChannels_) channels = std::vector<std::int64_t>(inputChannels_->begin(), inputChannels_->end());
    CaptureConfig request{device.id, rate, block, channels};
    printLine("AudioDeviceService: Starting capture - device=" + device.name + " (" +
              device.transportType.value_or("unknown") + "), rate=" + std::to_string(rate) +
              "Hz, bufferSize=" + std::to_string(block) + " (requested 4096)");
    // Ten milliseconds of frames per waveform bucket: 48000 Hz gives 480, 44100 Hz gives 441, and
    // 22050 Hz comes to 220.5 and rounds to 221.
    const auto bucket = static_cast<std::int64_t>(std::llround(static_cast<double>(rate) * 10.0 / 1000.0));
    waveformEnabled_ = true;
    {
        auto start = timed(api_.startCapture(request), kStartTimeoutMs);
        co_await std::move(start);
    }
    // Set directly after the host's start and before anything further can throw, because
    // startCapture looks at it to decide whether there is a capture to undo.
    isCapturing_ = true;
    auto handleCall = ensureMediaEngineHandle();
    const std::int64_t handle = co_await std::move(handleCall);
    VexaEngineBindings* b = bindings();
    // A handle without bindings takes neither branch; configureWaveform then refuses it with an
    // error of its own.
    if (handle != 0 && b) {
        mediaEngineHandle_ = handle;
        const int master = b->getMasterRate(handle);
        if (master < 1) throw StateError("VEXA-ME master rate unavailable");
        // From here on the engine's rate replaces the requested one for the timeline and the scope
        // rings.
        activeSampleRate_ = master;
        timeline_->setNativeContext(device.id, handle);
    } else if (handle == 0) {
        throw StateError("VEXA-ME MediaEngine handle unavailable");
    }
    auto waveform = configureWaveform(bucket, activeSampleRate_.value_or(rate));
    co_await std::move(waveform);
    startScopeProducer();
}

// Drops the state tied to the ended capture, also after a stop that failed, so that a new start is
// possible. The waveform addresses go together with the handle they were obtained through.
void AudioDeviceService::resetAfterStop() {
    isCapturing_ = false;
    activeSampleRate_.reset();
    mediaEngineHandle_ = 0;
    timeline_->clearNativeContext();
    waveformMin_.clear();
    waveformMax_.clear();
    waveformDeviceId_.reset();
    timeline_->clear();
}

// Does nothing without a capture. When the host's stop fails, the local state is still reset
// first, and only then is the failure published and rethrown.
QCoro::Task<> AudioDeviceService::stopCapture() {
    if (!isCapturing_) co_return;
    std::exception_ptr failure;
    try {
        // The local readers end before the host is told to stop, so no scope frame reads the rings
        // while the device shuts down.
        timeline_->stopCapture();
        stopScopeProducer();
        auto stop = timed(selectedDevice_ ? api_.stopCaptureDevice(selectedDevice_->id) : api_.stopCapture(),
                          kCallTimeoutMs);
        co_await std::move(stop);
    } catch (...) {
        failure = std::current_exception();
    }
    resetAfterStop();
    if (failure) {
        const std::string text = describeFailure(failure);
        printLine("Error stopping capture: " + text);
        publishError("Failed to stop capture: " + text);
        std::rethrow_exception(failure);
    }
}

// Unlike stopCapture this runs even when no capture is marked active, keeps a host failure to the
// log, and drops the selection, so a device must be selected again before the next start.
QCoro::Task<> AudioDeviceService::forceStopCapture() {
    printLine("AudioDeviceService: Force stopping capture");
    // Taken before the wait, because the selection is reset below while the last step still needs
    // to know whether there was one.
    const std::optional<std::string> id =
        selectedDevice_ ? std::optional<std::string>(selectedDevice_->id) : std::nullopt;
    timeline_->stopCapture();
    stopScopeProducer();
    try {
        auto stop = timed(id ? api_.forceStopCaptureDevice(*id) : api_.forceStopCapture(), kCallTimeoutMs);
        co_await std::move(stop);
    } catch (...) {
        printLine("Error in forceStopCapture: " + describeFailure(std::current_exception()));
    }
    resetAfterStop();
    selectedDevice_.reset();
    if (id) publishError("Capture forcibly stopped");
    printLine("AudioDeviceService: Force stop complete");
}

// Sets the bucket size in the timeline, then the engine, then the host. An engine failure is
// logged and published here, a host failure only logged, and both are rethrown.
QCoro::Task<> AudioDeviceService::configureWaveform(std::int64_t samplesPerBucket, std::int64_t sampleRate) {
    timeline_->configure(samplesPerBucket, sampleRate);
    waveformEnabled_ = true;
    std::exception_ptr failure;
    try {
        VexaEngineBindings* b = bindings();
        if (!b) throw StateError("VEXA-ME bindings unavailable");
        // Checked before the handle is fetched, so missing waveform support fails without a wait
        // for the host.
        if (b->getWaveformBufferSize() < 1) {
            throw StateError("Waveform shared memory unavailable. Missing VEXA-ME waveform symbols.");
        }
        auto handleCall = ensureMediaEngineHandle();
        const std::int64_t handle = co_await std::move(handleCall);
        if (handle == 0) throw StateError("VEXA-ME MediaEngine handle unavailable");
        b->configureWaveform(handle, static_cast<int>(samplesPerBucket));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const std::string text = describeFailure(failure);
        printLine("Error configuring waveform: " + text);
        publishError("Failed to configure waveform: " + text);
        std::rethrow_exception(failure);
    }
    try {
        auto call = timed(api_.configureWaveform(WaveformConfig{samplesPerBucket, true, 1.0}), kCallTimeoutMs);
        co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        printLine("AudioDeviceService: Platform configureWaveform failed: " + describeFailure(failure));
        std::rethrow_exception(failure);
    }
    // The timeline runs only together with a capture; configuring without one leaves it stopped.
    if (isCapturing_) timeline_->startCapture();
}

// Falls back to the host call without a device id when nothing is selected. Failures are not
// thrown, so callers learn of them through errorStream.
QCoro::Task<> AudioDeviceService::setChannelGain(int channel, double gainDb) {
    try {
        auto call = timed(selectedDevice_ ? api_.setChannelGainForDevice(selectedDevice_->id, channel, gainDb)
                                          : api_.setChannelGain(channel, gainDb),
                          kCallTimeoutMs);
        co_await std::move(call);
        co_return;
    } catch (...) {
        const std::string text = describeFailure(std::current_exception());
        printLine("Error setting channel gain: " + text);
        publishError("Failed to set channel gain: " + text);
    }
}

// 0 dB, which is unchanged level, is returned whenever the gain can't be read.
double AudioDeviceService::getChannelGainDb(int channel) const {
    VexaEngineBindings* b = bindings();
    if (mediaEngineHandle_ == 0 || !b || !selectedDevice_) return 0.0;
    try {
        return b->getChannelGain(mediaEngineHandle_, selectedDevice_->id, channel);
    } catch (...) {
        printLine("Error reading channel gain: " + describeFailure(std::current_exception()));
        return 0.0;
    }
}

// Gives the peak converted to decibels and the loudness as the engine reports it. Both are -60
// when there is nothing to read from.
std::pair<double, double> AudioDeviceService::channelLevelDb(int channel) const {
    VexaEngineBindings* b = bindings();
    if (!selectedDevice_ || mediaEngineHandle_ == 0 || !b) return {-60.0, -60.0};
    double peak = 0.0;
    double loud = -60.0;
    // The copied id exists only while the scope producer runs; at other times the selected
    // device's string is passed instead.
    if (nativeDeviceId_) {
        peak = b->getPeakLevelByPtr(mediaEngineHandle_, nativeDeviceId_.get(), channel);
        loud = b->getLoudnessByPtr(mediaEngineHandle_, nativeDeviceId_.get(), channel);
    } else {
        peak = b->getPeakLevel(mediaEngineHandle_, selectedDevice_->id, channel);
        loud = b->getLoudness(mediaEngineHandle_, selectedDevice_->id, channel);
    }
    // Converts amplitude to decibels within -60 to 0: a peak of 0.5 gives about -6, 0.0001
    // computes to -80 and becomes -60, and values above 1 become 0. Zero is sorted out first
    // because it has no finite logarithm.
    const double peakDb = peak > 0 ? std::clamp(20.0 * std::log10(peak), -60.0, 0.0) : -60.0;
    return {peakDb, loud};
}

// The caller's cursor goes to the engine by pointer and comes back in the run, ready to be passed
// to the next call.
std::optional<ChannelLevelRun> AudioDeviceService::levelsSince(int channel, std::uint64_t cursor) const {
    VexaEngineBindings* b = bindings();
    if (!selectedDevice_ || mediaEngineHandle_ == 0 || !b) return std::nullopt;
    // The engine's whole log at most: a reader away longer gets its newest part.
    constexpr int kMaxBlocks = 1024;
    // The buffers are members reused from call to call, which saves allocations but means that two
    // reads on one service must not overlap.
    levelFrames_.resize(kMaxBlocks);
    levelLoudness_.resize(kMaxBlocks);
    std::vector<std::uint64_t>& frames = levelFrames_;
    std::vector<float>& loudness = levelLoudness_;
    ChannelLevelRun run;
    run.cursor = cursor;
    const int n = b->readLevels(mediaEngineHandle_, selectedDevice_->id, channel, &run.cursor, frames.data(),
                                loudness.data(), kMaxBlocks, &run.framesNow);
    // A negative count means the log can't be read; zero is a valid run without blocks.
    if (n < 0) return std::nullopt;
    run.rate = b->getMasterRate(mediaEngineHandle_);
    if (run.rate < 1) return std::nullopt;
    run.blocks.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        run.blocks.push_back({frames[static_cast<std::size_t>(i)], loudnessToLinear(loudness[static_cast<std::size_t>(i)])});
    return run;
}

// -1 is sent to the engine when no frame is given. A negative answer is returned as 0, as is the
// case where no engine or device is at hand.
std::int64_t AudioDeviceService::setTakeStart(int channel, std::optional<std::uint64_t> frame) const {
    VexaEngineBindings* b = bindings();
    if (!selectedDevice_ || mediaEngineHandle_ == 0 || !b) return 0;
    const std::int64_t lost =
        b->setTakeStart(mediaEngineHandle_, selectedDevice_->id, channel, frame ? std::int64_t(*frame) : -1);
    return std::max<std::int64_t>(lost, 0);
}

// Looks up the id it is given, so it needs a handle but no selected device.
std::optional<std::string> AudioDeviceService::deviceReport(const std::string& deviceId) const {
    if (mediaEngineHandle_ == 0) return std::nullopt;
    VexaEngineBindings* b = bindings();
    if (!b) return std::nullopt;
    return b->deviceReport(mediaEngineHandle_, deviceId);
}

// Failures end in the log; they are neither published nor thrown.
QCoro::Task<> AudioDeviceService::setHidRecordingState(std::string deviceId, bool recording) {
    try {
        auto call = timed(api_.setHidRecordingState(deviceId, recording), kCallTimeoutMs);
        co_await std::move(call);
    } catch (...) {
        printLine("Error setting HID recording state: " + describeFailure(std::current_exception()));
    }
}

// Failures aren't caught here and reach the caller. An empty result means the host returned no
// source.
QCoro::Task<std::optional<AudioDevice>> AudioDeviceService::pickAppAudioSource() {
    // The host waits for the user's choice: no time-out.
    auto call = api_.pickAppAudioSource();
    std::optional<AudioDeviceInfo> info = co_await std::move(call);
    if (!info) co_return std::nullopt;
    co_return AudioDevice::fromHostInfo(*info);
}

// The id is taken by value so that the coroutine keeps its own copy while it is suspended.
QCoro::Task<> AudioDeviceService::removeAppAudioSource(std::string deviceId) {
    try {
        auto call = timed(api_.removeAppAudioSource(deviceId), kCallTimeoutMs);
        co_await std::move(call);
    } catch (...) {
        const std::string text = describeFailure(std::current_exception());
        printLine("Error removing app audio source: " + text);
        publishError("Failed to remove app audio source: " + text);
    }
}

// An empty result covers both a host that returned no source and a call that failed; only the
// failure is logged and published.
QCoro::Task<std::optional<AudioDevice>> AudioDeviceService::tryReactivateAppAudioSource(std::string bundleId) {
    std::exception_ptr failure;
    try {
        auto call = timed(api_.tryReactivateAppAudioSource(bundleId), kCallTimeoutMs);
        std::optional<AudioDeviceInfo> info = co_await std::move(call);
        if (!info) co_return std::nullopt;
        co_return AudioDevice::fromHostInfo(*info);
    } catch (...) {
        failure = std::current_exception();
    }
    const std::string text = describeFailure(failure);
    printLine("Error reactivating app audio source: " + text);
    publishError("Failed to reactivate app audio source: " + text);
    co_return std::nullopt;
}

// Neither this nor endPlaybackSession catches anything, so the caller has to deal with time-outs
// and host errors.
QCoro::Task<> AudioDeviceService::preparePlaybackSession() {
    auto call = timed(api_.preparePlaybackSession(), kCallTimeoutMs);
    co_await std::move(call);
}

QCoro::Task<> AudioDeviceService::endPlaybackSession() {
    auto call = timed(api_.endPlaybackSession(), kCallTimeoutMs);
    co_await std::move(call);
}

// Local teardown after the stream has broken off: the host isn't asked to stop, only the engine is
// told to deactivate the device. The readers end first. Unlike resetAfterStop, this keeps the
// engine handle.
void AudioDeviceService::teardownInterruptedDevice(const std::string& deviceId) {
    timeline_->stopCapture();
    stopScopeProducer();
    if (VexaEngineBindings* b = bindings(); b && mediaEngineHandle_ != 0) {
        try {
            b->deactivateDevice(mediaEngineHandle_, deviceId);
        } catch (...) {
            printLine("Error deactivating device: " + describeFailure(std::current_exception()));
        }
    }
    isCapturing_ = false;
    activeSampleRate_.reset();
    // A different device selected in the meantime stays selected.
    if (selectedDevice_ && selectedDevice_->id == deviceId) selectedDevice_.reset();
}

void AudioDeviceService::onDeviceDisconnected(const std::string& deviceId) {
    printLine("AudioDeviceService: Device disconnected: " + deviceId);
    // Done before publishing, so listeners find the service no longer capturing.
    teardownInterruptedDevice(deviceId);
    if (!disposed_) deviceDisconnectedStream.publish(deviceId);
}

// Turns the host's error message into the shared error type. Without a result code it counts as
// -999, the internal error.
VexaError AudioDeviceService::vexaErrorFromWire(const AudioError& e) {
    const int code = e.resultCode ? static_cast<int>(*e.resultCode) : -999;
    std::optional<std::string> detail;
    // The first source that is present wins: a non-empty message, then details, then the code's
    // text. Details win even when empty, and an empty text is then dropped to no value.
    if (!e.message.empty()) {
        detail = e.message;
    } else if (e.details) {
        detail = *e.details;
    } else {
        detail = e.code;
    }
    if (detail && detail->empty()) detail.reset();
    VexaErrorParts parts;
// Uses the same field lists that declare VexaErrorParts, so a field added to them is carried over
// without a change here.
#define LINTRA_COPY_ERROR_FIELD(type, field) parts.field = e.field;
    LINTRA_ERROR_OS_FIELDS(LINTRA_COPY_ERROR_FIELD)
    LINTRA_ERROR_RUN_FIELDS(LINTRA_COPY_ERROR_FIELD)
#undef LINTRA_COPY_ERROR_FIELD
    parts.devDetail = std::move(detail);
    return VexaError::fromCode(code, e.deviceId, std::move(parts));
}

// Only an interrupted stream tears the capture down, and only if it concerns the selected device;
// an error without a device id is taken to mean that one. The error is published afterwards in
// either case, unless the service is disposed.
void AudioDeviceService::onCaptureError(const AudioError& wire) {
    VexaError error = vexaErrorFromWire(wire);
    printLine("[vexa] onCaptureError: " + error.toString());
    if (error.row() == VexaErrorCode::errStreamInterrupted() && selectedDevice_ &&
        (!error.deviceId || *error.deviceId == selectedDevice_->id)) {
        teardownInterruptedDevice(selectedDevice_->id);
    }
    if (!disposed_) captureErrorStream.publish(error);
}

// Attaches the timeline to the engine's waveform memory when a channel is first announced, then
// forwards its write position. Notices outside a capture or before the handle is known are
// ignored.
void AudioDeviceService::onWaveformBucketReady(const std::string& deviceId, int channel, std::int64_t writeIndex,
                                               std::int64_t totalBuckets) {
    VexaEngineBindings* b = bindings();
    if (!isCapturing_ || !waveformEnabled_ || mediaEngineHandle_ == 0 || !b) return;
    // The stored addresses belong to one device, so a change of device drops them along with the
    // timeline's contents.
    if (waveformDeviceId_ != deviceId) {
        waveformMin_.clear();
        waveformMax_.clear();
        waveformDeviceId_ = deviceId;
        waveformBufferSize_ = b->getWaveformBufferSize();
        timeline_->clear();
    }
    if (!waveformMin_.count(channel)) {
        const float* lo = b->getWaveformMinBuffer(mediaEngineHandle_, deviceId, channel);
        const float* hi = b->getWaveformMaxBuffer(mediaEngineHandle_, deviceId, channel);
        // Nothing is stored when a buffer is missing, so the channel's next notice tries again.
        if (!lo || !hi) return;
        waveformMin_[channel] = reinterpret_cast<std::uintptr_t>(lo);
        waveformMax_[channel] = reinterpret_cast<std::uintptr_t>(hi);
    }
    // Later notices of an attached channel keep its bucket count current.
    if (waveformBufferSize_ > 0) {
        TimelineRingBuffer& ring =
            timeline_->attachSharedMemory(channel, waveformMin_[channel], waveformMax_[channel], waveformBufferSize_);
        ring.updateWriteIndex(writeIndex, totalBuckets);
    }
}

// The page is copied into the delta, so listeners don't depend on the host's buffer.
void AudioDeviceService::onOggPageReady(const std::string& deviceId, int channel, const Bytes& pageBytes) {
    if (!disposed_) oggPageStream.publish(OggPageDelta{deviceId, channel, pageBytes});
}

void AudioDeviceService::onHidButtonsChanged(const HidButtonsEvent& event) {
    if (!disposed_) hidButtonsStream.publish(event);
}

// Keeps the chosen channels that the device has, in ascending order. With two channels, {1, 5}
// gives 1 alone, while {5} leaves nothing and falls back to 0 and 1.
std::vector<int> AudioDeviceService::clampedInputChannels(std::int64_t channelCount) const {
    std::vector<int> all;
    for (std::int64_t c = 0; c < channelCount; ++c) all.push_back(static_cast<int>(c));
    if (!inputChannels_) return all;
    std::vector<int> picked;
    for (int c : *inputChannels_) {
        if (c >= 0 && c < channelCount) picked.push_back(c);
    }
    return picked.empty() ? all : picked;
}

// Throws StateError unless there is a handle, a selected device with a non-blank id and a known
// rate. An earlier producer is stopped first, so a second call never leaves two tickers running.
void AudioDeviceService::startScopeProducer() {
    VexaEngineBindings* b = bindings();
    if (mediaEngineHandle_ == 0 || !b) throw StateError("Scope FFI unavailable");
    stopScopeProducer();
    if (!selectedDevice_ || blank(selectedDevice_->id)) throw StateError("Scope device unavailable");
    if (!activeSampleRate_) throw StateError("Scope sample rate unavailable");
    const int capacity = b->getOscilloscopeBufferSize();
    if (capacity < 1) {
        throw StateError("Oscilloscope shared memory unavailable. Missing VEXA-ME oscilloscope symbols.");
    }
    nativeDeviceId_ = nativeText(selectedDevice_->id);
    scratchMinima_.assign(ScopeBufferService::kFrameSize, 0.0f);
    scratchMaxima_.assign(ScopeBufferService::kFrameSize, 0.0f);
    scopeBuffers_->configure();
    rings_.clear();
    for (int c : clampedInputChannels(selectedDevice_->channelCount)) {
        const float* ring = b->getOscilloscopeBuffer(mediaEngineHandle_, selectedDevice_->id, c);
        // A channel without a ring is left out while the others go on.
        if (!ring) continue;
        // The ring is read as 4-byte floats, so an address not divisible by 4 is refused.
        if (reinterpret_cast<std::uintptr_t>(ring) % 4 != 0) {
            throw StateError("Oscilloscope ring of channel " + std::to_string(c) + " is not aligned");
        }
        auto [it, inserted] = rings_.emplace(c, ScopeRingBuffer(ring, capacity, *activeSampleRate_, scheduler_));
        it->second.startAtZero();
    }
    // The ticker starts last because its frames read the buffers and rings prepared above. The
    // callback holds a bare this, so the ticker must be stopped before the service goes, as the
    // destructor does.
    ticker_ = tickers_();
    ticker_->start([this] { onScopeFrame(); });
}

// Can be called with no producer running. The ticker goes first, so no frame runs against rings
// and buffers that are being cleared.
void AudioDeviceService::stopScopeProducer() {
    if (ticker_) {
        ticker_->stop();
        ticker_.reset();
    }
    rings_.clear();
    scratchMinima_.clear();
    // clear alone would keep the capacity; this asks for the memory back until the next start.
    scratchMinima_.shrink_to_fit();
    scratchMaxima_.clear();
    scratchMaxima_.shrink_to_fit();
    scopeBuffers_->clear();
    // A stopped producer leaves silence, never a frozen level that keeps a column in speech.
    loudness_->reset();
    nativeDeviceId_.reset();
}

// Runs on each tick. For every ring it takes the engine's write position, reduces the samples to
// minima and maxima in the scratch buffers, hands them to the scope store and updates the linear
// loudness.
void AudioDeviceService::onScopeFrame() {
    if (!isCapturing_ || mediaEngineHandle_ == 0 || !nativeDeviceId_ || scratchMinima_.empty() ||
        scratchMaxima_.empty()) {
        return;
    }
    VexaEngineBindings* b = bindings();
    if (!b) return;
    for (auto& [c, ring] : rings_) {
        const std::int64_t head = b->getOscilloscopeStateByPtr(mediaEngineHandle_, nativeDeviceId_.get(), c);
        // A negative head is no position: the ring keeps its last one, and the loudness is still
        // refreshed.
        if (head >= 0) ring.updateWriteHead(head);
        const int n = ring.readForDisplay(scratchMinima_.data(), scratchMaxima_.data());
        if (n > 0) scopeBuffers_->updateChannel(c, scratchMinima_.data(), scratchMaxima_.data(), n);
        const double db = b->getLoudnessByPtr(mediaEngineHandle_, nativeDeviceId_.get(), c);
        loudness_->set(c, loudnessToLinear(db));
    }
}

// Further calls do nothing. The flag is set before the streams close, so a late host answer sees
// it and publishes nothing. The host isn't told to stop here, so a running capture has to be ended
// beforehand.
void AudioDeviceService::dispose() {
    if (disposed_) return;
    disposed_ = true;
    timeline_->stopCapture();
    stopScopeProducer();
    devicesStream.close();
    errorStream.close();
    captureErrorStream.close();
    devicesChangedStream.close();
    deviceDisconnectedStream.close();
    hidButtonsStream.close();
    oggPageStream.close();
}

}  // namespace lintra::media
