#include "media_engine/engine/channel_capture.h"

#include "media_engine/utils/engine_console.h"
#include "media_engine/utils/flight_recorder.h"
#include "native/engine/vexa_tap_api.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lintra::media {

namespace {

VexaEngineBindings* availableBindings() {
    try {
        VexaEngineBindings& b = VexaEngineBindings::instance();
        return b.isAvailable() ? &b : nullptr;
    } catch (...) {
        return nullptr;
    }
}

std::int64_t fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

std::string formatName(std::optional<AudioFormatType> f) {
    if (!f) return "unknown";
    switch (*f) {
        case AudioFormatType::opus: return "opus";
        case AudioFormatType::aac: return "aac";
        case AudioFormatType::wavPcm: return "wavPcm";
    }
    return "unknown";
}

EngineTap tapOf(AudioFormatType format) {
    switch (format) {
        case AudioFormatType::opus: return EngineTap::opus;
        case AudioFormatType::aac: return EngineTap::aac;
        case AudioFormatType::wavPcm: return EngineTap::wavDebug;
    }
    return EngineTap::opus;
}

// Whether the take's tap, of whatever kind, failed: flushed first, so every record it made so far has
// been tried.
bool tapWriteFailed(std::optional<AudioFormatType> format, std::int64_t handle, const std::string& deviceId,
                    int channel) {
    if (!format) return false;
    VexaEngineBindings& b = VexaEngineBindings::instance();
    b.flushTap(handle, deviceId, channel, tapOf(*format));
    return b.getTapState(handle, deviceId, channel, tapOf(*format)) == VEXA_TAP_STATE_FAILED;
}

// The blocking close, on a worker with its own bindings.
int closeTapWith(std::optional<AudioFormatType> format, std::int64_t handle, const std::string& deviceId,
                 int channel) {
    if (!format) return 0;
    VexaEngineBindings& b = VexaEngineBindings::instance();
    switch (*format) {
        case AudioFormatType::opus: return b.closeOpusTap(handle, deviceId, channel);
        case AudioFormatType::wavPcm: return b.closeWavDebugTap(handle, deviceId, channel);
        case AudioFormatType::aac: return b.closeAacTap(handle, deviceId, channel);
    }
    return 0;
}

}  // namespace

ChannelCaptureController::ChannelCaptureController(int channelIndex, AudioDeviceService& device,
                                                   StorageService& storage, CaptureContext context)
    : channelIndex_(channelIndex), device_(device), storage_(storage), context_(std::move(context)) {}

ChannelCaptureController::~ChannelCaptureController() {
    *alive_ = false;
    stopDurationTimer();
    // Last resort when nobody disposed the recorder: close on this thread rather than leak a
    // descriptor and a running tap.
    if (tapActive_ && tapDescriptor_) {
        if (tapDeviceId_ && device_.mediaEngineHandle() != 0 && availableBindings()) {
            closeTapWith(tapFormat_, device_.mediaEngineHandle(), *tapDeviceId_, channelIndex_);
        }
        FileDescriptorService::release(*tapDescriptor_);
    }
}

void ChannelCaptureController::publish(ChannelCaptureState next) {
    state_ = std::move(next);
    if (!disposed_) stateStream.publish(state_);
}

void ChannelCaptureController::startDurationTimer() {
    stopDurationTimer();
    durationTimer_ = std::make_unique<Timer>(*context_.scheduler);
    scheduleDurationTick();
}

void ChannelCaptureController::scheduleDurationTick() {
    // The timer belongs to this recorder and is cancelled with it.
    durationTimer_->start(100, [this]() {
        ChannelCaptureState next = state_;
        next.durationMs = context_.scheduler->elapsedMs() - startedAtElapsedMs_;
        publish(next);
        if (durationTimer_) scheduleDurationTick();
    });
}

void ChannelCaptureController::stopDurationTimer() {
    if (durationTimer_) durationTimer_->cancel();
    durationTimer_.reset();
}

void ChannelCaptureController::forgetTap() {
    tapActive_ = false;
    tapFilePath_.reset();
    tapDeviceId_.reset();
    tapFormat_.reset();
    tapSampleRate_.reset();
    tapDescriptor_.reset();
}

QCoro::Task<> ChannelCaptureController::openTap() {
    const std::string dir = storage_.ensureDirectoryExists();
    (void)dir;
    std::string path = storage_.getCapturePath(channelIndex_, "ogg");
    if (!device_.selectedDevice()) throw StateError("No device selected");
    const std::string deviceId = device_.selectedDevice()->id;
    auto handleCall = device_.ensureMediaEngineHandle();
    const std::int64_t handle = co_await std::move(handleCall);
    if (handle == 0) throw StateError("MediaEngine handle unavailable");
    VexaEngineBindings* b = availableBindings();
    if (!b) throw StateError("VEXA-ME FFI unavailable");
    int fd = -1;
    // A name taken between choosing it and creating it gets the next counter, never a truncation.
    for (int attempt = 0;; ++attempt) {
        try {
            fd = FileDescriptorService::openForWriting(path);
            break;
        } catch (const FileExistsError&) {
            if (attempt >= 8) throw;
            path = storage_.getCapturePath(channelIndex_, "ogg");
        }
    }
    int result = 0;
    try {
        result = b->openOpusTap(handle, deviceId, channelIndex_, fd, kOpusSampleRate);
    } catch (...) {
        FileDescriptorService::release(fd);
        throw;
    }
    if (result != 0) {
        FileDescriptorService::release(fd);
        throw StateError("Failed to open VEXA-ME tap (code: " + std::to_string(result) + ")");
    }
    tapActive_ = true;
    tapFilePath_ = path;
    tapDeviceId_ = deviceId;
    tapFormat_ = AudioFormatType::opus;
    tapSampleRate_ = kOpusSampleRate;
    tapDescriptor_ = fd;
}

QCoro::Task<> ChannelCaptureController::startCapture() {
    auto self = shared_from_this();
    if (isCapturing()) throw StateError("Already capturing");
    printLine("ChannelCaptureController: Using codec config sample rate 16000 for Opus");
    std::exception_ptr failure;
    try {
        auto open = openTap();
        co_await std::move(open);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const std::string text = describeFailure(failure);
        printLine("Error starting capture: " + text);
        FlightRecorder::instance().recordFailure("Failed to start capture: " + text,
                                                 {{"channel.index", channelIndex_}, {"channel.format", "opus"}});
        ChannelCaptureState next = state_;
        next.state = ChannelState::error;
        publish(next);
        std::rethrow_exception(failure);
    }
    captureStartedAtUs_ = context_.scheduler->wallUs();
    startedAtElapsedMs_ = context_.scheduler->elapsedMs();
    ChannelCaptureState next = state_;
    next.state = ChannelState::capturing;
    next.durationMs = 0;
    next.lastRecordingWriteFailed = false;
    publish(next);
    startDurationTimer();
    printLine("Started capture channel " + std::to_string(channelIndex_) + " to " + *tapFilePath_);
    FlightSpan span = FlightRecorder::instance().startSpan(
        "capture.start", {{"channel.index", channelIndex_},
                          {"channel.format", "opus"},
                          {"channel.sample_rate", kOpusSampleRate},
                          {"channel.file_path", *tapFilePath_},
                          {"channel.bitrate", 24000},
                          {"channel.vexame_tap", true}});
    span.setStatus();
    span.end();
}

QCoro::Task<ChannelCaptureController::TapClose> ChannelCaptureController::closeTapQueued(std::string path,
                                                                                      std::string failurePrefix) {
    const std::optional<AudioFormatType> format = tapFormat_;
    const std::string deviceId =
        tapDeviceId_ ? *tapDeviceId_ : (device_.selectedDevice() ? device_.selectedDevice()->id : std::string());
    std::int64_t handle = device_.mediaEngineHandle();
    if (handle == 0) {
        try {
            auto call = device_.ensureMediaEngineHandle();
            handle = co_await std::move(call);
        } catch (...) {
            handle = 0;
        }
    }
    const int channel = channelIndex_;
    OffUiRunner runner = context_.offUi;
    auto closeOp = [this, path, format, deviceId, handle, channel, runner,
                    failurePrefix]() -> QCoro::Task<TapClose> {
        if (!tapActive_ || tapFilePath_ != path) co_return TapClose::alreadyClosed;
        bool writeFailed = false;
        if (!deviceId.empty() && handle != 0 && availableBindings()) {
            struct Closed {
                int code = 0;
                bool writeFailed = false;
            };
            auto work = offUi<Closed>(runner, [format, handle, deviceId, channel]() {
                Closed c;
                c.writeFailed = tapWriteFailed(format, handle, deviceId, channel);
                c.code = closeTapWith(format, handle, deviceId, channel);
                return c;
            });
            const Closed closed = co_await std::move(work);
            if (closed.code != 0) printLine(failurePrefix + std::to_string(closed.code) + ")");
            writeFailed = closed.writeFailed;
        }
        if (tapDescriptor_) {
            FileDescriptorService::release(*tapDescriptor_);
            tapDescriptor_.reset();
        }
        co_return writeFailed ? TapClose::closedAfterWriteFailure : TapClose::closed;
    };
    auto queued = tapQueue_.run<TapClose>(closeOp);
    const TapClose closed = co_await std::move(queued);
    co_return closed;
}

QCoro::Task<std::optional<std::string>> ChannelCaptureController::stopCapture() {
    auto self = shared_from_this();
    if (!tapActive_ || !tapFilePath_) co_return std::nullopt;
    const std::string path = *tapFilePath_;
    const std::optional<AudioFormatType> format = tapFormat_;
    stopDurationTimer();
    auto close = closeTapQueued(path, "ChannelCaptureController: Failed to close VEXA-ME tap (code: ");
    const TapClose closed = co_await std::move(close);
    if (closed == TapClose::alreadyClosed) co_return std::nullopt;
    const std::string filename = path.substr(path.rfind('/') + 1);
    if (closed == TapClose::closedAfterWriteFailure) {
        // Not a whole take: nobody may hear it as speech, and on a full disk its bytes are better freed.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            printLine(std::string("Error deleting a take whose writes failed: ") + std::strerror(errno));
        ChannelCaptureState next;
        next.state = ChannelState::idle;
        next.lastRecordingWriteFailed = true;
        forgetTap();
        publish(next);
        printLine("Stopped VEXA-ME tap capture channel " + std::to_string(channelIndex_) + ": " + filename +
                  " not kept: its writes failed");
        co_return std::nullopt;
    }
    const std::int64_t size = fileSize(path);
    std::int64_t rate = 0;
    if (tapSampleRate_) {
        rate = *tapSampleRate_;
    } else if (device_.activeSampleRate()) {
        rate = *device_.activeSampleRate();
    } else if (device_.selectedDevice()) {
        rate = device_.selectedDevice()->preferredSampleRate();
    }
    ChannelCaptureState next;
    next.state = ChannelState::idle;
    next.durationMs = 0;
    next.lastRecordedFilename = filename;
    next.lastRecordedPath = path;
    next.lastRecordedDurationMs = state_.durationMs;
    next.lastRecordedSizeBytes = size;
    next.lastRecordedSampleRate = rate;
    forgetTap();
    publish(next);
    printLine("Stopped VEXA-ME tap capture channel " + std::to_string(channelIndex_) + ": " + filename);
    FlightSpan span = FlightRecorder::instance().startSpan("capture.stop", {{"channel.index", channelIndex_},
                                                                            {"channel.format", formatName(format)},
                                                                            {"channel.sample_rate", rate},
                                                                            {"channel.file_path", path},
                                                                            {"channel.vexame_tap", true}});
    span.setStatus();
    span.end();
    co_return path;
}

QCoro::Task<> ChannelCaptureController::abortCapture() {
    auto self = shared_from_this();
    if (!tapActive_ || !tapFilePath_) co_return;
    const std::string path = *tapFilePath_;
    stopDurationTimer();
    auto close = closeTapQueued(path, "ChannelCaptureController: Failed to close VEXA-ME tap during abort (code: ");
    const TapClose closed = co_await std::move(close);
    if (closed == TapClose::alreadyClosed) co_return;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        printLine(std::string("Error deleting partial VEXA-ME tap capture: ") + std::strerror(errno));
    }
    forgetTap();
    captureStartedAtUs_.reset();
    ChannelCaptureState next = state_;
    next.state = ChannelState::idle;
    next.durationMs = 0;
    publish(next);
    printLine("Aborted VEXA-ME tap capture for channel " + std::to_string(channelIndex_));
}

QCoro::Task<std::optional<std::string>> ChannelCaptureController::snapshotCapture() {
    auto self = shared_from_this();
    if (!tapActive_ || !tapFilePath_ || tapFormat_ != AudioFormatType::opus) co_return std::nullopt;
    const std::string deviceId =
        tapDeviceId_ ? *tapDeviceId_ : (device_.selectedDevice() ? device_.selectedDevice()->id : std::string());
    std::int64_t handle = device_.mediaEngineHandle();
    if (deviceId.empty() || handle == 0 || !availableBindings()) co_return std::nullopt;
    std::string snapshotPath;
    try {
        snapshotPath = storage_.interimSnapshotPath(channelIndex_);
    } catch (const std::exception& e) {
        printLine("snapshotCapture: interim snapshot failed ch=" + std::to_string(channelIndex_) + ": " + e.what());
        co_return std::nullopt;
    }
    const std::string filePath = *tapFilePath_;
    const int channel = channelIndex_;
    OffUiRunner runner = context_.offUi;
    auto op = [this, filePath, snapshotPath, deviceId, handle, channel,
               runner]() -> QCoro::Task<std::optional<std::string>> {
        if (!tapActive_ || tapFilePath_ != filePath) co_return std::nullopt;
        auto work = offUi<std::optional<std::string>>(
            runner, [filePath, snapshotPath, deviceId, handle, channel]() -> std::optional<std::string> {
                try {
                    VexaEngineBindings& b = VexaEngineBindings::instance();
                    b.flushTap(handle, deviceId, channel, EngineTap::opus);
                    // A take whose file stopped taking writes is never transcribed, not even in part.
                    const int tapState = b.getTapState(handle, deviceId, channel, EngineTap::opus);
                    if (tapState == VEXA_TAP_STATE_FAILED) return std::nullopt;
                    const std::int64_t n = b.getTapBytesWritten(handle, deviceId, channel);
                    if (n < kMinSnapshotBytes) return std::nullopt;
                    return writeOggPrefixSnapshot(n, snapshotPath, filePath);
                } catch (const std::exception& e) {
                    printLine("snapshotCapture: interim snapshot failed ch=" + std::to_string(channel) + ": " +
                              e.what());
                    return std::nullopt;
                }
            });
        std::optional<std::string> made = co_await std::move(work);
        co_return made;
    };
    auto queued = tapQueue_.run<std::optional<std::string>>(op);
    std::optional<std::string> result = co_await std::move(queued);
    co_return result;
}

std::string ChannelCaptureController::writeOggPrefixSnapshot(std::int64_t byteCount, const std::string& snapshotPath,
                                                             const std::string& sourcePath) {
    const int in = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw StateError("Could not read " + sourcePath + ": " + std::strerror(errno));
    // Never through a file or link that is there already.
    const int out = ::open(snapshotPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        throw StateError("Could not create " + snapshotPath + ": " + std::strerror(e));
    }
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(byteCount, kCopyChunk)));
    std::int64_t remaining = byteCount;
    std::string failure;
    while (remaining > 0 && failure.empty()) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(remaining, kCopyChunk));
        const ssize_t n = ::read(in, buffer.data(), want);
        if (n < 0) {
            if (errno == EINTR) continue;
            failure = std::string("read failed: ") + std::strerror(errno);
            break;
        }
        if (n == 0) break;
        std::size_t written = 0;
        while (written < static_cast<std::size_t>(n)) {
            const ssize_t w = ::write(out, buffer.data() + written, static_cast<std::size_t>(n) - written);
            if (w < 0) {
                if (errno == EINTR) continue;
                failure = std::string("write failed: ") + std::strerror(errno);
                break;
            }
            written += static_cast<std::size_t>(w);
        }
        remaining -= n;
    }
    if (failure.empty() && ::fsync(out) != 0) failure = std::string("flush failed: ") + std::strerror(errno);
    ::close(out);
    ::close(in);
    if (!failure.empty()) {
        ::unlink(snapshotPath.c_str());
        throw StateError("Interim snapshot of " + sourcePath + " " + failure);
    }
    return snapshotPath;
}

QCoro::Task<> ChannelCaptureController::dispose() {
    auto self = shared_from_this();
    if (disposed_) co_return;
    stopDurationTimer();
    auto abort = abortCapture();
    co_await std::move(abort);
    disposed_ = true;
    stateStream.close();
}

ChannelCaptureManager::ChannelCaptureManager(AudioDeviceService& device, StorageService& storage,
                                             CaptureContext context)
    : device_(device), storage_(storage), context_(std::move(context)) {}

ChannelCaptureManager::~ChannelCaptureManager() { dropRecorders(); }

void ChannelCaptureManager::dropRecorders() {
    for (auto& [recorder, id] : subscriptions_) recorder->stateStream.unlisten(id);
    subscriptions_.clear();
}

QCoro::Task<> ChannelCaptureManager::createCaptureControllers(std::vector<int> channelIndices) {
    auto drop = dispose();
    co_await std::move(drop);
    for (int index : channelIndices) {
        auto recorder = std::make_shared<ChannelCaptureController>(index, device_, storage_, context_);
        const auto id = recorder->stateStream.listen([this](const ChannelCaptureState&) { onStateChanged.publish({}); });
        subscriptions_.emplace_back(recorder.get(), id);
        recorders_.push_back(std::move(recorder));
    }
    onStateChanged.publish({});
}

std::vector<ChannelCaptureController*> ChannelCaptureManager::captureControllers() const {
    std::vector<ChannelCaptureController*> out;
    for (const auto& r : recorders_) out.push_back(r.get());
    return out;
}

ChannelCaptureController* ChannelCaptureManager::getCaptureController(int channelIndex) const {
    for (const auto& r : recorders_) {
        if (r->channelIndex() == channelIndex) return r.get();
    }
    return nullptr;
}

bool ChannelCaptureManager::isAnyCapturing() const {
    for (const auto& r : recorders_) {
        if (r->isCapturing()) return true;
    }
    return false;
}

QCoro::Task<std::vector<std::string>> ChannelCaptureManager::stopAllCaptures() {
    std::vector<int> all;
    for (const auto& r : recorders_) all.push_back(r->channelIndex());
    auto stop = stopCaptures(all);
    co_return co_await std::move(stop);
}

QCoro::Task<std::vector<std::string>> ChannelCaptureManager::stopCaptures(std::vector<int> channelIndices) {
    std::vector<std::shared_ptr<ChannelCaptureController>> capturing;
    for (int index : channelIndices) {
        for (const auto& r : recorders_) {
            if (r->channelIndex() == index && r->isCapturing()) {
                capturing.push_back(r);
                break;
            }
        }
    }
    // Tasks start at once: every tap closes in parallel.
    std::vector<QCoro::Task<std::optional<std::string>>> stops;
    for (auto& r : capturing) stops.push_back(r->stopCapture());
    std::vector<std::string> paths;
    std::exception_ptr failure;
    for (auto& stop : stops) {
        try {
            std::optional<std::string> p = co_await std::move(stop);
            if (p && !p->empty()) paths.push_back(*p);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
    co_return paths;
}

QCoro::Task<> ChannelCaptureManager::dispose() {
    dropRecorders();
    std::vector<std::shared_ptr<ChannelCaptureController>> old = std::move(recorders_);
    recorders_.clear();
    for (auto& recorder : old) {
        auto disposal = recorder->dispose();
        co_await std::move(disposal);
    }
}

}  // namespace lintra::media
