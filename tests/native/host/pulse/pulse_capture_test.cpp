// The sound-server backend against a private daemon of its own: its sources are listed, a
// monitor source is captured into the engine for a few seconds, and a sink that comes and goes
// is seen as hot-plug.

#include "platform/audio_hal/pulse/pulse_audio_hal.h"
#include "platform/audio_hal/pulse/pulse_process_tap_hal.h"
#include "tests/native/host/support/host_test_support.h"
#include "tests/support/pulse_daemon/pulse_daemon.h"

#include <gtest/gtest.h>

#include <pulse/simple.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>

namespace lintra::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Plays a sine into a sink until stopped.
class TonePlayer {
public:
    // Server and sink are copied into the thread's function, as the thread goes on after the
    // constructor's arguments are gone. It plays 440 Hz at amplitude 0.5 to both channels.
    TonePlayer(const std::string& server, const std::string& sink) {
        thread_ = std::thread([this, server, sink] {
            pa_sample_spec format{PA_SAMPLE_FLOAT32NE, 48000, 2};
            int error = 0;
            pa_simple* s = pa_simple_new(server.c_str(), "lintra-test", PA_STREAM_PLAYBACK, sink.c_str(), "tone", &format,
                                         nullptr, nullptr, &error);
            // A failed connection ends the thread without a word; the test notices it when no tone
            // arrives.
            if (!s) return;
            // Ten milliseconds of interleaved stereo: 480 frames at 48000 Hz, 960 floats.
            std::vector<float> block(480 * 2);
            double phase = 0;
            while (!stop_) {
                for (std::size_t i = 0; i < 480; ++i) {
                    const float v = static_cast<float>(0.5 * std::sin(phase));
                    block[2 * i] = block[2 * i + 1] = v;
                    // About 0.0576 radians a frame, so one period takes some 109 frames. The phase
                    // runs on across blocks, which keeps the sine free of jumps at their edges.
                    phase += 2 * std::numbers::pi * 440.0 / 48000.0;
                }
                // The write blocks while the server's buffer is full, and this paces the loop; no
                // sleep is needed. An error, such as a server that has gone, ends the playing.
                if (pa_simple_write(s, block.data(), block.size() * sizeof(float), &error) < 0) break;
            }
            pa_simple_free(s);
        });
    }
    // The flag is looked at between blocks, so the join waits for the write in progress. Declared
    // after the daemon in the tests, the player is destroyed while its server is still there.
    ~TonePlayer() {
        stop_ = true;
        thread_.join();
    }

private:
    // Atomic because the destructor sets it on the test's thread while the player's thread reads
    // it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(PulseCapture, ListsTheSourcesAndCapturesTheMonitorIntoTheEngine) {
    PrivateDaemon daemon;
    // A machine on which no daemon can run skips the test and does not fail it.
    if (!daemon.up()) GTEST_SKIP() << "no private sound-server daemon could start: " << daemon.why();

    auto pulse = hal::PulseAudioHal::create(hal::PulseAudioHal::Options{daemon.server(), "Lintra test", 5000});
    ASSERT_TRUE(pulse->connected());
    // Passed as the general AudioHal, this backend leaves the fixture's simulation pointer null,
    // so helpers such as runningUnits have nothing to count here.
    HostFixture f(std::static_pointer_cast<hal::AudioHal>(pulse), HostFixture::Options{});

    // The public id is the common prefix followed by the server's source name; the bare name is
    // what deviceUID gives below.
    const std::string monitor = deviceIdOf("lintra_test.monitor");
    const auto devices = f.inputDevices();
    const auto it = std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d.deviceId == monitor; });
    ASSERT_NE(it, devices.end()) << "the null sink's monitor is a source";
    EXPECT_EQ(it->channelCount, 2);
    EXPECT_EQ(it->nominalSampleRate, 48000);
    EXPECT_EQ(it->sampleRates, (std::vector<std::int64_t>{48000}));
    EXPECT_EQ(it->transportType, "Virtual");
    EXPECT_EQ(it->deviceUID, "lintra_test.monitor");
    EXPECT_FALSE(it->name.empty());
    EXPECT_EQ(it->bufferFrameSizeRange, "64-8192");

    EXPECT_FALSE(it->isDefault) << "a monitor is never the default input";

    TonePlayer tone(daemon.server(), "lintra_test");
    ApiReply start = f.startCapture(monitor, 48000, 480);
    ASSERT_TRUE(start.ok) << start.code << " " << start.message;
    void* engine = engineHandlePointer(f.engineHandle());
    // Counted on channel 0 alone, so 48000 samples are one second whatever the number of channels.
    const auto captured = [&] { return vexa_get_total_samples(engine, monitor.c_str(), 0); };
    float peak = 0;
    // Past the stream's start, three seconds of audio must come in about three seconds: a source
    // delivering well under real-time rate fails here, not only one that delivers nothing.
    ASSERT_TRUE(f.pumpUntil([&] { return captured() >= 48000 / 2; }, 10000)) << "no audio arrived";
    // The clock and the count start together once audio is flowing, which keeps the time the
    // stream takes to open out of the measured rate.
    const std::int64_t from = captured();
    const auto began = std::chrono::steady_clock::now();
    const bool enough = f.pumpUntil(
        [&] {
            // pumpUntil runs what is pending but does not move the scheduler's time. This step
            // does, and the work timed by it, such as the waveform drain, gets its turn.
            f.advance(16);
            // The highest level of all rounds is kept, so one quiet reading does no harm. The
            // tone's amplitude is 0.5, well above the 0.1 asked for.
            peak = std::max(peak, vexa_get_peak_level(engine, monitor.c_str(), 0));
            return captured() >= from + 3 * 48000 && peak > 0.1f;
        },
        15000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_TRUE(enough) << "captured " << captured() - from << " samples, peak " << peak;
    // A ratio of 0.8 allows 3.75 seconds for three seconds of audio. The wait above goes on to 15
    // seconds so that a slow source fails here with its measured time.
    EXPECT_GE(3.0 / seconds, 0.8) << "3 s of audio took " << seconds << " s";

    // The stream shows in the desktop's mixer as the application's own.
    const auto outputs = daemon.pactl({"list", "source-outputs"});
    ASSERT_TRUE(outputs);
    for (const char* property : {"application.name = \"Lintra test\"", "application.id = \"lintra\"",
                                 "application.icon_name = \"lintra\"", "media.name = \"Speech input\"",
                                 "media.role = \"production\""}) {
        EXPECT_NE(outputs->find(property), std::string::npos) << property << " in\n" << *outputs;
    }
    // These events come from the scheduler time advanced in the loop above.
    EXPECT_FALSE(f.app.events("onWaveformBucketReady").empty());
    EXPECT_TRUE(f.console.has("tap cadence [" + monitor + "] firstFrames=480"));
    EXPECT_TRUE(f.call("stopCapture").ok);
    EXPECT_EQ(f.call("isCaptureActive").value, CodecValue(false));
}

// The server is asked to keep no more for the capture stream than the engine's input ring takes
// (half a second): a source with audio playing long before the stream opens hands over no backlog
// the ring cannot hold, and nothing is lost at the open.
TEST(PulseCapture, TheCaptureStreamsServerBufferIsNoLargerThanTheInputRingTakes) {
    PrivateDaemon daemon;
    if (!daemon.up()) GTEST_SKIP() << "no private sound-server daemon could start: " << daemon.why();
    ConsoleLines lines;
    hal::PulseAudioHal::Options options{daemon.server(), "Lintra test", 5000};
    // Set before create, so that what the backend says while connecting is recorded too. The sink
    // points at lines, which is declared before the backend and so outlives it.
    options.log = lines.sink();
    auto pulse = hal::PulseAudioHal::create(options);
    ASSERT_TRUE(pulse->connected());
    HostFixture f(std::static_pointer_cast<hal::AudioHal>(pulse), HostFixture::Options{});
    const std::string monitor = deviceIdOf("lintra_test.monitor");
    TonePlayer tone(daemon.server(), "lintra_test");
    std::this_thread::sleep_for(2s);  // the sink has been playing a while when the capture opens
    ApiReply start = f.startCapture(monitor, 48000, 480);
    ASSERT_TRUE(start.ok) << start.code << " " << start.message;
    void* engine = engineHandlePointer(f.engineHandle());
    // A full second captured is twice what the ring takes, which gives an overflow at the opening
    // time to show in the console lines checked below.
    ASSERT_TRUE(f.pumpUntil([&] { return vexa_get_total_samples(engine, monitor.c_str(), 0) >= 48000; }, 10000));
    const std::string prefix = "capture of lintra_test.monitor: the server keeps at most ";
    const auto said = lines.matching(prefix);
    ASSERT_EQ(said.size(), 1u) << "the stream's buffer was said once";
    // The number stands right after the prefix, and stol stops at the first character that is not
    // part of it, so the wording after the number does not matter.
    const long frames = std::stol(said[0].substr(said[0].find(prefix) + prefix.size()));
    EXPECT_GT(frames, 0);
    // Half a second at 48000 Hz is 24000 frames.
    EXPECT_LE(frames, 24000) << said[0];
    EXPECT_FALSE(f.console.has("lost at the input ring"));
    EXPECT_FALSE(f.console.has("input ring saturated"));
    EXPECT_TRUE(f.call("stopCapture").ok);
}

// With a microphone beside the monitor, the microphone is listed first and stands in as the default
// even when the server's own default is the monitor.
TEST(PulseCapture, AMonitorIsListedLastAndNeverTheDefault) {
    PrivateDaemon daemon;
    if (!daemon.up()) GTEST_SKIP() << "no private sound-server daemon could start: " << daemon.why();
    // A source fed from a pipe stands for a microphone: the server gives it no virtual class.
    ASSERT_TRUE(daemon.pactl({"load-module", "module-pipe-source", "source_name=lintra_mic", "file=" + daemon.dir() + "/mic"}));
    // Makes the server's own default the very source that must not be reported as default, so a
    // backend that passed the server's choice through would fail below.
    ASSERT_TRUE(daemon.pactl({"set-default-source", "lintra_test.monitor"}));
    auto pulse = hal::PulseAudioHal::create(hal::PulseAudioHal::Options{daemon.server(), "Lintra test", 5000});
    ASSERT_TRUE(pulse->connected());
    HostFixture f(std::static_pointer_cast<hal::AudioHal>(pulse), HostFixture::Options{});
    const auto devices = f.inputDevices();
    // The pipe source and the null sink's monitor, and nothing else; the order is then checked by
    // index.
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].deviceUID, "lintra_mic");
    EXPECT_TRUE(devices[0].isDefault);
    EXPECT_EQ(devices[1].deviceUID, "lintra_test.monitor");
    EXPECT_EQ(devices[1].transportType, "Virtual");
    EXPECT_FALSE(devices[1].isDefault);
}

TEST(PulseCapture, ASinkThatComesAndGoesIsHotPlug) {
    PrivateDaemon daemon;
    if (!daemon.up()) GTEST_SKIP() << "no private sound-server daemon could start: " << daemon.why();
    auto pulse = hal::PulseAudioHal::create(hal::PulseAudioHal::Options{daemon.server(), "Lintra test", 5000});
    ASSERT_TRUE(pulse->connected());
    HostFixture f(std::static_pointer_cast<hal::AudioHal>(pulse), HostFixture::Options{});
    // Later counts are compared with this one, so the test does not depend on how many sources the
    // daemon starts with.
    const std::size_t before = f.inputDevices().size();

    auto module = daemon.pactl({"load-module", "module-null-sink", "sink_name=lintra_plugged"});
    ASSERT_TRUE(module) << "pactl could not load a sink";
    ASSERT_TRUE(f.waitForEvent("onDeviceListChanged"));
    // The event only says that the list changed, so the list is asked for again until the new
    // monitor is in it.
    ASSERT_TRUE(f.pumpUntil([&] { return f.inputDevices().size() == before + 1; }));

    const std::string plugged = deviceIdOf("lintra_plugged.monitor");
    ASSERT_TRUE(f.startCapture(plugged).ok);
    // Drops what the plugging and the capture's start brought, so that the event checked by index
    // 0 below belongs to the unplugging.
    f.app.clearEvents();
    std::string index = *module;
    // pactl prints the new module's index with a line end, and unload-module needs the bare
    // number: for "23\n" the last other character is at 1, and the erase from 2 leaves "23". An
    // output of blanks alone becomes empty, because npos + 1 is 0.
    index.erase(index.find_last_not_of(" \n") + 1);
    ASSERT_TRUE(daemon.pactl({"unload-module", index}));
    ASSERT_TRUE(f.waitForEvent("onDeviceDisconnected", 1, 10000));
    // The arguments arrive as a list, here with the lost device's public id as its one element.
    EXPECT_EQ(f.app.events("onDeviceDisconnected")[0].message, CodecValue(CodecList{plugged}));
    // Read without pumping again: by the time the app has heard of the loss, the device's graph
    // must be gone.
    EXPECT_FALSE(f.handler()->graphsContains(plugged));
    EXPECT_EQ(f.inputDevices().size(), before);
}

TEST(PulseCapture, AServerThatRestartsBringsItsSourcesBack) {
    PrivateDaemon daemon;
    if (!daemon.up()) GTEST_SKIP() << "no private sound-server daemon could start: " << daemon.why();
    ConsoleLines lines;
    hal::PulseAudioHal::Options options{daemon.server(), "Lintra test", 5000};
    options.log = lines.sink();
    auto pulse = hal::PulseAudioHal::create(options);
    ASSERT_TRUE(pulse->connected());
    HostFixture f(std::static_pointer_cast<hal::AudioHal>(pulse), HostFixture::Options{});
    const std::string monitor = deviceIdOf("lintra_test.monitor");
    ASSERT_TRUE(f.startCapture(monitor).ok);
    // Besides what each capture says of its stream's buffer, the connection's own lines.
    const auto connectionLines = [&] {
        std::vector<std::string> out;
        for (const std::string& line : lines.lines())
            if (line.rfind("capture of ", 0) != 0) out.push_back(line);
        return out;
    };
    // A connection that works says nothing, which lets the test count every later line as part of
    // the loss or the return.
    EXPECT_TRUE(connectionLines().empty());

    // The backend and the fixture stay as they are while the server is away. No second backend is
    // created, so the reconnect has to come from this one.
    daemon.stop();
    ASSERT_TRUE(f.waitForEvent("onDeviceDisconnected", 1, 10000)) << "a vanished server loses its captures";
    EXPECT_TRUE(f.inputDevices().empty());
    // App hears why there is no list, so it can name the server rather than the hardware.
    EXPECT_EQ(f.call("getInputDevices", {}, false).code, kSoundServerUnavailableCode);
    f.app.clearEvents();
    daemon.start();
    ASSERT_TRUE(daemon.up()) << daemon.why();
    ASSERT_TRUE(f.waitForEvent("onDeviceListChanged", 1, 15000));
    ASSERT_TRUE(f.pumpUntil([&] { return !f.inputDevices().empty(); }, 5000));
    EXPECT_TRUE(f.startCapture(monitor).ok) << "the same public id works again";
    // Exactly one line for the loss, however many attempts to reconnect fail before the server is
    // back.
    EXPECT_EQ(lines.count("connection to the sound server lost"), 1);
    EXPECT_EQ(lines.count("connection to the sound server restored; its inputs are back"), 1);
    const auto logged = connectionLines();
    // Two lines in total, so the attempts in between may not log anything of their own either.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_NE(logged[0].find("lost"), std::string::npos) << "the loss comes first";
}

// Another program playing a tone is offered as an application source, its tone is captured, and
// its exit loses the source.
TEST(PulseCapture, AnApplicationPlayingIntoTheSinkIsASourceUntilItEnds) {
    PrivateDaemon daemon;
    if (!daemon.up()) GTEST_SKIP() << "no private sound-server daemon could start: " << daemon.why();
    const std::string raw = daemon.dir() + "/tone.raw";
    {
        // The enclosing block closes the file before the player is started, so pacat finds the
        // whole tone.
        std::ofstream out(raw, std::ios::binary);
        double phase = 0;
        // Thirty seconds of stereo, 1,440,000 frames or about 11.5 MB. It has to last longer than
        // the 10 and 15 second waits ahead of the kill, or the player would end by itself while
        // the test still listens.
        for (int i = 0; i < 48000 * 30; ++i) {
            const float v = static_cast<float>(0.5 * std::sin(phase));
            phase += 2 * std::numbers::pi * 440.0 / 48000.0;
            out.write(reinterpret_cast<const char*>(&v), sizeof v);
            out.write(reinterpret_cast<const char*>(&v), sizeof v);
        }
    }
    // PULSE_SERVER sends the player to the private daemon and not to the desktop's own server.
    const std::vector<std::string> env = {"PULSE_SERVER=" + daemon.server(), "XDG_RUNTIME_DIR=" + daemon.dir(),
                                          "HOME=" + daemon.dir()};
    const pid_t player = spawnProcess({"pacat", "--playback", "--device=lintra_test", "--format=float32le", "--rate=48000",
                                "--channels=2", "--raw", raw},
                               env, -1, true);
    ASSERT_GT(player, 0);

    auto pulse = hal::PulseAudioHal::create(hal::PulseAudioHal::Options{daemon.server(), "Lintra test", 5000});
    auto taps = hal::PulseProcessTapHal::create(hal::PulseProcessTapHal::Options{daemon.server(), "Lintra test", 5000});
    ASSERT_TRUE(taps->connected());
    // Looks for the player by the name it is offered under; the same "pacat" returns in the public
    // id after "appcap:".
    const auto playing = [&] {
        for (const auto& a : taps->audibleApplications()) {
            if (a.bundleId == "pacat") return true;
        }
        return false;
    };
    // No fixture exists yet, so there is nothing to pump: a plain loop with a deadline waits until
    // the player's stream is known to the server.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!playing() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(playing()) << "the player never showed up";

    // Both options are off, so the fixture does not register the plugin. The registrar can then be
    // changed first and the plugin registered by hand.
    HostFixture f(std::static_pointer_cast<hal::AudioHal>(pulse), HostFixture::Options{false, false});
    auto r = f.registrar();
    r.tapHal = taps;
    // The picker that registrar() built lists the applications of the fixture's own taps.
    // Replacing tapHal alone would leave the chooser without the real player, so both are replaced
    // together.
    r.picker = std::make_shared<picker::ChooserPicker>(audibleApplicationsOf(taps), f.chooser->chooser());
    f.plugin = VexaMediaEnginePlugin::registerWith(r);
    // Must be set before the pick: the scripted chooser answers with it as soon as it is shown.
    f.chooser->choice = picker::PickedApplication{"pacat", "pacat", player};

    ApiReply pick = f.call("pickAppAudioSource");
    ASSERT_TRUE(pick.ok) << pick.code << " " << pick.message;
    ASSERT_EQ(pick.value.asCustom<AudioDeviceInfo>().deviceId, "appcap:pacat");
    // The list the chooser was given at its first showing. The scripted answer would name pacat in
    // any case, so this is what proves that it was really offered.
    const auto offered = f.chooser->candidates(0);
    EXPECT_TRUE(std::any_of(offered.begin(), offered.end(), [](const auto& c) { return c.bundleId == "pacat"; }));

    ApiReply start = f.startCapture("appcap:pacat");
    ASSERT_TRUE(start.ok) << start.code << " " << start.message;
    void* engine = engineHandlePointer(f.engineHandle());
    float peak = 0;
    const bool heard = f.pumpUntil(
        [&] {
            f.advance(16);
            peak = std::max(peak, vexa_get_peak_level(engine, "appcap:pacat", 0));
            return vexa_get_total_samples(engine, "appcap:pacat", 0) >= 48000 && peak > 0.1f;
        },
        15000);
    EXPECT_TRUE(heard) << "captured " << vexa_get_total_samples(engine, "appcap:pacat", 0) << " samples, peak " << peak;

    ::kill(player, SIGTERM);
    // Waits for the player itself to end, so the time allowed below is spent on the server and the
    // host noticing it.
    waitForProcess(player, 5s);
    ASSERT_TRUE(f.waitForEvent("onDeviceDisconnected", 1, 10000));
    EXPECT_EQ(f.app.events("onDeviceDisconnected")[0].message, CodecValue(CodecList{"appcap:pacat"}));
    // Polled, since the graph may be taken down a little after the event has reached the app.
    EXPECT_TRUE(f.pumpUntil([&] { return !f.handler()->graphsContains("appcap:pacat"); }));
}

TEST(PulseCapture, WithoutAServerTheSystemHasNoInputs) {
    // create gives back a usable object even when the server cannot be reached; connected() tells
    // the difference.
    auto pulse = hal::PulseAudioHal::create(hal::PulseAudioHal::Options{"unix:/nonexistent/lintra/native", "t", 1000});
    EXPECT_FALSE(pulse->connected());
    HostFixture f(std::static_pointer_cast<hal::AudioHal>(pulse), HostFixture::Options{});
    // An empty list also results from a failed call, so the next check asks for the error code
    // itself.
    EXPECT_TRUE(f.inputDevices().empty());
    EXPECT_EQ(f.call("getInputDevices", {}, false).code, kSoundServerUnavailableCode) << "a start without a server";
    EXPECT_EQ(f.startCapture("coreaudio-uid:anything").code, "-902");
}

}  // namespace
}  // namespace lintra::test
