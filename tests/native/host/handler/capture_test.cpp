// Device capture through the simulated system: start, the refusals with their codes, channel
// selection, buffer sizing, stops and forced stops, and the IO callback's diagnostics.

#include "tests/native/host/support/host_test_support.h"

#include "native/host/handler/hal_input_capture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lintra::test {
namespace {

using hal::SimDeviceSpec;
using hal::SimSignal;
using hal::SimUnitStep;

// Builds the simulated system from a list of devices. Tests that inject faults later keep the
// returned pointer; the others hand it straight to the fixture.
std::shared_ptr<hal::SimAudioHal> simWith(std::initializer_list<SimDeviceSpec> devices) {
    auto h = std::make_shared<hal::SimAudioHal>();
    for (const auto& d : devices) h->addDevice(d);
    return h;
}

// The defaults are two channels at 48 kHz in blocks of 512 frames. The name is "Mic " plus the
// uid, which is why a refusal for uid "out" quotes 'Mic out'.
SimDeviceSpec mic(const std::string& uid, std::uint32_t channels = 2, double rate = 48000, std::uint32_t frames = 512) {
    return SimDeviceSpec::microphone(uid, "Mic " + uid, channels, rate, frames);
}

// Follows one device through start, refused second start, stop and restart, checking the host's
// answers against the simulated units and the engine's sample counter.
TEST(Capture, StartFeedsTheEngineAndASecondStartIsRefused) {
    HostFixture f(simWith({mic("m")}));
    const std::string id = deviceIdOf("m");
    ApiReply first = f.startCapture(id);
    ASSERT_TRUE(first.ok) << first.code << " " << first.message;
    EXPECT_TRUE(first.value.isNull());
    EXPECT_EQ(f.runningUnits(), 1u);
    EXPECT_TRUE(f.console.has("VEXA-ME capture: input unit started; ingest active"));
    EXPECT_TRUE(f.console.has("VEXA-ME: Device registered and activated - " + id + " (enabled 2 of 2 channels)"));
    void* engine = engineHandlePointer(f.engineHandle());
    // More than 4800 samples is over 100 ms at 48 kHz, several blocks of 512, so the stream is
    // flowing and has not merely delivered its first block.
    ASSERT_TRUE(f.pumpUntil([&] { return vexa_get_total_samples(engine, id.c_str(), 0) > 4800; }));

    ApiReply second = f.startCapture(id);
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.code, "-103");
    EXPECT_EQ(second.message, "Audio capture is already active");
    EXPECT_TRUE(second.details.isNull());
    // The refusal must leave the first capture untouched: still one unit, and still active.
    EXPECT_EQ(f.runningUnits(), 1u);
    EXPECT_EQ(f.call("isCaptureActive").value, CodecValue(true));
    EXPECT_EQ(f.call("isCaptureActiveForDevice", CodecList{id}).value, CodecValue(true));

    const auto graph = f.handler()->graph(id);
    ASSERT_TRUE(graph);
    EXPECT_EQ(graph->sampleRate, 48000);
    // The capture id is four lowercase hex digits; the character check finds no position outside
    // that set.
    ASSERT_EQ(graph->captureId.size(), 4u);
    EXPECT_EQ(graph->captureId.find_first_not_of("0123456789abcdef"), std::string::npos);

    EXPECT_TRUE(f.call("stopCapture").ok);
    EXPECT_EQ(f.runningUnits(), 0u);
    EXPECT_NE(vexa_device_get_state(engine, id.c_str()), 3);
    EXPECT_EQ(f.call("isCaptureActive").value, CodecValue(false));
    // The drain timer ends with the last capture, so an idle host has no timer running.
    EXPECT_FALSE(f.handler()->waveformDrainRunning());
    // A new start draws a new capture and runs.
    ASSERT_TRUE(f.startCapture(id).ok);
    EXPECT_EQ(f.runningUnits(), 1u);
}

TEST(Capture, RefusalsCarryTheirCodesAndTexts) {
    SimDeviceSpec outputOnly = mic("out");
    // With an empty list of input streams the device is still found but has no input, so the start
    // is refused for its channels (-304) and not for its id (-902).
    outputOnly.inputStreams = std::vector<std::uint32_t>{};
    outputOnly.outputStreams = {2};
    SimDeviceSpec noRate = mic("zero");
    // A rate that reads as 0 differs from one that cannot be read. The first is taken at its word
    // and refused even though the config asks for 48000; the second falls back to the config's
    // rate.
    noRate.nominalSampleRate = 0.0;
    SimDeviceSpec unreadableRate = mic("norate");
    unreadableRate.nominalSampleRate.reset();
    auto sim = simWith({outputOnly, noRate, unreadableRate});
    HostFixture f(sim);

    struct Case {
        std::string device;
        std::int64_t rate;
        const char* code;
        std::string message;
    };
    // The id is checked first, then the channels, then the rate. An unknown uid, an empty uid and
    // an id of another form all give the same answer. In the last case the unreadable rate is
    // replaced by the config's -5, which is refused in turn.
    const Case cases[] = {
        {"coreaudio-uid:nothing", 48000, "-902", "Invalid device ID"},
        {"coreaudio-uid:", 48000, "-902", "Invalid device ID"},
        {"not-a-number", 48000, "-902", "Invalid device ID"},
        {deviceIdOf("out"), 48000, "-304", "Device 'Mic out' has no input channels. It may be output-only or not ready."},
        {deviceIdOf("zero"), 48000, "-402", "Invalid sample rate: 0.0 Hz. Device may not be ready."},
        {deviceIdOf("norate"), -5, "-402", "Invalid sample rate: -5.0 Hz. Device may not be ready."},
    };
    for (const auto& c : cases) {
        ApiReply r = f.startCapture(c.device, c.rate);
        EXPECT_FALSE(r.ok) << c.device;
        EXPECT_EQ(r.code, c.code) << c.device;
        EXPECT_EQ(r.message, c.message) << c.device;
        EXPECT_TRUE(r.details.isNull()) << c.device;
    }
    EXPECT_TRUE(f.ffi->calls("deviceRegister").empty()) << "refusals before registration leave the engine alone";
    // The config's rate stands in for a rate the device cannot tell.
    ApiReply fallback = f.startCapture(deviceIdOf("norate"), 16000);
    ASSERT_TRUE(fallback.ok) << fallback.message;
    // The first value of the registration call is the sample rate, here the 16000 from the config.
    EXPECT_EQ(f.ffi->calls("deviceRegister").back().values[0], 16000);

    // When the name cannot be read either, the refusal falls back to a text without a name.
    sim->failProperty("out", hal::property::kName);
    EXPECT_EQ(f.startCapture(deviceIdOf("out")).message,
              "Selected device has no input channels (microphone not available).");
}

// The device is registered with the engine before the input unit is built, so a failure at any
// unit step must take that registration back; otherwise the engine would keep an active device
// that nothing feeds.
TEST(Capture, EveryFailedUnitStepUndoesTheRegistration) {
    auto sim = simWith({mic("m")});
    HostFixture f(sim);
    const std::string id = deviceIdOf("m");
    struct Case {
        SimUnitStep step;
        const char* name;
    };
    const Case steps[] = {
        {SimUnitStep::newInstance, "AudioComponentInstanceNew"},
        {SimUnitStep::enableInput, "enable input IO"},
        {SimUnitStep::disableOutput, "disable output IO"},
        {SimUnitStep::setCurrentDevice, "set current input device"},
        {SimUnitStep::setStreamFormat, "set input stream format"},
        {SimUnitStep::setInputCallback, "set input callback"},
        {SimUnitStep::initialize, "initialize"},
        {SimUnitStep::start, "start"},
    };
    for (const auto& s : steps) {
        // Emptied in each round so that the single deactivation counted below belongs to this
        // step's failure.
        f.ffi->clearCalls();
        // The expected text names the step, so a failure left over from an earlier round would
        // show up under the wrong name.
        sim->failUnitStep(s.step, -10875);
        ApiReply r = f.startCapture(id);
        EXPECT_EQ(r.code, "-306") << s.name;
        EXPECT_EQ(r.message, std::string("input unit ") + s.name + " failed (-10875)");
        EXPECT_EQ(f.ffi->calls("deviceDeactivate").size(), 1u) << s.name;
        EXPECT_EQ(f.runningUnits(), 0u) << s.name;
        EXPECT_FALSE(f.handler()->graphsContains(id));
    }
    // Reading the format back only goes to the log.
    sim->failUnitStep(SimUnitStep::readStreamFormat, -50);
    ASSERT_TRUE(f.startCapture(id).ok);
    EXPECT_TRUE(f.console.has("VEXA-ME capture: failed to read actual input stream format (-50)"));
    f.call("stopCapture");

    // Without the component there is no failed call to quote, so the message has no step or
    // status, though the code is the same -306.
    sim->setInputUnitComponentPresent(false);
    ApiReply none = f.startCapture(id);
    EXPECT_EQ(none.code, "-306");
    EXPECT_EQ(none.message, "Failed to create AVAudioEngine capture pipeline");
}

// Channel indexes that the device lacks are dropped. If nothing is left, all channels are captured
// and App is told, so the user does not end up with a silent recording.
TEST(Capture, RequestedChannelsAreClampedSortedOrReplacedByAll) {
    HostFixture f(simWith({mic("m", 2)}));
    const std::string id = deviceIdOf("m");
    // Collects the channel index of each activation in call order, so the comparisons below check
    // sorting as well as selection.
    auto activated = [&] {
        std::vector<double> out;
        for (const auto& c : f.ffi->calls("channelActivate")) out.push_back(c.values[0]);
        return out;
    };
    // On a two-channel device 7 is dropped, the repeated 1 is merged and the rest is sorted: {1,
    // 7, 0, 1} becomes {0, 1}.
    ASSERT_TRUE(f.startCapture(id, 48000, 512, std::vector<std::int64_t>{1, 7, 0, 1}).ok);
    EXPECT_EQ(activated(), (std::vector<double>{0, 1}));
    // Delivers pending messages first; without this, an event still under way would go unnoticed.
    // A partly valid request is trimmed without telling App.
    f.pump();
    EXPECT_TRUE(f.app.events("onCaptureError").empty());
    f.call("stopCapture");

    // Both lists end up empty: {2, 3} lies outside channels 0 and 1, and the other asks for
    // nothing. An empty list therefore means all channels, with the same notice.
    for (const auto& requested : {std::vector<std::int64_t>{2, 3}, std::vector<std::int64_t>{}}) {
        f.ffi->clearCalls();
        // Old events are removed so that the wait cannot be met by the previous round's notice and
        // index 0 is this round's.
        f.app.clearEvents();
        ASSERT_TRUE(f.startCapture(id, 48000, 512, requested).ok);
        EXPECT_EQ(activated(), (std::vector<double>{0, 1}));
        ASSERT_TRUE(f.waitForEvent("onCaptureError"));
        const auto& e = f.app.events("onCaptureError")[0].message[0].asCustom<AudioError>();
        // This notice has a word as its code, while the numeric resultCode carries -304. The start
        // itself succeeded, so it is information and not a failed call.
        EXPECT_EQ(e.code, "INPUT_CHANNELS_DISCARDED");
        const std::string list = requested.empty() ? "[]" : "[2, 3]";
        EXPECT_EQ(e.message, "Requested input channels " + list +
                                 " do not exist on this device (2 channels) \u2014 capturing all channels instead.");
        EXPECT_EQ(e.resultCode, -304);
        EXPECT_EQ(e.origin, "MediaEngineHandler#registerDeviceWithEngine");
        EXPECT_EQ(e.deviceId, id);
        EXPECT_FALSE(e.details || e.osCode || e.osText || e.captureId || e.sessionId);
        EXPECT_TRUE(f.console.has("VEXA-ME: inputChannels " + list + " clamps to EMPTY against the negotiated 2ch"));
        f.call("stopCapture");
    }
}

TEST(Capture, BuffersAndRingsAreSizedFromTheDevice) {
    SimDeviceSpec fixed = mic("fixed", 1, 48000, 512);
    SimDeviceSpec unknown = mic("unknown", 1, 48000, 512);
    // Neither the block size nor its range can be read, and the size cannot be set, so the host
    // has nothing from the device to plan with.
    unknown.bufferFrameSize.reset();
    unknown.bufferFrameSizeRange.reset();
    unknown.bufferFrameSizeWritable = false;
    auto sim = simWith({fixed, unknown});
    HostFixture f(sim);

    ASSERT_TRUE(f.startCapture(deviceIdOf("fixed"), 48000, 512).ok);
    // The block size is settled before the device is bound to the unit, and later sizes depend on
    // it.
    EXPECT_TRUE(f.console.has("VEXA-ME: pre-bind IO buffer size = 512 frames"));
    EXPECT_TRUE(f.console.has("VEXA-ME capture: selected device " + deviceIdOf("fixed") +
                              " 1ch @ 48000Hz, maxRenderFrames=24000"));
    auto ring = f.ffi->calls("engineSetInputRing").back().values;
    EXPECT_EQ(ring, (std::vector<double>{2048, 48000}));  // a second of the device's rate in reserve

    // A buffer request of 0 with no readable device size still plans for 8192-frame blocks.
    ASSERT_TRUE(f.startCapture(deviceIdOf("unknown"), 16000, 0).ok);
    EXPECT_TRUE(f.console.has("VEXA-ME capture: selected device " + deviceIdOf("unknown") +
                              " 1ch @ 48000Hz, maxRenderFrames=24000"))
        << "half a second of the device's own rate";
    ring = f.ffi->calls("engineSetInputRing").back().values;
    EXPECT_EQ(ring, (std::vector<double>{2048, 48000}));
    // The device "fixed" is still capturing and would refuse a second start with -103, so
    // everything is stopped before the larger size is tried.
    f.call("stopCapture");

    // Larger callbacks grow everything.
    f.console.clear();
    ASSERT_TRUE(f.startCapture(deviceIdOf("fixed"), 48000, 2048).ok);
    // A request for 2048-frame blocks lifts the render limit above the half-second value of 24000.
    EXPECT_TRUE(f.console.has("maxRenderFrames=32768"));
    // The first ring value grows from 2048 to 4096 with the larger blocks, while the second stays
    // at one second of the device's rate.
    EXPECT_EQ(f.ffi->calls("engineSetInputRing").back().values, (std::vector<double>{4096, 48000}));
}

// A sound server that stalls hands its backlog over in one piece: 400 ms at once arrive whole, and App
// hears of no loss.
TEST(Capture, ABacklogHandedOverAtOnceArrivesWhole) {
    auto sim = simWith({mic("m", 1, 48000, 512)});
    HostFixture f(sim);
    const std::string id = deviceIdOf("m");
    ASSERT_TRUE(f.startCapture(id).ok);
    void* engine = engineHandlePointer(f.engineHandle());
    ASSERT_TRUE(f.pumpUntil([&] { return vexa_get_total_samples(engine, id.c_str(), 0) > 4800; }));
    const std::int64_t before = vexa_get_total_samples(engine, id.c_str(), 0);
    // One block of 19200 frames is 400 ms at 48 kHz. It fits the 24000-frame render limit and the
    // one-second ring shown in the sizing test, so neither has to cut it.
    sim->oversizeBlocks("m", 19200, 1);
    // Waits for the big block and a further 100 ms of audio, so the stream is also seen to go on
    // afterwards. The proof that nothing was lost is the drop counter, since the total would get
    // there in time anyway.
    ASSERT_TRUE(f.pumpUntil([&] { return vexa_get_total_samples(engine, id.c_str(), 0) > before + 19200 + 4800; }));
    EXPECT_EQ(f.ffi->engine()->device(id.c_str())->ring.load()->droppedFrames(), 0u);
    f.call("stopCapture");
    // Stopping and pumping first brings out any late message, so the two checks for absence mean
    // something.
    f.pump();
    EXPECT_FALSE(f.console.has("frames dropped"));
    EXPECT_TRUE(f.app.events("onCaptureError").empty());
}

// A backlog larger than the ring's reserve: what is lost reaches App as an engine error that carries the
// number of frames, not only a log line.
TEST(Capture, ARealLossReachesAppWithItsFrameCount) {
    auto sim = simWith({mic("m", 1, 48000, 512)});
    HostFixture f(sim);
    // Held to a small ring, so one 19200-frame callback cannot fit.
    f.ffi->onRegister = [&](const std::string&) { f.ffi->engine()->setInputRing(4096, 4096); };
    const std::string id = deviceIdOf("m");
    ASSERT_TRUE(f.startCapture(id).ok);
    void* engine = engineHandlePointer(f.engineHandle());
    ASSERT_TRUE(f.pumpUntil([&] { return vexa_get_total_samples(engine, id.c_str(), 0) > 4800; }));
    sim->oversizeBlocks("m", 19200, 1);
    ASSERT_TRUE(f.waitForEvent("onCaptureError"));
    const auto& error = f.app.events("onCaptureError")[0].message[0].asCustom<AudioError>();
    EXPECT_EQ(error.resultCode, -603);
    // For this error the OS status field carries the number of lost frames. It is optional, so its
    // presence is asserted before it is read.
    ASSERT_TRUE(error.osCode);
    // A ring of 4096 frames can keep at most 4096 of the 19200, so at least 15104 are lost. More
    // are lost if older audio was still waiting, hence a lower bound and not an exact number.
    EXPECT_GE(*error.osCode, 19200 - 4096);
    EXPECT_EQ(error.origin, "VEXAMediaEngine#inputRing");
    EXPECT_EQ(error.deviceId, id);
    EXPECT_NE(error.message.find("frames dropped"), std::string::npos) << error.message;
    EXPECT_TRUE(f.handler()->graphsContains(id)) << "a loss does not end the capture";
}

// The engine's master rate is set once, by the first device. The second registers with its own
// 44100 and leaves the master at 48000; changing it would disturb the capture already running.
TEST(Capture, TheFirstDeviceSetsTheMasterRate) {
    HostFixture f(simWith({mic("a", 1, 48000), mic("b", 1, 44100)}));
    ASSERT_TRUE(f.startCapture(deviceIdOf("a")).ok);
    ASSERT_TRUE(f.startCapture(deviceIdOf("b")).ok);
    const auto rates = f.ffi->calls("engineSetMasterRate");
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_EQ(rates[0].values[0], 48000);
    EXPECT_EQ(f.ffi->calls("deviceRegister").back().values[0], 44100);
    EXPECT_EQ(vexa_engine_get_master_rate(engineHandlePointer(f.engineHandle())), 48000);
}

// The drain timer is shared by all captures, so it may end only with the last one. A repeated stop
// must not be taken for the stop of the other device.
TEST(Capture, StoppingOneOfTwoKeepsTheDrainTimer) {
    HostFixture f(simWith({mic("a"), mic("b")}));
    ASSERT_TRUE(f.startCapture(deviceIdOf("a")).ok);
    ASSERT_TRUE(f.startCapture(deviceIdOf("b")).ok);
    f.pump();
    EXPECT_TRUE(f.handler()->waveformDrainRunning());
    EXPECT_TRUE(f.call("stopCaptureDevice", CodecList{deviceIdOf("a")}).ok);
    EXPECT_TRUE(f.handler()->waveformDrainRunning());
    EXPECT_EQ(f.runningUnits(), 1u);
    EXPECT_TRUE(f.call("stopCaptureDevice", CodecList{deviceIdOf("a")}).ok) << "a second stop does nothing";
    EXPECT_TRUE(f.call("stopCaptureDevice", CodecList{deviceIdOf("b")}).ok);
    EXPECT_FALSE(f.handler()->waveformDrainRunning());
}

// A forced stop is recorded even when nothing is running, because a start might be in flight. The
// next start has to throw away such an older record, or it would abort itself.
TEST(Capture, ForcedStopOfAnIdleDeviceLeavesARecordThatALaterStartDiscards) {
    HostFixture f(simWith({mic("m")}));
    const std::string id = deviceIdOf("m");
    EXPECT_TRUE(f.call("forceStopCaptureDevice", CodecList{id}).ok);
    // The engine is told to deactivate the device although the host holds no graph for it, which
    // also clears up state the host has lost track of.
    EXPECT_EQ(f.ffi->calls("deviceDeactivate").size(), 1u);
    EXPECT_TRUE(f.console.has("MediaEngineHandler: Force stopping capture for " + id));
    EXPECT_TRUE(f.console.has("MediaEngineHandler: Force stop complete for " + id));
    ASSERT_TRUE(f.startCapture(id).ok) << "the record is older than the start";
    EXPECT_TRUE(f.call("forceStopCapture").ok);
    EXPECT_EQ(f.runningUnits(), 0u);
}

// The counterpart of the idle case: here the record is made after the start began, so the start
// must notice it, undo its work and answer with an error.
TEST(Capture, AForcedStopDuringAStartAbortsIt) {
    HostFixture f(simWith({mic("m")}));
    const std::string id = deviceIdOf("m");
    auto handler = f.handler();
    // The forced stop is issued from inside registration, when no graph exists yet that it could
    // stop. The hook keeps its own shared reference to the handler.
    f.ffi->onRegister = [handler](const std::string& device) { handler->forceStopCaptureSync(device); };
    ApiReply r = f.startCapture(id);
    // Clearing the hook releases that reference, and it keeps the later start from being aborted
    // in the same way.
    f.ffi->onRegister = nullptr;
    EXPECT_EQ(r.code, "-306");
    EXPECT_EQ(r.message, "Capture start was aborted by a force-stop while still in flight");
    EXPECT_TRUE(f.console.has("VEXA-ME capture: start of " + id + " was force-stopped mid-flight"));
    EXPECT_EQ(f.runningUnits(), 0u);
    EXPECT_FALSE(handler->graphsContains(id));
    ASSERT_TRUE(f.startCapture(id).ok) << "the record was consumed";
    // Gives up the test's own reference before the fixture is torn down.
    handler.reset();
}

TEST(Capture, OversizeBlocksAndFailedRendersAreCountedAndLoggedSparingly) {
    auto sim = simWith({mic("m", 1, 48000, 256)});
    HostFixture f(sim);
    const std::string id = deviceIdOf("m");
    ASSERT_TRUE(f.startCapture(id, 48000, 256).ok);
    // Blocks of 30000 frames exceed the 24000-frame render limit. Seven are sent but five lines
    // are expected, so the log stops while the fault goes on.
    sim->oversizeBlocks("m", 30000, 7);
    ASSERT_TRUE(f.waitForLine("count=5"));
    // Waits for a callback count well past the seven bad blocks, so that a missing sixth line
    // means it was held back and not that it is yet to come.
    ASSERT_TRUE(f.pumpUntil([&] {
        for (const auto& u : sim->units()) {
            if (u.callbacks > 40) return true;
        }
        return false;
    }));
    f.call("stopCapture");  // the utility queue has written what it got by now
    EXPECT_EQ(f.console.count("VEXA-ME capture: render buffer too small for " + id + ": frames=30000, maxFrames=24000"), 5);
    EXPECT_FALSE(f.console.has("count=6"));

    // The first run has left numbered lines of its own, and one of them could satisfy the wait for
    // count=3 at once.
    f.console.clear();
    ASSERT_TRUE(f.startCapture(id, 48000, 256).ok);
    // Three failures stay below the limit of five, so each one is written, with the status and the
    // ordinary block size of 256.
    sim->failRenders("m", -50, 3);
    ASSERT_TRUE(f.waitForLine("count=3"));
    EXPECT_EQ(f.console.count("VEXA-ME capture: input read failed for " + id + ": status=-50, frames=256"), 3);
}

// Each capture measures its first 32 callbacks, writes one statistics line and one cadence line,
// and then falls quiet. With blocks of 128 frames that makes 32 x 128 = 4096 samples.
TEST(Capture, DiagnosticsCloseAfterThirtyTwoCallbacks) {
    SimDeviceSpec silent = mic("silent", 1, 48000, 128);
    silent.signal = SimSignal{SimSignal::Kind::silence};
    SimDeviceSpec broken = mic("nan", 1, 48000, 128);
    broken.signal = SimSignal{SimSignal::Kind::nan};
    HostFixture f(simWith({silent, broken}));
    ASSERT_TRUE(f.startCapture(deviceIdOf("silent"), 48000, 128).ok);
    ASSERT_TRUE(f.startCapture(deviceIdOf("nan"), 48000, 128).ok);
    ASSERT_TRUE(f.waitForLine("audio stats [" + deviceIdOf("nan") + "]"));
    ASSERT_TRUE(f.waitForLine("audio stats [" + deviceIdOf("silent") + "]"));
    ASSERT_TRUE(f.waitForLine("tap cadence [" + deviceIdOf("silent") + "] firstFrames=128 over 32 callbacks"));
    const auto silentLine = f.console.matching("audio stats [" + deviceIdOf("silent"))[0];
    // Silence has a level of zero, whose logarithm has no finite value, so the decibel fields must
    // read -inf.
    EXPECT_NE(silentLine.find("callbacks=32 samples=4096 peak=0.000000 (-inf dBFS) rms=0.000000 (-inf dBFS) "
                              "min=0.000000 max=0.000000 nan=0 inf=0"),
              std::string::npos)
        << silentLine;
    const auto nanLine = f.console.matching("audio stats [" + deviceIdOf("nan"))[0];
    // Samples that are not numbers are counted apart and kept out of the sample total, so the peak
    // stays 0 instead of turning into NaN.
    EXPECT_NE(nanLine.find("samples=0 peak=0.000000 (-inf dBFS)"), std::string::npos) << nanLine;
    EXPECT_NE(nanLine.find("nan=4096 inf=0"), std::string::npos) << nanLine;
    // Gives the running streams time for further callbacks, to show that the closed window does
    // not write a second line.
    f.advance(500);
    EXPECT_EQ(f.console.count("audio stats [" + deviceIdOf("silent")), 1);
}

// Checks the arithmetic alone, with made-up times and samples, so the expected digits can be
// worked out by hand.
TEST(CaptureDiagnostics, CadenceAndStatisticsArithmetic) {
    MicTapCadence c;
    std::uint64_t t = 1'000'000;
    bool closed = false;
    // Thirty-two callbacks enclose 31 intervals, 16 of 10 ms and 15 of 11 ms, so the mean is 325 /
    // 31 = 10.48. The gap added after the last callback lies outside the window.
    for (int i = 0; i < 32; ++i) {
        closed = cadenceRecord(c, 480, t);
        t += (i % 2 == 0) ? 10'000'000 : 11'000'000;
        EXPECT_EQ(closed, i == 31);
    }
    // The call returns true once, on the callback that closes the window. A caller that logs on
    // true therefore writes a single line.
    EXPECT_FALSE(cadenceRecord(c, 480, t)) << "the window stays closed";
    EXPECT_EQ(c.intervals, 31);
    // The pair is the ratio that turns ticks into nanoseconds; at 1 to 1, 10,000,000 ticks print
    // as 10.00 ms.
    EXPECT_EQ(cadenceLine("d", c, {1, 1}),
              "VEXA-ME: tap cadence [d] firstFrames=480 over 32 callbacks \u2014 interval ms min/mean/max = "
              "10.00/10.48/11.00 (measurement window closed)");
    // A zero denominator must give zeros and not a division by zero.
    EXPECT_NE(cadenceLine("d", c, {1, 0}).find("= 0.00/0.00/0.00"), std::string::npos);

    MicTapAudioStats s;
    // Each block holds two finite samples, one NaN and one infinity. The second channel is null
    // and must be skipped without being read.
    const float block[4] = {0.5f, -0.25f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()};
    const float* channels[2] = {block, nullptr};
    for (int i = 0; i < 31; ++i) EXPECT_FALSE(audioStatsRecord(s, channels, 2, 4));
    EXPECT_TRUE(audioStatsRecord(s, channels, 2, 4));
    // Over 32 calls this gives 64 finite samples, 32 NaN and 32 infinite ones.
    EXPECT_EQ(s.sampleCount, 64u);
    EXPECT_EQ(s.nanCount, 32u);
    EXPECT_EQ(s.infCount, 32u);
    const std::string line = audioStatsLine("d", s);
    // The finite samples alone give the level: the mean square is (0.25 + 0.0625) / 2 = 0.15625,
    // whose root is 0.395285, or -8.06 dBFS. The peak of 0.5 is -6.02 dBFS.
    EXPECT_NE(line.find("peak=0.500000 (-6.02 dBFS) rms=0.395285 (-8.06 dBFS) min=-0.250000 max=0.500000"),
              std::string::npos)
        << line;
}

}  // namespace
}  // namespace lintra::test
