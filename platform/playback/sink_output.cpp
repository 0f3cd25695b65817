#include "platform/playback/sink_output.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace lintra::playback {

namespace {

// The sound server still answers a stopped stream (its drain ends once the device's buffer has
// played), and the system's sound backend hands that answer to the sink object from its own
// thread: deleted at once, the object could be gone when the answer comes.
constexpr int kStoppedSinkGraceMs = 1000;

void retire(std::unique_ptr<QAudioSink> sink) {
    QAudioSink* stopped = sink.release();
    QTimer::singleShot(kStoppedSinkGraceMs, stopped, &QObject::deleteLater);
}

}  // namespace

SinkOutput::SinkOutput() = default;
SinkOutput::~SinkOutput() { close(); }

int SinkOutput::open() {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) throw PlaybackError("playback: no sound output device");
    QAudioFormat format = device.preferredFormat();
    format.setSampleFormat(QAudioFormat::Float);
    format.setChannelCount(1);
    if (!device.isFormatSupported(format)) format.setChannelCount(2);
    if (!device.isFormatSupported(format)) throw PlaybackError("playback: the output takes no float samples");
    channels_ = format.channelCount();
    sink_ = std::make_unique<QAudioSink>(device, format);
    // A fifth of a second in the device: enough against scheduling hiccups, short for positions.
    sink_->setBufferSize(format.bytesForDuration(200'000));
    device_ = sink_->start();
    if (!device_ || sink_->error() != QAudio::NoError) {
        retire(std::move(sink_));
        device_ = nullptr;
        throw PlaybackError("playback: the sound output did not start");
    }
    written_ = 0;
    return format.sampleRate();
}

void SinkOutput::close() {
    if (!sink_) return;
    sink_->stop();
    retire(std::move(sink_));
    device_ = nullptr;
}

std::int64_t SinkOutput::writableFrames() {
    if (!sink_) return 0;
    return sink_->bytesFree() / static_cast<qsizetype>(sizeof(float) * channels_);
}

void SinkOutput::write(const float* samples, std::int64_t frames) {
    if (!device_) return;
    const float* data = samples;
    if (channels_ == 2) {
        interleaved_.resize(static_cast<std::size_t>(frames) * 2);
        for (std::int64_t i = 0; i < frames; ++i) interleaved_[2 * i] = interleaved_[2 * i + 1] = samples[i];
        data = interleaved_.data();
    }
    const qint64 bytes = frames * channels_ * static_cast<qint64>(sizeof(float));
    const qint64 n = device_->write(reinterpret_cast<const char*>(data), bytes);
    if (n > 0) written_ += n / static_cast<qint64>(sizeof(float) * channels_);
}

std::int64_t SinkOutput::playedFrames() {
    if (!sink_) return written_;
    const qsizetype frameBytes = static_cast<qsizetype>(sizeof(float) * channels_);
    const std::int64_t queued = std::max<qsizetype>(0, sink_->bufferSize() - sink_->bytesFree()) / frameBytes;
    return std::max<std::int64_t>(0, written_ - queued);
}

bool SinkOutput::broken() const { return sink_ && sink_->error() == QAudio::FatalError; }

}  // namespace lintra::playback
