// Channel names and the request/reply envelopes as each side reads them.

#include "native/host/messages/audio_api_channels.h"

#include "platform/toolkit/channels.h"

#include <gtest/gtest.h>

namespace lintra {
namespace {

// Checks how channel names are built and how results and failures are packed into replies and read
// back. A failure travels as a list of code, message and details, a success as a shorter list, and
// a missing reply counts as a channel error. The host packs its failures with wrapError and reads
// callback answers with readCallbackReply; the app side uses wrapResponse and
// extractReplyValueOrThrow.
TEST(AudioApiChannels, NamesArePrefixApiAndMethod) {
    EXPECT_EQ(audioPlatformChannel("getInputDevices"), "lintra.vexa_mediaengine.AudioPlatformApi.getInputDevices");
    EXPECT_EQ(audioCallbackChannel("onOggPageReady"), "lintra.vexa_mediaengine.AudioCallbackApi.onOggPageReady");
    // The optional second argument becomes a last part after a dot; without it the name ends at
    // the method.
    EXPECT_EQ(audioPlatformChannel("stopCapture", "win2"), "lintra.vexa_mediaengine.AudioPlatformApi.stopCapture.win2");
    EXPECT_EQ(kAudioPlatformMethods.front(), "getInputDevices");
    EXPECT_EQ(kAudioPlatformMethods.back(), "endPlaybackSession");
}

TEST(AudioApiChannels, CallbackRepliesAsTheHostReadsThem) {
    const std::string ch = audioCallbackChannel("onDeviceListChanged");
    // The result is empty when the callback succeeded and holds the error otherwise, so a value
    // here means failure.
    auto none = readCallbackReply(ch, std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->code(), "channel-error");
    EXPECT_EQ(none->message(), "Unable to establish connection on channel: '" + ch + "'.");
    EXPECT_EQ(none->details(), CodecValue(""));

    // A list of no items or of one item counts as success, and the content of the single item is
    // ignored.
    EXPECT_FALSE(readCallbackReply(ch, CodecValue(CodecList{})));
    EXPECT_FALSE(readCallbackReply(ch, CodecValue(CodecList{"one item"})));

    auto failed = readCallbackReply(ch, CodecValue(CodecList{"error", "boom", CodecValue()}));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->code(), "error");
    EXPECT_EQ(failed->message(), "boom");
    EXPECT_TRUE(failed->details().isNull());
    // Not a list: nobody answered.
    EXPECT_EQ(readCallbackReply(ch, CodecValue("x"))->code(), "channel-error");
}

TEST(AudioApiChannels, MethodRepliesAsAppReadsThem) {
    const std::string ch = audioPlatformChannel("getInputDevices");
    try {
        // The last argument says whether a null result is allowed. With no reply at all that makes
        // no difference, and the call throws.
        extractReplyValueOrThrow(ch, std::nullopt, true);
        FAIL();
    } catch (const PlatformException& e) {
        EXPECT_EQ(e.code(), "channel-error");
        // This side puts the channel name in double quotes and the callback side in single ones,
        // and both texts are matched exactly.
        EXPECT_EQ(e.message(), "Unable to establish connection on channel: \"" + ch + "\".");
    }
    EXPECT_TRUE(extractReplyValueOrThrow(ch, CodecValue(CodecList{CodecValue()}), true).isNull());
    EXPECT_EQ(extractReplyValueOrThrow(ch, CodecValue(CodecList{7}), false), CodecValue(7));
    try {
        // The same reply was accepted a few lines up, where null was allowed. A list holding one
        // null is a valid answer whose value is null, not a missing reply.
        extractReplyValueOrThrow(ch, CodecValue(CodecList{CodecValue()}), false);
        FAIL();
    } catch (const PlatformException& e) {
        EXPECT_EQ(e.code(), "null-error");
        EXPECT_EQ(e.message(), "Host platform returned null value for non-null return value.");
    }
    try {
        // Three items mean a failure even where null is allowed. The code stays text, so the
        // number arrives as "-103".
        extractReplyValueOrThrow(ch, CodecValue(CodecList{"-103", "Audio capture is already active", CodecValue()}),
                                 true);
        FAIL();
    } catch (const PlatformException& e) {
        EXPECT_EQ(e.code(), "-103");
        EXPECT_EQ(e.message(), "Audio capture is already active");
        EXPECT_TRUE(e.details().isNull());
    }
}

TEST(AudioApiChannels, HostErrorsBecomeThreeItemReplies) {
    const CodecValue api = wrapError(std::make_exception_ptr(HostApiError("app_capture_unsupported", std::string("m"))));
    EXPECT_EQ(api, CodecValue(CodecList{"app_capture_unsupported", "m", CodecValue()}));
    // A missing message is sent as null, so the reader can tell it from an empty text.
    const CodecValue noMessage = wrapError(std::make_exception_ptr(HostApiError("c")));
    EXPECT_TRUE(noMessage.asList()[1].isNull());
    const CodecValue toolkit = wrapError(std::make_exception_ptr(PlatformException("x", "y", 3)));
    EXPECT_EQ(toolkit, CodecValue(CodecList{"x", "y", 3}));

    // An ordinary exception has no code, so its text takes the first place, the name of its type
    // the second and a stack trace the third.
    const CodecValue plain = wrapError(std::make_exception_ptr(std::runtime_error("disk on fire")));
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain[0], CodecValue("disk on fire"));
    EXPECT_EQ(plain[1], CodecValue("runtime_error"));
    // rfind with position 0 can match at the very start alone, so this tests how the text begins
    // without fixing the rest.
    EXPECT_EQ(plain[2].asString().rfind("Stacktrace: [", 0), 0u);
}

TEST(AudioApiChannels, AppAnswersCallbacksWithAnEmptyListOrTheFailure) {
    // A null exception pointer means that the callback succeeded.
    EXPECT_EQ(wrapResponse(nullptr), CodecValue(CodecList{}));
    EXPECT_EQ(wrapResponse(std::make_exception_ptr(PlatformException("c", "m"))),
              CodecValue(CodecList{"c", "m", CodecValue()}));
    // Here an ordinary exception gets the code "error" and its text as the message, unlike
    // wrapError, which puts the text first.
    EXPECT_EQ(wrapResponse(std::make_exception_ptr(std::logic_error("bad"))),
              CodecValue(CodecList{"error", "bad", CodecValue()}));
}

TEST(AudioApiChannels, BothRepliesKeepAHostErrorsMissingMessageAndNameAThrowOfNoStandardKindUnknown) {
    const auto hostError = [] { return std::make_exception_ptr(HostApiError("c")); };
    EXPECT_EQ(wrapResponse(hostError()), CodecValue(CodecList{"c", CodecValue(), CodecValue()}));
    EXPECT_EQ(wrapError(hostError()), wrapResponse(hostError()));

    // An int does not derive from std::exception and has no text to ask for, so both functions
    // have to fall back to fixed wording.
    const auto oddThrow = [] { return std::make_exception_ptr(42); };
    EXPECT_EQ(wrapResponse(oddThrow()), CodecValue(CodecList{"error", "unknown error", CodecValue()}));
    const CodecValue plain = wrapError(oddThrow());
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain[0], CodecValue("unknown error"));
    EXPECT_EQ(plain[1], CodecValue("unknown"));
    EXPECT_EQ(plain[2].asString().rfind("Stacktrace: [", 0), 0u);
}

}  // namespace
}  // namespace lintra
