// The clip player with the real MP3 decoder on the simulated device, in virtual time: answers that
// are not MP3 fail and are never kept, and a clip at the size limit plays to its end within a
// bounded amount of memory.

#include "tests/app/features/speech/speech_rig.h"
#include "tests/support/speech_clip/speech_clip.h"

#include <QFile>

#include <gtest/gtest.h>

namespace lintra::test {
namespace {

struct Mp3Rig {
    Mp3Rig()
        : library(sched, playback::AudioPlayback::Options{[this] { return std::make_unique<playback::SimulatedOutput>(sched, probe); },
                                                          playback::makeMp3Decoder, 10}),
          audio(sched, log(), library, PlaybackSpeechAudio::Limits{}) {}
    AppLog& log() {
        ensureQtApp();
        if (!appLog(c).isInitialized()) runTask(appLog(c).init("speech-mp3-test", LogLevel::trace, {}, dir.path()), &sched);
        return appLog(c);
    }
    QTemporaryDir dir;
    FakeScheduler sched;
    Container c{sched};
    std::shared_ptr<playback::SimulatedOutput::Probe> probe = std::make_shared<playback::SimulatedOutput::Probe>();
    playback::AudioPlayback library;
    PlaybackSpeechAudio audio;
};

// A stream of `total` bytes made of whole copies of `unit`, up to `chunkBytes` every millisecond;
// each chunk is made as it is sent, so the test itself holds none of them.
struct RepeatedStream {
    ByteStreamHandlers handlers;
    QByteArray unit;
    qsizetype total = 0;
    qsizetype chunkBytes = 0;
    qsizetype sent = 0;
    bool live = true;
};

void sendNext(Scheduler& sched, const std::weak_ptr<RepeatedStream>& weak) {
    auto s = weak.lock();
    if (!s || !s->live) return;
    if (s->sent >= s->total) {
        s->live = false;
        s->handlers.onDone();
        return;
    }
    QByteArray chunk;
    chunk.reserve(s->chunkBytes);
    do {
        chunk.append(s->unit);
    } while (chunk.size() + s->unit.size() <= s->chunkBytes && s->sent + chunk.size() < s->total);
    s->sent += chunk.size();
    s->handlers.onChunk(chunk);
    sched.schedule(1, [&sched, weak] { sendNext(sched, weak); });
}

ByteStream repeated(Scheduler& sched, QByteArray unit, qsizetype total, qsizetype chunkBytes) {
    return [&sched, unit, total, chunkBytes](ByteStreamHandlers h) -> std::unique_ptr<ByteSubscription> {
        struct Sub final : ByteSubscription {
            void cancel() override { stream->live = false; }
            std::shared_ptr<RepeatedStream> stream;
        };
        auto sub = std::make_unique<Sub>();
        sub->stream = std::make_shared<RepeatedStream>(RepeatedStream{std::move(h), unit, total, chunkBytes});
        std::weak_ptr<RepeatedStream> weak = sub->stream;
        sched.schedule(1, [&sched, weak] { sendNext(sched, weak); });
        return sub;
    };
}

ByteStream once(Scheduler& sched, QByteArray bytes) { return repeated(sched, std::move(bytes), 1, 1 << 20); }

template <typename T>
auto runFor(Mp3Rig& r, QCoro::Task<T> task, std::int64_t maxMs) {
    auto started = startTask(std::move(task));
    for (std::int64_t t = 0; t < maxMs && !started.finished(); t += 100) r.sched.advance(100);
    return started;
}

// What the gateway may answer with a success status that is not MP3: the play fails with the
// decoder's error, nothing sounds, and neither a play nor a preparation keeps the bytes.
TEST(SpeechMp3, AnAnswerThatIsNotMp3FailsAndIsNotKept) {
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"an error page", QByteArray("<html><body><h1>502 Bad Gateway</h1></body></html>")},
        {"a JSON error", QByteArray(R"({"error":"provider_down"})")},
        {"zeros", QByteArray(5'000, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mp3Rig r;
        auto play = runFor(r, r.audio.play("k", once(r.sched, c.bytes), {}), 5'000);
        ASSERT_TRUE(play.finished());
        EXPECT_THROW(play.get(), playback::PlaybackError);
        EXPECT_FALSE(r.audio.has("k"));
        EXPECT_EQ(r.probe->soundedFrames, 0);
        auto prepared = runFor(r, r.audio.prepare("p", once(r.sched, c.bytes)), 5'000);
        ASSERT_TRUE(prepared.finished());
        EXPECT_THROW(prepared.get(), playback::PlaybackError);
        EXPECT_FALSE(r.audio.has("p"));
    }
    // The real clip plays, is kept, and plays again from the cache.
    Mp3Rig r;
    auto play = runFor(r, r.audio.play("k", once(r.sched, speechClipBytes()), {}), 30'000);
    ASSERT_TRUE(play.finished());
    EXPECT_EQ(play.get(), PlayEnd(play_end::Finished{}));
    EXPECT_TRUE(r.audio.has("k"));
    const std::int64_t heard = r.probe->soundedFrames;
    EXPECT_GT(heard, 48'000);
    auto replay = runFor(r, r.audio.play("k", std::nullopt, {}), 30'000);
    EXPECT_EQ(replay.get(), PlayEnd(play_end::Finished{}));
    EXPECT_NEAR(double(r.probe->soundedFrames), 2.0 * double(heard), double(heard) * 0.02);
}

std::int64_t statusKb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(field)) return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// 31 MiB of speech (an hour and a half at the gateway's rate), all of it arriving at once: it plays
// to its end, and the process's peak stays within 100 MB of where it was before the play.
TEST(SpeechMp3, ALongClipPlaysWithinBoundedMemory) {
    Mp3Rig r;
    r.probe->keepSound = false;
    const QByteArray unit = speechClipBytes();
    const qsizetype total = qsizetype(31) << 20;
    const qsizetype copies = (total + unit.size() - 1) / unit.size();
    {
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (reset.open(QIODevice::WriteOnly)) reset.write("5");  // the peak starts afresh from here
    }
    const std::int64_t beforeKb = statusKb("VmRSS:");
    ASSERT_GT(beforeKb, 0);
    auto play = startTask(r.audio.play("long", repeated(r.sched, unit, copies * unit.size(), qsizetype(1) << 20), {}));
    // The clip's length in time follows from its bytes: lame writes a 48 kb/s stream.
    const double expectedMs = double(copies * unit.size()) * 8.0 / 48.0;
    for (std::int64_t t = 0; t < std::int64_t(expectedMs * 1.3) && !play.finished(); t += 10'000) r.sched.advance(10'000);
    ASSERT_TRUE(play.finished());
    EXPECT_EQ(play.get(), PlayEnd(play_end::Finished{}));
    const std::int64_t peakKb = std::max(statusKb("VmHWM:"), statusKb("VmRSS:"));
    EXPECT_LT((peakKb - beforeKb) * 1024, 100'000'000) << "peak " << peakKb << " kB, before " << beforeKb << " kB";
    EXPECT_NEAR(double(r.probe->soundedFrames) / 48.0, expectedMs, expectedMs * 0.15) << "it all sounded";
}

}  // namespace
}  // namespace lintra::test
