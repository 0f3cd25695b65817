// The application's side of the engine message API against scripted host handlers: reply and
// error shapes, wire forms of the arguments, and the callback handlers' answers.

#include "tests/media_engine/media_test_support.h"

#include "media_engine/services/audio_platform_api.h"
#include "native/host/messages/audio_api_channels.h"
#include "native/host/messages/audio_messages.h"
#include "platform/toolkit/channels.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace lintra::media::test {
namespace {

// The length of the reply list decides its meaning: one item is a result, while two or three are
// an error's code, message and optional details.
TEST(MessageApi, RepliesUnwrapToResultsOrHostErrors) {
    ScriptedHost host;
    AudioPlatformApi api(host.hub.app());
    // For a method without a result, a single null means success.
    host.answer("stopCapture", CodecList{CodecValue()});
    // The same reply as for stopCapture, but this method must return a value, so null turns into
    // an error.
    host.answer("getMediaEngineHandle", CodecList{CodecValue()});
    // An empty list has no item to read a result from, so this call fails, though methods without
    // a result accept the same reply in the tests below.
    host.answer("getInputDevices", CodecList{});
    // Two items, with the details left out; they must read as null rather than break the decoding.
    host.answer("selectDevice", CodecList{std::string("-301"), CodecValue()});
    // Null is a legitimate answer here, because the method's result is optional.
    host.answer("pickAppAudioSource", CodecList{CodecValue()});
    host.answer("removeAppAudioSource", CodecList{std::string("bad"), std::string("went wrong"), std::string("why")});

    EXPECT_TRUE(host.run(api.stopCapture())->ok());

    auto handle = host.run(api.getMediaEngineHandle());
    ASSERT_TRUE(handle->done);
    const auto* nullError = handle->errorAs<HostApiError>();
    // Stops the test before the pointer is dereferenced, should the call have succeeded or failed
    // with another type.
    ASSERT_NE(nullError, nullptr);
    EXPECT_EQ(nullError->code(), "null-error");
    EXPECT_EQ(nullError->message(), "Host platform returned null value for non-null return value.");

    EXPECT_FALSE(host.run(api.getInputDevices())->ok());

    auto select = host.run(api.selectDevice("x"));
    const auto* coded = select->errorAs<HostApiError>();
    ASSERT_NE(coded, nullptr);
    EXPECT_EQ(coded->code(), "-301");
    EXPECT_FALSE(coded->message().has_value());
    EXPECT_TRUE(coded->details().isNull());

    auto picked = host.run(api.pickAppAudioSource());
    ASSERT_TRUE(picked->ok());
    // The outcome holds a value, and that value is itself an empty optional: the call succeeded
    // and nothing was picked.
    EXPECT_FALSE(picked->value->has_value());

    auto removed = host.run(api.removeAppAudioSource("appcap:1"));
    const auto* full = removed->errorAs<HostApiError>();
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->message(), "went wrong");
    EXPECT_EQ(full->details(), CodecValue("why"));
}

// With no handler registered, the call must end in an error instead of waiting forever. The
// message quotes the full channel name, not the bare method name.
TEST(MessageApi, ACallWithoutHandlerIsAChannelErrorNamingTheChannel) {
    ScriptedHost host;
    AudioPlatformApi api(host.hub.app());
    auto r = host.run(api.forceStopCapture());
    const auto* e = r->errorAs<HostApiError>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->code(), "channel-error");
    EXPECT_EQ(e->message(), "Unable to establish connection on channel: \"" +
                                audioPlatformChannel("forceStopCapture") + "\".");
}

TEST(MessageApi, ArgumentsTravelAsListsWith64BitIntegers) {
    ScriptedHost host;
    AudioPlatformApi api(host.hub.app());
    // An empty list is enough as a success reply, since none of these three methods returns a
    // value.
    host.answer("setChannelGainForDevice", CodecList{});
    host.answer("startCapture", CodecList{});
    host.answer("stopCapture", CodecList{});
    ASSERT_TRUE(host.run(api.setChannelGainForDevice("d", 1, -3.5))->ok());
    ASSERT_TRUE(host.run(api.startCapture(CaptureConfig{"d", 48000, 480, std::nullopt}))->ok());
    ASSERT_TRUE(host.run(api.stopCapture())->ok());

    // The recorded bytes are examined rather than the call's result, as the reply would be the
    // same whatever was sent.
    const Bytes& gain = host.requests.at(audioPlatformChannel("setChannelGainForDevice"));
    // [ "d", 1, -3.5 ]: after the list header and the text comes type byte 4 and eight bytes.
    const CodecValue decoded = audioApiMessageCodec().decode(gain);
    // The value 1 would fit in 32 bits, yet it must still be sent in the 64-bit form.
    EXPECT_EQ(decoded[1].type(), CodecValue::Type::Int64);
    // The low byte comes first, so 1 is written as 1 followed by seven zeros.
    const std::vector<std::uint8_t> one{4, 1, 0, 0, 0, 0, 0, 0, 0};
    // Searching the message keeps the check independent of the offset at which the number starts.
    EXPECT_NE(std::search(gain.begin(), gain.end(), one.begin(), one.end()), gain.end());

    const CodecValue start = audioApiMessageCodec().decode(host.requests.at(audioPlatformChannel("startCapture")));
    // The reference points into the decoded value, which has to stay alive while it is used.
    const CaptureConfig& config = start[0].asCustom<CaptureConfig>();
    EXPECT_FALSE(config.inputChannels.has_value());
    // An absent channel set still takes its place, index 3, as null; the list is not shortened.
    EXPECT_TRUE(config.toList()[3].isNull());

    // A method without arguments sends no list at all.
    EXPECT_TRUE(audioApiMessageCodec().decode(host.requests.at(audioPlatformChannel("stopCapture"))).isNull());
}

// Replies are converted to the declared result type, and a value of the wrong type must fail the
// task.
TEST(MessageApi, DeviceListsAndOptionalDevicesAreCast) {
    ScriptedHost host;
    AudioPlatformApi api(host.hub.app());
    AudioDeviceInfo info{"coreaudio-uid:a", "Mic A", 2, {48000}, true};
    // The outer list is the reply wrapper and the inner one is the result, so one device needs two
    // levels.
    host.answer("getInputDevices", CodecList{CodecList{CodecValue::custom(info)}});
    host.answer("tryReactivateAppAudioSource", CodecList{CodecValue::custom(info)});
    // Whatever the text says, it is a string as the method expects, so this call succeeds.
    host.answer("getSelectedDeviceId", CodecList{std::string("wrong")});
    // Text in place of a bool must be refused, not converted.
    host.answer("isCaptureActive", CodecList{std::string("not a bool")});
    auto list = host.run(api.getInputDevices());
    ASSERT_TRUE(list->ok());
    ASSERT_EQ(list->value->size(), 1u);
    EXPECT_EQ(list->value->front(), info);
    auto again = host.run(api.tryReactivateAppAudioSource("com.example"));
    ASSERT_TRUE(again->ok());
    // The first star opens the outcome's value, the second the optional device that the method
    // returns.
    EXPECT_EQ(**again->value, info);
    EXPECT_TRUE(host.run(api.getSelectedDeviceId())->ok());
    EXPECT_FALSE(host.run(api.isCaptureActive())->ok());
}

// A handler whose behaviour each test sets.
struct ScriptedCallbacks final : AudioCallbackApi {
    // Left empty, handlers succeed. The device list and disconnect handlers call it, and what it
    // throws becomes the failure of their task.
    std::function<void()> fail;
    std::vector<std::string> seen;
    QCoro::Task<> onDeviceListChanged() override {
        // Recorded before the possible throw, so failing calls show up in the list too.
        seen.push_back("list");
        if (fail) fail();
        co_return;
    }
    QCoro::Task<> onDeviceDisconnected(std::string id) override {
        seen.push_back("gone " + id);
        if (fail) fail();
        co_return;
    }
    QCoro::Task<> onCaptureError(AudioError e) override {
        seen.push_back("error " + e.code);
        co_return;
    }
    QCoro::Task<> onWaveformBucketReady(std::string id, std::int64_t c, std::int64_t w, std::int64_t t) override {
        seen.push_back("wave " + id + " " + std::to_string(c) + " " + std::to_string(w) + " " + std::to_string(t));
        co_return;
    }
    QCoro::Task<> onOggPageReady(std::string id, std::int64_t c, Bytes page) override {
        // Keeps the page's size rather than its bytes: a three-byte page on channel 0 of device d
        // reads "page d 0 3".
        seen.push_back("page " + id + " " + std::to_string(c) + " " + std::to_string(page.size()));
        co_return;
    }
    QCoro::Task<> onHidButtonsChanged(HidButtonsEvent e) override {
        seen.push_back("hid " + e.productName);
        co_return;
    }
};

// Follows one registration through success, both kinds of exception, recovery, an undecodable
// message and removal, so the order of the steps matters.
TEST(MessageApi, CallbacksAreAnsweredWithTheirOutcome) {
    ScriptedHost host;
    ScriptedCallbacks callbacks;
    ConsoleCapture console;
    // Registered by pointer, so the handler object must stay alive until the registration is
    // removed at the end of the test.
    AudioCallbackApi::setUp(host.hub.app(), &callbacks);

    auto ok = host.callback("onWaveformBucketReady", CodecList{std::string("d"), std::int64_t{1}, std::int64_t{7}, std::int64_t{8}});
    auto page = host.callback("onOggPageReady", CodecList{std::string("d"), std::int64_t{0}, Bytes{1, 2, 3}});
    auto hid = host.callback("onHidButtonsChanged", CodecList{CodecValue::custom(HidButtonsEvent{"d", "Headset", true})});
    // A callback without arguments is sent as null, not as an empty list.
    auto list = host.callback("onDeviceListChanged", CodecValue());
    // Nothing has been answered yet; this one run delivers all four callbacks and their replies.
    host.scheduler.runPending();
    // The pointer, the arrived reply and the decoded value are three separate layers, and the
    // first two are checked here before three stars read the third.
    ASSERT_TRUE(ok->has_value() && **ok);
    // Success of a handler without a result is answered with an empty list.
    EXPECT_EQ(***ok, CodecValue(CodecList{}));
    EXPECT_EQ(***page, CodecValue(CodecList{}));
    EXPECT_EQ(***hid, CodecValue(CodecList{}));
    EXPECT_EQ(***list, CodecValue(CodecList{}));
    // Handlers ran in the order in which the callbacks were sent.
    EXPECT_EQ(callbacks.seen, (std::vector<std::string>{"wave d 1 7 8", "page d 0 3", "hid Headset", "list"}));

    callbacks.fail = [] { throw HostApiError("busy", std::nullopt, std::string("later")); };
    auto hostError = host.callback("onDeviceDisconnected", CodecList{std::string("d")});
    host.scheduler.runPending();
    // A host error keeps its own code and details, and the missing message still takes the middle
    // place as null.
    EXPECT_EQ(***hostError, CodecValue(CodecList{std::string("busy"), CodecValue(), std::string("later")}));

    callbacks.fail = [] { throw std::runtime_error("boom"); };
    auto other = host.callback("onDeviceDisconnected", CodecList{std::string("d")});
    host.scheduler.runPending();
    // Any other standard exception gets the general code "error", with its what() text as the
    // message and null details.
    EXPECT_EQ(***other, CodecValue(CodecList{std::string("error"), std::string("boom"), CodecValue()}));

    // The next callback is handled normally.
    callbacks.fail = nullptr;
    // Shows that the two exceptions left the registration working.
    auto after = host.callback("onDeviceDisconnected", CodecList{std::string("e")});
    host.scheduler.runPending();
    EXPECT_EQ(***after, CodecValue(CodecList{}));

    // A mistyped argument never reaches the handler.
    const auto before = callbacks.seen.size();
    // The second item is text where the channel number belongs, and the last two arguments are
    // absent.
    auto bad = host.callback("onWaveformBucketReady", CodecList{std::string("d"), std::string("one")});
    host.scheduler.runPending();
    ASSERT_TRUE(bad->has_value());
    // The sender does get a reply, but one without a value, so it is not left waiting.
    EXPECT_FALSE(bad->value().has_value());
    EXPECT_EQ(callbacks.seen.size(), before);
    // The console line is what distinguishes this case from a missing handler, which also yields
    // an empty reply.
    EXPECT_TRUE(console.has("undecodable callback"));

    // Passing null removes the handlers, and the loop checks this for each listed callback name.
    AudioCallbackApi::setUp(host.hub.app(), nullptr);
    for (std::string_view m : kAudioCallbackMethods) {
        EXPECT_FALSE(host.hub.app().hasHandler(audioCallbackChannel(m))) << m;
    }
    auto unanswered = host.callback("onDeviceListChanged", CodecValue());
    host.scheduler.runPending();
    // Reading the empty reply turns it into the same error code that an application call without a
    // handler gets.
    const auto err = readCallbackReply(audioCallbackChannel("onDeviceListChanged"), unanswered->value());
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->code(), "channel-error");
}

}  // namespace
}  // namespace lintra::media::test

#include "tests/native/host/messages/audio_api_golden_vectors.h"

namespace lintra::media::test {
namespace {

// What App's calls put on the wire, and the replies it reads, are the host tests' vectors.
TEST(MessageApi, TheWireMatchesTheSharedVectors) {
    const auto& vectors = golden::audioApiVectors();
    const auto bytesOf = [&](std::string_view name) {
        for (const auto& v : vectors)
            if (name == v.name) return v.bytes;
        // An unknown vector name is reported by name and the test goes on with empty bytes, so a
        // renamed vector cannot pass unnoticed.
        ADD_FAILURE() << name;
        return Bytes{};
    };
    ScriptedHost host;
    AudioPlatformApi api(host.hub.app());
    host.answer("setChannelGainForDevice", CodecList{CodecValue()});
    host.answer("configureWaveform", CodecList{CodecValue()});
    // The three-item form of an error that has a code alone, with message and details both sent as
    // null.
    host.answer("startCapture", CodecList{std::string("-301"), CodecValue(), CodecValue()});
    ASSERT_TRUE(host.run(api.setChannelGainForDevice("d", 1, -3.5))->ok());
    ASSERT_TRUE(host.run(api.configureWaveform(WaveformConfig{480, true, 1.0}))->ok());
    // Compared byte for byte, so a change in type bytes, sizes or padding fails here even if the
    // message still decodes.
    EXPECT_EQ(host.requests.at(audioPlatformChannel("setChannelGainForDevice")),
              bytesOf("setChannelGainForDevice arguments"));
    // The request is the list of the one argument (its padding differs inside the list).
    const CodecValue sent = audioApiMessageCodec().decode(host.requests.at(audioPlatformChannel("configureWaveform")));
    // The vector holds the bare config while the request wraps it in a list, so the decoded values
    // are compared instead of the bytes.
    EXPECT_EQ(sent[0], audioApiMessageCodec().decode(bytesOf("WaveformConfig(480, true, 1.0)")));
    // Encodes the same value the scripted host replied with above, tying that reply to the shared
    // vector.
    EXPECT_EQ(audioApiMessageCodec().encode(CodecList{CodecValue()}), bytesOf("reply [null]"));
    auto refused = host.run(api.startCapture(CaptureConfig{"d", 48000, 480, std::nullopt}));
    ASSERT_NE(refused->errorAs<HostApiError>(), nullptr);
    EXPECT_EQ(refused->errorAs<HostApiError>()->code(), "-301");
    // The refusal just read by startCapture, encoded again, must equal the shared bytes as well.
    EXPECT_EQ(audioApiMessageCodec().encode(CodecList{std::string("-301"), CodecValue(), CodecValue()}),
              bytesOf("failure [\"-301\", null, null]"));
}

}  // namespace
}  // namespace lintra::media::test
