// The playback layer on the simulated device in virtual time (prebuffer, buffering notices,
// positions, end notices, refusals, limits), the MP3 decoder on a real synthesized clip, and the
// sound output against a private sound server whose null sink's monitor is measured.

#include "platform/playback/audio_playback.h"
#include "platform/playback/simulated_output.h"
#include "platform/playback/sink_output.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/pulse_daemon/monitor_meter.h"
#include "tests/support/pulse_daemon/pulse_daemon.h"
#include "tests/support/speech_clip/speech_clip.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>

namespace lintra::playback {
namespace {

using test::FakeScheduler;

QByteArray speechClip() { return test::speechClipBytes(); }

struct SimRig {
    explicit SimRig(std::function<std::unique_ptr<StreamDecoder>()> decoder = [] { return makeByteClockDecoder(); })
        : library(sched, AudioPlayback::Options{[this] { return std::make_unique<SimulatedOutput>(sched, probe); },
                                                std::move(decoder), 10}) {}
    FakeScheduler sched;
    std::shared_ptr<SimulatedOutput::Probe> probe = std::make_shared<SimulatedOutput::Probe>();
    AudioPlayback library;
};

TEST(AudioPlayback, AStreamSoundsOnceItsPrebufferIsFilledAndEndsWhenDrainedAfterItsData) {
    SimRig r;
    r.library.start();
    std::vector<bool> notices;
    const SourceId s = r.library.createStream(StreamFormat{}, [&](bool b) { notices.push_back(b); });
    const VoiceHandle v = r.library.play(s);
    ASSERT_NE(v, 0u);
    std::optional<std::int64_t> endedMs;
    r.library.onVoiceEnded(v, [&](std::int64_t ms) { endedMs = ms; });

    r.library.push(s, QByteArray(20, 'x'));  // 200 ms: below the 300 ms prebuffer
    r.sched.advance(100);
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(r.library.consumedMs(s), 0);
    r.library.push(s, QByteArray(20, 'x'));  // 400 ms in all
    r.sched.advance(20);
    ASSERT_EQ(notices, std::vector<bool>{false}) << "enough to sound";
    r.sched.advance(200);
    EXPECT_NEAR(static_cast<double>(*r.library.voicePositionMs(v)), 180, 30);

    // It runs dry before its data is complete, and sounds again once the prebuffer is back.
    r.sched.advance(300);
    EXPECT_EQ(notices, (std::vector<bool>{false, true}));
    r.library.push(s, QByteArray(40, 'x'));
    r.sched.advance(20);
    EXPECT_EQ(notices, (std::vector<bool>{false, true, false}));
    r.library.markComplete(s);
    r.sched.advance(1000);
    ASSERT_TRUE(endedMs);
    EXPECT_EQ(*endedMs, 800);
    EXPECT_FALSE(r.library.isValid(v));
    EXPECT_EQ(r.probe->sounded.size(), 800u * 48) << "every frame sounded once";
    // With nothing to play the output stays open but nothing runs, until the next voice.
    EXPECT_EQ(r.sched.pendingCount(), 0u);
    const SourceId next = r.library.loadClip("next", QByteArray(20, 'x'));
    ASSERT_NE(r.library.play(next), 0u);
    r.sched.advance(1000);
    EXPECT_EQ(r.probe->sounded.size(), 1000u * 48);
}

TEST(AudioPlayback, AShortCompleteStreamSoundsWithoutWaitingForThePrebuffer) {
    SimRig r;
    r.library.start();
    std::vector<bool> notices;
    const SourceId s = r.library.createStream(StreamFormat{}, [&](bool b) { notices.push_back(b); });
    const VoiceHandle v = r.library.play(s);
    bool ended = false;
    r.library.onVoiceEnded(v, [&](std::int64_t) { ended = true; });
    r.library.push(s, QByteArray(5, 'x'));
    r.library.markComplete(s);
    r.sched.advance(200);
    EXPECT_EQ(notices, std::vector<bool>{false});
    EXPECT_TRUE(ended);
}

TEST(AudioPlayback, RefusalsStopsAndLimits) {
    SimRig r;
    EXPECT_THROW(r.library.createStream(StreamFormat{}, {}), PlaybackError) << "not running";
    EXPECT_EQ(r.library.play(1), 0u);
    r.probe->refuseOpen = true;
    EXPECT_THROW(r.library.start(), PlaybackError);
    EXPECT_FALSE(r.library.isRunning());
    r.probe->refuseOpen = false;
    r.library.start();

    StreamFormat small;
    small.maxBytes = 10;
    const SourceId s = r.library.createStream(small, {});
    r.library.push(s, QByteArray(10, 'x'));
    EXPECT_THROW(r.library.push(s, QByteArray(1, 'x')), PlaybackError) << "over the stream's limit";
    const VoiceHandle v = r.library.play(s);
    EXPECT_EQ(r.library.play(s), 0u) << "one voice per source";
    bool notified = false;
    r.library.onVoiceEnded(v, [&](std::int64_t) { notified = true; });
    r.library.stop(v);
    EXPECT_FALSE(r.library.isValid(v));
    r.sched.advance(100);
    EXPECT_FALSE(notified) << "a stopped voice has no end notice";
    r.library.markComplete(s);
    EXPECT_THROW(r.library.push(s, QByteArray(1, 'x')), PlaybackError);

    // A device that goes away ends every voice with how far it got.
    const SourceId clip = r.library.loadClip("c", QByteArray(100, 'x'));
    const VoiceHandle cv = r.library.play(clip);
    std::optional<std::int64_t> at;
    r.library.onVoiceEnded(cv, [&](std::int64_t ms) { at = ms; });
    r.sched.advance(250);
    r.probe->broken = true;
    r.sched.advance(20);
    ASSERT_TRUE(at);
    EXPECT_NEAR(static_cast<double>(*at), 230, 40);

    r.library.shutdown();
    EXPECT_FALSE(r.probe->open) << "the device is free again";
    EXPECT_EQ(r.library.sourceCount(), 0u);
}

TEST(AudioPlayback, TheSynthesizedMp3DecodesToItsWholeLengthAtTheOutputRate) {
    SimRig r(makeMp3Decoder);
    r.library.start();
    const QByteArray mp3 = speechClip();
    ASSERT_GT(mp3.size(), 4000);
    // Fed in small chunks, as it arrives from the gateway.
    const SourceId s = r.library.createStream(StreamFormat{}, {});
    for (qsizetype at = 0; at < mp3.size(); at += 700) r.library.push(s, mp3.mid(at, 700));
    r.library.markComplete(s);
    const VoiceHandle v = r.library.play(s);
    std::optional<std::int64_t> endedMs;
    r.library.onVoiceEnded(v, [&](std::int64_t ms) { endedMs = ms; });
    r.sched.advance(20'000);
    ASSERT_TRUE(endedMs);
    // lame writes a 48 kb/s stream: its length in bytes gives its length in time.
    const double expectedMs = mp3.size() * 8.0 / 48.0;
    EXPECT_NEAR(static_cast<double>(*endedMs), expectedMs, expectedMs * 0.15);
    double energy = 0;
    for (float x : r.probe->sounded) energy += double(x) * x;
    EXPECT_GT(std::sqrt(energy / r.probe->sounded.size()), 0.01) << "speech, not silence";

}

QByteArray randomBytes(qsizetype n, unsigned seed) {
    QByteArray b(n, Qt::Uninitialized);
    std::mt19937 random(seed);
    for (char& c : b) c = static_cast<char>(random());
    return b;
}

// Answers that are not MP3 never sound and never count as played: a clip of them is refused, a
// stream fails once its data is complete, or as soon as far more than any header has arrived
// without a frame; a real clip with the same treatment plays.
TEST(AudioPlayback, DataWithoutAnAudioFrameIsRefused) {
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"random bytes", randomBytes(20'000, 7)},
        {"an error page", QByteArray("<html><head><title>502 Bad Gateway</title></head><body><h1>502 Bad Gateway</h1>"
                                     "</body></html>\r\n")},
        {"a JSON error", QByteArray(R"({"error":{"code":"provider_down","message":"speech provider unavailable"}})")},
        {"zeros", QByteArray(20'000, '\0')},
        {"nothing", QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimRig r(makeMp3Decoder);
        r.library.start();
        EXPECT_THROW(r.library.loadClip("clip", c.bytes), PlaybackError);
        EXPECT_THROW(r.library.checkHoldsAudio(c.bytes), PlaybackError);
        EXPECT_EQ(r.library.sourceCount(), 0u);
        const SourceId s = r.library.createStream(StreamFormat{}, {});
        const VoiceHandle v = r.library.play(s);
        bool ended = false;
        std::string failed;
        r.library.onVoiceEnded(v, [&](std::int64_t) { ended = true; });
        r.library.onVoiceFailed(v, [&](const std::string& e) { failed = e; });
        auto feed = [&] {
            for (qsizetype at = 0; at < c.bytes.size(); at += 700) r.library.push(s, c.bytes.mid(at, 700));
            r.library.markComplete(s);
        };
        EXPECT_THROW(feed(), PlaybackError);
        r.sched.advance(500);
        EXPECT_FALSE(ended) << "a refused stream never ends as played";
        EXPECT_NE(failed, "") << "its voice fails";
        EXPECT_FALSE(r.library.isValid(v));
        EXPECT_TRUE(r.probe->sounded.empty() ||
                    std::all_of(r.probe->sounded.begin(), r.probe->sounded.end(), [](float x) { return x == 0.0f; }));
    }

    // An endless stream of junk fails while it still arrives, within a bounded amount of it.
    SimRig r(makeMp3Decoder);
    r.library.start();
    const SourceId s = r.library.createStream(StreamFormat{}, {});
    qsizetype pushed = 0;
    bool refused = false;
    for (int i = 0; i < 100 && !refused; ++i) {
        try {
            r.library.push(s, randomBytes(16'384, unsigned(i)));
            pushed += 16'384;
        } catch (const PlaybackError&) {
            refused = true;
        }
    }
    EXPECT_TRUE(refused);
    EXPECT_LE(pushed, AudioPlayback::kMaxBytesBeforeAudio);

    // The real clip passes the same checks.
    EXPECT_NO_THROW(r.library.checkHoldsAudio(speechClip()));
    EXPECT_NO_THROW(r.library.loadClip("real", speechClip()));
}

TEST(SinkPlayback, TheClipReachesTheSoundServersNullSink) {
    test::PrivateDaemon daemon;
    if (!daemon.up()) GTEST_SKIP() << "no private sound-server daemon could start: " << daemon.why();
    ::setenv("PULSE_SERVER", daemon.server().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", daemon.dir().c_str(), 1);
    int argc = 1;
    char name[] = "audio_playback_test";
    char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    (void)app;

    test::MonitorMeter meter(daemon.server(), "lintra_test.monitor");
    ASSERT_TRUE(meter.waitReady(5000)) << "the monitor could not be recorded";
    std::unique_ptr<Scheduler> sched = makeQtScheduler();
    AudioPlayback library(*sched, AudioPlayback::Options{[] { return std::make_unique<SinkOutput>(); }, makeMp3Decoder, 10});
    ASSERT_NO_THROW(library.start());
    EXPECT_GT(library.outputRate(), 0);
    const double silence = meter.loudest();
    const SourceId s = library.loadClip("clip", speechClip());
    const VoiceHandle v = library.play(s);
    ASSERT_NE(v, 0u);
    bool ended = false;
    library.onVoiceEnded(v, [&](std::int64_t) { ended = true; });
    QElapsedTimer clock;
    clock.start();
    while (!ended && clock.elapsed() < 60'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(ended);
    EXPECT_LT(silence, 0.001);
    // The meter hears the monitor later than the sound was played; a busy machine delays it more.
    clock.restart();
    while (meter.loudest() <= 0.02 && clock.elapsed() < 60'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GT(meter.loudest(), 0.02) << "the speech's sound is on the sink's monitor";
    library.shutdown();
    // The loop runs on as the application's would: the stopped sink goes once the sound server's
    // last answer to it is in (deleted at once, it crashed the process now and then under load).
    clock.restart();
    while (clock.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace
}  // namespace lintra::playback
