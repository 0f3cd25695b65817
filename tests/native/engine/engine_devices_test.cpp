/*
 * Drives an engine through device registration, activation, channel switching, settings and
 * reports, and checks return codes, state numbers and log lines. A device has to be registered,
 * which gives it one of eight slots, before it can be activated; activation starts its processing
 * thread and builds the resamplers it needs. In these tests deviceState is 0 for an id without a
 * device, 1 when registered, 3 when active and 4 after an error. Return codes are negative on
 * refusal, and the same number can mean different things in different calls.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine_test_support.h"
#include "native/engine/engine_console_route.h"

namespace {

using lintra::test::EngineFixture;

// A new id returns its slot and a known id returns 0, which is also the first slot, so a caller
// can test only for a negative result and cannot read the slot from a repeat.
TEST(EngineDevices, RegistersNewIdsInSlotOrderAndKnownIdsAsZero) {
  EngineFixture f;
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(f.engine.registerDevice(("dev" + std::to_string(i)).c_str(), 48000, 2, 2), i);
  }
  EXPECT_EQ(f.engine.registerDevice("dev3", 48000, 2, 2), 0);
  EXPECT_TRUE(f.logged("[VEXAEngine] Device already registered: dev3"));
  EXPECT_TRUE(f.logged("[VEXAEngine] Device registered: dev7 (rate=48000, channels=2, format=2)"));
  EXPECT_EQ(f.engine.registerDevice(nullptr, 48000, 2, 2), -1);
  EXPECT_TRUE(f.logged("[VEXAEngine ERROR] registerDevice: null deviceId"));
}

// When all eight slots are taken, a device that is not active can be replaced. Registering a known
// id again counts as use, which is why dev1 and not dev0 makes room, and dev8 gets slot 1.
TEST(EngineDevices, ANinthDeviceTakesTheSlotOfTheLongestIdleOne) {
  EngineFixture f;
  for (int i = 0; i < 8; ++i) f.engine.registerDevice(("dev" + std::to_string(i)).c_str(), 48000, 1, 2);
  ASSERT_EQ(f.engine.activateChannel("dev0", 0), 0);
  const float* heldByApp = vexa_get_waveform_min_buffer(&f.engine, "dev0", 0);
  ASSERT_NE(heldByApp, nullptr);
  f.engine.registerDevice("dev0", 48000, 1, 2);  // dev0 used again: dev1 is now the longest idle
  EXPECT_EQ(f.engine.registerDevice("dev8", 48000, 1, 2), 1);
  EXPECT_EQ(f.engine.deviceState("dev1"), 0);
  EXPECT_EQ(f.engine.deviceState("dev8"), 1);
  EXPECT_EQ(f.engine.deviceState("dev0"), 1);
  // The channels go with the device, so a lookup by the old id finds nothing.
  EXPECT_EQ(f.engine.getChannel("dev1", 0), nullptr);
  // Over the engine's life any number of distinct devices can come and go.
  for (int i = 9; i < 40; ++i) EXPECT_GE(f.engine.registerDevice(("dev" + std::to_string(i)).c_str(), 48000, 1, 2), 0);
  // A pointer App took earlier stays readable memory (the context is kept until the engine goes).
  EXPECT_EQ(vexaLoadSharedSample(heldByApp, 0), 0.0f);
}

// An active device is not replaced, so a ninth gets -2. A known id still returns 0, as it needs no
// new slot, and deactivating dev5 is enough to make slot 5 available.
TEST(EngineDevices, ANinthDeviceIsRefusedWhileEverySlotIsInUse) {
  EngineFixture f;
  for (int i = 0; i < 8; ++i) {
    const std::string id = "dev" + std::to_string(i);
    f.engine.registerDevice(id.c_str(), 48000, 1, 2);
    ASSERT_EQ(f.engine.activateDevice(id.c_str()), 0);
  }
  EXPECT_EQ(f.engine.registerDevice("dev8", 48000, 1, 2), -2);
  EXPECT_TRUE(f.logged("[VEXAEngine ERROR] Maximum devices reached (8)"));
  EXPECT_EQ(f.engine.registerDevice("dev4", 48000, 1, 2), 0);
  f.engine.deactivateDevice("dev5");
  EXPECT_EQ(f.engine.registerDevice("dev8", 48000, 1, 2), 5);
}

TEST(EngineDevices, RefusesGeometryChangesWhileActiveAndAcceptsThemAfterwards) {
  EngineFixture f;
  f.engine.registerDevice("mic", 48000, 2, 2);
  ASSERT_EQ(f.engine.activateDevice("mic"), 0);
  // A different rate is refused while the device is active, and the device keeps running in state
  // 3 as it was. After deactivation the same id takes the new rate and channel count.
  EXPECT_EQ(f.engine.registerDevice("mic", 44100, 2, 2), -3);
  EXPECT_TRUE(f.logged("registerDevice: mic ACTIVE at rate=48000 ch=2; re-register rate=44100 ch=2 REFUSED \u2014 "
                       "deactivate before renegotiating geometry"));
  EXPECT_EQ(f.engine.deviceState("mic"), 3);
  ASSERT_EQ(f.engine.deactivateDevice("mic"), 0);
  EXPECT_EQ(f.engine.registerDevice("mic", 44100, 4, 2), 0);
  EXPECT_TRUE(f.logged("registerDevice: mic re-registered rate=44100 ch=4 (was rate=48000 ch=2)"));
  ASSERT_EQ(f.engine.activateDevice("mic"), 0);
  // Block size and ring follow the new geometry once the device is activated again: 44100 / 100 =
  // 441 frames, and 4 channels.
  EXPECT_EQ(f.engine.device("mic")->blockFrames, 441u);
  EXPECT_NE(f.engine.getChannel("mic", 3), nullptr);
  EXPECT_EQ(f.engine.device("mic")->ring.load()->channelCount(), 4);
}

// A device without channels is refused and takes no slot, so the next one still gets slot 0. 64
// channels are cut to 32, which makes 31 the last valid index.
TEST(EngineDevices, RefusesADeviceWithoutInputChannelsAndClampsToThirtyTwo) {
  EngineFixture f;
  EXPECT_EQ(f.engine.registerDevice("none", 48000, 0, 2), -3);
  EXPECT_EQ(f.engine.deviceState("none"), 0);
  EXPECT_EQ(f.engine.registerDevice("wide", 48000, 64, 2), 0);
  EXPECT_NE(f.engine.getChannel("wide", 31), nullptr);
  EXPECT_EQ(f.engine.getChannel("wide", 32), nullptr);
  EXPECT_EQ(f.engine.getChannel("wide", -1), nullptr);
  EXPECT_EQ(f.engine.getChannel("other", 0), nullptr);
  EXPECT_EQ(f.engine.activateChannel("wide", 32), -1);
  EXPECT_EQ(f.engine.deactivateChannel("other", 0), -1);
}

// Activating an active device succeeds without starting a second thread. After an error the same
// call first deactivates the device and then starts it anew, hence one deactivation and two thread
// starts in the log.
TEST(EngineDevices, ActivationIsIdempotentAndRecoversAFailedDevice) {
  EngineFixture f;
  f.engine.registerDevice("mic", 48000, 1, 2);
  EXPECT_EQ(f.engine.activateDevice("unknown"), -1);
  ASSERT_EQ(f.engine.activateDevice("mic"), 0);
  ASSERT_EQ(f.engine.activateDevice("mic"), 0);
  EXPECT_EQ(f.loggedCount("Processing thread started for device mic"), 1);
  f.engine.raiseDeviceError("mic", -302, 0, "gone", "test");
  EXPECT_EQ(f.engine.deviceState("mic"), 4);
  ASSERT_EQ(f.engine.activateDevice("mic"), 0);
  EXPECT_EQ(f.engine.deviceState("mic"), 3);
  EXPECT_EQ(f.loggedCount("Device deactivated: mic"), 1);
  EXPECT_EQ(f.loggedCount("Processing thread started for device mic"), 2);
}

// The master bus runs at 48000 Hz unless set, so a 44100 Hz device needs a resampler for each
// channel. The choice is made at activation: after the bus moves to 44100, activating again leaves
// none.
TEST(EngineDevices, BuildsResamplersOnlyWhenTheDeviceRateDiffers) {
  EngineFixture f;
  f.engine.registerDevice("cd", 44100, 2, 2);
  ASSERT_EQ(f.engine.activateDevice("cd"), 0);
  EXPECT_NE(f.engine.getChannel("cd", 0)->resampler, nullptr);
  EXPECT_NE(f.engine.getChannel("cd", 1)->resampler, nullptr);
  f.engine.deactivateDevice("cd");
  ASSERT_EQ(f.engine.setMasterBusRate(44100), 0);
  ASSERT_EQ(f.engine.activateDevice("cd"), 0);
  EXPECT_EQ(f.engine.getChannel("cd", 0)->resampler, nullptr);
}

TEST(EngineDevices, AResamplerThatCannotBeBuiltFailsTheDeviceWithAnEngineError) {
  EngineFixture f;
  int reported = 0;
  f.engine.setErrorCallback(
      [](void* ctx, const char*, int code, int, const char* osText, const char* origin, const char*, const char*) {
        EXPECT_EQ(code, -306);
        EXPECT_STREQ(osText, "resampler_create returned null");
        EXPECT_STREQ(origin, "VEXAMediaEngine#activateDevice");
        ++*static_cast<int*>(ctx);
      },
      &reported);
  // Registration accepts a rate of 0, so the failure shows only at activation: the callback has
  // run once by the time the call returns -3, and the device is left in state 4.
  f.engine.registerDevice("zero", 0, 1, 2);  // no converter exists from 0 Hz
  EXPECT_EQ(f.engine.activateDevice("zero"), -3);
  EXPECT_EQ(reported, 1);
  EXPECT_EQ(f.engine.deviceState("zero"), 4);
  EXPECT_TRUE(f.logged("activateDevice: failed to create resampler for ch 0"));
}

// The engine goes from 0 to 1 with its first accepted setting, to 2 with an active device and to 3
// when that device is deactivated. A refused value changes nothing: the bus rate stays 48000.
TEST(EngineDevices, SettingsRefuseBadValuesAndMoveTheEngineState) {
  EngineFixture f;
  EXPECT_EQ(f.engine.state(), 0);
  EXPECT_EQ(f.engine.setMasterBusRate(22050), -1);
  EXPECT_EQ(f.engine.masterRate(), 48000);
  EXPECT_TRUE(f.logged("Invalid master bus rate: 22050 (must be 8000, 12000, 16000, 24000, 44100, or 48000)"));
  EXPECT_EQ(f.engine.setMasterBusRate(16000), 0);
  EXPECT_EQ(f.engine.state(), 1);
  EXPECT_EQ(f.engine.setInputRing(8192, 100), 0);
  EXPECT_EQ(f.engine.maxRingFrames(), 8192u);
  EXPECT_EQ(f.engine.setInputRing(0, 100), -1);
  f.engine.registerDevice("mic", 16000, 1, 2);
  f.engine.activateDevice("mic");
  EXPECT_EQ(f.engine.state(), 2);
  f.engine.deactivateDevice("mic");
  EXPECT_EQ(f.engine.state(), 3);
}

TEST(EngineDevices, ChannelStatesMoveThroughActivationAndMute) {
  EngineFixture f;
  f.engine.registerDevice("mic", 48000, 2, 2);
  auto* ch = f.engine.getChannel("mic", 1);
  EXPECT_EQ(f.engine.activateChannel("mic", 1), 0);  // allowed while only registered
  EXPECT_EQ(ch->state.load(), 1);
  // Activation only marks the reset as due. It is still pending here because the device is not
  // active and nothing has processed the channel.
  EXPECT_TRUE(ch->resetPending.load());
  EXPECT_EQ(f.engine.device("mic")->activeChannels.load(), 1);
  f.engine.setChannelMute("mic", 1, true);
  EXPECT_EQ(ch->state.load(), 2);
  EXPECT_TRUE(ch->strip.muted.load());
  f.engine.setChannelMute("mic", 0, true);  // off channels stay off
  EXPECT_EQ(f.engine.getChannel("mic", 0)->state.load(), 0);
  // Activating a muted channel also lifts the mute. The channel was already counted, so
  // activeChannels must stay at 1.
  EXPECT_EQ(f.engine.activateChannel("mic", 1), 0);  // muted to active
  EXPECT_EQ(ch->state.load(), 1);
  EXPECT_FALSE(ch->strip.muted.load());
  EXPECT_EQ(f.engine.device("mic")->activeChannels.load(), 1);
  EXPECT_EQ(f.engine.deactivateChannel("mic", 1), 0);
  // The second call succeeds but must not count down again, or activeChannels would drop below 0.
  EXPECT_EQ(f.engine.deactivateChannel("mic", 1), 0);
  EXPECT_EQ(f.engine.device("mic")->activeChannels.load(), 0);
}

TEST(EngineDevices, ReportsFramesFirstSignalAndHostInfo) {
  EngineFixture f;
  f.engine.registerDevice("mic", 48000, 1, 2);
  EXPECT_EQ(f.engine.deviceReport("mic"), "{\"frames\":0,\"first_signal_ms\":null,\"host\":null}");
  EXPECT_EQ(f.engine.deviceReport("nope"), "");
  // Valid JSON goes into the report as it is, as a nested object.
  f.engine.setDeviceHostInfo("mic", "{\"name\":\"USB mic\",\"ch\":[1,2]}");
  EXPECT_EQ(f.engine.deviceReport("mic"),
            "{\"frames\":0,\"first_signal_ms\":null,\"host\":{\"name\":\"USB mic\",\"ch\":[1,2]}}");
  // This text is not valid JSON, so it goes in as one escaped string. Pasted in raw, it would
  // close the host value and add a key of its own to the report.
  f.engine.setDeviceHostInfo("mic", "name\":\"x\"}, \"evil\":{");
  EXPECT_EQ(f.engine.deviceReport("mic"),
            "{\"frames\":0,\"first_signal_ms\":null,\"host\":\"name\\\":\\\"x\\\"}, \\\"evil\\\":{\"}");
  f.engine.setDeviceHostInfo("mic", nullptr);
  EXPECT_EQ(f.engine.deviceReport("mic"), "{\"frames\":0,\"first_signal_ms\":null,\"host\":null}");
}

// The id is four lower-case hex digits, and two engines alive at once must differ so that their
// log lines can be told apart.
TEST(EngineDevices, EnginesGetDistinctShortSessionIds) {
  EngineFixture a, b;
  EXPECT_EQ(a.engine.sessionId().size(), 4u);
  EXPECT_NE(a.engine.sessionId(), b.engine.sessionId());
  EXPECT_EQ(a.engine.sessionId().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(a.logged("[VEXAEngine] VEXAEngine created (session=" + a.engine.sessionId() + ")"));
}

// An engine made without a console of its own, as the exported functions make it, speaks through
// the process's route once the host sets one, and through the console again once it is cleared.
TEST(EngineDevices, AnEngineWithoutItsOwnConsoleSpeaksThroughTheProcessRoute) {
  std::vector<std::string> routed;
  std::mutex m;
  // The route holds references to the local list and mutex, so it has to be cleared before they go
  // out of scope. The lock is there because engine lines may come from other threads.
  lintra::setEngineConsoleRoute([&](lintra::ConsoleLevel, std::string_view line) {
    std::lock_guard<std::mutex> lock(m);
    routed.emplace_back(line);
  });
  std::string id;
  {
    lintra::VEXAEngine engine;
    // Copied out because the engine is destroyed before the comparison.
    id = engine.sessionId();
  }
  lintra::setEngineConsoleRoute({});
  std::lock_guard<std::mutex> lock(m);
  ASSERT_FALSE(routed.empty());
  // The line logged by the constructor is the first to arrive, so the route has to be in place
  // before the engine is made.
  EXPECT_EQ(routed.front(), "[VEXAEngine] VEXAEngine created (session=" + id + ")");
}

}  // namespace
