/*
 * Captures a device's input into one float buffer per channel and hands each rendered block to the
 * engine from the IO callback. start() configures the unit, builds the buffers, registers the
 * callback and starts the unit last; a failed set-up step throws and leaves what was built to
 * teardown(), which the destructor also calls. The callback works on memory prepared by start()
 * and sends its log lines through the utility queue. teardown() stops the unit before freeing
 * anything, because the callback reaches the buffers through raw pointers.
 */
#include "native/host/handler/hal_input_capture.h"

#include "native/host/handler/capture_errors.h"

#include <cmath>
#include <cstdio>

namespace lintra {

namespace {

// Ticks times numer / denom are nanoseconds: at 125/3, 24,000 ticks are 1,000,000 ns, or 1 ms.
// Working in double keeps the product from overflowing.
double ticksToMs(std::uint64_t ticks, hal::Timebase tb) {
    if (tb.denom == 0) return 0.0;
    return static_cast<double>(ticks) * tb.numer / tb.denom / 1'000'000.0;
}

// Silence has no finite level, so 0 gives minus infinity; 0.5 gives about -6.02.
double dbfs(double v) { return v > 0.0 ? 20.0 * std::log10(v) : -std::numeric_limits<double>::infinity(); }

}  // namespace

std::string cadenceLine(const std::string& id, const MicTapCadence& c, hal::Timebase tb) {
    // Without an interval minTicks still holds its starting maximum, so 0 is printed instead.
    const double minMs = c.intervals > 0 ? ticksToMs(c.minTicks, tb) : 0.0;
    const double meanMs = c.intervals > 0 ? ticksToMs(c.sumTicks / static_cast<std::uint64_t>(c.intervals), tb) : 0.0;
    const double maxMs = ticksToMs(c.maxTicks, tb);
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "VEXA-ME: tap cadence [%s] firstFrames=%d over %d callbacks \u2014 interval ms min/mean/max = "
                  "%.2f/%.2f/%.2f (measurement window closed)",
                  id.c_str(), c.firstFrames, c.count, minMs, meanMs, maxMs);
    return buf;
}

std::string audioStatsLine(const std::string& id, const MicTapAudioStats& s) {
    // Only finite samples are in the sum and the count, so the result stays a number even when the
    // input held NaN.
    const double rms = s.sampleCount > 0 ? std::sqrt(s.sumSquares / static_cast<double>(s.sampleCount)) : 0.0;
    char buf[640];
    std::snprintf(buf, sizeof buf,
                  "VEXA-ME capture: audio stats [%s] callbacks=%d samples=%llu peak=%.6f (%.2f dBFS) rms=%.6f (%.2f "
                  "dBFS) min=%.6f max=%.6f nan=%llu inf=%llu",
                  id.c_str(), s.callbacks, static_cast<unsigned long long>(s.sampleCount),
                  static_cast<double>(s.absPeak), dbfs(s.absPeak), rms, dbfs(rms), static_cast<double>(s.minSample),
                  static_cast<double>(s.maxSample), static_cast<unsigned long long>(s.nanCount),
                  static_cast<unsigned long long>(s.infCount));
    return buf;
}

bool cadenceRecord(MicTapCadence& c, std::int32_t frames, std::uint64_t now) {
    if (c.logged) return false;
    // The first block only sets the reference time, so a window of 32 callbacks yields 31
    // intervals.
    if (c.count == 0) {
        c.firstFrames = frames;
        c.prevTicks = now;
        c.count = 1;
        return false;
    }
    const std::uint64_t interval = now - c.prevTicks;
    c.minTicks = std::min(c.minTicks, interval);
    c.maxTicks = std::max(c.maxTicks, interval);
    c.sumTicks += interval;
    ++c.intervals;
    c.prevTicks = now;
    ++c.count;
    if (c.count < kDiagnosticWindow) return false;
    c.logged = true;
    return true;
}

// A block counts as one callback however many channels it has: two channels of 512 frames over 32
// callbacks give 32,768 samples when all are finite.
bool audioStatsRecord(MicTapAudioStats& s, const float* const* channels, int channelCount, std::uint32_t frames) {
    if (channelCount <= 0 || frames == 0 || s.logged) return false;
    for (int c = 0; c < channelCount; ++c) {
        const float* buf = channels[c];
        if (!buf) continue;
        for (std::uint32_t i = 0; i < frames; ++i) {
            const float x = buf[i];
            // Kept out of the sums, because a single NaN would turn sumSquares into NaN for the
            // rest of the window.
            if (std::isnan(x)) {
                ++s.nanCount;
            } else if (std::isinf(x)) {
                ++s.infCount;
            } else {
                s.minSample = std::min(s.minSample, x);
                s.maxSample = std::max(s.maxSample, x);
                s.absPeak = std::max(s.absPeak, std::fabs(x));
                s.sumSquares += static_cast<double>(x) * x;
                ++s.sampleCount;
            }
        }
    }
    if (++s.callbacks < kDiagnosticWindow) return false;
    s.logged = true;
    return true;
}

HalInputCapture::HalInputCapture(Params p)
    : hal_(std::move(p.hal)),
      deviceID_(p.deviceID),
      sampleRate_(p.sampleRate),
      channelCount_(p.channelCount),
      maxFrames_(p.maxFrames),
      engineHandle_(p.engineHandle),
      ffi_(std::move(p.ffi)),
      scratch_(std::move(p.scratch)),
      utilityQueue_(std::move(p.utilityQueue)),
      console_(std::move(p.console)),
      timebase_(hal::hostTimebase()) {}

HalInputCapture::~HalInputCapture() { teardown(); }

void HalInputCapture::check(hal::Status status, const char* step) {
    if (status != hal::kOk) throw OsStatusError(step, status);
}

void HalInputCapture::start() {
    if (!hal_->hasInputUnitComponent()) throw AudioEngineError::engineCreationFailed();
    std::unique_ptr<hal::InputUnit> unit;
    check(hal_->newInputUnit(unit), "AudioComponentInstanceNew");
    if (!unit) throw AudioEngineError::engineCreationFailed();
    audioUnit_ = std::move(unit);

    // On this kind of unit element 1 is the device's input side and element 0 its output side, so
    // this makes the unit capture only.
    check(audioUnit_->setEnableIO(hal::Scope::input, 1, 1), "enable input IO");
    check(audioUnit_->setEnableIO(hal::Scope::output, 0, 0), "disable output IO");
    check(audioUnit_->setCurrentDevice(deviceID_), "set current input device");
    hal::StreamDescription format;
    format.sampleRate = sampleRate_;
    format.formatId = hal::kFormatLinearPcm;
    format.formatFlags = hal::kFormatFlagIsFloat | hal::kFormatFlagIsPacked | hal::kFormatFlagIsNonInterleaved;
    // Non-interleaved sizes describe a single channel, so a frame is 4 bytes whatever the channel
    // count.
    format.bytesPerPacket = 4;
    format.framesPerPacket = 1;
    format.bytesPerFrame = 4;
    format.channelsPerFrame = static_cast<std::uint32_t>(channelCount_);
    format.bitsPerChannel = 32;
    // The output scope of element 1 is where captured audio leaves the unit, so this is the format
    // the callback receives.
    check(audioUnit_->setStreamFormat(hal::Scope::output, 1, format), "set input stream format");

    // Render buffers exist before the callback can run.
    const auto frames = static_cast<std::size_t>(maxFrames_);
    // The pointer table and the buffer list both point into these vectors, so they must not be
    // resized while the unit can call back.
    channelData_.assign(static_cast<std::size_t>(channelCount_), std::vector<float>(frames, 0.0f));
    channelPointerTable_.resize(static_cast<std::size_t>(channelCount_));
    buffers_.resize(static_cast<std::size_t>(channelCount_));
    for (int c = 0; c < channelCount_; ++c) {
        channelPointerTable_[c] = channelData_[c].data();
        buffers_[c] = hal::AudioBuffer{1, static_cast<std::uint32_t>(frames * sizeof(float)), channelData_[c].data()};
    }
    bufferList_ = std::make_unique<hal::AudioBufferList>();
    bufferList_->numberBuffers = static_cast<std::uint32_t>(channelCount_);
    bufferList_->buffers = buffers_.data();

    // The context is a raw pointer to this object, which therefore must neither move nor die
    // before the unit has stopped.
    check(audioUnit_->setInputCallback(&HalInputCapture::inputCallback, this), "set input callback");
    check(audioUnit_->initialize(), "initialize");

    hal::StreamDescription actual;
    // Read back only for the log line; a failure here does not stop the capture from starting.
    const hal::Status st = audioUnit_->getStreamFormat(hal::Scope::output, 1, actual);
    char line[320];
    if (st == hal::kOk) {
        std::snprintf(line, sizeof line,
                      "VEXA-ME capture: actual input stream device=%u %.0fHz ch=%u bits=%u bytesFrame=%u bytesPacket=%u "
                      "flags=0x%08x",
                      deviceID_, actual.sampleRate, actual.channelsPerFrame, actual.bitsPerChannel,
                      actual.bytesPerFrame, actual.bytesPerPacket, actual.formatFlags);
    } else {
        std::snprintf(line, sizeof line, "VEXA-ME capture: failed to read actual input stream format (%d)", st);
    }
    console_(line);

    check(audioUnit_->start(), "start");
}

void HalInputCapture::logLater(std::string line) {
    if (!utilityQueue_) return;
    // The work owns copies of the console and the line, so it can run after this capture is gone.
    utilityQueue_->async([console = console_, line = std::move(line)] { console(line); });
}

hal::Status HalInputCapture::inputCallback(void* context, std::uint32_t* flags, const hal::TimeStamp* timeStamp,
                                           std::uint32_t bus, std::uint32_t frames) {
    auto* self = static_cast<HalInputCapture*>(context);
    MicTapScratch& scratch = *self->scratch_;
    // Recorded ahead of the exits below, so blocks that are later dropped still count towards the
    // cadence.
    if (cadenceRecord(scratch.cadence, static_cast<std::int32_t>(frames), hal::hostTicks())) {
        self->logLater(cadenceLine(scratch.devicePtr, scratch.cadence, self->timebase_));
    }
    if (!self->audioUnit_ || !self->bufferList_ || self->channelPointerTable_.empty()) return hal::kOk;
    // A block larger than the buffers is dropped whole, since rendering it would need more room
    // than start() allocated.
    if (frames > static_cast<std::uint32_t>(self->maxFrames_)) {
        const std::int64_t count = ++scratch.dropCounter;
        // Logs drops 1 to 5, then 100, 200 and so on, so a lasting fault does not flood the log.
        // Oversized blocks and failed reads share the counter.
        if (count <= 5 || count % 100 == 0) {
            self->logLater("VEXA-ME capture: render buffer too small for " + scratch.devicePtr +
                           ": frames=" + std::to_string(frames) + ", maxFrames=" + std::to_string(self->maxFrames_) +
                           ", count=" + std::to_string(count));
        }
        return hal::kOk;
    }
    // Block lengths can vary, so the sizes are set anew each time: 512 frames are 2048 bytes.
    // bufferList_ points at these same entries.
    for (auto& b : self->buffers_) b.dataByteSize = frames * static_cast<std::uint32_t>(sizeof(float));
    (void)bus;
    const hal::Status status = self->audioUnit_->render(flags, timeStamp, 1, frames, *self->bufferList_);
    if (status != hal::kOk) {
        const std::int64_t count = ++scratch.dropCounter;
        if (count <= 5 || count % 100 == 0) {
            self->logLater("VEXA-ME capture: input read failed for " + scratch.devicePtr +
                           ": status=" + std::to_string(status) + ", frames=" + std::to_string(frames) +
                           ", count=" + std::to_string(count));
        }
        return hal::kOk;
    }
    // Must follow a successful render, as it reads the samples just written.
    if (audioStatsRecord(scratch.audioStats, self->channelPointerTable_.data(), self->channelCount_, frames)) {
        self->logLater(audioStatsLine(scratch.devicePtr, scratch.audioStats));
    }
    // The next render overwrites these buffers, so the pointers stand for this block only until
    // then.
    self->ffi_->ingestAudio(self->engineHandle_, scratch.devicePtr.c_str(), self->channelPointerTable_.data(),
                            static_cast<int>(frames), VEXA_LAYOUT_FLOAT_PLANAR);
    return hal::kOk;
}

// A capture torn down must not be started again: start() rebuilds the buffers but not scratch_,
// which the callback dereferences.
void HalInputCapture::teardown() {
    if (tornDown_) return;
    tornDown_ = true;
    if (audioUnit_) {
        // Stopped first, so that the unit no longer asks for blocks when the memory behind its
        // callback goes away.
        audioUnit_->stop();
        audioUnit_->uninitialize();
        audioUnit_.reset();
    }
    bufferList_.reset();
    buffers_.clear();
    channelPointerTable_.clear();
    channelData_.clear();
    scratch_.reset();
}

}  // namespace lintra
