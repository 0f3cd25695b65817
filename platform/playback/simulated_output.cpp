/*
 * Plays a queue of samples against the scheduler's clock, and supplies a decoder whose output
 * length follows from its input length. No timer drives the output: writableFrames(), write() and
 * playedFrames() each run advance() first, which takes the frames that have come due off the
 * queue. The shared Probe records what happened and carries the switches that refuse opening or
 * freeze the sound.
 */
#include "platform/playback/simulated_output.h"

#include <algorithm>

namespace lintra::playback {

SimulatedOutput::SimulatedOutput(Scheduler& scheduler, std::shared_ptr<Probe> probe, int rate, std::int64_t bufferMs)
    : scheduler_(scheduler), probe_(std::move(probe)), rate_(rate), bufferFrames_(rate * bufferMs / 1000) {}

int SimulatedOutput::open() {
    if (probe_->refuseOpen) throw PlaybackError("playback: the simulated device refused to open");
    probe_->open = true;
    ++probe_->opens;
    lastUs_ = scheduler_.elapsedUs();
    return rate_;
}

void SimulatedOutput::close() {
    probe_->open = false;
    queue_.clear();
}

void SimulatedOutput::advance() {
    const std::int64_t now = scheduler_.elapsedUs();
    // The time mark moves on while frozen, so the frozen time is not played in one burst
    // afterwards.
    if (probe_->frozen) {
        lastUs_ = now;
        return;
    }
    // Only whole frames move the mark and the remainder carries over: at 48000 Hz, 1010 us gives
    // 48 frames and moves it 1000 us.
    const std::int64_t due = (now - lastUs_) * rate_ / 1'000'000;
    if (due <= 0) return;
    // Time spent with an empty queue is silence the device made up, not frames of ours.
    lastUs_ += due * 1'000'000 / rate_;
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(due, static_cast<std::int64_t>(queue_.size())));
    if (probe_->keepSound) {
        probe_->sounded.insert(probe_->sounded.end(), queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
    }
    probe_->soundedFrames += static_cast<std::int64_t>(n);
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
    played_ += static_cast<std::int64_t>(n);
}

std::int64_t SimulatedOutput::writableFrames() {
    advance();
    // write() sets no limit, so the queue can outgrow the buffer; the room is then 0, not
    // negative.
    return std::max<std::int64_t>(0, bufferFrames_ - static_cast<std::int64_t>(queue_.size()));
}

void SimulatedOutput::write(const float* samples, std::int64_t frames) {
    // Time already passed is settled against the old queue; otherwise the new samples would at
    // once be used up for it.
    advance();
    queue_.insert(queue_.end(), samples, samples + frames);
}

std::int64_t SimulatedOutput::playedFrames() {
    advance();
    return played_;
}

namespace {

class ByteClockDecoder final : public StreamDecoder {
public:
    ByteClockDecoder(int rate, int msPerByte, float level) : rate_(rate), framesPerByte_(rate * msPerByte / 1000), level_(level) {}
    void feed(const QByteArray& bytes) override { pending_ += bytes.size(); }
    int drain(std::vector<float>& out) override {
        // At 48000 Hz and 10 ms per byte, a byte is 480 frames, so 3 pending bytes append 1440
        // samples.
        out.insert(out.end(), static_cast<std::size_t>(pending_ * framesPerByte_), level_);
        pending_ = 0;
        return rate_;
    }

private:
    int rate_;
    std::int64_t framesPerByte_;
    float level_;
    std::int64_t pending_ = 0;
};

}  // namespace

std::unique_ptr<StreamDecoder> makeByteClockDecoder(int rate, int msPerByte, float level) {
    return std::make_unique<ByteClockDecoder>(rate, msPerByte, level);
}

}  // namespace lintra::playback
