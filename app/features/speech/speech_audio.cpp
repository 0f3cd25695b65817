/*
 * Plays speech clips through the playback library and keeps whole ones in a memory cache ordered
 * by use. play() takes a kept clip or pushes blocks into a library source as they arrive, while
 * run() starts the voice and waits on the Play's `end`. Voice callbacks, stream failures, a newer
 * play and stop() all settle that one completion; the first wins and later ones are ignored.
 * Coroutines test the shared alive flag after waiting, because the player may be gone by then.
 */
#include "app/features/speech/speech_audio.h"

#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/logging/event_log.h"
#include "platform/playback/sink_output.h"
#include "platform/toolkit/async.h"

namespace lintra {

namespace {

EventLog speechEvents(AppLog& log) { return EventLog::named(log, QStringLiteral("Speech")); }

LogValue optionalMs(const std::optional<std::int64_t>& ms) { return ms ? LogValue(*ms) : LogValue(); }

class ClipTooLarge : public std::runtime_error {
public:
    explicit ClipTooLarge(std::int64_t limit)
        : std::runtime_error("speech: clip over its limit of " + std::to_string(limit) + " bytes") {}
};

// The gateway's answer held no audio at all.
class EmptySpeechClip : public std::runtime_error {
public:
    EmptySpeechClip() : std::runtime_error("Empty speech clip") {}
};

}  // namespace

// One play: how it ends, what arrived, and when it counts as started.
class PlaybackSpeechAudio::Play {
public:
    // A kept clip starts out as fed, since all its bytes are at hand; a streamed one becomes fed
    // when its stream completes.
    Play(Scheduler& s, std::function<void()> started, bool isFed)
        : onStarted(std::move(started)), end(Completion<PlayEnd>::make(s)), fed(isFed), startTimer(s) {}

    std::function<void()> onStarted;
    std::shared_ptr<Completion<PlayEnd>> end;
    bool fed;
    std::int64_t bytes = 0;
    std::unique_ptr<ByteSubscription> subscription;
    std::function<std::optional<std::int64_t>()> position;
    bool buffering = false;
    bool started = false;
    Timer startTimer;
    // Set before halt(), which by itself only reports Stopped; play() looks here afterwards and
    // rethrows.
    std::exception_ptr failure;
    QByteArray collected;

    bool ended() const { return end->isCompleted(); }
    std::optional<std::int64_t> playedMs() const { return position ? position() : std::nullopt; }

    // The same silence means two things: with all bytes handed over the clip is Finished,
    // otherwise the voice ran dry. A voice ending after 40000 bytes of an unfinished stream gives
    // Cut with its position and 40000.
    void voiceEnded(std::optional<std::int64_t> ms) {
        startTimer.cancel();
        if (ended()) return;
        if (fed) {
            end->complete(play_end::Finished{});
        } else {
            end->complete(play_end::Cut{ms, bytes});
        }
    }
    void halt() {
        startTimer.cancel();
        if (!ended()) end->complete(play_end::Stopped{});
    }
    void announceStarted() {
        startTimer.cancel();
        if (started || ended()) return;
        // Set before the callback, so a call back into this method cannot announce twice.
        started = true;
        if (onStarted) onStarted();
    }
    // A streamed clip counts as started 300 ms after its first bytes at the latest.
    void announceStartedAfter() {
        // Later blocks do not push the timer back: with blocks at 0, 100 and 200 ms it still fires
        // at 300.
        if (started || startTimer.isActive()) return;
        startTimer.start(kSpeechStartFallbackMs, [this]() {
            // Cleared here as well, since positionMs() gives nothing while buffering is set.
            buffering = false;
            announceStarted();
        });
    }
    void onBuffering(bool isBuffering) {
        buffering = isBuffering;
        if (!isBuffering) announceStarted();
    }
    void cancelSubscription() {
        // Moving the pointer out first makes a second call do nothing, even one made from inside
        // cancel().
        if (auto s = std::move(subscription)) s->cancel();
    }
};

PlaybackSpeechAudio::PlaybackSpeechAudio(Scheduler& scheduler, AppLog& log, playback::AudioPlayback& library,
                                         Limits limits)
    : scheduler_(scheduler), log_(log), library_(library), limits_(limits) {}

PlaybackSpeechAudio::~PlaybackSpeechAudio() {
    *alive_ = false;
    // Waiters resume on a later turn of the loop, after this object is gone, which is why the flag
    // is already false before the play is halted.
    if (auto p = std::move(current_)) {
        p->halt();
        p->cancelSubscription();
    }
}

bool PlaybackSpeechAudio::has(const QString& key) const { return index_.contains(key); }

std::optional<QByteArray> PlaybackSpeechAudio::take(const QString& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    // splice moves the list node without copying it and leaves its iterator valid, so index_ needs
    // no update.
    clips_.splice(clips_.begin(), clips_, it.value());
    return clips_.front().second;
}

void PlaybackSpeechAudio::keep(const QString& key, QByteArray bytes) {
    // A clip larger than the whole cache is not stored at all; letting it in would push out all
    // the others first.
    if (bytes.size() > limits_.cacheBytes) return;
    // The old entry's size is subtracted before the new one is added, so replacing a 3 MB clip by
    // a 4 MB one raises the count by 1 MB.
    if (auto it = index_.find(key); it != index_.end()) {
        cachedBytes_ -= it.value()->second.size();
        clips_.erase(it.value());
        index_.erase(it);
    }
    cachedBytes_ += bytes.size();
    clips_.emplace_front(key, std::move(bytes));
    index_.insert(key, clips_.begin());
    // With a limit of 64 MB and clips of 30, 20 and a new 25, the sum of 75 drops the oldest. The
    // newest clip stays in any case, as it was checked to fit alone.
    while (cachedBytes_ > limits_.cacheBytes && clips_.size() > 1) {
        cachedBytes_ -= clips_.back().second.size();
        index_.remove(clips_.back().first);
        clips_.pop_back();
    }
}

QCoro::Task<> PlaybackSpeechAudio::prepare(QString key, ByteStream stream) {
    // Copied before the wait and compared after it: a preparation begun in epoch 3 is not kept
    // once clear() has made it 4.
    const std::int64_t epoch = epoch_;
    const std::shared_ptr<bool> alive = alive_;
    auto done = Completion<QByteArray>::make(scheduler_);
    auto collected = std::make_shared<QByteArray>();
    const std::int64_t limit = limits_.clipBytes;
    // The handlers hold shared objects rather than this player, so blocks can still arrive after
    // it is gone.
    auto sub = stream(ByteStreamHandlers{
        [done, collected, limit](const QByteArray& chunk) {
            // Tested before appending: with a limit of 100 and 90 bytes held, a block of 10 fits
            // and one of 11 fails the preparation.
            if (collected->size() + chunk.size() > limit) {
                done->fail(std::make_exception_ptr(ClipTooLarge(limit)));
                return;
            }
            collected->append(chunk);
        },
        [done, collected]() { done->complete(*collected); },
        [done](std::exception_ptr e) { done->fail(std::move(e)); },
    });
    QByteArray bytes;
    try {
        bytes = co_await *done;
    } catch (...) {
        sub->cancel();
        throw;
    }
    sub->cancel();
    if (bytes.isEmpty()) throw EmptySpeechClip();
    // An answer that holds no audio is a failed preparation, not a clip to keep.
    library_.checkHoldsAudio(bytes);
    // A clear meanwhile belongs to another room: its clip stays out.
    if (*alive && epoch == epoch_) keep(key, std::move(bytes));
}

QCoro::Task<PlayEnd> PlaybackSpeechAudio::play(QString key, std::optional<ByteStream> stream,
                                               std::function<void()> onStarted) {
    const std::shared_ptr<bool> alive = alive_;
    // This holds its own reference to the bytes, so clear() or an eviction during the play does
    // not take them away.
    std::optional<QByteArray> cached = take(key);
    auto p = std::make_shared<Play>(scheduler_, std::move(onStarted), cached.has_value());
    // The new play becomes the current one before the old is halted, so a stop() from here on
    // reaches the new one.
    if (auto previous = std::exchange(current_, p)) {
        previous->halt();
        previous->cancelSubscription();
    }
    if (p->ended()) co_return play_end::Stopped{};
    if (!library_.isRunning()) library_.start();
    if (p->ended()) co_return play_end::Stopped{};

    if (cached) {
        const playback::SourceId source = library_.loadClip(key, *cached);
        if (p->ended()) {
            // run() normally disposes of the source, but it will not be reached here.
            library_.dispose(source);
            co_return play_end::Stopped{};
        }
        QCoro::Task<PlayEnd> running = run(p, source, true);
        PlayEnd end = co_await std::move(running);
        // A failed voice arrives as Stopped with the cause stored beside it; callers must see the
        // failure, not a plain stop.
        if (p->failure) std::rethrow_exception(p->failure);
        co_return end;
    }
    if (!stream) {
        throw std::runtime_error("speech: no kept clip for " + key.toStdString() + " and no mp3 to play");
    }

    std::weak_ptr<Play> weak = p;
    AppLog* log = &log_;
    const playback::SourceId source = library_.createStream(playback::StreamFormat{}, [weak, alive, log](bool buffering) {
        auto play = weak.lock();
        if (!play || !*alive) return;
        // Buffering before the start is the ordinary first fill; only after it does it mean that
        // the voice ran out of data.
        if (buffering && play->started) {
            speechEvents(*log).warn(QStringLiteral("Underrun"), {{QStringLiteral("played_ms"), optionalMs(play->playedMs())}});
        }
        play->onBuffering(buffering);
    });
    playback::AudioPlayback* library = &library_;
    // Set before run(), which replaces it only for a kept clip; the source exists before any voice
    // does.
    p->position = [library, source]() { return library->consumedMs(source); };
    const std::int64_t limit = limits_.clipBytes;
    p->subscription = (*stream)(ByteStreamHandlers{
        [weak, alive, library, source, limit](const QByteArray& chunk) {
            auto play = weak.lock();
            if (!play || play->ended() || !*alive) return;
            play->collected.append(chunk);
            play->bytes += chunk.size();
            try {
                // Thrown inside the try so that a clip over the limit and a block the library
                // rejects end the play the same way.
                if (play->collected.size() > limit) throw ClipTooLarge(limit);
                library->push(source, chunk);
            } catch (...) {
                play->failure = std::current_exception();
                play->halt();
                return;
            }
            play->announceStartedAfter();
        },
        [weak, alive, library, source]() {
            auto play = weak.lock();
            if (!play || play->ended() || !*alive) return;
            try {
                library->markComplete(source);
            } catch (...) {
                // Bytes that never held audio are a failed play, never a finished and cached one.
                play->failure = std::current_exception();
                play->halt();
                return;
            }
            // Only after markComplete() went through; until then a voice that ends counts as cut.
            play->fed = true;
        },
        [weak](std::exception_ptr e) {
            // No alive test is needed, as only the Play itself is touched.
            auto play = weak.lock();
            if (!play || play->ended()) return;
            play->failure = std::move(e);
            play->halt();
        },
    });

    std::optional<PlayEnd> end;
    std::exception_ptr runFailure;
    try {
        // Any failure is caught here so that the subscription is cancelled before it is passed on.
        QCoro::Task<PlayEnd> running = run(p, source, false);
        end = co_await std::move(running);
    } catch (...) {
        runFailure = std::current_exception();
    }
    p->cancelSubscription();
    // The stream's or voice's own failure goes before one thrown by run(), as it is the more
    // precise cause.
    if (p->failure) std::rethrow_exception(p->failure);
    if (runFailure) std::rethrow_exception(runFailure);
    // A cut or stopped clip holds only part of the audio, and keeping it would replay the gap each
    // time.
    if (*alive && std::holds_alternative<play_end::Finished>(*end)) keep(key, std::move(p->collected));
    co_return *end;
}

QCoro::Task<PlayEnd> PlaybackSpeechAudio::run(std::shared_ptr<Play> p, playback::SourceId source, bool audible) {
    const std::shared_ptr<bool> alive = alive_;
    playback::AudioPlayback* library = &library_;
    const playback::VoiceHandle voice = library->play(source);
    // Zero means no voice was started, so no end will be reported and the source has to be given
    // back here.
    if (voice == 0) {
        library->dispose(source);
        throw playback::PlaybackError("speech: the playback library refused the voice");
    }
    // `audible` marks a whole kept clip: its position comes from the voice and it counts as
    // started now. A streamed one waits for the buffering report or the fallback timer.
    if (audible) {
        p->position = [library, voice]() { return library->voicePositionMs(voice); };
        p->announceStarted();
    }
    std::weak_ptr<Play> weak = p;
    library->onVoiceEnded(voice, [weak](std::int64_t ms) {
        if (auto play = weak.lock()) play->voiceEnded(ms);
    });
    library->onVoiceFailed(voice, [weak](const std::string& error) {
        auto play = weak.lock();
        if (!play || play->ended()) return;
        play->failure = std::make_exception_ptr(playback::PlaybackError(error));
        play->halt();
    });
    const PlayEnd end = co_await *p->end;
    p->cancelSubscription();
    // The library and the log may be gone together with the player, so nothing below may run then.
    if (!*alive) co_return end;
    if (!std::holds_alternative<play_end::Stopped>(end) && !audible) {
        speechEvents(log_).info(QStringLiteral("Ended"),
                                {{QStringLiteral("played_ms"), optionalMs(p->playedMs())},
                                 {QStringLiteral("bytes"), p->bytes},
                                 {QStringLiteral("fed"), p->fed},
                                 {QStringLiteral("end"), std::holds_alternative<play_end::Cut>(end) ? QStringLiteral("cut")
                                                                                                  : QStringLiteral("finished")}});
    }
    // A voice that ended by itself may no longer be valid; one halted early still sounds until
    // stopped here, before its source goes.
    if (library->isValid(voice)) library->stop(voice);
    library->dispose(source);
    co_return end;
}

QCoro::Task<> PlaybackSpeechAudio::stop() {
    // This only settles the play and hangs up its stream; run() then stops the voice on a later
    // turn.
    if (auto p = std::move(current_)) {
        p->halt();
        try {
            p->cancelSubscription();
        } catch (const std::exception& e) {
            log_.get(QStringLiteral("speech")).warn(QStringLiteral("hang-up failed"), LogError::of(e));
        }
    }
    co_return;
}

QCoro::Task<> PlaybackSpeechAudio::clear() {
    ++epoch_;
    clips_.clear();
    index_.clear();
    cachedBytes_ = 0;
    co_await stop();
}

QCoro::Task<> PlaybackSpeechAudio::release() {
    co_await stop();
    if (library_.isRunning()) library_.shutdown();
}

std::optional<std::int64_t> PlaybackSpeechAudio::positionMs() const {
    // Nothing is returned while there is no position to trust, so a caller comparing two readings
    // does not take buffering for a standstill.
    if (!current_ || current_->ended() || current_->buffering || !current_->position) return std::nullopt;
    return current_->position();
}

const Provider<SpeechPlaybackHolder> speechPlaybackProvider{"speechPlayback", [](Container& c) {
    auto holder = std::make_unique<SpeechPlaybackHolder>();
    playback::AudioPlayback::Options options;
    options.makeOutput = []() -> std::unique_ptr<playback::PlaybackOutput> {
        return std::make_unique<playback::SinkOutput>();
    };
    holder->library = std::make_unique<playback::AudioPlayback>(c.scheduler(), std::move(options));
    return holder;
}};

SpeechAudioHolder::~SpeechAudioHolder() {
    // clear() and stop() never really suspend, so this finishes before `audio` is destroyed. The
    // pointer is a parameter because the coroutine copies parameters into its frame, while the
    // temporary lambda is gone afterwards.
    if (audio) spawn([](SpeechAudio* a) -> QCoro::Task<> { co_await a->clear(); }(audio.get()), {});
}

const Provider<SpeechAudioHolder> speechAudioProvider{"speechAudio", [](Container& c) {
    auto holder = std::make_unique<SpeechAudioHolder>();
    // The player keeps a plain reference to the library, so the playback holder has to outlive
    // this one.
    holder->audio = std::make_unique<PlaybackSpeechAudio>(c.scheduler(), appLog(c), *c.read(speechPlaybackProvider).library,
                                                         PlaybackSpeechAudio::Limits{});
    return holder;
}};

}  // namespace lintra
