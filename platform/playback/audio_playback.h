#pragma once
// Speech clip playback: compressed audio decoded as it arrives, resampled to the output's rate,
// held in a source, and mixed into one output, either a sound device or a simulated one in the
// scheduler's time. A streamed source starts sounding once its prebuffer is filled and reports
// when it runs dry and when it has enough again. Everything runs on the scheduler's thread; the
// output is pumped from a timer of the scheduler.

#include "platform/toolkit/scheduler.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lintra::playback {

using SourceId = std::uint64_t;
using VoiceHandle = std::uint64_t;  // 0: refused

class PlaybackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the mixed mono sound goes.
class PlaybackOutput {
public:
    virtual ~PlaybackOutput() = default;
    // Opens the device; answers its rate. Throws PlaybackError.
    virtual int open() = 0;
    virtual void close() = 0;
    // How many frames write() takes now without blocking.
    virtual std::int64_t writableFrames() = 0;
    virtual void write(const float* samples, std::int64_t frames) = 0;
    // Frames written so far that have sounded.
    virtual std::int64_t playedFrames() = 0;
    // The device went away (or failed); every voice ends.
    virtual bool broken() const { return false; }
};

// Compressed bytes in, mono samples out, as they become decodable.
class StreamDecoder {
public:
    virtual ~StreamDecoder() = default;
    // Throws PlaybackError for data that can never decode.
    virtual void feed(const QByteArray& bytes) = 0;
    // Appends what is decodable now; answers the rate of what it appended, 0 while no audio frame
    // has been found.
    virtual int drain(std::vector<float>& out) = 0;
};

// A decoder of MPEG audio (MP3) fed chunk by chunk.
std::unique_ptr<StreamDecoder> makeMp3Decoder();

struct StreamFormat {
    int channels = 1;
    int sampleRate = 24000;  // what the sender declares; the decoded stream's own rate wins
    double prebufferSeconds = 0.3;
    std::int64_t maxBytes = std::int64_t(100) << 20;
};

class AudioPlayback {
public:
    struct Options {
        std::function<std::unique_ptr<PlaybackOutput>()> makeOutput;
        std::function<std::unique_ptr<StreamDecoder>()> makeDecoder = makeMp3Decoder;
        std::int64_t pumpMs = 10;
    };

    AudioPlayback(Scheduler& scheduler, Options options);
    ~AudioPlayback();
    AudioPlayback(const AudioPlayback&) = delete;
    AudioPlayback& operator=(const AudioPlayback&) = delete;

    bool isRunning() const { return output_ != nullptr; }
    // Opens the output; throws PlaybackError when it cannot.
    void start();
    // Ends every voice and frees the output device; sources are dropped.
    void shutdown();
    int outputRate() const { return rate_; }

    // Sources are decoded a few seconds ahead of what has sounded, so a long clip costs its
    // compressed bytes and a bounded window of samples. Data in which no audio frame turns up within
    // kMaxBytesBeforeAudio, or at all, is refused.
    static constexpr double kDecodeAheadSeconds = 4.0;
    static constexpr std::int64_t kMaxBytesBeforeAudio = 256 * 1024;

    // A whole clip from memory. Throws PlaybackError when not running or the bytes hold no audio.
    SourceId loadClip(const QString& name, const QByteArray& bytes);
    // Throws PlaybackError unless an audio frame turns up in the bytes within
    // kMaxBytesBeforeAudio; decodes no further.
    void checkHoldsAudio(const QByteArray& bytes) const;
    // A streamed source; onBuffering(false) once it has enough to sound, (true) when it ran dry
    // before its data was complete.
    SourceId createStream(StreamFormat format, std::function<void(bool buffering)> onBuffering);
    // Throws PlaybackError for an unknown or complete source, data over its limit, or bad data.
    void push(SourceId source, const QByteArray& bytes);
    // Throws PlaybackError when the source's data held no audio at all.
    void markComplete(SourceId source);
    void dispose(SourceId source);

    // 0 when refused: not running, unknown source, or the source already has a voice.
    VoiceHandle play(SourceId source);
    bool isValid(VoiceHandle voice) const;
    // Called once when the voice ends by itself, with the milliseconds it sounded.
    void onVoiceEnded(VoiceHandle voice, std::function<void(std::int64_t playedMs)> fn);
    // Called once, instead of the end notice, when the voice's data turns out undecodable.
    void onVoiceFailed(VoiceHandle voice, std::function<void(const std::string& error)> fn);
    void stop(VoiceHandle voice);
    std::optional<std::int64_t> voicePositionMs(VoiceHandle voice) const;
    // How much of the source has sounded; none without a voice.
    std::optional<std::int64_t> consumedMs(SourceId source) const;

    std::size_t sourceCount() const { return sources_.size(); }
    std::size_t voiceCount() const { return voices_.size(); }

private:
    struct Source;
    struct Voice;

    void pump();
    void schedulePump();
    void decodeInto(Source& s);
    void decodeAhead(Source& s);
    void decodeWindow(Source& s);
    std::int64_t soundedFrames(const Voice& v) const;
    void endVoice(VoiceHandle handle, bool notify, const std::string& error = {});

    Scheduler& scheduler_;
    Options options_;
    std::unique_ptr<PlaybackOutput> output_;
    int rate_ = 0;
    std::int64_t written_ = 0;  // frames handed to the output since it opened
    TimerId pumpTimer_ = 0;
    SourceId nextSource_ = 0;
    VoiceHandle nextVoice_ = 0;
    std::map<SourceId, std::unique_ptr<Source>> sources_;
    std::map<VoiceHandle, std::unique_ptr<Voice>> voices_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lintra::playback
