#pragma once
// An output device in the scheduler's time: it sounds `rate` frames per second of the queue it was
// given, holds at most bufferMs of it, and can be told to refuse opening or to break.

#include "platform/playback/audio_playback.h"

#include <memory>
#include <vector>

namespace lintra::playback {

class SimulatedOutput final : public PlaybackOutput {
public:
    // What a test sees of the device, kept after the output is gone.
    struct Probe {
        bool open = false;
        int opens = 0;
        bool refuseOpen = false;
        bool broken = false;
        bool frozen = false;  // stuck: nothing more sounds, the queue stays
        std::vector<float> sounded;  // every frame that has played, in order, while keepSound
        bool keepSound = true;
        std::int64_t soundedFrames = 0;  // how many frames have played
    };

    SimulatedOutput(Scheduler& scheduler, std::shared_ptr<Probe> probe, int rate = 48000, std::int64_t bufferMs = 40);

    int open() override;
    void close() override;
    std::int64_t writableFrames() override;
    void write(const float* samples, std::int64_t frames) override;
    std::int64_t playedFrames() override;
    bool broken() const override { return probe_->broken; }

private:
    void advance();

    Scheduler& scheduler_;
    std::shared_ptr<Probe> probe_;
    int rate_;
    std::int64_t bufferFrames_;
    std::vector<float> queue_;
    std::int64_t played_ = 0;
    std::int64_t lastUs_ = 0;
};

// A stand-in decoder for simulated plays: every byte is msPerByte of a constant tone at `rate`, so
// a clip's length in time follows from its length in bytes.
std::unique_ptr<StreamDecoder> makeByteClockDecoder(int rate = 48000, int msPerByte = 10, float level = 0.25f);

}  // namespace lintra::playback
