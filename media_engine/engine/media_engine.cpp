/*
 * Runs recording over one input device: it selects the device, starts and stops takes per channel,
 * rides out a lost device and steps aside for playback. Selection, capture, playback and error
 * handling take turns under one lock; methods whose names end in Locked expect the caller to hold
 * it and call each other directly. The device service and the recorders hold the facts: the
 * manager's pulse makes updateStateFromServices derive a state from them, and emitState stores and
 * publishes it. Failures meet in applyErrorLocked, which may put the engine in ErrorState or
 * remember a lost device, to be re-acquired once the device list shows it again.
 */
#include "media_engine/engine/media_engine.h"

#include "media_engine/utils/engine_console.h"
#include "platform/toolkit/async.h"
#include "platform/toolkit/overloaded.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace lintra::media {

namespace {

// Formats a set for log lines: 0 and 2 give "{0, 2}", an empty set gives "{}".
std::string setText(const std::set<int>& s) {
    std::string out = "{";
    bool first = true;
    for (int v : s) {
        out += (first ? "" : ", ") + std::to_string(v);
        first = false;
    }
    return out + "}";
}

// NaN is equal to nothing here, itself included, so a channel whose gain is NaN makes two states
// differ and the later one is published.
bool sameGain(double a, double b) { return !std::isnan(a) && !std::isnan(b) && a == b; }

}  // namespace

// Counts the channels with a take open, not the enabled ones: three channels of which one captures
// give 1.
int ActiveCaptureState::activeChannelCount() const {
    return static_cast<int>(std::count_if(channels.begin(), channels.end(), [](const auto& c) { return c.isCapturing; }));
}

// Text for logs and exception messages. With a device named Mic and one of two channels recording,
// the active state reads "ActiveCaptureState(device: Mic, active: 1/2)".
std::string toString(const MediaEngineState& state) {
    return std::visit(
        overloaded{
            [](const IdleState&) { return std::string("IdleState"); },
            [](const ReadyState& s) {
                return "ReadyState(device: " + s.device.name + ", channels: " + std::to_string(s.channels.size()) + ")";
            },
            [](const ActiveCaptureState& s) {
                return "ActiveCaptureState(device: " + s.device.name + ", active: " +
                       std::to_string(s.activeChannelCount()) + "/" + std::to_string(s.channels.size()) + ")";
            },
            [](const StoppingState& s) { return "StoppingState(remaining: " + std::to_string(s.remaining) + ")"; },
            [](const ErrorState& s) {
                return "ErrorState(" + std::string(s.error.row().id) + ": " + std::string(s.error.row().title) + ")";
            },
        },
        state);
}

std::string stateTypeName(const MediaEngineState& state) {
    // Indexed by the variant's position, so this list must keep the order and number of the
    // alternatives of MediaEngineState; adding or moving one there means the same change here.
    static const char* names[] = {"IdleState", "ReadyState", "ActiveCaptureState", "StoppingState", "ErrorState"};
    return names[state.index()];
}

// Decides whether emitState may skip publishing a new active state. A field left out here, such as
// the device's name, does not cause a publish when it alone changes.
bool structurallyEqual(const ActiveCaptureState& a, const ActiveCaptureState& b) {
    if (a.startedAtUs != b.startedAtUs || a.device.id != b.device.id || a.channels.size() != b.channels.size()) {
        return false;
    }
    // Channels are compared position by position, so the same channels in another order count as a
    // change. The sizes were found equal above, which keeps the index into b in range.
    for (std::size_t i = 0; i < a.channels.size(); ++i) {
        const auto& x = a.channels[i];
        const auto& y = b.channels[i];
        if (x.channelIndex != y.channelIndex || x.name != y.name || x.isCapturing != y.isCapturing ||
            !sameGain(x.gainDb, y.gainDb) || x.lastRecordedPath != y.lastRecordedPath) {
            return false;
        }
    }
    return true;
}

// The base class is initialised before the members, so the message is built from the parameters
// while they are still whole; the moves into the members come after.
InvalidStateException::InvalidStateException(std::string operation, MediaEngineState current, std::string required)
    : std::logic_error("InvalidStateException: " + operation + " requires " + required + ", but current state is " +
                       toString(current)),
      operation_(std::move(operation)),
      current_(std::move(current)),
      required_(std::move(required)) {}

MediaEngineImpl::MediaEngineImpl(ChannelCaptureManager& captureManager, AudioDeviceService& deviceService,
                                 StorageService& storage, Scheduler& scheduler)
    : captureManager_(captureManager), deviceService_(deviceService), storage_(storage), scheduler_(scheduler) {
    // The pulse only queues the update. Deriving the state under the lock keeps it from reading
    // the services halfway through a selection or a stop.
    managerSub_ = captureManager_.onStateChanged.listen([this](const Pulse&) {
        queueLocked([this]() -> QCoro::Task<> {
            updateStateFromServices();
            co_return;
        });
    });
    disconnectSub_ = deviceService_.deviceDisconnectedStream.listen([this](const std::string& id) {
        printLine("MediaEngine: Device disconnected: " + id);
        VexaError error = VexaError::fromCode(VexaErrorCode::byMember("errDeviceRemoved").code, id);
        // The takes running now belong to the loss from this moment: a stop asked before its
        // finalising has run waits for it rather than throwing the take away.
        std::vector<int> ending;
        const std::optional<AudioDevice> device = deviceOfState();
        if (device && device->id == id && std::holds_alternative<ActiveCaptureState>(state_)) {
            for (ChannelCaptureController* r : captureManager_.captureControllers())
                if (r->isCapturing()) ending.push_back(r->channelIndex());
        }
        // A count rather than a flag, because a second loss can be reported before the first has
        // been handled: a channel at 2 drops to 1 after the first and stays marked until the
        // second is done.
        for (int c : ending) ++endingOnLoss_[c];
        queueLocked([this, error, ending]() -> QCoro::Task<> {
            // The failure is kept and rethrown after the loop below, so the channels are unmarked
            // even when handling the loss throws; otherwise they would stay marked as ending.
            std::exception_ptr failure;
            try {
                auto apply = applyErrorLocked(error);
                co_await std::move(apply);
            } catch (...) {
                failure = std::current_exception();
            }
            for (int c : ending)
                if (--endingOnLoss_[c] <= 0) endingOnLoss_.erase(c);
            if (failure) std::rethrow_exception(failure);
        });
    });
    errorSub_ = deviceService_.captureErrorStream.listen([this](const VexaError& error) {
        queueLocked([this, error]() -> QCoro::Task<> {
            auto apply = applyErrorLocked(error);
            co_await std::move(apply);
        });
    });
    // Called directly, not under the lock: the handler only looks for the awaited device and
    // queues the re-acquisition itself.
    devicesSub_ = deviceService_.devicesStream.listen(
        [this](const std::vector<AudioDevice>& devices) { onDevicesChangedWhileAwaiting(devices); });
}

// The services are held by reference and their listeners capture this engine, so each subscription
// has to be removed before the members go.
MediaEngineImpl::~MediaEngineImpl() {
    *alive_ = false;
    stopMetricsTimer();
    captureManager_.onStateChanged.unlisten(managerSub_);
    deviceService_.deviceDisconnectedStream.unlisten(disconnectSub_);
    deviceService_.captureErrorStream.unlisten(errorSub_);
    deviceService_.devicesStream.unlisten(devicesSub_);
}

// Runs work under the lock for callers that cannot await it, such as the stream listeners. Nobody
// receives its result, so a failure ends as a log line.
void MediaEngineImpl::queueLocked(std::function<QCoro::Task<>()> work) {
    // Queued work may get its turn after the engine is destroyed. The weak pointer is checked
    // before the work runs, since the work itself captures the engine.
    std::weak_ptr<bool> alive = alive_;
    auto guarded = [alive, work = std::move(work)]() -> QCoro::Task<> {
        if (alive.expired()) co_return;
        auto task = work();
        co_await std::move(task);
    };
    spawn(mutex_.run<void>(guarded), [](std::exception_ptr e) {
        printLine("MediaEngine: queued operation failed: " + describeFailure(e));
    });
}

// The listener is called with the current state before it is subscribed, so a newcomer needs no
// separate read. Returns 0, without calling it, when the stream is closed or the listener is
// empty.
Broadcast<MediaEngineState>::ListenerId MediaEngineImpl::listenState(Broadcast<MediaEngineState>::Listener listener) {
    if (stateController_.isClosed() || !listener) return 0;
    listener(state_);
    return stateController_.listen(std::move(listener));
}

// Levels are sampled only while someone listens: the first listener starts the timer if a capture
// is running. A refused subscription returns 0 and is not counted.
Broadcast<CaptureMetrics>::ListenerId MediaEngineImpl::listenMetrics(Broadcast<CaptureMetrics>::Listener listener) {
    const auto id = metricsController_.listen(std::move(listener));
    if (id != 0 && ++metricsListeners_ == 1 && std::holds_alternative<ActiveCaptureState>(state_)) {
        restartMetricsTimer();
    }
    return id;
}

// Pass each id once. The count drops for any id other than 0, and when it reaches 0 the timer
// stops.
void MediaEngineImpl::unlistenMetrics(Broadcast<CaptureMetrics>::ListenerId id) {
    if (id == 0) return;
    metricsController_.unlisten(id);
    if (metricsListeners_ > 0 && --metricsListeners_ == 0) stopMetricsTimer();
}

// Replaces any running timer, which also begins a fresh interval. Without listeners it leaves no
// timer, and listenMetrics calls it again when the first one arrives.
void MediaEngineImpl::restartMetricsTimer() {
    stopMetricsTimer();
    if (metricsListeners_ == 0) return;
    metricsTimer_ = std::make_unique<Timer>(scheduler_);
    metricsTimer_->start(kMetricsIntervalMs, [this]() { metricsTick(); });
}

void MediaEngineImpl::stopMetricsTimer() {
    if (metricsTimer_) metricsTimer_->cancel();
    metricsTimer_.reset();
}

// Publishes one reading of each recorder's peak and loudness, then arms the timer for the next;
// the sampling lasts as long as each tick starts its successor.
void MediaEngineImpl::metricsTick() {
    if (!std::holds_alternative<ActiveCaptureState>(state_)) {
        stopMetricsTimer();
        return;
    }
    CaptureMetrics m;
    m.atUs = scheduler_.wallUs();
    for (ChannelCaptureController* r : captureManager_.captureControllers()) {
        const auto [peak, loud] = deviceService_.channelLevelDb(r->channelIndex());
        m.channels.push_back(ChannelMetrics{r->channelIndex(), peak, loud});
    }
    if (!metricsController_.isClosed()) metricsController_.publish(m);
    // A listener may have unsubscribed during the publish above, and the last one to go destroys
    // the timer, so it is tested again before use.
    if (metricsTimer_) metricsTimer_->start(kMetricsIntervalMs, [this]() { metricsTick(); });
}

// Sorted, so the result does not depend on the order in which the manager holds its recorders.
std::vector<int> MediaEngineImpl::activeInputChannels() const {
    std::vector<int> out;
    for (ChannelCaptureController* r : captureManager_.captureControllers()) out.push_back(r->channelIndex());
    std::sort(out.begin(), out.end());
    return out;
}

// The checkpoint records "opus" whichever format is passed, and a storage failure here is dropped
// without a log line.
void MediaEngineImpl::setSelectedFormat(AudioFormatType format) {
    (void)format;
    try {
        storage_.markCheckpoint(Checkpoint{std::nullopt, std::nullopt, std::string("opus"), std::nullopt});
    } catch (...) {
    }
}

// Limits the chosen channels to those a device with n channels has. On a 2-channel device {1, 5}
// gives 1 alone, while {5} or an empty set gives 0 and 1, so a choice made for another device does
// not leave this one without recorders. With no choice made, every channel is enabled.
std::vector<int> MediaEngineImpl::enabledChannelIndicesFor(std::int64_t n) const {
    std::vector<int> all;
    for (std::int64_t i = 0; i < n; ++i) all.push_back(static_cast<int>(i));
    const auto& set = deviceService_.inputChannels();
    if (!set) return all;
    std::vector<int> picked;
    for (int i : *set) {
        if (i >= 0 && i < n) picked.push_back(i);
    }
    if (picked.empty()) {
        printLine("MediaEngine: inputChannels " + setText(*set) + " clamps to empty against " + std::to_string(n) +
                  "ch \u2014 enabling all channels");
        return all;
    }
    return picked;
}

// The type of a stored exception can be learned only by rethrowing it. startCaptureLocked uses the
// answer to blame the storage or the device.
bool MediaEngineImpl::isStorageFailure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const StorageError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Continues the active session or opens a new one. A failure is only logged, so the selection
// still succeeds; startCaptureLocked tries to open a session again when a take starts.
void MediaEngineImpl::ensureSessionCheckpoint(const AudioDevice& device, const std::vector<int>& enabled) {
    try {
        if (storage_.hasActiveSession()) {
            storage_.markCheckpoint(Checkpoint{device.id, std::nullopt, std::string("opus"), enabled});
        } else {
            storage_.startNewSession(device.id, device.channelCount, device.name, std::string("opus"), enabled);
        }
    } catch (const std::exception& e) {
        printLine(std::string("MediaEngine: session checkpoint on select failed: ") + e.what());
    }
}

// Notes in the session whether recording has ended. A failure to write the note is logged and does
// not fail the take that was started or stopped.
void MediaEngineImpl::markRecording(bool ended) {
    try {
        storage_.markCheckpoint(Checkpoint{std::nullopt, ended, std::nullopt, std::nullopt});
    } catch (const std::exception& e) {
        printLine(std::string(ended ? "MediaEngine: markCheckpoint(stopped) failed: "
                                    : "MediaEngine: markCheckpoint(recording) failed: ") +
                  e.what());
    }
}

// Turns an exception into an engine error. The code named by codeMember is the fallback, and a
// numeric code carried by a HostApiError takes its place; the exception's text goes into the
// developer detail.
VexaError MediaEngineImpl::vexaErrorFromException(std::exception_ptr failure, const std::string& codeMember,
                                                  const std::string& context, std::optional<std::string> deviceId) {
    int code = VexaErrorCode::byMember(codeMember).code;
    try {
        std::rethrow_exception(failure);
    } catch (const HostApiError& e) {
        try {
            std::size_t used = 0;
            const int parsed = std::stoi(e.code(), &used);
            // The whole string must be a number: "12" replaces the code, but "12ab" parses as 12
            // with 2 of 4 characters used and is ignored. Text that is no number, or one too large
            // for an int, throws and also leaves the fallback.
            if (used == e.code().size()) code = parsed;
        } catch (...) {
        }
    } catch (...) {
    }
    VexaErrorParts parts;
    parts.devDetail = context + ": " + describeFailure(failure);
    return VexaError::fromCode(code, std::move(deviceId), parts);
}

std::optional<std::string> MediaEngineImpl::selectedDeviceId() const {
    if (!deviceService_.selectedDevice()) return std::nullopt;
    return deviceService_.selectedDevice()->id;
}

// For callers that already hold the lock. It handles the failure as an engine error but does not
// rethrow it; callers that owe their own caller an exception do that afterwards.
QCoro::Task<> MediaEngineImpl::applyFailureLocked(std::exception_ptr failure, std::string codeMember, std::string context,
                                                  std::optional<std::string> deviceId) {
    auto apply = applyErrorLocked(vexaErrorFromException(failure, codeMember, context, std::move(deviceId)));
    co_await std::move(apply);
}

// ---- selection

QCoro::Task<> MediaEngineImpl::selectDevice(AudioDevice device) {
    // An explicit choice ends the wait for a lost device, so that device's return no longer
    // triggers a re-acquisition or resumes its channels.
    awaitingDevice_.reset();
    resumeCaptureOnReturn_ = false;
    channelsToResume_.clear();
    if (!std::holds_alternative<IdleState>(state_)) throw InvalidStateException("selectDevice", state_, "IdleState");
    auto run = locked<void>([this, device]() -> QCoro::Task<> {
        // Checked again because other work may have changed the state while this call waited for
        // the lock; the check above only refuses early.
        if (!std::holds_alternative<IdleState>(state_)) throw InvalidStateException("selectDevice", state_, "IdleState");
        // Selecting starts the input stream, which would undo the suspension while playback runs.
        if (suspendedForPlayback_) throw InvalidStateException("selectDevice", state_, "not suspended for playback");
        auto select = selectDeviceLocked(device);
        co_await std::move(select);
    });
    co_await std::move(run);
}

// Opens the device, builds one recorder per enabled channel, applies the defaults and starts the
// stream, in that order. It does not check for IdleState, so setInputChannels and reacquireLocked
// can use it from other states. On failure it undoes what was done, emits IdleState and rethrows
// the first failure.
QCoro::Task<> MediaEngineImpl::selectDeviceLocked(AudioDevice device) {
    if (disposed_) throw InvalidStateException("selectDevice", state_, "not disposed");
    bool recordersBuilt = false;
    std::exception_ptr failure;
    try {
        auto select = deviceService_.selectDevice(device);
        co_await std::move(select);
        // What the service reports as selected is preferred to the caller's copy, since its
        // channel count decides which recorders are built.
        const AudioDevice selected = deviceService_.selectedDevice().value_or(device);
        const std::vector<int> enabled = enabledChannelIndicesFor(selected.channelCount);
        auto build = captureManager_.createCaptureControllers(enabled);
        co_await std::move(build);
        recordersBuilt = true;
        auto defaults = deviceService_.ensureDefaultsApplied();
        co_await std::move(defaults);
        auto start = deviceService_.startCapture();
        co_await std::move(start);
        ensureSessionCheckpoint(selected, enabled);
    } catch (...) {
        failure = std::current_exception();
    }
    // The rollback sits outside the catch block because C++ does not allow co_await inside a
    // handler; the same pattern of keeping the exception first recurs below.
    if (!failure) co_return;
    try {
        auto stop = deviceService_.forceStopCapture();
        co_await std::move(stop);
    } catch (...) {
        // A failure during the rollback is logged and not thrown, so the recorders are still
        // dropped and the caller gets the failure that started it.
        printLine("MediaEngine: Error force-stopping device during rollback: " + describeFailure(std::current_exception()));
    }
    // If building the recorders did not finish, the manager is left as it is.
    if (recordersBuilt) {
        try {
            auto drop = captureManager_.dispose();
            co_await std::move(drop);
        } catch (...) {
            printLine("MediaEngine: Error disposing captureControllers during rollback: " +
                      describeFailure(std::current_exception()));
        }
    }
    printLine("MediaEngine: device selection failed, returning to idle: " + describeFailure(failure));
    emitState(IdleState{});
    std::rethrow_exception(failure);
}

// In IdleState the choice is only stored and applies at the next selection. With a device open,
// that device is selected again so its recorders match the new set. Refused while a take is open,
// because the rebuild would replace its recorder.
QCoro::Task<> MediaEngineImpl::setInputChannels(std::optional<std::set<int>> channels) {
    if (std::holds_alternative<ActiveCaptureState>(state_) || std::holds_alternative<ErrorState>(state_)) {
        throw InvalidStateException("setInputChannels", state_, "IdleState or ReadyState");
    }
    auto run = locked<void>([this, channels]() -> QCoro::Task<> {
        if (disposed_) throw InvalidStateException("setInputChannels", state_, "not disposed");
        // The recorders are asked as well as the state, since the state follows them through
        // queued updates and can lag behind.
        if (captureManager_.isAnyCapturing() || std::holds_alternative<ActiveCaptureState>(state_) ||
            std::holds_alternative<ErrorState>(state_)) {
            throw InvalidStateException("setInputChannels", state_, "IdleState or ReadyState (no recording in flight)");
        }
        if (suspendedForPlayback_) throw InvalidStateException("setInputChannels", state_, "not suspended for playback");
        deviceService_.setInputChannels(channels);
        if (!std::holds_alternative<IdleState>(state_) && deviceService_.selectedDevice()) {
            const AudioDevice device = *deviceService_.selectedDevice();
            // The running stream is stopped first; selectDeviceLocked starts it again once the new
            // recorders exist.
            if (deviceService_.isCapturing()) {
                auto stop = deviceService_.stopCapture();
                co_await std::move(stop);
            }
            auto select = selectDeviceLocked(device);
            co_await std::move(select);
        }
    });
    co_await std::move(run);
}

// ---- capture

QCoro::Task<> MediaEngineImpl::startCapture(std::vector<int> channels) {
    if (!std::holds_alternative<ReadyState>(state_) && !std::holds_alternative<ActiveCaptureState>(state_)) {
        throw InvalidStateException("startCapture", state_, "ReadyState or ActiveCaptureState");
    }
    // A new take of a channel supersedes a take its device lost and nobody claimed.
    for (int c : channels) finalisedOnLoss_.erase(c);
    auto run = locked<void>([this, channels]() -> QCoro::Task<> {
        auto start = startCaptureLocked(channels);
        co_await std::move(start);
    });
    co_await std::move(run);
}

// Also called by reacquireLocked, so the checks for disposal and playback live here and not in
// startCapture. An empty list means every recorder. On failure the error is applied and then
// rethrown.
QCoro::Task<> MediaEngineImpl::startCaptureLocked(std::vector<int> channels) {
    if (disposed_) throw InvalidStateException("startCapture", state_, "not disposed");
    if (suspendedForPlayback_) throw InvalidStateException("startCapture", state_, "not suspended for playback");
    std::exception_ptr failure;
    try {
        // The device may be selected with its stream stopped; recorders need it running before
        // they open a take.
        if (!deviceService_.isCapturing()) {
            auto stream = deviceService_.startCapture();
            co_await std::move(stream);
        }
        std::vector<int> indices = channels;
        if (indices.empty()) {
            for (ChannelCaptureController* r : captureManager_.captureControllers()) indices.push_back(r->channelIndex());
        }
        // The folder could not be made when the device was selected: try again, so a folder that
        // became writable records now, and one that still is not names the storage as the cause.
        if (!storage_.hasActiveSession()) {
            if (const std::optional<AudioDevice> device = deviceService_.selectedDevice())
                storage_.startNewSession(device->id, device->channelCount, device->name, std::string("opus"),
                                         activeInputChannels());
        }
        for (int index : indices) {
            ChannelCaptureController* r = captureManager_.getCaptureController(index);
            // Channels without a recorder and channels already recording are passed over, so a
            // start during a capture adds channels without disturbing the open takes.
            if (!r || r->isCapturing()) continue;
            auto take = r->startCapture();
            co_await std::move(take);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The cause decides the code: a StorageError reports that the file could not be opened,
        // anything else that the device did not start.
        const char* code = isStorageFailure(failure) ? "errFileOpenFailed" : "errDeviceStartFailed";
        auto apply = applyFailureLocked(failure, code, "Failed to start capture", selectedDeviceId());
        co_await std::move(apply);
        std::rethrow_exception(failure);
    }
    // Reached only when the requested starts succeeded; a failure has been rethrown above, so it
    // does not mark the session as recording.
    markRecording(false);
}

// Closes the takes of the given channels, or of every recorder when the list is empty, and returns
// the paths of the finished files. A channel whose take was not kept has no path, so the result
// can be shorter than the list.
QCoro::Task<std::vector<std::string>> MediaEngineImpl::stopCapture(std::vector<int> channels) {
    if (!std::holds_alternative<ActiveCaptureState>(state_)) {
        throw InvalidStateException("stopCapture", state_, "ActiveCaptureState");
    }
    auto run = locked<std::vector<std::string>>([this, channels]() -> QCoro::Task<std::vector<std::string>> {
        // The takes may have ended while this call waited for the lock, for example when the
        // device was lost.
        if (!std::holds_alternative<ActiveCaptureState>(state_)) {
            throw InvalidStateException("stopCapture", state_, "ActiveCaptureState");
        }
        // Copied because emitState below replaces the variant it is read from, and the failure
        // path still needs the device's id.
        const AudioDevice device = std::get<ActiveCaptureState>(state_).device;
        std::vector<int> indices = channels;
        if (indices.empty()) {
            for (ChannelCaptureController* r : captureManager_.captureControllers()) indices.push_back(r->channelIndex());
        }
        emitState(StoppingState{static_cast<int>(indices.size()), device});
        std::vector<std::string> paths;
        std::exception_ptr failure;
        try {
            auto stops = captureManager_.stopCaptures(indices);
            paths = co_await std::move(stops);
            // The session is marked as ended only when no recorder is left running: stopping
            // channel 0 while channel 1 records leaves the mark alone.
            if (!captureManager_.isAnyCapturing()) markRecording(true);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            auto apply = applyFailureLocked(failure, "errEncoderFailed", "Failed to stop capture", device.id);
            co_await std::move(apply);
            std::rethrow_exception(failure);
        }
        co_return paths;
    });
    std::vector<std::string> paths = co_await std::move(run);
    co_return paths;
}

// A channel without a recorder is ignored, and the gain is limited to the allowed range first. The
// change is started without the lock and without waiting, and a failure is dropped.
void MediaEngineImpl::setChannelGain(int channelIndex, double gainDb) {
    if (!captureManager_.getCaptureController(channelIndex)) return;
    const double clamped = std::clamp(gainDb, kMinGainDb, kMaxGainDb);
    spawn(deviceService_.setChannelGain(channelIndex, clamped), [](std::exception_ptr) {});
}

// Takes the lock and does nothing, so the caller continues after the work that was ahead of it,
// such as a queued state update or the handling of a loss.
QCoro::Task<> MediaEngineImpl::settled() {
    auto run = locked<void>([]() -> QCoro::Task<> { co_return; });
    co_await std::move(run);
}

// Hands over the path of a take that was closed because its device went away. Each path is given
// out once; a second call for the channel returns nothing.
std::optional<std::string> MediaEngineImpl::takeFinalisedOnLoss(int channelIndex) {
    auto it = finalisedOnLoss_.find(channelIndex);
    if (it == finalisedOnLoss_.end()) return std::nullopt;
    std::string path = it->second;
    finalisedOnLoss_.erase(it);
    return path;
}

// ---- errors, loss and return

std::optional<VexaError> MediaEngineImpl::takeWriteFailure(int channelIndex) const {
    ChannelCaptureController* r = captureManager_.getCaptureController(channelIndex);
    if (!r || !r->state().lastRecordingWriteFailed) return std::nullopt;
    // The tap said its file stopped taking writes; the engine's report of it says why, when it has come.
    if (lastTapWriteError_) return lastTapWriteError_;
    return VexaError::fromCode(VexaErrorCode::byMember("errFileWriteFailed").code, selectedDeviceId(),
                               VexaErrorParts{.devDetail = std::string("tap failed")});
}

// The one place where an error takes effect: it is remembered, checked for repetition, reported,
// and then changes the state, raises a notice or does nothing more, as its row says. The caller
// holds the lock.
QCoro::Task<> MediaEngineImpl::applyErrorLocked(VexaError error) {
    const std::int64_t now = scheduler_.elapsedMs();
    const std::string& member = error.row().member;
    // Recorded before the repetition check, so takeWriteFailure has the latest cause even when the
    // error is dropped as a repeat.
    if (member == "errStorageFull" || member == "errFileWriteFailed") lastTapWriteError_ = error;
    // The same error for the same device is dropped inside the window. A dropped repeat does not
    // extend it: were the window 500 ms and an error handled at 1000, one at 1400 would be dropped
    // and one at 1500 handled.
    if (lastError_ && lastError_->row().id == error.row().id && lastError_->deviceId == error.deviceId &&
        now - lastErrorAtMs_ < kErrorDedupMs) {
        co_return;
    }
    lastError_ = error;
    lastErrorAtMs_ = now;
    // Reported before the switch, so the state named in the report is the one in which the error
    // struck.
    VexaErrorReporter::instance().report(error, stateTypeName(state_));
    switch (error.row().fsmEffect()) {
        case VexaFsmEffect::sticky:
            emitState(ErrorState{error});
            break;
        case VexaFsmEffect::banner: {
            // The hold comes first. It sets awaitingDevice_, without which updateStateFromServices
            // would fall to IdleState once the service has no device, and it closes the takes
            // before listeners hear of the loss.
            auto hold = holdSelectedDeviceOnRecoverableLoss(error);
            co_await std::move(hold);
            if (!recoverableErrorStream.isClosed()) recoverableErrorStream.publish(error);
            updateStateFromServices();
            break;
        }
        case VexaFsmEffect::silent:
            break;
    }
}

// IdleState and ErrorState yield no device here, so a loss reported in either of them starts no
// wait.
std::optional<AudioDevice> MediaEngineImpl::deviceOfState() const {
    if (const auto* r = std::get_if<ReadyState>(&state_)) return r->device;
    if (const auto* a = std::get_if<ActiveCaptureState>(&state_)) return a->device;
    if (const auto* s = std::get_if<StoppingState>(&state_)) return s->device;
    return std::nullopt;
}

// On a removed device or an interrupted stream, remembers the device and the channels that were
// recording, and closes their takes so the files are complete. reacquireLocked picks this up when
// the device returns.
QCoro::Task<> MediaEngineImpl::holdSelectedDeviceOnRecoverableLoss(const VexaError& error) {
    const std::string& member = error.row().member;
    if (member != "errDeviceRemoved" && member != "errStreamInterrupted") co_return;
    // A further report of the same loss must not overwrite the list of channels to resume, since
    // their takes are already closed by then.
    if (awaitingDevice_) co_return;
    const std::optional<AudioDevice> device = deviceOfState();
    if (!device) co_return;
    // An error that names no device is taken to concern the current one.
    if (error.deviceId && *error.deviceId != device->id) co_return;
    awaitingDevice_ = device;
    resumeCaptureOnReturn_ = std::holds_alternative<ActiveCaptureState>(state_);
    channelsToResume_.clear();
    if (!resumeCaptureOnReturn_) co_return;
    // Every open take is finalised; only the channels that were recording start again on return.
    std::vector<std::pair<int, QCoro::Task<std::optional<std::string>>>> stops;
    for (ChannelCaptureController* r : captureManager_.captureControllers()) {
        if (!r->isCapturing()) continue;
        channelsToResume_.push_back(r->channelIndex());
        // QCoro tasks start running when they are called, so all the takes begin closing here and
        // are awaited together below instead of one after another.
        stops.emplace_back(r->channelIndex(), r->stopCapture());
    }
    for (std::size_t i = 0; i < stops.size(); ++i) {
        // Each take has its own handler, so a failure in one does not keep the others from being
        // awaited and their paths stored.
        try {
            std::optional<std::string> path = co_await std::move(stops[i].second);
            // Kept until takeFinalisedOnLoss claims it or a new take of the channel supersedes it.
            if (path && !path->empty()) finalisedOnLoss_[stops[i].first] = *path;
        } catch (...) {
            printLine("MediaEngine: failed finalizing captures on device loss: " +
                      describeFailure(std::current_exception()));
        }
    }
}

void MediaEngineImpl::onDevicesChangedWhileAwaiting(const std::vector<AudioDevice>& devices) {
    // During playback the return is left alone; resumeAfterPlayback calls this again with the
    // current list.
    if (!awaitingDevice_ || suspendedForPlayback_) return;
    auto it = std::find_if(devices.begin(), devices.end(), [&](const AudioDevice& d) { return d.id == awaitingDevice_->id; });
    if (it == devices.end()) return;
    // Copied, because the queued work runs later, when the list passed to the listener may be
    // gone.
    const AudioDevice found = *it;
    queueLocked([this, found]() -> QCoro::Task<> {
        auto again = reacquireLocked(found);
        co_await std::move(again);
    });
}

QCoro::Task<> MediaEngineImpl::reacquireLocked(AudioDevice device) {
    if (disposed_) co_return;
    // Several device lists can each queue a re-acquisition of the same return. The first clears
    // awaitingDevice_ and the later ones stop here; so does one overtaken by an explicit
    // selection.
    if (!awaitingDevice_ || awaitingDevice_->id != device.id) co_return;
    // Taken into locals before the reset, which has to come ahead of the awaits so that a loss
    // found from here on can begin a new wait.
    const bool resume = resumeCaptureOnReturn_;
    const std::vector<int> channels = channelsToResume_;
    awaitingDevice_.reset();
    resumeCaptureOnReturn_ = false;
    channelsToResume_.clear();
    printLine("MediaEngine: device " + device.id + " returned \u2014 re-acquiring" +
              (resume ? " + resuming capture (new segment)" : ""));
    std::exception_ptr failure;
    try {
        auto select = selectDeviceLocked(device);
        co_await std::move(select);
        if (resume && !channels.empty()) {
            auto start = startCaptureLocked(channels);
            co_await std::move(start);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || disposed_) co_return;
    auto apply = applyFailureLocked(failure, "errDeviceOpenFailed", "re-acquire after device loss", device.id);
    co_await std::move(apply);
}

// ---- playback

QCoro::Task<> MediaEngineImpl::suspendForPlayback() {
    auto run = locked<void>([this]() -> QCoro::Task<> {
        if (suspendedForPlayback_) co_return;
        if (captureManager_.isAnyCapturing()) {
            throw InvalidStateException("suspendForPlayback", state_, "no lane capturing (close the takes first)");
        }
        std::exception_ptr failure;
        try {
            if (deviceService_.isCapturing()) {
                auto stop = deviceService_.stopCapture();
                co_await std::move(stop);
                // Set only when this call stopped a running stream, so resumeAfterPlayback does
                // not start one that was already stopped.
                streamStoppedForPlayback_ = true;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            auto apply = applyFailureLocked(failure, "errInternal", "suspend for playback", selectedDeviceId());
            co_await std::move(apply);
            std::rethrow_exception(failure);
        }
        // Set last, so a failed stop leaves the engine unsuspended and starting or selecting is
        // not refused.
        suspendedForPlayback_ = true;
    });
    co_await std::move(run);
}

// Does nothing unless suspended. If the stream cannot be started again, the device is
// force-stopped, the recorders are dropped and the engine goes back to IdleState before the error
// is applied and rethrown.
QCoro::Task<> MediaEngineImpl::resumeAfterPlayback() {
    auto run = locked<void>([this]() -> QCoro::Task<> {
        if (disposed_ || !suspendedForPlayback_) co_return;
        suspendedForPlayback_ = false;
        // Read before the flag is cleared. In ErrorState the stream stays stopped.
        const bool restart = streamStoppedForPlayback_ && !std::holds_alternative<ErrorState>(state_);
        streamStoppedForPlayback_ = false;
        if (restart && deviceService_.selectedDevice() && !deviceService_.isCapturing()) {
            std::exception_ptr failure;
            try {
                auto start = deviceService_.startCapture();
                co_await std::move(start);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                // Read before the forced stop, after which the service may no longer have a
                // selected device to name in the error.
                const std::string id = deviceService_.selectedDevice() ? deviceService_.selectedDevice()->id : "";
                try {
                    auto stop = deviceService_.forceStopCapture();
                    co_await std::move(stop);
                } catch (...) {
                    printLine("MediaEngine: force-stop after failed resume: " + describeFailure(std::current_exception()));
                }
                try {
                    auto drop = captureManager_.dispose();
                    co_await std::move(drop);
                } catch (...) {
                    printLine("MediaEngine: dispose after failed resume: " + describeFailure(std::current_exception()));
                }
                // IdleState goes out before the error, so that an error which sets ErrorState is
                // the last word and is not overwritten.
                emitState(IdleState{});
                auto apply = applyFailureLocked(failure, "errDeviceStartFailed", "resume after playback", id);
                co_await std::move(apply);
                std::rethrow_exception(failure);
            }
        }
        // A return that happened during the suspension is caught up here.
        if (awaitingDevice_) onDevicesChangedWhileAwaiting(deviceService_.devices());
    });
    co_await std::move(run);
}

// ---- state

void MediaEngineImpl::updateStateFromServices() {
    const std::optional<AudioDevice>& selected = deviceService_.selectedDevice();
    if (!selected) {
        if (!awaitingDevice_) {
            if (!std::holds_alternative<IdleState>(state_) && !std::holds_alternative<ErrorState>(state_)) {
                emitState(IdleState{});
            }
        } else if (!std::holds_alternative<ErrorState>(state_)) {
            // A lost device that is still awaited is shown as ready with no channels, so listeners
            // keep seeing which device it was.
            emitState(ReadyState{*awaitingDevice_, {}});
        }
        return;
    }
    const std::vector<ChannelCaptureController*> recorders = captureManager_.captureControllers();
    // A device is selected but has no recorders, as in the middle of a selection; the state stays
    // until they exist.
    if (recorders.empty()) return;
    const bool anyCapturing =
        std::any_of(recorders.begin(), recorders.end(), [](ChannelCaptureController* r) { return r->isCapturing(); });
    if (anyCapturing) {
        ActiveCaptureState next;
        next.device = *selected;
        for (ChannelCaptureController* r : recorders) {
            next.channels.push_back(ChannelCaptureStatus{r->channelIndex(), ChannelInfo::of(r->channelIndex()).name,
                                                         r->isCapturing(), r->gainDb(), r->state().lastRecordedPath});
        }
        const auto* current = std::get_if<ActiveCaptureState>(&state_);
        // The start time is carried over while a capture goes on: if channel 0 starts at second 5
        // and channel 1 at second 8, the state keeps second 5.
        next.startedAtUs = current ? current->startedAtUs : scheduler_.wallUs();
        emitState(std::move(next));
    } else {
        ReadyState next;
        next.device = *selected;
        for (ChannelCaptureController* r : recorders) next.channels.push_back(ChannelInfo::of(r->channelIndex()));
        emitState(std::move(next));
    }
}

// Stores the new state, keeps the metrics timer in step with it, and publishes. state_ changes
// even when the stream is closed or the publish is skipped.
void MediaEngineImpl::emitState(MediaEngineState next) {
    // Going idle ends a suspension. Left set, the flag would make the next selectDevice throw.
    if (std::holds_alternative<IdleState>(next)) {
        suspendedForPlayback_ = false;
        streamStoppedForPlayback_ = false;
    }
    const MediaEngineState previous = state_;
    state_ = std::move(next);
    if (std::holds_alternative<ActiveCaptureState>(state_)) {
        // Takes republish their state every 100 ms; restarting the 100 ms timer on each of them
        // would starve it, so it starts on entering capture and keeps running.
        if (!std::holds_alternative<ActiveCaptureState>(previous) || !metricsTimer_) restartMetricsTimer();
    } else {
        stopMetricsTimer();
    }
    if (stateController_.isClosed()) return;
    const auto* a = std::get_if<ActiveCaptureState>(&previous);
    const auto* b = std::get_if<ActiveCaptureState>(&state_);
    // Only a repeat of an equal active state is held back; the other states are published each
    // time they are emitted.
    if (a && b && structurallyEqual(*a, *b)) return;
    stateController_.publish(state_);
}

QCoro::Task<> MediaEngineImpl::dispose() {
    if (disposed_) co_return;
    // Set before waiting for the lock, so selections, starts and re-acquisitions that get their
    // turn first see it and stop.
    disposed_ = true;
    if (!std::holds_alternative<IdleState>(state_)) {
        printLine("MediaEngine: Warning - dispose() called in " + stateTypeName(state_));
    }
    stopMetricsTimer();
    auto run = locked<void>([this]() -> QCoro::Task<> {
        if (deviceService_.selectedDevice()) {
            try {
                auto stop = deviceService_.forceStopCapture();
                co_await std::move(stop);
            } catch (...) {
                printLine("MediaEngine: force-stop in dispose failed: " + describeFailure(std::current_exception()));
            }
        }
        // The listeners go and the streams close before the recorders are dropped, so what the
        // manager signals while closing the takes neither queues another update nor reaches
        // subscribers.
        captureManager_.onStateChanged.unlisten(managerSub_);
        deviceService_.deviceDisconnectedStream.unlisten(disconnectSub_);
        deviceService_.captureErrorStream.unlisten(errorSub_);
        deviceService_.devicesStream.unlisten(devicesSub_);
        managerSub_ = disconnectSub_ = errorSub_ = devicesSub_ = 0;
        stateController_.close();
        metricsController_.close();
        recoverableErrorStream.close();
        auto drop = captureManager_.dispose();
        co_await std::move(drop);
    });
    co_await std::move(run);
}

}  // namespace lintra::media
