// Headset buttons and lamps through the host, on simulated HID interfaces and audio devices.

#include "tests/native/host/support/host_test_support.h"

#include <gtest/gtest.h>

namespace lintra::test {
namespace {

// Plugs simulated headset interfaces and microphones into a host and checks button events, lamps
// and how each interface is opened. The interfaces carry vendor 0x1234 and product 0xABCD, and the
// monitor pairs them with microphones whose model text ends in the same two hex numbers. Plugging,
// pressing and starting a capture take effect once the test calls pump(), so the checks come after
// it. Capture of the paired microphone is what seizes the interface and lights its lamps.
constexpr std::uint32_t kTelephony = 0x0B, kConsumer = 0x0C, kLed = 0x08;
// A usage number has meaning only together with its page: 0x20 is pressed on the telephony page
// and 0xE9 on the consumer page.
constexpr std::uint32_t kHook = 0x20, kVolUp = 0xE9;
constexpr std::uint32_t kMuteLamp = 0x09, kOffHook = 0x17, kOnLine = 0x2A;

// Builds an interface with one hook button and its lamps. Without a serial the unit is told apart
// by its location, so two such headsets in one test need different locations.
hid::SimHidDevice telephonyInterface(std::optional<std::string> serial, std::int64_t location = 0x100,
                                     bool withMuteLamp = true) {
    hid::SimHidDevice d;
    d.properties = {0x1234, 0xABCD, std::move(serial), location, std::string("Desk Headset"), {kTelephony}};
    d.elements = {{kTelephony, kHook, hid::ElementType::inputButton, 1},
                  {kLed, kOffHook, hid::ElementType::output, 2},
                  {kLed, kOnLine, hid::ElementType::output, 3}};
    if (withMuteLamp) d.elements.push_back({kLed, kMuteLamp, hid::ElementType::output, 4});
    return d;
}

// Vendor, product and default location are those of the telephony interface, so with the same
// serial the two join into one unit.
hid::SimHidDevice consumerInterface(std::optional<std::string> serial, std::int64_t location = 0x100) {
    hid::SimHidDevice d;
    d.properties = {0x1234, 0xABCD, std::move(serial), location, std::string("Desk Headset"), {kConsumer}};
    d.elements = {{kConsumer, kVolUp, hid::ElementType::inputMisc, 1}};
    return d;
}

// Each pair is a device uid and a model text. The uid comes back in events as coreaudio-uid:
// followed by the uid, for example coreaudio-uid:hs-1.
std::shared_ptr<hal::SimAudioHal> audioWithHeadsets(const std::vector<std::pair<std::string, std::string>>& devices) {
    auto hal = std::make_shared<hal::SimAudioHal>();
    for (const auto& [uid, model] : devices) {
        auto mic = hal::SimDeviceSpec::microphone(uid, "Headset " + uid);
        mic.modelUID = model;
        hal->addDevice(mic);
    }
    return hal;
}

// Returns every button event since the last clearEvents(), not just the new ones, so the counts in
// a test add up from step to step.
std::vector<HidButtonsEvent> hidEvents(const HostFixture& f) {
    std::vector<HidButtonsEvent> out;
    for (const auto& e : f.app.events("onHidButtonsChanged")) {
        out.push_back(e.message.asList().at(0).asCustom<HidButtonsEvent>());
    }
    return out;
}

TEST(HeadsetButtons, OneHeadsetWithTwoInterfacesReportsEachChangeOnce) {
    HostFixture f(audioWithHeadsets({{"hs-1", "Headset:1234:ABCD"}}));
    // Both interfaces carry serial SN1, which is why the monitor holds one unit for the two of
    // them.
    const auto phone = f.hid->plug(telephonyInterface("SN1"));
    const auto keys = f.hid->plug(consumerInterface("SN1"));
    f.pump();
    ASSERT_EQ(f.handler()->hidMonitor()->units().size(), 1u);
    EXPECT_TRUE(f.hid->openState(phone).open);
    EXPECT_TRUE(f.hid->openState(keys).open);
    EXPECT_TRUE(f.console.has("VEXA-ME HID: telephony unit attached \u2014 Desk Headset (1234:abcd)"));
    EXPECT_TRUE(f.console.has("VEXA-ME HID: Desk Headset \u2192 coreaudio-uid:hs-1"));
    // Drops the events sent while attaching, so the counts below start at the first press.
    f.app.clearEvents();

    f.hid->press(phone, kTelephony, kHook, 1);
    // The same value a second time changes nothing, so the two presses give one event.
    f.hid->press(phone, kTelephony, kHook, 1);
    f.pump();
    auto events = hidEvents(f);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].audioDeviceId, "coreaudio-uid:hs-1");
    EXPECT_TRUE(events[0].attached);
    EXPECT_TRUE(events[0].hook);
    f.hid->press(phone, kTelephony, kHook, 0);
    f.hid->press(keys, kConsumer, kVolUp, 1);
    f.pump();
    events = hidEvents(f);
    // Three in all: hook down, hook up and volume up. The last one comes from the other interface
    // but belongs to the same unit.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_FALSE(events[1].hook);
    EXPECT_TRUE(events[2].volUp);
    // An unknown usage on the telephony page is logged, not sent.
    f.hid->press(phone, kTelephony, 0x99, 1);
    f.pump();
    EXPECT_EQ(hidEvents(f).size(), 3u);
    EXPECT_TRUE(f.console.has("unmapped value page=0x000B usage=0x99 val=1 (Desk Headset)"));
}

TEST(HeadsetButtons, CaptureSeizesTheHeadsetAndLightsItsLampsUntilItStops) {
    HostFixture f(audioWithHeadsets({{"hs-1", "Headset:1234:ABCD"}}));
    const auto phone = f.hid->plug(telephonyInterface("SN1"));
    f.pump();
    // Before a capture the interface is opened shared, which leaves it usable by other programs.
    EXPECT_FALSE(f.hid->openState(phone).seized);

    ASSERT_TRUE(f.startCapture(deviceIdOf("hs-1")).ok);
    f.pump();
    EXPECT_TRUE(f.hid->openState(phone).seized);
    // Off-hook and on-line are lit to show a call, while the mute lamp is written as 0.
    EXPECT_EQ(f.hid->lamps(phone), (std::map<std::uint32_t, std::int64_t>{{kMuteLamp, 0}, {kOffHook, 1}, {kOnLine, 1}}));
    EXPECT_TRUE(f.console.has("lamps on=[0x17,0x2A] (Desk Headset)"));
    EXPECT_TRUE(f.console.has("Desk Headset SEIZED"));

    // A hang-up while captured writes the lamps again, even when the hook was already up.
    const std::size_t writes = f.hid->lampWrites(phone);
    f.hid->press(phone, kTelephony, kHook, 0);
    f.pump();
    EXPECT_GT(f.hid->lampWrites(phone), writes);
    EXPECT_TRUE(f.console.has("device hung up \u2014 re-asserting call state (Desk Headset)"));

    ASSERT_TRUE(f.call("stopCaptureDevice", CodecList{deviceIdOf("hs-1")}).ok);
    f.pump();
    // Stopping gives up the seizure but keeps the interface open, so its buttons can still be
    // read.
    EXPECT_TRUE(f.hid->openState(phone).open);
    EXPECT_FALSE(f.hid->openState(phone).seized);
    EXPECT_EQ(f.hid->lamps(phone), (std::map<std::uint32_t, std::int64_t>{{kMuteLamp, 0}, {kOffHook, 0}, {kOnLine, 0}}));
}

TEST(HeadsetButtons, ARefusedSeizeStaysShared) {
    HostFixture f(audioWithHeadsets({{"hs-1", "Headset:1234:ABCD"}}));
    const auto phone = f.hid->plug(telephonyInterface("SN1"));
    // The first result answers the shared open and the second the seizing one: the headset can be
    // opened, but not for this host alone.
    f.hid->setOpenResults(phone, hid::kSuccess, hid::kExclusiveAccess);
    f.pump();
    ASSERT_TRUE(f.startCapture(deviceIdOf("hs-1")).ok);
    f.pump();
    EXPECT_TRUE(f.hid->openState(phone).open);
    EXPECT_FALSE(f.hid->openState(phone).seized);
    EXPECT_TRUE(f.console.has("seize denied \u2014 staying shared (Desk Headset)"));
}

TEST(HeadsetButtons, QuittingReleasesTheGrabAndSwitchesTheLampsOff) {
    HostFixture f(audioWithHeadsets({{"hs-1", "Headset:1234:ABCD"}}));
    const auto phone = f.hid->plug(telephonyInterface("SN1"));
    f.pump();
    ASSERT_TRUE(f.startCapture(deviceIdOf("hs-1")).ok);
    f.pump();
    ASSERT_TRUE(f.hid->openState(phone).seized);
    ASSERT_TRUE(f.willTerminate);
    f.willTerminate();
    f.pump();
    // Quitting goes further than stopping a capture: the interface and the manager are both
    // closed, where a stop goes back to shared.
    EXPECT_FALSE(f.hid->openState(phone).open);
    EXPECT_EQ(f.hid->lamps(phone)[kOffHook], 0);
    EXPECT_FALSE(f.hid->managerOpen());
}

TEST(HeadsetButtons, IdenticalHeadsetsPairBySerialOrElseByLocation) {
    {
        HostFixture f(audioWithHeadsets({{"usb:AAA1:x", "Headset:1234:ABCD"}, {"usb:BBB2:x", "Headset:1234:ABCD"}}));
        // Plugged in the opposite order to the audio devices, and with the lower location on BBB2.
        // Pairing by order or by location would therefore swap the two, and just the serial inside
        // the uid gives the expected result.
        f.hid->plug(telephonyInterface("BBB2", 0x100));
        f.hid->plug(telephonyInterface("AAA1", 0x200));
        f.pump();
        const auto& units = f.handler()->hidMonitor()->units();
        // The key is vendor, product and serial with the numbers in decimal: 0x1234 is 4660 and
        // 0xABCD is 43981.
        EXPECT_EQ(units.at("4660:43981:AAA1").audioDeviceId, "coreaudio-uid:usb:AAA1:x");
        EXPECT_EQ(units.at("4660:43981:BBB2").audioDeviceId, "coreaudio-uid:usb:BBB2:x");
    }
    {
        HostFixture f(audioWithHeadsets({{"first", "Headset:1234:ABCD"}, {"second", "Headset:1234:ABCD"}}));
        // With no serial the key ends in loc and the decimal location, so 0x100 becomes loc256 and
        // 0x300 becomes loc768. The lower location takes the first audio device, although it was
        // plugged in second.
        f.hid->plug(telephonyInterface(std::nullopt, 0x300));
        f.hid->plug(telephonyInterface(std::nullopt, 0x100));
        f.pump();
        const auto& units = f.handler()->hidMonitor()->units();
        EXPECT_EQ(units.at("4660:43981:loc256").audioDeviceId, "coreaudio-uid:first");
        EXPECT_EQ(units.at("4660:43981:loc768").audioDeviceId, "coreaudio-uid:second");
    }
}

TEST(HeadsetButtons, AHeadsetWithoutAReadableModelStaysSilent) {
    // The first model has no numbers, the second has a vendor of two digits where the others have
    // four, and the third has a G, which is not a hex digit.
    for (const char* model : {"Headset", "Headset:12:ABCD", "Headset:1234:ABCG"}) {
        SCOPED_TRACE(model);
        HostFixture f(audioWithHeadsets({{"hs-1", model}}));
        const auto phone = f.hid->plug(telephonyInterface("SN1"));
        f.pump();
        f.hid->press(phone, kTelephony, kHook, 1);
        f.pump();
        EXPECT_TRUE(hidEvents(f).empty());
        // The unit itself exists, so begin() is valid here. It just has no audio device id, and
        // without one the press above is not sent.
        EXPECT_FALSE(f.handler()->hidMonitor()->units().begin()->second.audioDeviceId);
    }
}

TEST(HeadsetButtons, UnpluggingSendsADetachWithEveryButtonReleased) {
    HostFixture f(audioWithHeadsets({{"hs-1", "Headset:1234:ABCD"}}));
    const auto phone = f.hid->plug(telephonyInterface("SN1"));
    f.pump();
    // The hook is held down at the moment of unplugging, so the released state in the detach event
    // is a real change.
    f.hid->press(phone, kTelephony, kHook, 1);
    f.pump();
    f.app.clearEvents();
    f.hid->unplug(phone);
    f.pump();
    const auto events = hidEvents(f);
    ASSERT_EQ(events.size(), 1u);
    // The names are still filled in although the unit is gone, so the app can tell which headset
    // left. The six false values cover attached and the buttons.
    EXPECT_EQ(events[0], (HidButtonsEvent{"coreaudio-uid:hs-1", "Desk Headset", false, false, false, false, false, false}));
    EXPECT_TRUE(f.handler()->hidMonitor()->units().empty());
}

TEST(HeadsetButtons, WithoutInputPermissionTheHintIsLoggedOnceAndCaptureWorks) {
    HostFixture f(audioWithHeadsets({{"hs-1", "Headset:1234:ABCD"}}));
    auto a = telephonyInterface("SN1");
    // The two interfaces are refused with different results, in both open modes, and yet the hint
    // may appear once for the two together.
    a.sharedOpen = a.seizeOpen = hid::kNotPermitted;
    auto b = telephonyInterface("SN2");
    b.sharedOpen = b.seizeOpen = hid::kNotPrivileged;
    f.hid->plug(a);
    f.hid->plug(b);
    f.pump();
    EXPECT_EQ(f.console.count("open not permitted (0xE00002E2)"), 1);
    EXPECT_EQ(f.console.count("grant the app Input Monitoring"), 1);
    EXPECT_TRUE(f.startCapture(deviceIdOf("hs-1")).ok);
    f.pump();
    // Starting a capture must not log the hint again.
    EXPECT_EQ(f.console.count("grant the app Input Monitoring"), 1);
    EXPECT_TRUE(hidEvents(f).empty());
}

TEST(HeadsetButtons, RecordingStateOnlyTouchesPairedHeadsets) {
    HostFixture f(audioWithHeadsets({{"hs-1", "Headset:1234:ABCD"}}));
    const auto phone = f.hid->plug(telephonyInterface("SN1"));
    f.pump();
    const std::size_t writes = f.hid->lampWrites(phone);
    // The call succeeds for a device that no headset is paired with, and no lamp is written.
    ASSERT_TRUE(f.call("setHidRecordingState", CodecList{deviceIdOf("elsewhere"), true}).ok);
    f.pump();
    EXPECT_EQ(f.hid->lampWrites(phone), writes);
    ASSERT_TRUE(f.call("setHidRecordingState", CodecList{deviceIdOf("hs-1"), true}).ok);
    f.pump();
    // The recording flag is kept on the unit, apart from the capture state that decides the lamps.
    EXPECT_TRUE(f.handler()->hidMonitor()->units().begin()->second.recording);
    // Not captured: recording lights nothing, the lamps are written off.
    EXPECT_EQ(f.hid->lamps(phone)[kOffHook], 0);
}

TEST(HeadsetButtons, ADeviceListAnswerResendsTheButtonStates) {
    HostFixture f(audioWithHeadsets({{"hs-1", "Headset:1234:ABCD"}}));
    f.hid->plug(telephonyInterface("SN1"));
    f.pump();
    f.app.clearEvents();
    // Asking for the device list is what triggers the resend. The events were cleared before it,
    // so the single event found below belongs to this answer.
    f.inputDevices();
    f.pump();
    const auto events = hidEvents(f);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].attached);
}

}  // namespace
}  // namespace lintra::test
