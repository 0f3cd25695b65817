// The system voice end to end: App's channel client against the shell's channel over the real
// espeak-ng synthesizer, its sound going to the null sink of a private sound server.

#include "app/features/speech/system_speech.h"
#include "native/shell/system_speech_channel.h"
#include "platform/speech/espeak_synthesizer.h"
#include "tests/support/fake_gateway/event_pump.h"
#include "tests/support/pulse_daemon/monitor_meter.h"
#include "tests/support/pulse_daemon/pulse_daemon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace lintra::test {
namespace {

TEST(SystemVoiceEspeak, ListsSpeaksRefusesAndAnswersAReplacedSpeak) {
    PrivateDaemon daemon;
    if (!daemon.up()) GTEST_SKIP() << "no private sound-server daemon could start: " << daemon.why();
    // Before espeak starts its output, which it does once per process.
    ::setenv("PULSE_SERVER", daemon.server().c_str(), 1);
    MonitorMeter meter(daemon.server(), "lintra_test.monitor");
    ASSERT_TRUE(meter.waitReady(5000)) << "the monitor could not be recorded";

    ensureQtApp();
    FakeScheduler sched;
    ChannelHub hub{sched};
    // Made as the main window makes it: on first use.
    auto channel = SystemSpeechChannel::create(hub.host(), [] { return speech::EspeakSynthesizer::create(); });
    if (channel->synthesizer().voices().empty()) GTEST_SKIP() << "espeak-ng has no voice data here";
    ChannelSystemSpeech speech{sched, hub.app()};

    // The host's list as it is sent: each language once, sorted, a bare "en" among them.
    const CodecValue listed = runTask(MethodChannel(hub.app(), shell_channels::kSystemSpeech)
                                          .invokeMethod(shell_channels::kSpeechLanguages),
                                      &sched);
    ASSERT_TRUE(listed.isList());
    QStringList languages;
    for (const CodecValue& v : listed.asList()) languages << v.asQString();
    QStringList sorted = languages;
    sorted.removeDuplicates();
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.toStdString() < b.toStdString(); });
    EXPECT_EQ(languages, sorted);
    EXPECT_TRUE(languages.contains("en")) << languages.join(' ').toStdString();
    EXPECT_EQ(runTask(speech.voiceFor("en"), &sched), "en");
    EXPECT_EQ(runTask(speech.voiceFor("xx"), &sched), std::nullopt);

    // Spoken to its end: started once, then the answer, with sound on the sink.
    int started = 0;
    auto spoken = startTask(speech.speak("Hello from the system voice.", "en", [&] { ++started; }));
    ASSERT_TRUE(pumpUntil([&] { return spoken.finished(); }, &sched, 20000)) << "the speech was not answered";
    EXPECT_NO_THROW(spoken.get());
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(runTask(speech.isSpeaking(), &sched));
    EXPECT_GT(meter.loudest(), 0.01) << "the voice's sound is on the sink's monitor";

    try {
        runTask(speech.speak("Nothing", "xx-YY", {}), &sched);
        ADD_FAILURE() << "no voice for xx-YY";
    } catch (const PlatformException& e) {
        EXPECT_EQ(e.code(), "no_voice");
    }

    // A new speak answers the pending one with none; the newer one then speaks to its end.
    int firstStarted = 0, secondStarted = 0;
    auto first = startTask(speech.speak("This first sentence is long enough to be replaced.", "en", [&] { ++firstStarted; }));
    ASSERT_TRUE(pumpUntil([&] { return firstStarted > 0; }, &sched, 20000)) << "the first speech did not start";
    EXPECT_FALSE(first.finished());
    auto second = startTask(speech.speak("Second.", "en", [&] { ++secondStarted; }));
    ASSERT_TRUE(pumpUntil([&] { return first.finished(); }, &sched, 2000));
    EXPECT_NO_THROW(first.get());
    EXPECT_FALSE(second.finished()) << "the newer speech is still owed";
    ASSERT_TRUE(pumpUntil([&] { return second.finished(); }, &sched, 30000)) << "the second speech was not answered";
    EXPECT_NO_THROW(second.get());
    EXPECT_EQ(firstStarted, 1);
    EXPECT_EQ(secondStarted, 1);
}

}  // namespace
}  // namespace lintra::test
