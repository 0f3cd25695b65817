#pragma once
// The clip player of the gateway's voices: plays an MP3 clip while it still arrives, keeps the
// clips that played to the end (and the prepared ones) in a memory cache of the room, and replays
// them from there without asking the gateway again.

#include "app/features/speech/byte_stream.h"
#include "app/features/speech/completion.h"
#include "app/features/speech/speech_state.h"
#include "platform/playback/audio_playback.h"
#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>

namespace lintra {

class AppLog;

class SpeechAudio {
public:
    virtual ~SpeechAudio() = default;
    virtual bool has(const QString& key) const = 0;
    // Reads the whole stream and keeps it under the key.
    virtual QCoro::Task<> prepare(QString key, ByteStream stream) = 0;
    // The kept clip of the key, else the stream as it arrives; onStarted once it is audible.
    virtual QCoro::Task<PlayEnd> play(QString key, std::optional<ByteStream> stream, std::function<void()> onStarted) = 0;
    virtual QCoro::Task<> stop() = 0;
    virtual QCoro::Task<> clear() = 0;
    // Stops and frees the output device; the next play opens it again.
    virtual QCoro::Task<> release() = 0;
    virtual std::optional<std::int64_t> positionMs() const = 0;
};

// One clip may be no larger than the gateway client lets an answer be, and the room's cache
// holds at most this many bytes, dropping the clip used longest ago first.
inline constexpr std::int64_t kMaxSpeechClipBytes = std::int64_t(32) << 20;
inline constexpr std::int64_t kSpeechCacheBytes = std::int64_t(64) << 20;
inline constexpr std::int64_t kSpeechStartFallbackMs = 300;

class PlaybackSpeechAudio final : public SpeechAudio {
public:
    struct Limits {
        std::int64_t clipBytes = kMaxSpeechClipBytes;
        std::int64_t cacheBytes = kSpeechCacheBytes;
    };

    PlaybackSpeechAudio(Scheduler& scheduler, AppLog& log, playback::AudioPlayback& library, Limits limits);
    ~PlaybackSpeechAudio() override;

    bool has(const QString& key) const override;
    QCoro::Task<> prepare(QString key, ByteStream stream) override;
    QCoro::Task<PlayEnd> play(QString key, std::optional<ByteStream> stream, std::function<void()> onStarted) override;
    QCoro::Task<> stop() override;
    QCoro::Task<> clear() override;
    QCoro::Task<> release() override;
    std::optional<std::int64_t> positionMs() const override;

    std::int64_t cachedBytes() const { return cachedBytes_; }

    class Play;

private:
    std::optional<QByteArray> take(const QString& key);
    void keep(const QString& key, QByteArray bytes);
    QCoro::Task<PlayEnd> run(std::shared_ptr<Play> p, playback::SourceId source, bool audible);

    Scheduler& scheduler_;
    AppLog& log_;
    playback::AudioPlayback& library_;
    Limits limits_;
    // Most recently used first.
    std::list<std::pair<QString, QByteArray>> clips_;
    QHash<QString, std::list<std::pair<QString, QByteArray>>::iterator> index_;
    std::int64_t cachedBytes_ = 0;
    std::shared_ptr<Play> current_;
    std::int64_t epoch_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The playback library of the window: the system's sound output unless a test replaces it.
struct SpeechPlaybackHolder {
    std::unique_ptr<playback::AudioPlayback> library;
};
extern const Provider<SpeechPlaybackHolder> speechPlaybackProvider;

struct SpeechAudioHolder {
    std::unique_ptr<SpeechAudio> audio;
    ~SpeechAudioHolder();
};
extern const Provider<SpeechAudioHolder> speechAudioProvider;

}  // namespace lintra
