// The host's lifecycle and the methods it answers at once, driven over the channels as App does.

#include "tests/native/host/support/host_test_support.h"

#include <gtest/gtest.h>

namespace lintra::test {
namespace {

using hal::SimDeviceSpec;

// Checks the host's method channels, its engine setup and its teardown by calling methods as App
// does and then reading the replies, the recorded engine calls and the console. The helper here
// builds a simulated HAL with one microphone for tests that need a device, and `deviceIdOf` turns
// its uid into the public id that capture and gain calls take. A capture registers its device with
// the engine, which is when stored defaults are applied. Detaching, `shutdown` and the terminate
// hook each end captures, and of the two checked for it, detaching destroys the engine while the
// hook leaves it alive.
std::shared_ptr<hal::SimAudioHal> halWithMic(const std::string& uid = "mic", std::uint32_t channels = 2) {
    auto h = std::make_shared<hal::SimAudioHal>();
    h->addDevice(SimDeviceSpec::microphone(uid, "Desk Mic", channels));
    return h;
}

TEST(HostApi, CreationMakesOneEngineAndInstallsItsCallbacksInOrder) {
    HostFixture f;
    EXPECT_NE(f.engineHandle(), 0);
    EXPECT_TRUE(f.console.has("VEXA-ME: MediaEngine created (handle=" + std::to_string(f.engineHandle()) + ")"));
    std::vector<std::string> order;
    for (const auto& c : f.ffi->calls()) {
        // The recorder also holds other engine calls, so only names that start with "set" and
        // contain "Callback" count towards the order.
        if (c.name.rfind("set", 0) == 0 && c.name.find("Callback") != std::string::npos) order.push_back(c.name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"setErrorCallback", "setWaveformCallback", "setPageReadyCallback"}));
    EXPECT_EQ(f.hal->listenerCount(), 1u);
    for (std::string_view m : kAudioPlatformMethods) EXPECT_TRUE(f.hub.host().hasHandler(audioPlatformChannel(m))) << m;
}

TEST(HostApi, MethodsAnsweredAtOnce) {
    HostFixture f(halWithMic());
    // Nothing selected yet; then exactly what App selected, whether or not it exists.
    EXPECT_TRUE(f.call("getSelectedDeviceId").value.isNull());
    EXPECT_TRUE(f.call("selectDevice", CodecList{"coreaudio-uid:nowhere"}).ok);
    EXPECT_EQ(f.call("getSelectedDeviceId").value, CodecValue("coreaudio-uid:nowhere"));

    const CodecValue handle = f.call("getMediaEngineHandle", {}, false).value;
    EXPECT_EQ(handle, CodecValue(f.engineHandle()));
    // The call is accepted but has no effect: the handle read back below is still the one the host
    // created, not 12345.
    EXPECT_TRUE(f.call("setMediaEngineHandle", CodecList{std::int64_t{12345}}).ok);
    EXPECT_EQ(f.call("getMediaEngineHandle").value, handle);

    for (const char* m : {"preparePlaybackSession", "endPlaybackSession"}) {
        ApiReply r = f.call(m);
        EXPECT_TRUE(r.ok) << m;
        EXPECT_TRUE(r.value.isNull()) << m;
    }
    EXPECT_TRUE(f.call("configureWaveform", CodecList{CodecValue::custom(WaveformConfig{480, true, 2.0})}).ok);
    EXPECT_EQ(f.call("isCaptureActive").value, CodecValue(false));
    EXPECT_EQ(f.call("isCaptureActiveForDevice", CodecList{deviceIdOf("mic")}).value, CodecValue(false));
    EXPECT_TRUE(f.call("setHidRecordingState", CodecList{deviceIdOf("mic"), true}).ok);
}

TEST(HostApi, ApplicationAudioIsNotOfferedWithoutProcessTaps) {
    HostFixture f;
    // Without process taps, picking and capturing fail with an explicit message. Reactivating
    // gives a successful null and removing succeeds, so App can run those two without handling an
    // error.
    f.taps->setSupported(false);
    ApiReply pick = f.call("pickAppAudioSource");
    EXPECT_FALSE(pick.ok);
    EXPECT_EQ(pick.code, "app_capture_unsupported");
    EXPECT_EQ(pick.message, "App Audio Capture requires macOS 15.2+");
    EXPECT_TRUE(pick.details.isNull());
    ApiReply again = f.call("tryReactivateAppAudioSource", CodecList{"com.example.player"});
    EXPECT_TRUE(again.ok);
    EXPECT_TRUE(again.value.isNull());
    EXPECT_TRUE(f.call("removeAppAudioSource", CodecList{"appcap:com.example.player"}).ok);
    ApiReply start = f.startCapture("appcap:com.example.player");
    EXPECT_EQ(start.code, "-102");
    EXPECT_EQ(start.message, "App Audio Capture requires macOS 15.2+");
}

TEST(HostApi, GainsGoToTheEngineAsFloatsAndNeverFail) {
    HostFixture f(halWithMic());
    EXPECT_TRUE(f.call("setChannelGain", CodecList{std::int64_t{0}, 1.5}).ok);
    // With no device selected the call still succeeds, but there is no id to send a gain for, so
    // nothing may reach the engine.
    EXPECT_TRUE(f.ffi->calls("channelSetGain").empty()) << "no device selected";

    f.call("selectDevice", CodecList{deviceIdOf("mic")});
    EXPECT_TRUE(f.call("setChannelGain", CodecList{std::int64_t{1}, 1.5}).ok);
    auto gains = f.ffi->calls("channelSetGain");
    ASSERT_EQ(gains.size(), 1u);
    EXPECT_EQ(gains[0].device, deviceIdOf("mic"));
    // The recorded values are the channel followed by the gain, here channel 1 and 1.5.
    EXPECT_EQ(gains[0].values, (std::vector<double>{1, 1.5}));

    // The id is passed on without a check against the device list, so a gain for an unknown device
    // still reaches the engine and the reply is a success.
    EXPECT_TRUE(f.call("setChannelGainForDevice", CodecList{"coreaudio-uid:unknown", std::int64_t{3}, -6.0}).ok);
    EXPECT_EQ(f.ffi->calls("channelSetGain").back().device, "coreaudio-uid:unknown");
    // A channel that does not fit 32 bits is refused, not truncated.
    ApiReply wide = f.call("setChannelGain", CodecList{std::int64_t{1} << 40, 0.0});
    // The low 32 bits of 2^40 are all zero, so truncating would turn this into a valid request
    // that changes channel 0.
    EXPECT_EQ(wide.code, "invalid-argument");
}

TEST(HostApi, DefaultsAreStoredEvenWhenTheEngineRefusesTheRate) {
    HostFixture f(halWithMic());
    VexameDefaultsConfig d{22050, 3.0, -20, 20, true, -12, true, -30, 3, 480, -60};
    EXPECT_TRUE(f.call("configureDefaults", CodecList{CodecValue::custom(d)}).ok);
    ASSERT_TRUE(f.handler()->vexameDefaults());
    EXPECT_EQ(*f.handler()->vexameDefaults(), d);
    // The engine stays at 48000 although the stored defaults say 22050. The refused rate must
    // neither fail the call nor discard the other settings.
    EXPECT_EQ(vexa_engine_get_master_rate(engineHandlePointer(f.engineHandle())), 48000);

    // A device registered afterwards gets the defaults on every enabled channel.
    ASSERT_TRUE(f.startCapture(deviceIdOf("mic")).ok);
    const auto gains = f.ffi->calls("channelSetGain");
    // The microphone has two channels, so registering it sends one gain call each for channels 0
    // and 1, both with the configured 3.0.
    ASSERT_EQ(gains.size(), 2u);
    EXPECT_EQ(gains[0].values, (std::vector<double>{0, 3.0}));
    EXPECT_EQ(gains[1].values, (std::vector<double>{1, 3.0}));
    EXPECT_EQ(f.ffi->calls("channelSetCompressorRatio").size(), 2u);
}

TEST(HostApi, WithoutDefaultsADeviceKeepsTheEnginesOwn) {
    HostFixture f(halWithMic());
    ASSERT_TRUE(f.startCapture(deviceIdOf("mic")).ok);
    // `configureDefaults` was never called, so registration must send no gain or autogain, as any
    // value sent would replace the engine's own.
    EXPECT_TRUE(f.ffi->calls("channelSetGain").empty());
    EXPECT_TRUE(f.ffi->calls("channelSetAutogainEnabled").empty());
}

TEST(HostApi, MalformedRequestsGetAFailureReply) {
    HostFixture f;
    struct Case {
        const char* method;
        CodecValue args;
    };
    // The cases cover null arguments, a number in place of a string, too few arguments, a custom
    // value of the wrong type and arguments that are not a list. Each must be refused while
    // decoding, with the same code.
    const Case cases[] = {
        {"selectDevice", CodecValue()},
        {"selectDevice", CodecList{42}},
        {"startCapture", CodecList{"coreaudio-uid:x"}},
        {"setChannelGainForDevice", CodecList{"d", 1}},
        {"configureDefaults", CodecList{CodecValue::custom(WaveformConfig{})}},
        {"stopCaptureDevice", CodecValue("not a list")},
    };
    for (const auto& c : cases) {
        ApiReply r = f.call(c.method, c.args);
        EXPECT_FALSE(r.ok) << c.method;
        EXPECT_EQ(r.code, "invalid-argument") << c.method;
    }
}

TEST(HostApi, DetachingStopsCapturesBeforeTheEngineGoesAndClearsEveryChannel) {
    HostFixture f(halWithMic());
    ASSERT_TRUE(f.startCapture(deviceIdOf("mic")).ok);
    ASSERT_EQ(f.runningUnits(), 1u);
    f.plugin->detachFromEngine();
    f.pump();
    EXPECT_EQ(f.runningUnits(), 0u);
    const auto calls = f.ffi->calls();
    // Gives the position of the first call with this name, or -1 if it was never made.
    auto at = [&](const std::string& name) {
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].name == name) return static_cast<long>(i);
        }
        return -1L;
    };
    // This has to come before the comparison: a missing deactivation gives -1, which is less than
    // any real position and would let the order check pass.
    ASSERT_GE(at("deviceDeactivate"), 0);
    EXPECT_LT(at("deviceDeactivate"), at("engineDestroy"));
    EXPECT_EQ(f.hal->listenerCount(), 0u);
    for (std::string_view m : kAudioPlatformMethods) EXPECT_FALSE(f.hub.host().hasHandler(audioPlatformChannel(m))) << m;
    // With its handler gone the channel itself answers, so App gets a connection error and not a
    // reply from a host that has been torn down.
    ApiReply r = f.call("getInputDevices");
    EXPECT_EQ(r.code, "channel-error");
    EXPECT_EQ(r.message, "Unable to establish connection on channel: \"" + audioPlatformChannel("getInputDevices") + "\".");
}

TEST(HostApi, TwoToolkitEnginesHaveTwoIndependentHosts) {
    auto hal = std::make_shared<hal::SimAudioHal>();
    hal->addDevice(SimDeviceSpec::microphone("a", "Mic A"));
    hal->addDevice(SimDeviceSpec::microphone("b", "Mic B"));
    // Both hosts share one simulated HAL, so whatever keeps them apart has to lie in the hosts:
    // each has its own engine, control queue and set of captures.
    HostFixture main(hal), audience(hal);
    EXPECT_NE(main.engineHandle(), audience.engineHandle());
    EXPECT_NE(&main.handler()->controlQueue(), &audience.handler()->controlQueue());
    ASSERT_TRUE(main.startCapture(deviceIdOf("a")).ok);
    ASSERT_TRUE(audience.startCapture(deviceIdOf("b")).ok);
    EXPECT_TRUE(main.call("stopCapture").ok);
    EXPECT_EQ(main.call("isCaptureActive").value, CodecValue(false));
    // Stopping everything on one host must not reach into the other, although both capture from
    // the same HAL.
    EXPECT_EQ(audience.call("isCaptureActive").value, CodecValue(true));
    EXPECT_EQ(audience.handler()->captureIds(), (std::vector<std::string>{deviceIdOf("b")}));
}

TEST(HostApi, ShutdownFromTheControlQueueRunsInline) {
    HostFixture f(halWithMic());
    ASSERT_TRUE(f.startCapture(deviceIdOf("mic")).ok);
    std::atomic<bool> done{false};
    // The copy captured by the task keeps the handler alive while it runs on the queue.
    auto h = f.handler();
    // `shutdown` is called on the very queue that its work belongs to. If it queued that work and
    // waited, the wait could never end, so it has to run the work directly.
    h->controlQueue().async([h, &done] {
        h->shutdown();
        done = true;
    });
    // The time limit turns such a deadlock into a failed expectation. `done` is captured by
    // reference, so it must outlive the task.
    EXPECT_TRUE(f.pumpUntil([&] { return done.load(); }, 3000)) << "shutdown on its own queue must not wait on itself";
    EXPECT_TRUE(h->captureIds().empty());
    h.reset();
}

TEST(HostApi, WillTerminateStopsEveryCaptureButKeepsTheEngine) {
    HostFixture f(halWithMic());
    ASSERT_TRUE(f.startCapture(deviceIdOf("mic")).ok);
    // The hook must have been installed by the host, so a missing one fails here before the call.
    ASSERT_TRUE(f.willTerminate);
    f.willTerminate();
    f.pump();
    EXPECT_EQ(f.runningUnits(), 0u);
    EXPECT_TRUE(f.handler()->captureIds().empty());
    // Termination only ends the captures. Unlike detaching, it must not destroy the engine.
    EXPECT_TRUE(f.ffi->calls("engineDestroy").empty());
    // Running it again finds nothing to stop.
    f.handler()->shutdown();
}

TEST(HostApi, AnEngineThatCannotBeCreatedFailsCaptureInsteadOfTheProcess) {
    HostFixture f(halWithMic(), HostFixture::Options{true, true});
    EXPECT_TRUE(f.console.has("VEXA-ME: MediaEngine creation failed"));
    // A handle of 0 is how App sees that there is no engine, and the call itself still gets an
    // answer.
    EXPECT_EQ(f.call("getMediaEngineHandle").value, CodecValue(std::int64_t{0}));
    EXPECT_EQ(f.inputDevices().size(), 1u) << "the device list still works";
    ApiReply r = f.startCapture(deviceIdOf("mic"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, "-306");
    EXPECT_EQ(r.message, "Capture pipeline not ready: the native audio engine could not be created");
    // The failed start must leave no audio unit running, since there is no engine to take its
    // audio.
    EXPECT_EQ(f.runningUnits(), 0u);
    // Stopping succeeds even though nothing was started, so App can clean up after a failed start
    // without a special case.
    EXPECT_TRUE(f.call("stopCapture").ok);
    EXPECT_EQ(f.call("isCaptureActive").value, CodecValue(false));
}

TEST(HostApi, CallbacksWithoutAnAppListenerAreDropped) {
    HostFixture f;
    // Taking away App's handlers makes the next callback meet a channel with no listener.
    f.app.removeCallbackHandlers();
    AudioCallbackApi api(f.hub.host());
    std::optional<HostApiError> outcome;
    // An empty outcome would mean success, so a separate flag is needed to tell that from a reply
    // that has not come yet.
    bool completed = false;
    api.onDeviceListChanged([&](std::optional<HostApiError> e) {
        completed = true;
        outcome = std::move(e);
    });
    ASSERT_TRUE(f.pumpUntil([&] { return completed; }));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->code(), "channel-error");
    // Calls from the host to App put the channel name in single quotes, while the error for App's
    // own calls, checked in the detach test, uses double quotes.
    EXPECT_EQ(outcome->message(),
              "Unable to establish connection on channel: '" + audioCallbackChannel("onDeviceListChanged") + "'.");
    // The producers send and ignore the outcome.
    f.hal->addDevice(SimDeviceSpec::microphone("new", "New Mic"));
    // Pumping lets the host's own list-change callback go out and fail, which must pass without
    // any effect.
    f.pump();
}

TEST(HostApi, DeviceListChangedCarriesANullMessage) {
    HostFixture f;
    f.hal->addDevice(SimDeviceSpec::microphone("new", "New Mic"));
    ASSERT_TRUE(f.waitForEvent("onDeviceListChanged"));
    // The event carries no list, so App has to call `getInputDevices` to learn what changed.
    EXPECT_TRUE(f.app.events("onDeviceListChanged")[0].message.isNull());
}

}  // namespace
}  // namespace lintra::test
