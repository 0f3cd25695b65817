// The real executable, offscreen on the simulated microphone, against the fake gateway's process
// answering one route with more than any answer may be: a sign-in through the pass payload, and a
// take's transcription on the HTTP route. The client that asked is let go as soon as the answer is
// refused; whether that happens while Qt is still inside the reply's signal is a matter of timing,
// so each road runs many times, and every run must end by the quit with code 0.

#include "tests/e2e/main_road_rig.h"

namespace lintra::test {
namespace {

constexpr int kRuns = 20;
// Well over the 8 MiB an answer may be, sent as fast as the application takes it.
const QString kFloodMiB = QStringLiteral("64");

// Waits (generously: the machine may be loaded) until `done` holds or the application has gone.
bool waitFor(MainRoad& r, const std::function<bool()>& done, int ms = 120000) {
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < ms) {
        if (done()) return true;
        if (r.app.state() != QProcess::Running) return done();
        r.pause(50);
    }
    return done();
}

TEST(OverLimitAnswerProcess, ASignInAnsweredOverItsLimitFailsAndTheApplicationLivesOn) {
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        MainRoad r;
        r.gatewayArgs = {"--flood", "/auth/redeem", kFloodMiB};
        r.startGateway();
        r.writeSettings();
        r.startApp(r.writeSim());
        ASSERT_TRUE(waitFor(r, [&] { return !r.logLines("auth: redeem answer unusable").isEmpty(); }))
            << "no refused answer; redeems=" << r.record().size();
        EXPECT_EQ(r.logLines("auth: redeem answer unusable"),
                  QStringList{r.logLines("auth: redeem answer unusable").front()});
        EXPECT_TRUE(r.logLines("auth: redeem answer unusable").front().contains("over the limit of 8388608 bytes"));
        // What Qt had still to say about the refused reply is said by now.
        r.pause(500);
        ASSERT_EQ(r.app.state(), QProcess::Running) << "Lintra ended after the refused answer";
        r.quit();
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(OverLimitAnswerProcess, ATranscriptionAnsweredOverItsLimitFailsAndTheApplicationLivesOn) {
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        MainRoad r;
        r.gatewayArgs = {"--flood", QString::fromLatin1(kTranscriptions), kFloodMiB};
        r.startGateway();
        r.writeSettings();
        r.startApp(r.writeSim());
        const auto refused = [&] {
            QStringList out;
            for (const QString& line : r.logLines("op=transcribeAudio"))
                if (line.contains("AiCallError") && line.contains("over the limit")) out << line;
            return out;
        };
        ASSERT_TRUE(waitFor(r, [&] { return !refused().isEmpty(); }))
            << "no refused transcription; transcriptions asked " << r.transcriptionRequests();
        // Its retries meet the same answer meanwhile.
        r.pause(1500);
        ASSERT_EQ(r.app.state(), QProcess::Running) << "Lintra ended after a refused answer";
        r.quit();
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace
}  // namespace lintra::test
