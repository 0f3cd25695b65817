#pragma once
// Per-device oscilloscope frames and loudness slots that views read without touching the engine,
// and the reader of one channel's oscilloscope ring in engine memory.

#include "media_engine/utils/media_clock.h"
#include "platform/toolkit/scheduler.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace lintra::media {

struct ScopeFrame {
    std::vector<float> minima;
    std::vector<float> maxima;
    int length = 0;
};

class ScopeBufferService {
public:
    static constexpr int kFrameSize = 512;

    // For views outside a device.
    static ScopeBufferService& instance();

    void configure();
    // Copies count values (clamped to the frame size) into the channel's frame; the frame is
    // made on first need and reused afterwards.
    void updateChannel(int channel, const float* minima, const float* maxima, int count);
    const ScopeFrame* getFrame(int channel) const;
    void clear() { frames_.clear(); }
    int frameSize() const { return frameSize_; }

private:
    std::map<int, ScopeFrame> frames_;
    int frameSize_ = 0;
};

class LoudnessService {
public:
    static constexpr int kSlots = 32;

    static LoudnessService& instance();

    // 0.0 for any index outside the slots.
    double level(int channel) const;
    void set(int channel, double linear);
    void reset() { slots_.fill(0.0); }
    const std::array<double, kSlots>& values() const { return slots_; }

private:
    std::array<double, kSlots> slots_{};
};

// Linear loudness of a dBFS value: 0 at -60 dB or below, clamped to 0..1.
double loudnessToLinear(double dbfs);

// The loudness of a channel's blocks since a reader's last look, in the channel's own frames (at
// `rate`), so the reader can judge them in the audio's time however late it looks.
struct ChannelLevelRun {
    struct Block {
        std::uint64_t startFrame = 0;
        double level = 0.0;  // linear, as loudnessToLinear gives it
    };
    std::vector<Block> blocks;
    // The reader's next look starts here.
    std::uint64_t cursor = 0;
    // The frames the channel has processed by now.
    std::uint64_t framesNow = 0;
    int rate = 0;
};

class ScopeRingBuffer {
public:
    static constexpr int kColumns = ScopeBufferService::kFrameSize;

    // samples: the engine's ring of `capacity` floats; the scheduler's clock is the stopwatch.
    ScopeRingBuffer(const float* samples, std::int64_t capacity, std::int64_t sampleRate, const Scheduler& clock);

    void updateWriteHead(std::int64_t head);
    void startCapture();
    // Always 512 columns (0 only when the window is empty).
    int readForDisplay(float* minima, float* maxima);

    // Marks the ring running from head 0 at time 0 (the producer's start).
    void startAtZero();

    std::int64_t window() const { return window_; }
    std::int64_t head() const { return head_; }
    bool running() const { return running_; }
    std::int64_t capacity() const { return capacity_; }
    MediaClock& clock();

private:
    double stopwatchSeconds() const;

    const float* samples_;
    std::int64_t capacity_;
    std::int64_t sampleRate_;
    std::int64_t window_;
    std::int64_t head_ = 0;
    bool running_ = false;
    const Scheduler* clockSource_;
    std::int64_t stopwatchStartUs_ = 0;
    std::optional<MediaClock> clock_;
};

}  // namespace lintra::media
