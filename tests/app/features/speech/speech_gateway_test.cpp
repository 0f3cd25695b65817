// Speech output against the fake gateway over HTTP, streaming a real MP3 clip of synthesized
// speech in small chunks: the play's start and end lines, a replay from the cache without a second
// request, and, through a private sound server, the clip's sound on the null sink's monitor.

#include "tests/app/features/speech/speech_rig.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/pulse_daemon/monitor_meter.h"
#include "tests/support/pulse_daemon/pulse_daemon.h"
#include "tests/support/speech_clip/speech_clip.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdlib>

namespace lintra::test {
namespace {

// Qt Multimedia's sound output runs event loops of its own, which need an application object;
// without one it crashed when the sound server was slow to start the stream.
int appArgc = 1;
char appName[] = "speech_gateway_test";
char* appArgv[] = {appName, nullptr};
QCoreApplication application(appArgc, appArgv);

// The rig's speech streams come from the fake gateway through the real gateway caller.
struct GatewayRig : SpeechRig {
    explicit GatewayRig(bool simulatedSound = true)
        : SpeechRig(speechSettings({{"ja", false}, {"en", false}}), {"en"}, simulatedSound) {
        EXPECT_TRUE(gw.start());
        decoder = playback::makeMp3Decoder;
        VexaBackendConfig config;
        config.baseUrl = gw.baseUrl();
        config.accessJwt = QString::fromLatin1(gw.signAccessToken({{"sub", "device-1"}}));
        caller = std::make_shared<VexaBackendCaller>(c, nullptr, config, nullptr, nullptr);
        neighbours().openSpeech = [this](Container& engine, SpeakRequest request) {
            return gatewaySpeechStream(engine.scheduler(), [this] { return caller; }, std::move(request));
        };
        clip = speechClipBytes();
    }
    ~GatewayRig() { caller->close(); }

    void streamClip() {
        FakeStream s;
        s.contentType = "audio/mpeg";
        for (qsizetype at = 0; at < clip.size(); at += 512) s.chunks.push_back(clip.mid(at, 512));
        s.gapMs = 2;
        gw.streamNext(FakeGateway::kSpeech, s);
    }
    // Runs the Qt loop with the engine's time following real time, until done or a minute: a
    // generous limit, for a machine busy with other tests.
    bool runUntil(const std::function<bool()>& done) {
        QElapsedTimer real;
        real.start();
        std::int64_t last = 0;
        while (!done() && real.elapsed() < 60'000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const std::int64_t now = real.elapsed();
            sched.advance(now - last);
            last = now;
        }
        return done();
    }

    FakeGateway gw;
    std::shared_ptr<VexaBackendCaller> caller;
    QByteArray clip;
};

const SpeakTarget kLine{"cell-en-1", "The translation has landed.", "en"};

TEST(SpeechGateway, AStreamedClipLogsItsStartAndEndAndAReplayComesFromTheCache) {
    GatewayRig r;
    ASSERT_GT(r.clip.size(), 8000) << "a few seconds of speech";
    r.streamClip();
    auto first = startTask(r.speech().toggle(kLine));
    ASSERT_TRUE(r.runUntil([&] { return first.finished() && r.state().phase == SpeechPhase::idle; }));
    EXPECT_NO_THROW(first.get());
    ASSERT_EQ(r.gw.countTo(FakeGateway::kSpeech), 1);
    const auto body = r.gw.requestsTo(FakeGateway::kSpeech)[0].json();
    EXPECT_EQ(body["text"], "The translation has landed.");
    EXPECT_EQ(body["language"], "en");
    EXPECT_EQ(body["msg_id"], "cell-en-1");
    ASSERT_EQ(r.count("Speech-Started"), 1);
    const auto ended = r.lines("Speech-Ended");
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_NE(ended[0].indexOf("end=finished"), -1) << ended[0].toStdString();
    EXPECT_NE(ended[0].indexOf(QStringLiteral("bytes=%1").arg(r.clip.size())), -1) << ended[0].toStdString();
    EXPECT_NE(ended[0].indexOf("fed=true"), -1);
    EXPECT_TRUE(r.state().spoken.contains("cell-en-1"));
    const std::size_t heard = r.probe->sounded.size();
    EXPECT_GT(heard, 48000u) << "more than a second of sound";

    auto replay = startTask(r.speech().toggle(kLine));
    ASSERT_TRUE(r.runUntil([&] { return replay.finished() && r.state().phase == SpeechPhase::idle; }));
    EXPECT_EQ(r.gw.countTo(FakeGateway::kSpeech), 1) << "no second request";
    EXPECT_EQ(r.count("Speech-Started"), 2);
    EXPECT_NEAR(static_cast<double>(r.probe->sounded.size()), 2.0 * heard, heard * 0.02);
}

TEST(SpeechGateway, AGatewayRefusalFailsTheRequestWithItsCode) {
    GatewayRig r;
    r.gw.failNext(FakeGateway::kSpeech, 503, QStringLiteral("provider_unconfigured"));
    auto t = startTask(r.speech().toggle(kLine));
    ASSERT_TRUE(r.runUntil([&] { return t.finished(); }));
    try {
        t.get();
        FAIL() << "a refusal is a failure";
    } catch (const VexaBackendException& e) {
        EXPECT_EQ(e.gatewayCode(), "provider_unconfigured");
    }
    EXPECT_EQ(r.count("Speech-SpeakFailed"), 1);
}

// A success status whose body is not MP3 (an error page, a JSON error, zeros with an audio type)
// is a failed play: "SpeakFailed", no end line, the cell not spoken, and nothing kept, so the next
// press asks the gateway again.
TEST(SpeechGateway, AnAnswerThatIsNotMp3FailsThePlayAndIsNotKept) {
    const struct {
        const char* name;
        QByteArray contentType;
        QByteArray body;
    } cases[] = {
        {"an error page", "text/html; charset=utf-8", "<html><body><h1>502 Bad Gateway</h1></body></html>"},
        {"a JSON error", "application/json", R"({"error":"provider_down"})"},
        {"zeros typed as audio", "audio/mpeg", QByteArray(20'000, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GatewayRig r;
        for (int i = 0; i < 2; ++i) {
            FakeStream s;
            s.contentType = c.contentType;
            s.chunks = {c.body};
            r.gw.streamNext(FakeGateway::kSpeech, s);
        }
        auto first = startTask(r.speech().toggle(kLine));
        ASSERT_TRUE(r.runUntil([&] { return first.finished() && r.state().phase == SpeechPhase::idle; }));
        EXPECT_ANY_THROW(first.get());
        EXPECT_EQ(r.count("Speech-SpeakFailed"), 1);
        EXPECT_EQ(r.count("Speech-Ended"), 0);
        EXPECT_FALSE(r.state().spoken.contains("cell-en-1"));
        auto again = startTask(r.speech().toggle(kLine));
        ASSERT_TRUE(r.runUntil([&] { return again.finished() && r.state().phase == SpeechPhase::idle; }));
        EXPECT_ANY_THROW(again.get());
        EXPECT_EQ(r.gw.countTo(FakeGateway::kSpeech), 2) << "nothing was kept to replay";
        EXPECT_EQ(r.lines("Speech-Speak ").at(1).indexOf("cached=true"), -1);
    }
}

TEST(SpeechGateway, TheClipsSoundReachesTheSoundServer) {
    PrivateDaemon daemon;
    if (!daemon.up()) GTEST_SKIP() << "no private sound-server daemon could start: " << daemon.why();
    ::setenv("PULSE_SERVER", daemon.server().c_str(), 1);
    MonitorMeter meter(daemon.server(), "lintra_test.monitor");
    ASSERT_TRUE(meter.waitReady(5000)) << "the monitor could not be recorded";

    GatewayRig r(false);
    r.streamClip();
    auto t = startTask(r.speech().toggle(kLine));
    ASSERT_TRUE(r.runUntil([&] { return t.finished() && r.state().phase == SpeechPhase::idle; }));
    EXPECT_NO_THROW(t.get());
    EXPECT_EQ(r.count("Speech-Ended"), 1);
    // The meter records the monitor in blocks of its own, later than the sound was played: wait
    // for it rather than read it at once.
    EXPECT_TRUE(r.runUntil([&] { return meter.loudest() > 0.02; })) << "the speech's sound is on the sink's monitor";
}

}  // namespace
}  // namespace lintra::test
