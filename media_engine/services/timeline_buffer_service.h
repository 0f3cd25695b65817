/*
 * Describes waveform rings whose minimum and maximum floats stay in engine memory, and the service
 * that holds one ring per channel number. A ring is only a view: raw pointers with a capacity, a
 * bucket count, rate settings and an optional clock. The service keeps the rings in a map, next to
 * its own copy of the bucket settings, a capture flag and the device id. Readers reach a ring
 * through the service and then read the floats in place, so the engine arrays must outlive the
 * ring.
 */
#pragma once
// One device's waveform rings, read in place from engine memory.

#include "media_engine/utils/media_clock.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace lintra::media {

class TimelineRingBuffer {
public:
    // Wraps two engine arrays of `capacity` floats. Refuses a capacity outside 0..2^60-1 or an
    // address not aligned to 4 bytes.
    static TimelineRingBuffer fromNativePointers(std::uintptr_t minimum, std::uintptr_t maximum, std::int64_t capacity);

    void configure(std::int64_t samplesPerBucket, std::int64_t sampleRate);
    void updateWriteIndex(std::int64_t writeIndex, std::int64_t totalBuckets);
    void startCapture();
    // Only the flag changes: the pointers, the bucket count and the clock stay, so the last
    // waveform can still be read.
    void stopRunning() { running_ = false; }
    // Zeroes both rings in engine memory and restarts the count.
    void clear();

    // Reads one bucket (relaxed: the engine writes while we read).
    float minimumAt(std::int64_t index) const;
    float maximumAt(std::int64_t index) const;
    const float* minimum() const { return min_; }
    const float* maximum() const { return max_; }
    std::uintptr_t minimumAddress() const { return reinterpret_cast<std::uintptr_t>(min_); }
    std::uintptr_t maximumAddress() const { return reinterpret_cast<std::uintptr_t>(max_); }
    std::int64_t capacity() const { return capacity_; }
    std::int64_t bucketCount() const { return bucketCount_; }
    std::int64_t sampleRate() const { return sampleRate_; }
    std::int64_t samplesPerBucket() const { return samplesPerBucket_; }
    bool running() const { return running_; }
    // Null while the ring has no clock. The pointer aims into this object, so it must not be kept
    // after the ring leaves the map.
    MediaClock* clock() { return clock_ ? &*clock_ : nullptr; }

private:
    // Borrowed memory: the class has no destructor to free it, and a copied ring reads the same
    // floats.
    float* min_ = nullptr;
    float* max_ = nullptr;
    std::int64_t capacity_ = 0;
    std::int64_t bucketCount_ = 0;
    std::int64_t sampleRate_ = 48000;
    // With the default rate, 480 / 48000 is 10 ms per bucket, or 100 buckets a second.
    std::int64_t samplesPerBucket_ = 480;
    bool running_ = false;
    std::optional<MediaClock> clock_;
};

class TimelineBufferService {
public:
    TimelineBufferService();
    ~TimelineBufferService();
    // Deleting the copy operations also suppresses the implicit moves, so a service keeps its
    // address and stays the one owner of native_.
    TimelineBufferService(const TimelineBufferService&) = delete;
    TimelineBufferService& operator=(const TimelineBufferService&) = delete;

    bool configure(std::int64_t samplesPerBucket, std::int64_t sampleRate);
    TimelineRingBuffer& attachSharedMemory(int channel, std::uintptr_t minimum, std::uintptr_t maximum,
                                           std::int64_t capacity);
    void startCapture();
    void stopCapture();
    void setNativeContext(const std::string& deviceId, std::int64_t engineHandle);
    void clearNativeContext();
    // Drops the views without touching the engine's floats, unlike TimelineRingBuffer::clear().
    // Pointers and references to the rings dangle afterwards, while the settings, the capture flag
    // and the device id stay.
    void clear() { rings_.clear(); }

    TimelineRingBuffer* ring(int channel);
    const std::map<int, TimelineRingBuffer>& rings() const { return rings_; }
    std::int64_t samplesPerBucket() const { return samplesPerBucket_; }
    std::int64_t sampleRate() const { return sampleRate_; }
    bool capturing() const { return capturing_; }
    const std::optional<std::string>& nativeDeviceId() const { return deviceId_; }
    // Null while no block is held. native_ keeps ownership, so the pointer is good only until that
    // block is replaced or released.
    const char* nativeDeviceIdPtr() const { return native_.get(); }

private:
    // Map nodes don't move, so a reference to one ring survives adding or removing other channels.
    std::map<int, TimelineRingBuffer> rings_;
    std::int64_t samplesPerBucket_ = 480;
    std::int64_t sampleRate_ = 48000;
    bool capturing_ = false;
    std::optional<std::string> deviceId_;
    std::unique_ptr<char[]> native_;
};

}  // namespace lintra::media
