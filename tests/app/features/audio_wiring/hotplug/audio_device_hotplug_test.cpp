#include "app/features/audio_wiring/hotplug/audio_device_hotplug.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace lintra {
namespace {

class PrimaryState : public StateHolder<AudioDeviceState> {};
class Lifecycle : public StateHolder<AppLifecycle> {};

class HotplugTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "audio_hotplug_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
    AudioEnumerationPulseNotifier& pulse() {
        if (!pulse_)
            pulse_ = std::make_unique<AudioEnumerationPulseNotifier>(sched, primary, lifecycle, hostProfileOf(),
                                                                     [this] { ++refreshes; });
        return *pulse_;
    }
    test::FakeScheduler sched;
    PrimaryState primary;
    Lifecycle lifecycle;
    int refreshes = 0;
    std::unique_ptr<AudioEnumerationPulseNotifier> pulse_;
};

TEST_F(HotplugTest, PulsesEveryTwoSecondsOnlyWhileThePrimaryDeviceWaits) {
    primary.setState(AudioWaiting{});
    pulse();
    EXPECT_EQ(refreshes, 1);  // at once
    sched.advance(4000);
    EXPECT_EQ(refreshes, 3);
    primary.setState(AudioReady{});
    sched.advance(6000);
    EXPECT_EQ(refreshes, 3);
    EXPECT_FALSE(pulse().pulsing());
    primary.setState(AudioWaiting{});
    EXPECT_EQ(refreshes, 4);
    sched.advance(2000);
    EXPECT_EQ(refreshes, 5);
}

TEST_F(HotplugTest, BackgroundStopsThePulseAndReturningRestartsIt) {
    primary.setState(AudioWaiting{});
    pulse();
    lifecycle.setState(Background{});
    sched.advance(10000);
    EXPECT_EQ(refreshes, 1);
    lifecycle.setState(Foreground{});
    EXPECT_EQ(refreshes, 2);
    sched.advance(2000);
    EXPECT_EQ(refreshes, 3);
}

TEST_F(HotplugTest, EveryDeviceListChangeRefreshesAndNoStreamNeverDoes) {
    media::Broadcast<media::Pulse> changes;
    {
        AudioDeviceHotplugNotifier hotplug(&changes, [this] { ++refreshes; });
        changes.publish({});
        changes.publish({});
        EXPECT_EQ(refreshes, 2);
    }
    changes.publish({});  // disposed: unsubscribed
    EXPECT_EQ(refreshes, 2);
    AudioDeviceHotplugNotifier audience(nullptr, [this] { ++refreshes; });
    EXPECT_EQ(refreshes, 2);
}

}  // namespace
}  // namespace lintra
