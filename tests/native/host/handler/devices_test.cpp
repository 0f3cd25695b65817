// Device enumeration, public ids, the buffer-size request and hot-plug.

#include "tests/native/host/support/host_test_support.h"

#include <gtest/gtest.h>

namespace lintra::test {
namespace {

using hal::SimDeviceSpec;
using hal::ValueRange;

// Drives the host's device listing, id lookup, buffer-size requests and hot-plug handling against
// a simulated audio HAL. Each test fills the simulator with devices, hands it to a HostFixture,
// then reads the result through the App-facing calls or the catalog behind `handler()->devices()`.
// The simulator stays shared with the test, so later changes such as a removed device, a stopped
// server or a failing property reach the running host. Hot-plug results arrive as events, so those
// tests wait for an event before they check state.
TEST(Devices, EveryFieldOfAnInputDevice) {
    auto sim = std::make_shared<hal::SimAudioHal>();
    SimDeviceSpec usb = SimDeviceSpec::microphone("usb-mic", "USB Mic", 2, 48000, 512);
    usb.availableSampleRates = std::vector<ValueRange>{{44100, 44100}, {48000, 48000}};
    // Zero is a real latency and must be listed as 0. The next test resets the same field and
    // expects no value at all.
    usb.latency = 0;
    usb.safetyOffset = 17;
    sim->setDefaultInput(sim->addDevice(usb));
    HostFixture f(sim);

    const auto devices = f.inputDevices();
    ASSERT_EQ(devices.size(), 1u);
    AudioDeviceInfo expected;
    // The public id is a prefix plus the uid, while `deviceUID` keeps the bare uid. The
    // manufacturer, model, transport and buffer range expected below are not set in this test, so
    // they come from the microphone helper.
    expected.deviceId = "coreaudio-uid:usb-mic";
    expected.name = "USB Mic";
    expected.channelCount = 2;
    // A range whose two ends are equal stands for one rate, so the two ranges give exactly two
    // entries.
    expected.sampleRates = {44100, 48000};
    expected.isDefault = true;
    expected.manufacturer = "Lintra Test Audio";
    expected.deviceUID = "usb-mic";
    expected.modelUID = "Test Mic:1209:0001";
    expected.transportType = "USB";
    expected.nominalSampleRate = 48000;
    expected.bitDepth = 32;
    expected.bufferFrameSizeRange = "14-4096";
    expected.currentBufferFrameSize = 512;
    expected.inputLatencyFrames = 0;
    expected.safetyOffsetFrames = 17;
    EXPECT_EQ(devices[0], expected) << devices[0].toString();
}

TEST(Devices, WhatIsListedAndHowPropertyFailuresShow) {
    auto sim = std::make_shared<hal::SimAudioHal>();
    SimDeviceSpec speakers = SimDeviceSpec::microphone("spk", "Speakers");
    // Four devices are added but two are expected: one without input streams and one without a
    // name are both left out of the list.
    speakers.inputStreams = std::vector<std::uint32_t>{};
    speakers.outputStreams = {2};
    SimDeviceSpec nameless = SimDeviceSpec::microphone("nameless", "x");
    nameless.name.reset();
    SimDeviceSpec bare = SimDeviceSpec::microphone("bare", "Bare Mic", 3);
    // Without a uid there is nothing to build a prefixed id from, so the device is listed under
    // its decimal object id.
    bare.uid.reset();
    // An empty string, like the zero bit depth and zero buffer size below, must show as an absent
    // value, just as a property that was reset does.
    bare.manufacturer = "";
    bare.modelUID.reset();
    bare.transportType = 0;
    bare.nominalSampleRate.reset();
    // The ranges overlap between 44100 and 48000. The first yields 8000 to 48000, the second adds
    // 88200 and 96000, and the shared rates must appear once.
    bare.availableSampleRates = std::vector<ValueRange>{{8000, 48000}, {44100, 96000}};
    bare.bitDepth = 0;
    bare.bufferFrameSizeRange.reset();
    bare.bufferFrameSize = 0;
    bare.latency.reset();
    bare.safetyOffset.reset();
    sim->addDevice(speakers);
    sim->addDevice(nameless);
    const hal::ObjectId bareId = sim->addDevice(bare);
    SimDeviceSpec wide = SimDeviceSpec::microphone("wide", "Wide Mic");
    // A continuous range is listed as selected rates rather than as its two ends. 32000, for
    // example, lies inside it but is not expected below.
    wide.availableSampleRates = std::vector<ValueRange>{{8000, 192000}};
    wide.transportType = hal::fourCC("zzzz");
    sim->addDevice(wide);
    HostFixture f(sim);

    const auto devices = f.inputDevices();
    ASSERT_EQ(devices.size(), 2u);
    // The remaining devices keep the order in which they were added, so index 0 is the bare device
    // and index 1 the wide one.
    const AudioDeviceInfo& b = devices[0];
    EXPECT_EQ(b.deviceId, std::to_string(bareId));
    EXPECT_EQ(b.channelCount, 3);
    EXPECT_FALSE(b.isDefault);
    EXPECT_FALSE(b.manufacturer || b.deviceUID || b.modelUID || b.nominalSampleRate || b.bitDepth ||
                 b.bufferFrameSizeRange || b.currentBufferFrameSize || b.inputLatencyFrames || b.safetyOffsetFrames ||
                 b.backendType || b.displayName);
    // Unlike the other zero values, a transport type of 0 is not dropped. An unrecognised code is
    // shown with its number in decimal.
    EXPECT_EQ(b.transportType, "Unknown (0)");
    EXPECT_EQ(b.sampleRates, (std::vector<std::int64_t>{8000, 16000, 22050, 44100, 48000, 88200, 96000}));
    EXPECT_EQ(devices[1].sampleRates,
              (std::vector<std::int64_t>{8000, 16000, 22050, 44100, 48000, 88200, 96000, 176400, 192000}));
    EXPECT_EQ(devices[1].transportType, "Unknown (" + std::to_string(hal::fourCC("zzzz")) + ")");

    // The decimal id resolves back to its device, so it can be captured.
    ApiReply r = f.startCapture(std::to_string(bareId), 48000);
    EXPECT_TRUE(r.ok) << r.message;

    sim->failDeviceList(true);
    EXPECT_TRUE(f.inputDevices().empty());
    sim->failDeviceList(false);
    sim->failDefaultInput(true);
    for (const auto& d : f.inputDevices()) EXPECT_FALSE(d.isDefault);
}

// A list that cannot be read for want of a sound server is a failure of its own, so App can name
// it; a list that fails otherwise stays an empty list, and the server's return lists again.
TEST(Devices, AStoppedSoundServerIsReportedAsSuch) {
    auto sim = std::make_shared<hal::SimAudioHal>();
    sim->addDevice(SimDeviceSpec::microphone("m", "Mic"));
    HostFixture f(sim);

    sim->setServerRunning(false);
    ApiReply down = f.call("getInputDevices", {}, false);
    // `ok` alone could not tell a failure reply from no reply, so the answer itself is asserted
    // first.
    ASSERT_TRUE(down.answered);
    EXPECT_FALSE(down.ok);
    EXPECT_EQ(down.code, kSoundServerUnavailableCode);

    sim->setServerRunning(true);
    // The server runs again and only the list read fails, which must give a successful reply with
    // an empty list instead of the error code above.
    sim->failDeviceList(true);
    ApiReply failed = f.call("getInputDevices", {}, false);
    ASSERT_TRUE(failed.ok) << failed.code;
    EXPECT_TRUE(failed.value.asList().empty());

    sim->failDeviceList(false);
    ASSERT_EQ(f.inputDevices().size(), 1u);
}

TEST(Devices, PublicIdsResolve) {
    auto sim = std::make_shared<hal::SimAudioHal>();
    const hal::ObjectId mic = sim->addDevice(SimDeviceSpec::microphone("m", "Mic"));
    HostFixture f(sim);
    const DeviceCatalog& c = f.handler()->devices();
    // All three accepted spellings, the prefixed uid, the decimal id and the decimal id with a
    // plus sign, lead to the same object id.
    EXPECT_EQ(c.resolveAudioDeviceID("coreaudio-uid:m"), mic);
    EXPECT_EQ(c.resolveAudioDeviceID(std::to_string(mic)), mic);
    EXPECT_EQ(c.resolveAudioDeviceID("+" + std::to_string(mic)), mic);
    // These cover a prefix with no uid, an unknown uid, a sign without digits, another id scheme,
    // a negative number and trailing letters. 4294967296 is 2^32, one more than 32 bits can hold,
    // so it must not wrap round to 0.
    for (const char* id : {"coreaudio-uid:", "coreaudio-uid:x", "", "+", "appcap:com.example", "4294967296", "-1", "12a"}) {
        EXPECT_FALSE(c.resolveAudioDeviceID(id)) << id;
    }
}

TEST(Devices, BufferSizeRequestsAreClampedToTheDeviceRange) {
    auto sim = std::make_shared<hal::SimAudioHal>();
    const hal::ObjectId mic = sim->addDevice(SimDeviceSpec::microphone("m", "Mic"));
    SimDeviceSpec locked = SimDeviceSpec::microphone("locked", "Locked");
    locked.bufferFrameSizeWritable = false;
    const hal::ObjectId lockedId = sim->addDevice(locked);
    HostFixture f(sim);
    const DeviceCatalog& c = f.handler()->devices();
    auto current = [&] { return *c.getCurrentBufferFrameSize(mic); };
    // The range is 14 to 4096, so a request for 8 is raised to 14 and still counts as a success.
    // The 8192 below is lowered to 4096 in the same way.
    EXPECT_TRUE(c.setPreferredBufferFrameSize(mic, 8));
    EXPECT_EQ(current(), 14);
    EXPECT_TRUE(f.console.has("VEXA-ME: pre-bind IO buffer size = 14 frames"));
    EXPECT_TRUE(c.setPreferredBufferFrameSize(mic, 8192));
    EXPECT_EQ(current(), 4096);
    // Zero is refused, not raised to the minimum, and the size set before it stays in force.
    EXPECT_FALSE(c.setPreferredBufferFrameSize(mic, 0));
    EXPECT_EQ(current(), 4096);
    // 256 lies well inside the range, so this failure comes from the property being read-only. The
    // caller gets false and the log carries the status.
    EXPECT_FALSE(c.setPreferredBufferFrameSize(lockedId, 256));
    EXPECT_TRUE(f.console.has("VEXA-ME: pre-bind buffer-size set to 256 failed (status " +
                              std::to_string(hal::kStatusIllegalOperation) +
                              "); falling back to the installTap size hint"));
}

TEST(Devices, UnpluggingACapturedDeviceStopsItAndTellsApp) {
    auto sim = std::make_shared<hal::SimAudioHal>();
    sim->addDevice(SimDeviceSpec::microphone("usb", "USB Mic"));
    sim->addDevice(SimDeviceSpec::microphone("other", "Other Mic"));
    HostFixture f(sim);
    const std::string id = deviceIdOf("usb");
    ASSERT_TRUE(f.startCapture(id).ok);

    ASSERT_TRUE(sim->removeDevice("usb"));
    ASSERT_TRUE(f.waitForEvent("onDeviceDisconnected"));
    std::vector<std::string> order;
    // Other events may arrive during a capture, so only the two of interest are kept. The list
    // change must come first, so that App can already fetch a list without the device when it
    // hears of the disconnect.
    for (const auto& e : f.app.events()) {
        if (e.method == "onDeviceListChanged" || e.method == "onDeviceDisconnected") order.push_back(e.method);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"onDeviceListChanged", "onDeviceDisconnected"}));
    EXPECT_EQ(f.app.events("onDeviceDisconnected")[0].message, CodecValue(CodecList{id}));
    EXPECT_TRUE(f.console.has("MediaEngineHandler: device " + id + " disconnected"));
    EXPECT_TRUE(f.console.has("MediaEngineHandler: Force stop complete for " + id));
    // The disconnect has to tear down both the audio unit and the graph entry. A graph left under
    // this id would outlive its device.
    EXPECT_EQ(f.runningUnits(), 0u);
    EXPECT_FALSE(f.handler()->graphsContains(id));
    EXPECT_EQ(f.inputDevices().size(), 1u);
    // Starting the unplugged device now fails cleanly.
    EXPECT_EQ(f.startCapture(id).code, "-902");

    // Unplugging a device nobody captures only changes the list.
    f.app.clearEvents();
    ASSERT_TRUE(sim->removeDevice("other"));
    ASSERT_TRUE(f.waitForEvent("onDeviceListChanged"));
    // The disconnect event follows the list change, so its absence means something only after the
    // host has had more time to send it.
    f.advance(50);
    EXPECT_TRUE(f.app.events("onDeviceDisconnected").empty());
}

TEST(Devices, APluggedDeviceJoinsTheList) {
    auto sim = std::make_shared<hal::SimAudioHal>();
    HostFixture f(sim);
    EXPECT_TRUE(f.inputDevices().empty());
    sim->addDevice(SimDeviceSpec::microphone("new", "New Mic"));
    // The device was added after the host came up, so the list is read again only once the host
    // has announced the change.
    ASSERT_TRUE(f.waitForEvent("onDeviceListChanged"));
    const auto devices = f.inputDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].deviceId, deviceIdOf("new"));
    EXPECT_TRUE(f.startCapture(deviceIdOf("new")).ok);
}

TEST(Devices, ADescriptionFileDrivesAScriptedUnplugMidCapture) {
    // The unplug comes from the script, 150 ms after the start, so the test never calls
    // `removeDevice` itself and only waits for the result.
    auto sim = hal::SimAudioHal::fromJson(nlohmann::json::parse(R"({
      "defaultInput": "desk",
      "devices": [{"uid": "desk", "name": "Desk Mic", "inputChannels": 1,
                   "signal": {"kind": "sine", "frequency": 220, "amplitude": 0.3}}],
      "script": [{"afterStartMs": 150, "action": "unplug", "uid": "desk"}]})"));
    HostFixture f(sim);
    const auto devices = f.inputDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_TRUE(devices[0].isDefault);
    ASSERT_TRUE(f.startCapture(deviceIdOf("desk")).ok);
    ASSERT_TRUE(f.waitForEvent("onDeviceDisconnected"));
    EXPECT_EQ(f.runningUnits(), 0u);
}

}  // namespace
}  // namespace lintra::test
