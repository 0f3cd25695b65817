/*
 * Manages per-channel rings of minimum and maximum buckets that lie in memory given by address,
 * and keeps their capture state in step. The service remembers the bucket settings and whether
 * capture is on, so a ring attached later is brought to the same state as the others. Each ring
 * tracks its bucket count and drives a MediaClock from it. The service also keeps a
 * null-terminated copy of the device id.
 */
#include "media_engine/services/timeline_buffer_service.h"

#include "media_engine/bindings/vexa_engine_bindings.h"

#include <algorithm>
#include <atomic>
#include <cctype>

namespace lintra::media {

namespace {
constexpr std::int64_t kMaxCapacity = (std::int64_t{1} << 60) - 1;

// Relaxed atomic read of one float: no torn values, but no ordering between neighbouring buckets
// either. The const_cast is there because atomic_ref needs a non-const object; nothing is written.
// The index is not checked.
float load(const float* p, std::int64_t i) {
    return std::atomic_ref<float>(const_cast<float&>(p[i])).load(std::memory_order_relaxed);
}
}  // namespace

// Wraps two existing arrays without copying or touching them. Each address must lead to capacity
// floats for as long as the ring is used; only range and alignment can be checked here.
TimelineRingBuffer TimelineRingBuffer::fromNativePointers(std::uintptr_t minimum, std::uintptr_t maximum,
                                                          std::int64_t capacity) {
    if (capacity < 0 || capacity > kMaxCapacity) {
        throw InvalidArgumentError("capacity", "must be within 0..2^60-1", std::to_string(capacity));
    }
    // atomic_ref needs aligned floats, so an address such as 4098, which leaves remainder 2, is
    // refused.
    if (minimum % 4 != 0) throw InvalidArgumentError("minimum", "must be aligned to 4 bytes", std::to_string(minimum));
    if (maximum % 4 != 0) throw InvalidArgumentError("maximum", "must be aligned to 4 bytes", std::to_string(maximum));
    TimelineRingBuffer r;
    r.min_ = reinterpret_cast<float*>(minimum);
    r.max_ = reinterpret_cast<float*>(maximum);
    r.capacity_ = capacity;
    return r;
}

void TimelineRingBuffer::configure(std::int64_t samplesPerBucket, std::int64_t sampleRate) {
    // Values below 1 leave the former settings, clock and buckets as they were.
    if (samplesPerBucket < 1 || sampleRate < 1) return;
    samplesPerBucket_ = samplesPerBucket;
    sampleRate_ = sampleRate;
    // The clock's rate derives from these two values, so the old clock is dropped and startCapture
    // builds one with the new rate.
    clock_.reset();
    // Buckets gathered at the former resolution can't be mixed with new ones.
    if (bucketCount_ > 0) clear();
}

// Writes zeros into the shared arrays themselves, so every user of that memory sees them, and
// returns the ring to its not-running state.
void TimelineRingBuffer::clear() {
    for (std::int64_t i = 0; i < capacity_; ++i) {
        std::atomic_ref<float>(min_[i]).store(0.0f, std::memory_order_relaxed);
        std::atomic_ref<float>(max_[i]).store(0.0f, std::memory_order_relaxed);
    }
    bucketCount_ = 0;
    running_ = false;
    clock_.reset();
}

void TimelineRingBuffer::updateWriteIndex(std::int64_t writeIndex, std::int64_t totalBuckets) {
    // writeIndex only decides whether the update counts; the position is taken from totalBuckets.
    if (writeIndex < 0) return;
    bucketCount_ = totalBuckets;
    if (!running_ && totalBuckets > 0) startCapture();
}

void TimelineRingBuffer::startCapture() {
    running_ = true;
    if (!clock_) {
        // Buckets per second: 48000 / 480 gives 100, which is also the fallback while no bucket
        // size is set.
        const double nominal = samplesPerBucket_ < 1 ? 100.0
                                                     : static_cast<double>(sampleRate_) / static_cast<double>(samplesPerBucket_);
        clock_.emplace(nominal, 0.04, 0.05);
    }
    // Runs for an existing clock too, so a repeated start realigns it to the current bucket count.
    clock_->reset(static_cast<double>(bucketCount_), 0.0);
}

// The caller must keep the index within 0..capacity-1; no wrapping is done here.
float TimelineRingBuffer::minimumAt(std::int64_t index) const { return load(min_, index); }
float TimelineRingBuffer::maximumAt(std::int64_t index) const { return load(max_, index); }

TimelineBufferService::TimelineBufferService() {
    // Make sure the thread's bindings exist; a failure here shows up again at the first use.
    try {
        (void)VexaEngineBindings::instance();
    } catch (...) {
    }
}

TimelineBufferService::~TimelineBufferService() = default;

bool TimelineBufferService::configure(std::int64_t samplesPerBucket, std::int64_t sampleRate) {
    const bool changed = samplesPerBucket != samplesPerBucket_ || sampleRate != sampleRate_;
    // Stored before the early return so that rings attached later get them. An unchanged
    // configuration returns false and leaves the rings' buckets alone.
    samplesPerBucket_ = samplesPerBucket;
    sampleRate_ = sampleRate;
    if (!changed) return false;
    for (auto& [c, ring] : rings_) ring.configure(samplesPerBucket, sampleRate);
    return true;
}

TimelineRingBuffer& TimelineBufferService::attachSharedMemory(int channel, std::uintptr_t minimum,
                                                              std::uintptr_t maximum, std::int64_t capacity) {
    auto it = rings_.find(channel);
    // Attaching the same memory again keeps the ring with its count and clock; a differing address
    // or capacity replaces it.
    if (it != rings_.end() && it->second.minimumAddress() == minimum && it->second.maximumAddress() == maximum &&
        it->second.capacity() == capacity) {
        return it->second;
    }
    // May throw, and does so before rings_ is touched, so the channel keeps its former ring.
    TimelineRingBuffer ring = TimelineRingBuffer::fromNativePointers(minimum, maximum, capacity);
    // Must come before startCapture, which computes the clock's rate from these settings.
    ring.configure(samplesPerBucket_, sampleRate_);
    if (capturing_) ring.startCapture();
    rings_.insert_or_assign(channel, std::move(ring));
    return rings_.at(channel);
}

void TimelineBufferService::startCapture() {
    capturing_ = true;
    for (auto& [c, ring] : rings_) ring.startCapture();
}

void TimelineBufferService::stopCapture() {
    // Rings attached from now on are not started; the present ones stay attached.
    capturing_ = false;
    for (auto& [c, ring] : rings_) ring.stopRunning();
}

void TimelineBufferService::setNativeContext(const std::string& deviceId, std::int64_t) {
    // all_of is true for an empty string, so empty and all-blank ids are both refused. The
    // unsigned char parameter matters, as isspace is undefined for negative values.
    const bool blank = std::all_of(deviceId.begin(), deviceId.end(),
                                   [](unsigned char c) { return std::isspace(c) != 0; });
    if (blank) throw InvalidArgumentError("deviceId", "must not be empty", deviceId);
    // The same id keeps the existing buffer, so its address stays the same.
    if (deviceId_ == deviceId) return;
    native_ = std::make_unique<char[]>(deviceId.size() + 1);
    std::copy(deviceId.begin(), deviceId.end(), native_.get());
    native_[deviceId.size()] = '\0';
    deviceId_ = deviceId;
}

void TimelineBufferService::clearNativeContext() {
    deviceId_.reset();
    native_.reset();
}

// Returns nullptr for a channel that has no ring attached.
TimelineRingBuffer* TimelineBufferService::ring(int channel) {
    auto it = rings_.find(channel);
    return it == rings_.end() ? nullptr : &it->second;
}

}  // namespace lintra::media
