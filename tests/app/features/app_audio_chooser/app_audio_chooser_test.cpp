// The window's chooser of application sound against the real host on the simulated tap layer: the
// host asks over the window's channel, the chooser lists what plays sound, the user's pick becomes
// the "appcap:" source.

#include "tests/app/features/app_audio_chooser/chooser_fixture.h"

#include <gtest/gtest.h>

namespace lintra::test {
namespace {

TEST(AppAudioChooser, ThePickedApplicationBecomesTheSource) {
    ChooserFixture f;
    int changes = 0;
    QObject::connect(f.controller.get(), &AppAudioChooserController::changed, [&] { ++changes; });
    auto reply = f.app.send("pickAppAudioSource");
    ASSERT_TRUE(f.pumpUntil([&] { return f.controller->open(); }));
    EXPECT_EQ(f.controller->names(), (QStringList{"Player", "Radio"}));
    // The list has two entries, so 7 is out of range; it must neither close the chooser nor answer
    // the host.
    f.controller->choose(7);  // outside the list: nothing happens
    EXPECT_TRUE(f.controller->open());
    f.controller->choose(1);
    EXPECT_FALSE(f.controller->open());
    EXPECT_TRUE(f.controller->names().isEmpty());
    // One change for opening and one for closing: the ignored choose(7) announced nothing.
    EXPECT_EQ(changes, 2);
    // choose() closes the chooser at once, but the answer still has to travel over the channel to
    // the host and back as the reply.
    ASSERT_TRUE(f.pumpUntil([&] { return reply->answered; }));
    ASSERT_TRUE(reply->ok) << reply->code << " " << reply->message;
    const auto info = reply->value.asCustom<AudioDeviceInfo>();
    EXPECT_EQ(info.deviceId, "appcap:org.example.radio");
    EXPECT_EQ(info.name, "Radio");
    ASSERT_TRUE(f.waitForEvent("onDeviceListChanged"));
}

// A cancelled pick is a successful call with a null value and not an error, whether the user or a
// newer ask ended it.
TEST(AppAudioChooser, ACancelAnswersNoneAndANewerAskCancelsTheOpenOne) {
    ChooserFixture f;
    auto first = f.app.send("pickAppAudioSource");
    ASSERT_TRUE(f.pumpUntil([&] { return f.controller->open(); }));
    auto second = f.app.send("pickAppAudioSource");
    ASSERT_TRUE(f.pumpUntil([&] { return first->answered; }));
    EXPECT_TRUE(first->ok);
    EXPECT_TRUE(first->value.isNull()) << "the superseded pick answers none";
    // cancel() has to hit the second showing, so the chooser must be seen open again first.
    ASSERT_TRUE(f.pumpUntil([&] { return f.controller->open(); }));
    f.controller->cancel();
    ASSERT_TRUE(f.pumpUntil([&] { return second->answered; }));
    EXPECT_TRUE(second->ok);
    EXPECT_TRUE(second->value.isNull());
    // rfind with start 0 gives 0 just when the id begins with the prefix, so this says that no
    // cancelled pick left a source behind.
    for (const auto& d : f.inputDevices()) EXPECT_NE(d.deviceId.rfind("appcap:", 0), 0u) << d.deviceId;
}

TEST(AppAudioChooser, AWindowWithoutAChooserOnScreenFailsThePickAtOnce) {
    // Covers both ways to have no chooser: nobody handles the channel, or the controller does but
    // has no view attached. The host must report the same error for both.
    for (const bool registered : {false, true}) {
        ChooserFixture f(registered);
        if (registered) f.controller->setViewAttached(false);
        ApiReply reply = f.call("pickAppAudioSource");
        ASSERT_TRUE(reply.answered) << registered;
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.code, "app_picker_failed");
        EXPECT_EQ(reply.message, "no application chooser is shown in this window");
    }
}

TEST(AppAudioChooser, TheViewGoingAwayCancelsTheOpenShowing) {
    ChooserFixture f;
    auto reply = f.app.send("pickAppAudioSource");
    ASSERT_TRUE(f.pumpUntil([&] { return f.controller->open(); }));
    // Losing the view during a showing counts as a cancel, unlike a pick that starts without a
    // view, which is an error.
    f.controller->setViewAttached(false);
    EXPECT_FALSE(f.controller->open());
    ASSERT_TRUE(f.pumpUntil([&] { return reply->answered; }));
    EXPECT_TRUE(reply->ok);
    EXPECT_TRUE(reply->value.isNull());
}

TEST(AppAudioChooser, AnAnswerNamingAnApplicationNotOfferedIsRefused) {
    ChooserFixture f(false);
    // Takes the controller's place on the channel. The name matches an offered application but the
    // bundleId does not, and the refusal goes by the bundleId.
    MethodChannel(f.hub.app(), picker::kAppAudioChooserChannel).setMethodCallHandler([](const MethodCall&) -> QCoro::Task<CodecValue> {
        co_return CodecValue::map({{"bundleId", "org.example.elsewhere"}, {"name", "Player"}, {"pid", 1}});
    });
    ApiReply reply = f.call("pickAppAudioSource");
    ASSERT_TRUE(reply.answered);
    EXPECT_EQ(reply.code, "app_picker_failed");
    EXPECT_EQ(reply.message, "the chooser answered an application it was not offered: org.example.elsewhere");
}

TEST(AppAudioChooser, AMalformedAskFailsThePickAndLeavesTheChooserClosed) {
    ChooserFixture f;
    bool refused = false, done = false;
    // Asks on the host's side of the channel directly, past the picker that would send a proper
    // list. The coroutine writes to both flags through pointers, so the test waits for done before
    // they go out of scope.
    auto ask = askRaw(MethodChannel(f.hub.host(), picker::kAppAudioChooserChannel), CodecValue("not a list"), &refused, &done);
    spawn(std::move(ask), [](std::exception_ptr) {});
    ASSERT_TRUE(f.pumpUntil([&] { return done; }));
    EXPECT_TRUE(refused);
    EXPECT_FALSE(f.controller->open());
}

}  // namespace
}  // namespace lintra::test
