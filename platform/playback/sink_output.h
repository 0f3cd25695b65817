#pragma once
// The system's default sound output through Qt Multimedia, fed in push mode.

#include "platform/playback/audio_playback.h"

#include <memory>

class QAudioSink;
class QIODevice;

namespace lintra::playback {

class SinkOutput final : public PlaybackOutput {
public:
    SinkOutput();
    ~SinkOutput() override;

    int open() override;
    void close() override;
    std::int64_t writableFrames() override;
    void write(const float* samples, std::int64_t frames) override;
    std::int64_t playedFrames() override;
    bool broken() const override;

private:
    std::unique_ptr<QAudioSink> sink_;
    QIODevice* device_ = nullptr;
    int channels_ = 1;
    std::int64_t written_ = 0;
    std::vector<float> interleaved_;
};

}  // namespace lintra::playback
