// The clip player on the simulated device: cached and streamed plays, how each ends, the start
// fallback, preparations, the limits of one clip and of the room's cache.

#include "tests/app/features/speech/speech_rig.h"

#include <gtest/gtest.h>

namespace lintra::test {
namespace {

// Drives PlaybackSpeechAudio by hand: a test starts a play or preparation as a task, advances the
// fake scheduler, then checks how the task ended, what the cache holds and what the shared probe
// saw of the device. clip() queues a script and returns it as a byte stream; the player feeds
// those bytes through the playback library, whose byte-clock decoder turns each byte into 10 ms of
// sound, so 50 bytes last 500 ms. Time moves only when the scheduler is advanced, so the
// millisecond counts are exact.
struct AudioRig {
    explicit AudioRig(PlaybackSpeechAudio::Limits limits = {})
        : library(sched, playback::AudioPlayback::Options{[this] { return std::make_unique<playback::SimulatedOutput>(sched, probe); },
                                                          [] { return playback::makeByteClockDecoder(); }, 10}),
          audio(sched, log(), library, limits) {}
    // Called from the constructor's initializer list, before the rig is complete. It may use only
    // dir, sched and c, which are declared above audio and so already built; moving them below
    // audio would have it use unbuilt members.
    AppLog& log() {
        ensureQtApp();
        if (!appLog(c).isInitialized()) runTask(appLog(c).init("speech-audio-test", LogLevel::trace, {}, dir.path()), &sched);
        return appLog(c);
    }
    // Runs the task in virtual time to its end (at most a minute of it).
    template <typename T>
    auto finish(QCoro::Task<T> task) {
        auto started = startTask(std::move(task));
        for (int i = 0; i < 6000 && !started.finished(); ++i) sched.advance(10);
        return started.get();
    }
    ByteStream clip(ClipScript script) {
        gateway.scripts.push_back(script);
        return gateway.open(SpeakRequest{});
    }
    QTemporaryDir dir;
    FakeScheduler sched;
    Container c{sched};
    std::shared_ptr<playback::SimulatedOutput::Probe> probe = std::make_shared<playback::SimulatedOutput::Probe>();
    playback::AudioPlayback library;
    ScriptedSpeechGateway gateway{sched};
    // Declared last so that it is destroyed first, while the library, log and scheduler it was
    // given still exist.
    PlaybackSpeechAudio audio;
};

TEST(SpeechAudio, AStreamThatEndsBeforeTheVoiceFinishesEndsFinishedAndIsKept) {
    AudioRig r;
    int started = 0;
    auto play = startTask(r.audio.play("k", r.clip({50, 10, 20}), [&] { ++started; }));
    r.sched.advance(150);
    EXPECT_EQ(started, 1) << "enough buffered, or 300 ms after the first bytes";
    r.sched.advance(1000);
    ASSERT_TRUE(play.finished());
    EXPECT_EQ(play.get(), PlayEnd(play_end::Finished{}));
    EXPECT_TRUE(r.audio.has("k"));

    // The cached clip: the stream is ignored and the voice is audible at once.
    int again = 0;
    auto cached = startTask(r.audio.play("k", r.clip({5}), [&] { ++again; }));
    EXPECT_EQ(again, 1);
    r.sched.advance(600);
    EXPECT_EQ(cached.get(), PlayEnd(play_end::Finished{}));
    // clip() called the gateway twice but only one request is counted, so a stream costs a request
    // only once the player starts reading it.
    EXPECT_EQ(r.gateway.requests.size(), 1u);
}

TEST(SpeechAudio, AVoiceThatEndsWhileBytesAreStillExpectedIsCut) {
    AudioRig r;
    auto play = startTask(r.audio.play("k", r.clip({100, 10, 100}), {}));
    // Ten bytes arrive every 100 ms, so by 450 ms the chunks at 0, 100, 200, 300 and 400 ms are
    // in: the 50 bytes that Cut reports, out of 100.
    r.sched.advance(450);
    r.probe->broken = true;  // the device goes away
    r.sched.advance(20);
    ASSERT_TRUE(play.finished());
    const PlayEnd end = play.get();
    ASSERT_TRUE(std::holds_alternative<play_end::Cut>(end));
    EXPECT_EQ(std::get<play_end::Cut>(end).bytes, 50);
    EXPECT_FALSE(r.audio.has("k"));
}

TEST(SpeechAudio, AStreamThatStaysSlowCountsAsStartedAfter300Ms) {
    AudioRig r;
    int started = 0;
    // One byte every 100 ms gives 10 ms of sound per 100 ms, so the buffer never fills enough and
    // only the 300 ms fallback can report the start.
    auto play = startTask(r.audio.play("k", r.clip({30, 1, 100}), [&] { ++started; }));
    r.sched.advance(299);
    EXPECT_EQ(started, 0);
    r.sched.advance(2);
    EXPECT_EQ(started, 1);
    r.sched.advance(5000);
    EXPECT_TRUE(play.finished());
}

TEST(SpeechAudio, ASecondPlayStopsTheFirstAndPositionIsNoneWhileBuffering) {
    AudioRig r;
    auto first = startTask(r.audio.play("a", r.clip({40, 40, 0, nullptr, true}), {}));
    r.sched.advance(200);
    EXPECT_NE(r.audio.positionMs(), std::nullopt);
    r.sched.advance(300);  // 400 ms of sound played out; the stream is still open
    EXPECT_EQ(r.audio.positionMs(), std::nullopt) << "buffering";
    auto second = startTask(r.audio.play("b", r.clip({10}), {}));
    r.sched.advance(1);
    ASSERT_TRUE(first.finished());
    EXPECT_EQ(first.get(), PlayEnd(play_end::Stopped{}));
    r.sched.advance(500);
    EXPECT_EQ(second.get(), PlayEnd(play_end::Finished{}));
}

TEST(SpeechAudio, PreparationsFailWhenEmptyAndAClearMeanwhileKeepsTheLateClipOut) {
    AudioRig r;
    EXPECT_THROW(r.finish(r.audio.prepare("empty", r.clip({0}))), std::runtime_error);
    EXPECT_FALSE(r.audio.has("empty"));

    auto prep = startTask(r.audio.prepare("late", r.clip({20, 10, 100})));
    // Only the first of the two 10-byte chunks is in when the cache is cleared; the second comes
    // at about 100 ms, so the clip completes after the clear.
    r.sched.advance(50);
    r.finish(r.audio.clear());
    r.sched.advance(500);
    ASSERT_TRUE(prep.finished());
    EXPECT_FALSE(r.audio.has("late"));

    r.finish(r.audio.prepare("kept", r.clip({20})));
    EXPECT_TRUE(r.audio.has("kept"));
    // With neither a cached clip nor a stream there is nothing to play, and that is an error
    // rather than a silent finish.
    EXPECT_THROW(r.finish(r.audio.play("nowhere", std::nullopt, {})), std::runtime_error);
}

TEST(SpeechAudio, OneClipAndTheRoomsCacheAreBounded) {
    AudioRig r(PlaybackSpeechAudio::Limits{50, 100});
    EXPECT_THROW(r.finish(r.audio.prepare("big", r.clip({60}))), std::runtime_error) << "over one clip's limit";
    // The limit also holds while streaming: the first five chunks make exactly 50 bytes, and the
    // sixth takes the clip over it and fails the play.
    auto play = startTask(r.audio.play("big", r.clip({60, 10, 10}), {}));
    r.sched.advance(200);
    ASSERT_TRUE(play.finished());
    EXPECT_THROW(play.get(), std::runtime_error);

    for (const char* k : {"one", "two"}) r.finish(r.audio.prepare(k, r.clip({40})));
    auto replay = startTask(r.audio.play("one", std::nullopt, {}));  // "one" is now the newest
    r.sched.advance(500);
    EXPECT_TRUE(replay.finished());
    // Two clips of 40 make 80 bytes; a third would make 120, over the limit of 100, so one must
    // go, leaving 80.
    r.finish(r.audio.prepare("three", r.clip({40})));
    EXPECT_TRUE(r.audio.has("one"));
    EXPECT_FALSE(r.audio.has("two")) << "the clip used longest ago goes first";
    EXPECT_TRUE(r.audio.has("three"));
    EXPECT_LE(r.audio.cachedBytes(), 100);
}

TEST(SpeechAudio, ReleaseFreesTheDeviceAndTheNextPlayOpensItAgain) {
    AudioRig r;
    r.finish(r.audio.prepare("k", r.clip({10})));
    auto play = startTask(r.audio.play("k", std::nullopt, {}));
    EXPECT_TRUE(r.probe->open);
    r.finish(r.audio.release());
    // Lets work already due run without moving the clock, so the device must close without any
    // wait.
    r.sched.runPending();
    EXPECT_FALSE(r.probe->open);
    EXPECT_EQ(play.get(), PlayEnd(play_end::Stopped{}));
    auto next = startTask(r.audio.play("k", std::nullopt, {}));
    r.sched.advance(300);
    EXPECT_EQ(next.get(), PlayEnd(play_end::Finished{}));
    EXPECT_EQ(r.probe->opens, 2);
}

}  // namespace
}  // namespace lintra::test
