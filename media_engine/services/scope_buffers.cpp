/*
 * Stores per-channel minimum/maximum frames and loudness values for display, and reduces a ring of
 * samples to 512 minimum/maximum columns. The two services only hold what callers push into them.
 * ScopeRingBuffer reads the ring itself: updateWriteHead records how far the producer has got, the
 * first positive head starts a MediaClock, and readForDisplay asks that clock where the visible
 * window ends.
 */
#include "media_engine/services/scope_buffers.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace lintra::media {

ScopeBufferService& ScopeBufferService::instance() {
    static ScopeBufferService shared;
    return shared;
}

// The frame size starts at 0, so this must run before updateChannel can store anything. Repeated
// calls return early and keep the frames; a real change drops them, which invalidates pointers
// from getFrame.
void ScopeBufferService::configure() {
    if (frameSize_ == kFrameSize) return;
    frameSize_ = kFrameSize;
    frames_.clear();
}

void ScopeBufferService::updateChannel(int channel, const float* minima, const float* maxima, int count) {
    if (count < 1) return;
    auto it = frames_.find(channel);
    if (it == frames_.end()) {
        ScopeFrame f;
        f.minima.assign(static_cast<std::size_t>(frameSize_), 0.0f);
        f.maxima.assign(static_cast<std::size_t>(frameSize_), 0.0f);
        it = frames_.emplace(channel, std::move(f)).first;
    }
    ScopeFrame& frame = it->second;
    // With 600 values and a 512 frame, n is 512. With 100, only the first 100 entries are
    // overwritten and the rest keep older data, so readers must stop at length.
    const int n = std::clamp(count, 0, static_cast<int>(frame.minima.size()));
    std::copy_n(minima, n, frame.minima.begin());
    std::copy_n(maxima, n, frame.maxima.begin());
    frame.length = n;
}

const ScopeFrame* ScopeBufferService::getFrame(int channel) const {
    auto it = frames_.find(channel);
    return it == frames_.end() ? nullptr : &it->second;
}

LoudnessService& LoudnessService::instance() {
    static LoudnessService shared;
    return shared;
}

double LoudnessService::level(int channel) const {
    if (channel < 0 || channel >= kSlots) return 0.0;
    return slots_[static_cast<std::size_t>(channel)];
}

// Indexes outside 0..31 are ignored, and the value is stored as given, without clamping.
void LoudnessService::set(int channel, double linear) {
    if (channel < 0 || channel >= kSlots) return;
    slots_[static_cast<std::size_t>(channel)] = linear;
}

double loudnessToLinear(double dbfs) {
    // -20 dBFS gives 0.1, and +6 gives about 1.995, which the clamp turns into 1.0. NaN fails the
    // comparison and so ends up as 0.0.
    const double linear = dbfs > -60.0 ? std::pow(10.0, dbfs / 20.0) : 0.0;
    return std::clamp(linear, 0.0, 1.0);
}

ScopeRingBuffer::ScopeRingBuffer(const float* samples, std::int64_t capacity, std::int64_t sampleRate,
                                 const Scheduler& clock)
    : samples_(samples),
      capacity_(capacity),
      sampleRate_(sampleRate),
      window_(std::max<std::int64_t>(1, std::llround(static_cast<double>(sampleRate) * 0.1))),
      clockSource_(&clock) {}

MediaClock& ScopeRingBuffer::clock() {
    if (!clock_) clock_.emplace(static_cast<double>(sampleRate_), 0.02, 0.01);
    return *clock_;
}

double ScopeRingBuffer::stopwatchSeconds() const {
    return static_cast<double>(clockSource_->elapsedUs() - stopwatchStartUs_) / 1e6;
}

void ScopeRingBuffer::updateWriteHead(std::int64_t head) {
    if (head < 0) return;
    head_ = head;
    // A head of 0 is recorded but doesn't start the clock, and later updates leave a running
    // clock's start alone.
    if (!running_ && head > 0) startCapture();
}

void ScopeRingBuffer::startCapture() {
    running_ = true;
    // The stopwatch restarts together with the clock, so the clock's time 0 matches the current
    // head.
    stopwatchStartUs_ = clockSource_->elapsedUs();
    clock().reset(static_cast<double>(head_), 0.0);
}

void ScopeRingBuffer::startAtZero() {
    running_ = true;
    stopwatchStartUs_ = clockSource_->elapsedUs();
    clock().reset(0.0, 0.0);
}

int ScopeRingBuffer::readForDisplay(float* minima, float* maxima) {
    if (window_ < 1) return 0;
    // Nothing written or no ring: silence is drawn, and the modulo below never sees a capacity of
    // 0.
    if (head_ <= 0 || capacity_ < 1) {
        std::fill_n(minima, kColumns, 0.0f);
        std::fill_n(maxima, kColumns, 0.0f);
        return kColumns;
    }
    const double position = running_ ? clock().tick(static_cast<double>(head_), stopwatchSeconds())
                                     : static_cast<double>(head_);
    const auto end = static_cast<std::int64_t>(std::floor(position));
    const std::int64_t start = end - window_;
    // The window would begin at or before the oldest samples still held, so silence is shown
    // rather than overwritten data.
    if (start <= head_ - capacity_ + 1) {
        std::fill_n(minima, kColumns, 0.0f);
        std::fill_n(maxima, kColumns, 0.0f);
        return kColumns;
    }
    const std::int64_t oldest = head_ - capacity_;
    for (int i = 0; i < kColumns; ++i) {
        // With a window of 4800, column 0 covers offsets 0 to 8 and column 1 covers 9 to 17.
        // Multiplying before dividing spreads the remainder over the columns; a window below 512
        // would leave some empty, so each gets at least one sample.
        const std::int64_t from = start + (i * window_) / kColumns;
        std::int64_t to = start + ((i + 1) * window_) / kColumns;
        if (to <= from) to = from + 1;
        float lo = 0.0f, hi = 0.0f;
        const std::int64_t first = std::max(from, oldest + 1);
        // Positions from the head onwards are not written yet; a column lying wholly there stays
        // at 0.
        const std::int64_t last = std::min(to, head_);
        if (first < last) {
            // Walk the ring by index instead of a division per sample.
            std::int64_t index = first % capacity_;
            // Positions are negative while less than a window has been written, and % keeps the
            // sign: -3800 with a capacity of 48000 becomes slot 44200.
            if (index < 0) index += capacity_;
            lo = hi = std::atomic_ref<float>(const_cast<float&>(samples_[index])).load(std::memory_order_relaxed);
            for (std::int64_t j = first + 1; j < last; ++j) {
                if (++index == capacity_) index = 0;
                const float s = std::atomic_ref<float>(const_cast<float&>(samples_[index])).load(std::memory_order_relaxed);
                lo = std::min(lo, s);
                hi = std::max(hi, s);
            }
        }
        minima[i] = lo;
        maxima[i] = hi;
    }
    return kColumns;
}

}  // namespace lintra::media
