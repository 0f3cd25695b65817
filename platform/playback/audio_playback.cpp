/*
 * Decodes clips and streams, converts them to the output's rate and mixes the playing ones into
 * one output. start() must come before loadClip(), createStream() and play(), since the output's
 * rate sizes the sample buffers. Bytes wait in a source until decodeAhead() turns a window of them
 * into samples. play() ties a voice to a source and starts a timer; each pump() then mixes,
 * writes, decodes more and reports ends. Positions come from comparing the frames written with
 * those the output has played.
 */
#include "platform/playback/audio_playback.h"

#include "platform/signal/resampler.h"

#include <algorithm>
#include <string>

namespace lintra::playback {

// A clip is complete from the start; a stream grows through push() until markComplete(). Data
// moves from undecoded through decoder and converter into pcm, one float per frame, and leaves pcm
// when mixed, so a source plays through once.
struct AudioPlayback::Source {
    QString name;
    bool streamed = false;
    StreamFormat format;
    std::function<void(bool)> onBuffering;
    std::unique_ptr<StreamDecoder> decoder;
    ResamplerPtr resampler;
    int decodedRate = 0;
    std::deque<float> pcm;  // at the output's rate, not yet played
    std::vector<float> decoded;
    std::vector<float> resampled;
    std::deque<QByteArray> undecoded;  // pushed bytes not yet fed to the decoder
    qsizetype undecodedAt = 0;         // of the first of them
    std::int64_t fed = 0;
    bool audioFound = false;
    bool complete = false;  // all data is in
    bool drained = false;   // and all of it decoded, the converter's tail included
    std::string failure;    // the data turned out undecodable: it never sounds again
    bool buffering = true;  // a stream waits for its prebuffer; a clip never does
    std::int64_t bytes = 0;
    // 0 while the source is not playing; a source has at most one voice.
    VoiceHandle voice = 0;
};

// One playing of a source. Every voice's source stays in sources_ while the voice exists:
// dispose() removes the voice first, and pump() relies on this when it looks sources up with at().
struct AudioPlayback::Voice {
    SourceId source = 0;
    std::int64_t framesWritten = 0;
    std::int64_t lastEnd = 0;  // output frame index after the voice's last write
    std::function<void(std::int64_t)> onEnded;
    std::function<void(const std::string&)> onFailed;
};

namespace {
// What the decoder is given at a time, so decoding stops close to the window's end.
constexpr qsizetype kFeedBytes = 4096;
}  // namespace

AudioPlayback::AudioPlayback(Scheduler& scheduler, Options options)
    : scheduler_(scheduler), options_(std::move(options)) {}

AudioPlayback::~AudioPlayback() {
    *alive_ = false;
    if (pumpTimer_) scheduler_.cancel(pumpTimer_);
    if (output_) output_->close();
}

void AudioPlayback::start() {
    if (output_) return;
    if (!options_.makeOutput) throw PlaybackError("playback: no output");
    auto out = options_.makeOutput();
    if (!out) throw PlaybackError("playback: no output");
    const int rate = out->open();
    if (rate <= 0) throw PlaybackError("playback: the output gave no rate");
    // Stored only after the output opened with a usable rate, so a failed start() leaves the
    // player stopped and can be tried again.
    output_ = std::move(out);
    rate_ = rate;
    written_ = 0;
}

void AudioPlayback::shutdown() {
    if (!output_) return;
    if (pumpTimer_) scheduler_.cancel(pumpTimer_);
    pumpTimer_ = 0;
    // Voices go without their ended or failed callbacks, and all sources go with them, so a
    // restart needs everything loaded again.
    voices_.clear();
    sources_.clear();
    output_->close();
    output_.reset();
    rate_ = 0;
}

void AudioPlayback::schedulePump() {
    std::weak_ptr<bool> alive = alive_;
    pumpTimer_ = scheduler_.schedule(options_.pumpMs, [this, alive]() {
        if (alive.expired()) return;
        // Cleared before pump(), because a callback there may call play(), which starts a new
        // timer when none is set. The check after pump() then avoids a second one.
        pumpTimer_ = 0;
        pump();
        // Idle while nothing plays: an open output costs no timer and no mixing.
        if (!alive.expired() && output_ && !pumpTimer_ && !voices_.empty()) schedulePump();
    });
}

void AudioPlayback::decodeInto(Source& s) {
    s.decoded.clear();
    const int rate = s.decoder->drain(s.decoded);
    // A rate shows that the decoder recognised audio, even when no samples have come out yet.
    if (rate > 0) s.audioFound = true;
    if (s.decoded.empty() || rate <= 0) return;
    // The converter is kept between calls because it carries filter history from one chunk to the
    // next; it is replaced only when the decoded rate changes.
    if (!s.resampler || rate != s.decodedRate) {
        s.resampler.reset(resampler_create(rate, rate_));
        s.decodedRate = rate;
        if (!s.resampler) throw PlaybackError("playback: no converter from " + std::to_string(rate) + " Hz");
    }
    const int in = static_cast<int>(s.decoded.size());
    // Room for the converted chunk plus 64 spare: 1152 samples from 44100 to 48000 Hz give 1253 +
    // 64 = 1317. The product is taken in 64 bits, since 44740 samples times 48000 already exceeds
    // a 32-bit int.
    s.resampled.resize(static_cast<std::size_t>(static_cast<std::int64_t>(in) * rate_ / rate + 64));
    int out = 0;
    resampler_process(s.resampler.get(), s.decoded.data(), in, s.resampled.data(), static_cast<int>(s.resampled.size()),
                      &out);
    s.pcm.insert(s.pcm.end(), s.resampled.begin(), s.resampled.begin() + out);
}

void AudioPlayback::decodeAhead(Source& s) {
    // A failure is final: each later call throws the same text without touching the decoder again.
    if (!s.failure.empty()) throw PlaybackError(s.failure);
    try {
        decodeWindow(s);
    } catch (const PlaybackError& e) {
        s.failure = e.what();
        s.undecoded.clear();
        s.pcm.clear();
        throw;
    }
}

void AudioPlayback::decodeWindow(Source& s) {
    // The window is at least a second longer than the prebuffer; were it shorter, decoding would
    // stop before pump() saw enough samples to end buffering. A prebuffer of 3 s at 48000 Hz needs
    // at least 192000 samples.
    const auto window = static_cast<std::size_t>(
        std::max(kDecodeAheadSeconds, s.format.prebufferSeconds + 1.0) * rate_);
    while (s.pcm.size() < window && !s.undecoded.empty()) {
        const QByteArray& front = s.undecoded.front();
        // A pushed array of 10000 bytes is fed as 4096, 4096 and 1808, with undecodedAt marking
        // the place when the window fills in between.
        const qsizetype n = std::min(kFeedBytes, front.size() - s.undecodedAt);
        s.decoder->feed(QByteArray::fromRawData(front.constData() + s.undecodedAt, n));
        s.fed += n;
        s.undecodedAt += n;
        if (s.undecodedAt >= front.size()) {
            s.undecoded.pop_front();
            s.undecodedAt = 0;
        }
        decodeInto(s);
        // Stops a stream that never turns into audio from being fed without end.
        if (!s.audioFound && s.fed > kMaxBytesBeforeAudio) {
            throw PlaybackError("playback: no audio frame in the first " + std::to_string(kMaxBytesBeforeAudio) + " bytes");
        }
    }
    // The tail is pushed out once, and only when no more bytes can come; silence added earlier
    // would end up in the middle of the sound.
    if (!s.complete || !s.undecoded.empty() || s.drained) return;
    if (!s.audioFound) throw PlaybackError("playback: the data holds no audio frame");
    if (s.resampler && s.decodedRate != rate_) {
        // The converter holds back its filter's length; silence pushes the last samples out.
        const std::vector<float> zeros(
            static_cast<std::size_t>(resamplerTapsFor(s.decodedRate, rate_) + kResamplerPriming), 0.0f);
        s.resampled.resize(static_cast<std::size_t>(static_cast<std::int64_t>(zeros.size()) * rate_ / s.decodedRate + 64));
        int out = 0;
        resampler_process(s.resampler.get(), zeros.data(), static_cast<int>(zeros.size()), s.resampled.data(),
                          static_cast<int>(s.resampled.size()), &out);
        s.pcm.insert(s.pcm.end(), s.resampled.begin(), s.resampled.begin() + out);
    }
    s.drained = true;
}

SourceId AudioPlayback::loadClip(const QString& name, const QByteArray& bytes) {
    if (!output_) throw PlaybackError("playback: not running");
    auto s = std::make_unique<Source>();
    s->name = name;
    s->decoder = options_.makeDecoder();
    s->buffering = false;
    s->bytes = bytes.size();
    if (!bytes.isEmpty()) s->undecoded.push_back(bytes);
    s->complete = true;
    // Runs before the clip is registered, so undecodable data throws and leaves no source behind.
    decodeAhead(*s);
    const SourceId id = ++nextSource_;
    sources_.emplace(id, std::move(s));
    return id;
}

void AudioPlayback::checkHoldsAudio(const QByteArray& bytes) const {
    auto decoder = options_.makeDecoder();
    std::vector<float> out;
    // Feeds a throwaway decoder only until it reports a rate, so a long clip is not decoded whole.
    // Empty data goes straight to the throw.
    for (qsizetype at = 0; at < bytes.size() && at <= kMaxBytesBeforeAudio; at += kFeedBytes) {
        decoder->feed(QByteArray::fromRawData(bytes.constData() + at, std::min(kFeedBytes, bytes.size() - at)));
        out.clear();
        if (decoder->drain(out) > 0) return;
    }
    throw PlaybackError("playback: the data holds no audio frame");
}

SourceId AudioPlayback::createStream(StreamFormat format, std::function<void(bool)> onBuffering) {
    if (!output_) throw PlaybackError("playback: not running");
    auto s = std::make_unique<Source>();
    s->streamed = true;
    s->format = format;
    s->onBuffering = std::move(onBuffering);
    s->decoder = options_.makeDecoder();
    const SourceId id = ++nextSource_;
    sources_.emplace(id, std::move(s));
    return id;
}

void AudioPlayback::push(SourceId source, const QByteArray& bytes) {
    auto it = sources_.find(source);
    if (it == sources_.end()) throw PlaybackError("playback: unknown source");
    Source& s = *it->second;
    if (s.complete) throw PlaybackError("playback: the source's data is already complete");
    // Tested before anything is stored, so a refused push leaves the source as it was and a
    // smaller one may still fit.
    if (s.bytes + bytes.size() > s.format.maxBytes) {
        throw PlaybackError("playback: stream over its limit of " + std::to_string(s.format.maxBytes) + " bytes");
    }
    if (bytes.isEmpty()) return;
    s.bytes += bytes.size();
    s.undecoded.push_back(bytes);
    decodeAhead(s);
}

void AudioPlayback::markComplete(SourceId source) {
    auto it = sources_.find(source);
    if (it == sources_.end() || it->second->complete) return;
    Source& s = *it->second;
    s.complete = true;
    // Needed even with no bytes waiting: this is where the converter's tail comes out and where a
    // stream without audio is found out.
    decodeAhead(s);
}

void AudioPlayback::dispose(SourceId source) {
    auto it = sources_.find(source);
    if (it == sources_.end()) return;
    // The voice ends silently, without its callbacks.
    if (it->second->voice) voices_.erase(it->second->voice);
    sources_.erase(it);
}

VoiceHandle AudioPlayback::play(SourceId source) {
    if (!output_) return 0;
    auto it = sources_.find(source);
    // 0 means no voice was started: not running, unknown source, or source already playing.
    if (it == sources_.end() || it->second->voice) return 0;
    const VoiceHandle h = ++nextVoice_;
    auto v = std::make_unique<Voice>();
    v->source = source;
    v->lastEnd = written_;
    voices_.emplace(h, std::move(v));
    it->second->voice = h;
    if (!pumpTimer_) schedulePump();
    return h;
}

bool AudioPlayback::isValid(VoiceHandle voice) const { return voices_.count(voice) > 0; }

void AudioPlayback::onVoiceEnded(VoiceHandle voice, std::function<void(std::int64_t)> fn) {
    if (auto it = voices_.find(voice); it != voices_.end()) it->second->onEnded = std::move(fn);
}

void AudioPlayback::onVoiceFailed(VoiceHandle voice, std::function<void(const std::string&)> fn) {
    if (auto it = voices_.find(voice); it != voices_.end()) it->second->onFailed = std::move(fn);
}

void AudioPlayback::stop(VoiceHandle voice) { endVoice(voice, false); }

void AudioPlayback::endVoice(VoiceHandle handle, bool notify, const std::string& error) {
    auto it = voices_.find(handle);
    if (it == voices_.end()) return;
    // The voice is moved out and unregistered before its callback runs, so the callback finds the
    // source free and may dispose of it or start other voices.
    std::unique_ptr<Voice> v = std::move(it->second);
    voices_.erase(it);
    if (auto s = sources_.find(v->source); s != sources_.end()) s->second->voice = 0;
    if (!notify) return;
    if (!error.empty()) {
        if (v->onFailed) v->onFailed(error);
    } else if (v->onEnded) {
        // Reports the time actually heard, not the time written.
        v->onEnded(rate_ > 0 ? soundedFrames(*v) * 1000 / rate_ : 0);
    }
}

std::int64_t AudioPlayback::soundedFrames(const Voice& v) const {
    if (!output_) return v.framesWritten;
    // The voice's newest frames are the ones still waiting in the output.
    const std::int64_t waiting = std::clamp<std::int64_t>(v.lastEnd - output_->playedFrames(), 0, v.framesWritten);
    return v.framesWritten - waiting;
}

std::optional<std::int64_t> AudioPlayback::voicePositionMs(VoiceHandle voice) const {
    auto it = voices_.find(voice);
    if (it == voices_.end() || rate_ <= 0) return std::nullopt;
    return soundedFrames(*it->second) * 1000 / rate_;
}

std::optional<std::int64_t> AudioPlayback::consumedMs(SourceId source) const {
    auto it = sources_.find(source);
    // A source that is not playing has no position, which is different from position 0.
    if (it == sources_.end() || !it->second->voice) return std::nullopt;
    return voicePositionMs(it->second->voice);
}

void AudioPlayback::pump() {
    if (!output_) return;
    std::vector<std::function<void()>> notices;
    if (output_->broken()) {
        std::vector<VoiceHandle> all;
        // Handles are copied first because endVoice() erases from the map being walked. A broken
        // output ends voices as ended, not as failed.
        for (const auto& [h, v] : voices_) all.push_back(h);
        for (VoiceHandle h : all) endVoice(h, true);
        return;
    }
    // At most a tenth of a second per pass, 4800 frames at 48000 Hz, however much the output would
    // take.
    const std::int64_t room = std::min<std::int64_t>(output_->writableFrames(), rate_ / 10);
    std::vector<float> mix(static_cast<std::size_t>(std::max<std::int64_t>(room, 0)), 0.0f);
    std::int64_t longest = 0;
    const std::int64_t base = written_;
    std::vector<std::pair<VoiceHandle, std::string>> failed;
    for (auto& [h, v] : voices_) {
        Source& s = *sources_.at(v->source);
        if (!s.failure.empty()) {
            failed.emplace_back(h, s.failure);
            continue;
        }
        if (s.buffering) {
            const auto prebuffer = static_cast<std::size_t>(s.format.prebufferSeconds * rate_);
            // A prebuffer of 0.5 s at 48000 Hz holds the voice until 24000 samples are ready. A
            // complete stream starts with less, since no more will come.
            if (!s.complete && s.pcm.size() < prebuffer) continue;
            s.buffering = false;
            // Callbacks are collected and run after the loop, because one that stops or disposes
            // of a voice would change the map during the walk.
            if (s.onBuffering) notices.push_back([cb = s.onBuffering]() { cb(false); });
        }
        // A source with fewer samples than the mix adds what it has; the rest of its share stays
        // silent.
        const auto take = static_cast<std::int64_t>(std::min<std::size_t>(mix.size(), s.pcm.size()));
        for (std::int64_t i = 0; i < take; ++i) mix[static_cast<std::size_t>(i)] += s.pcm[static_cast<std::size_t>(i)];
        s.pcm.erase(s.pcm.begin(), s.pcm.begin() + take);
        if (take > 0) {
            v->framesWritten += take;
            v->lastEnd = base + take;
        }
        longest = std::max(longest, take);
        try {
            // Refills what was just taken. Samples already mixed are still written even if
            // decoding fails here.
            decodeAhead(s);
        } catch (const PlaybackError& e) {
            failed.emplace_back(h, e.what());
            continue;
        }
        // Ran dry before its data was complete: it waits for its prebuffer again.
        if (s.streamed && !s.complete && room > 0 && take == 0) {
            // With no room in the output an empty take would say nothing about the stream, hence
            // the test for room.
            s.buffering = true;
            if (s.onBuffering) notices.push_back([cb = s.onBuffering]() { cb(true); });
        }
    }
    if (longest > 0) {
        output_->write(mix.data(), longest);
        // Counts only frames really written, on the same scale as playedFrames(); soundedFrames()
        // compares the two.
        written_ += longest;
    }
    std::vector<VoiceHandle> ended;
    for (const auto& [h, v] : voices_) {
        const Source& s = *sources_.at(v->source);
        // Decoding being finished is not enough: the voice ends only once the output has played
        // its last frame, so the end is not reported early.
        if (s.drained && s.pcm.empty() && soundedFrames(*v) >= v->framesWritten) ended.push_back(h);
    }
    std::weak_ptr<bool> alive = alive_;
    for (auto& n : notices) {
        // Any callback may destroy the player, so this is checked before each further use of its
        // members.
        if (alive.expired()) return;
        n();
    }
    for (const auto& [h, error] : failed) {
        if (alive.expired()) return;
        endVoice(h, true, error);
    }
    for (VoiceHandle h : ended) {
        if (alive.expired()) return;
        endVoice(h, true);
    }
}

}  // namespace lintra::playback
