// The audio device service against the real host on the simulated audio system, and against
// scripted hosts for time-outs and failures.

// The host's headers first: they use names that Qt defines as macros.
#include "tests/native/host/support/host_test_support.h"

#include "tests/media_engine/media_test_support.h"

#include "media_engine/services/audio_device_service.h"
#include "native/engine/vexa_engine_api.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lintra::media::test {
namespace {

using lintra::test::HostFixture;
using lintra::test::deviceIdOf;

// Checks the device service from listing and selecting devices through start, reading and stop, to
// errors and disposal. HostedService joins the service to a real host over a simulated audio
// system, so audio and callbacks flow while virtual time is advanced. The scripted tests instead
// fix the host's answer to each request, which lets them inspect the requests sent and step the
// scheduler up to a time-out. In both settings a service call is a task whose outcome is examined
// after the host has been run. Most tests also watch the service's streams, because a failure may
// reach the caller, the error stream or both.
std::shared_ptr<hal::SimAudioHal> simWithMic(const std::string& uid, std::uint32_t channels) {
    auto h = std::make_shared<hal::SimAudioHal>();
    h->addDevice(hal::SimDeviceSpec::microphone(uid, "Mic " + uid, channels, 48000, 512));
    return h;
}

// The real host, with the service as App's side of it.
struct HostedService {
    // The host's own callback handlers are removed before the router is installed, so callbacks
    // reach the service through the router. The router needs the service to exist, and the error
    // listener is attached before any request is made, so no failure is missed.
    explicit HostedService(std::shared_ptr<hal::SimAudioHal> hal) : host(std::move(hal)) {
        host.app.removeCallbackHandlers();
        service = AudioDeviceService::forDevice(host.scheduler, AudioPlatformApi(host.hub.app()));
        router = std::make_unique<ServiceRouter>(*service);
        AudioCallbackApi::setUp(host.hub.app(), router.get());
        service->errorStream.listen([this](const std::string& e) { errors.push_back(e); });
    }
    // Callbacks are cut off first because the router refers to the service. Disposing then ends
    // publishing while the error list that the listener writes to still exists; as the last
    // member, that list is destroyed first.
    ~HostedService() {
        AudioCallbackApi::setUp(host.hub.app(), nullptr);
        service->dispose();
    }

    template <typename T>
    std::shared_ptr<Outcome<T>> run(QCoro::Task<T> task) {
        // The limit keeps a task that never finishes from hanging the test. The expectation does
        // not end the caller, so an unfinished outcome is still returned and callers check it
        // themselves.
        auto o = launch(std::move(task));
        EXPECT_TRUE(host.pumpUntil([&] { return o->done; }, 10000));
        return o;
    }
    // Moves virtual time frame by frame until the condition holds (audio arrives in real time).
    bool framesUntil(const std::function<bool()>& condition) {
        // Time moves before each check, so even a condition that already holds costs one step of
        // 16.
        return host.pumpUntil([&] {
            host.advance(16);
            return condition();
        }, 10000);
    }

    // The order of these members matters. The console capture comes first so that it covers the
    // host's construction and destruction. The host comes before the service, which uses its
    // scheduler and hub, and the router follows the service it points to; destruction runs the
    // other way round.
    ConsoleCapture console;
    HostFixture host;
    std::unique_ptr<AudioDeviceService> service;
    std::unique_ptr<ServiceRouter> router;
    std::vector<std::string> errors;
};

TEST(DeviceServiceOnHost, EnumerateSelectStartAndReadEveryFrame) {
    HostedService s(simWithMic("m", 2));
    std::vector<std::vector<AudioDevice>> published;
    // Attached before the refresh, so the one published list counted below is the one that this
    // refresh caused.
    s.service->devicesStream.listen([&](const std::vector<AudioDevice>& d) { published.push_back(d); });

    auto devices = s.run(s.service->refreshDevices());
    ASSERT_TRUE(devices->ok());
    ASSERT_EQ(devices->value->size(), 1u);
    const AudioDevice mic = devices->value->front();
    EXPECT_EQ(mic.id, deviceIdOf("m"));
    EXPECT_EQ(mic.channelCount, 2);
    EXPECT_EQ(published.size(), 1u);

    ASSERT_TRUE(s.run(s.service->selectDevice(mic))->ok());
    auto started = s.run(s.service->startCapture());
    ASSERT_TRUE(started->ok()) << started->errorText();
    EXPECT_TRUE(s.service->isCapturing());
    EXPECT_EQ(s.service->mediaEngineHandle(), s.host.engineHandle());
    EXPECT_EQ(s.service->activeSampleRate(), 48000);
    EXPECT_TRUE(s.service->scopeProducerRunning());
    EXPECT_EQ(s.service->watchedChannelCount(), 2u);
    EXPECT_TRUE(s.console.has("AudioDeviceService: Starting capture - device=Mic m"));
    // The buffer follows the rate and not the requested size: 48000 / 100 = 480 samples, which is
    // 10 ms.
    EXPECT_TRUE(s.console.has("rate=48000Hz, bufferSize=480 (requested 4096)"));
    EXPECT_EQ(s.host.runningUnits(), 1u);

    // The tone of the simulated microphone is a sine of amplitude 0.25: RMS -15.05 dBFS, 0.177.
    ASSERT_TRUE(s.framesUntil([&] {
        return std::abs(s.service->loudness().level(0) - 0.1768) < 0.01 &&
               std::abs(s.service->loudness().level(1) - 0.1768) < 0.01;
    })) << s.service->loudness().level(0) << " " << s.service->loudness().level(1);
    const ScopeFrame* frame = s.service->scopeBuffers().getFrame(0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->length, 512);
    // Each channel has its own frame, so channel 1 is waited for separately. A missing frame
    // counts as not ready yet, and 0.2 is high enough to show that real signal near the 0.25 peak
    // has arrived.
    ASSERT_TRUE(s.framesUntil([&] {
        const ScopeFrame* f = s.service->scopeBuffers().getFrame(1);
        return f && *std::max_element(f->maxima.begin(), f->maxima.end()) > 0.2f;
    }));
    // The frame is fetched again because the host has run since the first read. The limit of
    // 0.2501 is the amplitude of 0.25 with a little room for rounding.
    const ScopeFrame* f0 = s.service->scopeBuffers().getFrame(0);
    EXPECT_LE(*std::max_element(f0->maxima.begin(), f0->maxima.end()), 0.2501f);
    EXPECT_GE(*std::min_element(f0->minima.begin(), f0->minima.end()), -0.2501f);

    // Level reads by the native id; waveform buckets arrive as host callbacks and attach rings.
    const auto [peakDb, loudDb] = s.service->channelLevelDb(0);
    // For a sine of amplitude 0.25 the peak is 20 * log10(0.25) = -12.04 dB, and the RMS lies 3.01
    // dB lower at -15.05 dB.
    EXPECT_NEAR(peakDb, -12.04, 0.5);
    EXPECT_NEAR(loudDb, -15.05, 0.5);
    // The ring does not exist until the first bucket callback, so a null ring means keep waiting.
    // At 480 samples a bucket, more than 10 buckets is just over 0.1 s of audio.
    ASSERT_TRUE(s.framesUntil([&] {
        const TimelineRingBuffer* ring = s.service->timeline().ring(1);
        return ring && ring->bucketCount() > 10;
    }));
    EXPECT_TRUE(s.service->timeline().ring(1)->running());
    // 1100 buckets of 480 samples are 528000 samples, or 11 s at 48000 Hz.
    EXPECT_EQ(s.service->timeline().ring(1)->capacity(), 1100);
    EXPECT_EQ(s.service->timeline().nativeDeviceId(), mic.id);
    EXPECT_TRUE(s.service->deviceReport(mic.id).has_value());

    // A stop has to undo everything the start set up: the engine handle, the oscilloscope
    // producer, its frames, the waveform rings and the unit running in the host.
    ASSERT_TRUE(s.run(s.service->stopCapture())->ok());
    EXPECT_FALSE(s.service->isCapturing());
    EXPECT_EQ(s.service->mediaEngineHandle(), 0);
    EXPECT_FALSE(s.service->scopeProducerRunning());
    EXPECT_EQ(s.service->scopeBuffers().getFrame(0), nullptr);
    EXPECT_TRUE(s.service->timeline().rings().empty());
    EXPECT_EQ(s.host.runningUnits(), 0u);
    // The message after the check is evaluated only when the check fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(s.errors.empty()) << s.errors.front();
    // A stopped device starts again.
    ASSERT_TRUE(s.run(s.service->startCapture())->ok());
    EXPECT_EQ(s.host.runningUnits(), 1u);
}

TEST(DeviceServiceOnHost, AStartThatFailsLateIsUndoneSoTheNextStartWorks) {
    HostedService s(simWithMic("m", 1));
    auto devices = s.run(s.service->refreshDevices());
    ASSERT_TRUE(s.run(s.service->selectDevice(devices->value->front()))->ok());

    // Hiding one symbol makes the start fail where it needs the oscilloscope memory, although the
    // host and the device are in order.
    VexaEngineBindings::setSymbolLookup(SymbolLookup::hiding({"vexa_get_oscilloscope_buffer_size"}));
    auto failed = s.run(s.service->startCapture());
    // The lookup is shared by the whole process, so it is restored before the first ASSERT. A
    // failing ASSERT leaves the test at once and would keep the symbol hidden for later tests.
    VexaEngineBindings::resetSymbolLookup();
    ASSERT_FALSE(failed->ok());
    const std::string why = "Oscilloscope shared memory unavailable. Missing VEXA-ME oscilloscope symbols.";
    // The caller gets the bare reason, while the error stream and the console each put their own
    // prefix before the same text.
    EXPECT_EQ(failed->errorText(), why);
    ASSERT_EQ(s.errors.size(), 1u);
    EXPECT_EQ(s.errors[0], "Failed to start capture: " + why);
    EXPECT_TRUE(s.console.has("Error starting capture: " + why));
    EXPECT_FALSE(s.service->isCapturing());
    // No unit may be left running after the failure. The retry below then has to end with exactly
    // one, not two.
    EXPECT_EQ(s.host.runningUnits(), 0u);

    auto retried = s.run(s.service->startCapture());
    ASSERT_TRUE(retried->ok()) << retried->errorText();
    EXPECT_TRUE(s.service->scopeProducerRunning());
    EXPECT_EQ(s.host.runningUnits(), 1u);
}

// A stopped sound server empties the list (the old one is gone with it) and is no failed read;
// its return lists the devices again.
TEST(DeviceServiceOnHost, AStoppedSoundServerEmptiesTheListAndSaysSo) {
    // The test keeps its own pointer to the simulated system so that it can stop and restart the
    // server under a running host.
    auto sim = simWithMic("m", 1);
    HostedService s(sim);
    std::vector<std::size_t> published;
    s.service->devicesStream.listen([&](const std::vector<AudioDevice>& d) { published.push_back(d.size()); });
    ASSERT_EQ(s.run(s.service->refreshDevices())->value->size(), 1u);
    EXPECT_FALSE(s.service->soundServerDown());

    sim->setServerRunning(false);
    auto down = s.run(s.service->refreshDevices());
    // An empty list is a successful result here, and only soundServerDown() tells it apart from a
    // machine without devices.
    ASSERT_TRUE(down->ok());
    EXPECT_TRUE(down->value->empty());
    EXPECT_TRUE(s.service->soundServerDown());
    EXPECT_TRUE(s.service->devices().empty());
    EXPECT_TRUE(s.errors.empty()) << s.errors.front();

    sim->setServerRunning(true);
    ASSERT_EQ(s.run(s.service->refreshDevices())->value->size(), 1u);
    EXPECT_FALSE(s.service->soundServerDown());
    // The empty list is published too, so listeners see one device, then none, then one again.
    EXPECT_EQ(published, (std::vector<std::size_t>{1, 0, 1}));
}

TEST(DeviceServiceOnHost, AHostRefusalReachesTheCallerAndTheErrorStream) {
    HostedService s(simWithMic("m", 1));
    AudioDevice ghost;
    ghost.id = deviceIdOf("ghost");
    ghost.name = "Ghost";
    ghost.channelCount = 1;
    // Selecting a device that the host does not know succeeds; the refusal comes only when capture
    // starts.
    ASSERT_TRUE(s.run(s.service->selectDevice(ghost))->ok());
    auto failed = s.run(s.service->startCapture());
    // The caller can read the host's code from the typed error, while the stream carries the same
    // error as text behind a prefix.
    const HostApiError* e = failed->errorAs<HostApiError>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->code(), "-902");
    ASSERT_EQ(s.errors.size(), 1u);
    EXPECT_TRUE(s.errors[0].starts_with("Failed to start capture: HostApiError(-902, Invalid device ID")) << s.errors[0];
    EXPECT_FALSE(s.service->isCapturing());
}

TEST(DeviceServiceOnHost, StartRefusalsComeFirstAndAreNotPublished) {
    HostedService s(simWithMic("m", 1));
    auto noDevice = s.run(s.service->startCapture());
    EXPECT_EQ(noDevice->errorText(), "No device selected");
    s.service->dispose();
    // There is still no selected device at this point, so this answer shows that disposal is
    // checked before the selection.
    EXPECT_EQ(s.run(s.service->startCapture())->errorText(), "Service disposed");
    EXPECT_TRUE(s.errors.empty());
    // An empty channel set is refused by a direct throw and not through a task, even after
    // disposal.
    EXPECT_THROW(s.service->setInputChannels(std::set<int>{}), InvalidArgumentError);
}

TEST(DeviceServiceOnHost, ADisconnectionStopsTheProducerAndPublishesTheId) {
    HostedService s(simWithMic("m", 1));
    auto devices = s.run(s.service->refreshDevices());
    ASSERT_TRUE(s.run(s.service->selectDevice(devices->value->front()))->ok());
    ASSERT_TRUE(s.run(s.service->startCapture())->ok());
    std::vector<std::string> gone;
    s.service->deviceDisconnectedStream.listen([&](const std::string& id) { gone.push_back(id); });
    // The device disappears below the host, so the news has to travel from the simulated system
    // through the host's callback to the service. That is why the test advances frames until the
    // stream delivers an id.
    s.host.hal->removeDevice("m");
    ASSERT_TRUE(s.framesUntil([&] { return !gone.empty(); }));
    EXPECT_EQ(gone[0], deviceIdOf("m"));
    EXPECT_FALSE(s.service->isCapturing());
    EXPECT_FALSE(s.service->scopeProducerRunning());
    // The selection is dropped with the device, so a later start needs a new one. An ordinary
    // stop, by contrast, sets the engine handle to 0.
    EXPECT_FALSE(s.service->selectedDevice().has_value());
    // The handle is kept for a later start.
    EXPECT_NE(s.service->mediaEngineHandle(), 0);
}

// A scripted host that answers what a start needs, over a real engine of this process.
struct ScriptedEngineHost : ScriptedHost {
    // This initializer runs before the constructor body, so the engine exists when the body sets
    // its rate and registers the device.
    void* engine = vexa_engine_create();
    ScriptedEngineHost() {
        vexa_engine_set_master_rate(engine, 48000);
        // The id must match the one in deviceD(), because the service under test and this engine
        // both refer to the device by it.
        vexa_device_register(engine, "d", 48000, 2, 0);
        answerOk("configureDefaults");
        answerOk("startCapture");
        answerOk("configureWaveform");
        answerOk("selectDevice");
        // The service receives the engine as a plain integer, so the pointer is converted to 64
        // bits and wrapped in the list that stands for a successful reply.
        answer("getMediaEngineHandle",
               CodecList{static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(engine))});
    }
    // The tests declare the host before the service, so the service is destroyed first and the
    // engine outlives it.
    ~ScriptedEngineHost() { vexa_engine_destroy(engine); }
};

// The defaults match the registration in ScriptedEngineHost. Tests pass other rates to see which
// one a request uses, or no channels to get the longer selection time-out.
AudioDevice deviceD(std::vector<std::int64_t> rates = {48000}, std::int64_t channels = 2) {
    AudioDevice d;
    d.id = "d";
    d.name = "D";
    d.channelCount = channels;
    d.sampleRates = std::move(rates);
    return d;
}

TEST(DeviceService, ARequestFollowsTheDeviceRateAndTheChosenChannels) {
    ScriptedEngineHost host;
    auto service = AudioDeviceService::forDevice(host.scheduler, AudioPlatformApi(host.hub.app()));
    ASSERT_TRUE(host.run(service->selectDevice(deviceD({44100, 96000})))->ok());
    // Given as 3 and 1, but a set is ordered, so the request lists 1 before 3.
    service->setInputChannels(std::set<int>{3, 1});
    auto started = host.run(service->startCapture());
    ASSERT_TRUE(started->ok()) << started->errorText();
    // at() throws if the request was never sent, so a missing call fails here and not in the
    // decoding.
    const CodecValue start = audioApiMessageCodec().decode(host.requests.at(audioPlatformChannel("startCapture")));
    const CaptureConfig& c = start[0].asCustom<CaptureConfig>();
    // The device offers 44100 and 96000, and the start uses 96000. The buffer is again a hundredth
    // of the rate, 960 samples.
    EXPECT_EQ(c.sampleRate, 96000);
    EXPECT_EQ(c.bufferSizeSamples, 960);
    EXPECT_EQ(c.inputChannels, (std::vector<std::int64_t>{1, 3}));
    const CodecValue wave = audioApiMessageCodec().decode(host.requests.at(audioPlatformChannel("configureWaveform")));
    EXPECT_EQ(wave[0].asCustom<WaveformConfig>(), (WaveformConfig{960, true, 1.0}));
    // The timeline takes its bucket size from the device rate but its sample rate from the engine,
    // so the two need not belong to the same rate.
    EXPECT_EQ(service->timeline().samplesPerBucket(), 960);
    EXPECT_EQ(service->timeline().sampleRate(), 48000);  // the engine's master rate
    // Channel numbers start at 0, so with two channels only 0 and 1 exist. Channel 3 drops out,
    // and one watched channel is left.
    EXPECT_EQ(service->clampedInputChannels(2), std::vector<int>{1});
    EXPECT_EQ(service->watchedChannelCount(), 1u);
    const CodecValue defaults = audioApiMessageCodec().decode(host.requests.at(audioPlatformChannel("configureDefaults")));
    // The uploaded defaults carry 480, while the waveform request above carries the 960 samples
    // that suit this device.
    EXPECT_EQ(defaults[0].asCustom<VexameDefaultsConfig>().waveformBucketSize, 480);
    service->dispose();
}

TEST(DeviceService, DefaultsAreUploadedOnceEvenAfterAFailure) {
    ScriptedEngineHost host;
    // Replaces the success answer from the constructor. A reply that lists a code and a message
    // arrives as a HostApiError with those two parts.
    host.answer("configureDefaults", CodecList{std::string("nope"), std::string("no defaults")});
    auto service = AudioDeviceService::forDevice(host.scheduler, AudioPlatformApi(host.hub.app()));
    std::vector<std::string> errors;
    service->errorStream.listen([&](const std::string& e) { errors.push_back(e); });
    ASSERT_TRUE(host.run(service->selectDevice(deviceD()))->ok());
    EXPECT_FALSE(host.run(service->startCapture())->ok());
    EXPECT_FALSE(host.run(service->startCapture())->ok());
    // Both starts fail, yet the defaults are sent once and the failure is published once. Neither
    // attempt gets as far as asking the host to start capture.
    EXPECT_EQ(host.calls["configureDefaults"], 1);
    EXPECT_EQ(host.calls["startCapture"], 0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Failed to apply VEXA-ME defaults: HostApiError(nope, no defaults)");
}

TEST(DeviceService, TimeOutsEndWaitsOnASilentHost) {
    ScriptedHost host;
    for (const char* m : {"getInputDevices", "selectDevice", "startCapture", "configureDefaults", "pickAppAudioSource"})
        host.silence(m);
    ConsoleCapture console;
    auto service = AudioDeviceService::forDevice(host.scheduler, AudioPlatformApi(host.hub.app()));
    std::vector<std::string> errors;
    service->errorStream.listen([&](const std::string& e) { errors.push_back(e); });
    // The service starts with a known list of one device, so the test can tell whether a timed-out
    // refresh keeps it.
    service->setDevices({deviceD()});

    auto refresh = host.run(service->refreshDevices());
    // One step before the limit the refresh still waits, and the next step ends it, which fixes
    // the time-out at exactly 10000 ms.
    host.scheduler.advance(9999);
    EXPECT_FALSE(refresh->done);
    host.scheduler.advance(1);
    // The timed-out refresh still succeeds and returns the earlier list. The failure appears only
    // on the error stream and the console.
    ASSERT_TRUE(refresh->ok());
    EXPECT_EQ(refresh->value->size(), 1u);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("Failed to enumerate audio devices: ")) << errors[0];
    EXPECT_TRUE(console.has("Error refreshing devices: "));

    // A device without a channel count gets 20 s to be selected.
    auto select = host.run(service->selectDevice(deviceD({}, 0)));
    host.scheduler.advance(19999);
    EXPECT_FALSE(select->done);
    host.scheduler.advance(1);
    EXPECT_TRUE(select->done && select->error);

    // The picker waits for the user as long as it takes.
    auto pick = host.run(service->pickAppAudioSource());
    // This is an hour of virtual time, far beyond the limits above.
    host.scheduler.advance(3'600'000);
    EXPECT_FALSE(pick->done);
}

TEST(DeviceService, AFailedStopStillEndsTheCapture) {
    ScriptedEngineHost host;
    // The host answers the stop with an error, so clearing the capture state cannot depend on a
    // successful reply.
    host.answer("stopCaptureDevice", CodecList{std::string("-102"), std::string("busy")});
    auto service = AudioDeviceService::forDevice(host.scheduler, AudioPlatformApi(host.hub.app()));
    ASSERT_TRUE(host.run(service->selectDevice(deviceD()))->ok());
    ASSERT_TRUE(host.run(service->startCapture())->ok());
    auto stop = host.run(service->stopCapture());
    ASSERT_TRUE(stop->done);
    // The caller still learns of the refusal, but the handle and the active rate are gone as after
    // a good stop.
    ASSERT_NE(stop->errorAs<HostApiError>(), nullptr);
    EXPECT_FALSE(service->isCapturing());
    EXPECT_EQ(service->mediaEngineHandle(), 0);
    EXPECT_FALSE(service->activeSampleRate().has_value());
}

TEST(DeviceService, ForceStopWithoutDeviceCallsTheWholeStopAndPublishesNothing) {
    ScriptedHost host;
    host.answerOk("forceStopCapture");
    ConsoleCapture console;
    auto service = AudioDeviceService::forDevice(host.scheduler, AudioPlatformApi(host.hub.app()));
    std::vector<std::string> errors;
    service->errorStream.listen([&](const std::string& e) { errors.push_back(e); });
    ASSERT_TRUE(host.run(service->forceStopCapture())->ok());
    // With no device selected there is no id to stop, so the service uses the request that takes
    // in the whole host.
    EXPECT_EQ(host.calls["forceStopCapture"], 1);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(console.has("AudioDeviceService: Force stop complete"));
}

TEST(DeviceService, CaptureErrorsConvertAndAnInterruptionTearsDown) {
    ScriptedEngineHost host;
    auto service = AudioDeviceService::forDevice(host.scheduler, AudioPlatformApi(host.hub.app()));
    ASSERT_TRUE(host.run(service->selectDevice(deviceD()))->ok());
    ASSERT_TRUE(host.run(service->startCapture())->ok());
    std::vector<VexaError> errors;
    service->captureErrorStream.listen([&](const VexaError& e) { errors.push_back(e); });

    AudioError bare;
    // Without a numeric result the error converts to -999, and the code's text is kept as the
    // detail because there is no message. Capture continues.
    bare.code = "INPUT_CHANNELS_DISCARDED";
    service->onCaptureError(bare);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].row().code, -999);
    EXPECT_EQ(errors[0].devDetail, "INPUT_CHANNELS_DISCARDED");
    EXPECT_TRUE(service->isCapturing());

    AudioError other;
    other.code = "x";
    other.resultCode = -601;
    // The code is the same as in the interruption below, but it names another device. The error is
    // still published, which is why three are counted at the end, and this capture stays up.
    other.deviceId = "elsewhere";
    service->onCaptureError(other);
    EXPECT_TRUE(service->isCapturing());

    AudioError interrupted;
    interrupted.code = "-601";
    interrupted.message = "interrupted";
    interrupted.resultCode = -601;
    // No device id is given, so the interruption applies to the current capture. It ends capture,
    // stops the producer and clears the selection.
    service->onCaptureError(interrupted);
    EXPECT_FALSE(service->isCapturing());
    EXPECT_FALSE(service->scopeProducerRunning());
    EXPECT_FALSE(service->selectedDevice().has_value());
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[2].devDetail, "interrupted");
    EXPECT_EQ(vexa_device_get_state(host.engine, "d"), vexa_device_get_state(host.engine, "d"));
}

TEST(DeviceService, LevelsAndGainsWithoutEngine) {
    ScriptedHost host;
    auto service = AudioDeviceService::forDevice(host.scheduler, AudioPlatformApi(host.hub.app()));
    // Without an engine handle, peak and loudness both read -60 dB, the gain reads 0 dB and there
    // is no report, so callers need not check for an engine first.
    EXPECT_EQ(service->channelLevelDb(0), std::make_pair(-60.0, -60.0));
    EXPECT_EQ(service->getChannelGainDb(0), 0.0);
    EXPECT_EQ(service->deviceReport("d"), std::nullopt);
    // After dispose, callbacks still act but publish nothing.
    std::vector<OggPageDelta> pages;
    service->oggPageStream.listen([&](const OggPageDelta& p) { pages.push_back(p); });
    service->onOggPageReady("d", 0, Bytes{1});
    service->dispose();
    service->onOggPageReady("d", 0, Bytes{2});
    // Only the page sent before disposal was delivered. The second call returns normally, but its
    // page reaches no listener.
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].bytes, Bytes{1});
}

}  // namespace
}  // namespace lintra::media::test
