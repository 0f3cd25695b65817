/*
 * Connects the engine message API to the toolkit's channels in both directions. Inbound, a handler
 * decodes the message, checks the arguments by position, calls the shared AudioPlatformApi and
 * encodes a reply, which may come later through the completion. A throw along that path becomes an
 * error reply, so the small per-method bodies need no error handling of their own. Outbound,
 * AudioCallbackApi packs its arguments into a list, sends it on the callback's channel and turns
 * App's reply into an optional error.
 */
#include "native/host/handler/audio_platform_api.h"

#include <limits>

namespace lintra {

namespace {

// The request's items by position, with the kinds the method expects.
class Args {
public:
    // A null request counts as an empty list, so a method without arguments can be called with
    // either. Any other non-list value is refused before the api is touched.
    Args(std::string_view method, const CodecValue& request) : method_(method) {
        if (request.isList()) {
            items_ = request.asList();
        } else if (!request.isNull()) {
            fail("expects an argument list, got " + request.typeName());
        }
    }
    // Sets a minimum only: surplus items are ignored, so a longer list still passes.
    void expect(std::size_t n) const {
        if (items_.size() < n) fail("expects " + std::to_string(n) + " argument(s), got " + std::to_string(items_.size()));
    }
    std::string text(std::size_t i) const { return kind(i, &CodecValue::isString, "text").asString(); }
    bool boolean(std::size_t i) const { return kind(i, &CodecValue::isBool, "a boolean").asBool(); }
    std::int64_t int64(std::size_t i) const { return kind(i, &CodecValue::isInt, "an integer").asInt(); }
    std::int32_t int32(std::size_t i) const {
        const std::int64_t v = int64(i);
        // The range is checked before narrowing, since a cast alone would turn an index such as
        // 4294967296 into 0 and address the wrong channel.
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
            fail("argument " + std::to_string(i) + " does not fit 32 bits");
        }
        return static_cast<std::int32_t>(v);
    }
    // Integers pass as well, so a gain sent as 3 instead of 3.0 is not refused.
    double real(std::size_t i) const {
        const CodecValue& v = at(i);
        if (!v.isDouble() && !v.isInt()) fail("argument " + std::to_string(i) + " must be a number");
        return v.asDouble();
    }
    // The result refers to a value held through this Args, which is gone once the handler returns.
    // A deferred operation has to copy what it needs before then.
    template <typename T>
    const T& message(std::size_t i) const {
        const CodecValue& v = at(i);
        if (!v.isCustom<T>()) fail("argument " + std::to_string(i) + " must be a message of its class");
        return v.asCustom<T>();
    }

private:
    // Checking the count first turns a missing item into an argument error instead of a read past
    // the end: asking for item 1 of a one-item list reports "expects 2 argument(s), got 1".
    const CodecValue& at(std::size_t i) const {
        expect(i + 1);
        return items_[i];
    }
    const CodecValue& kind(std::size_t i, bool (CodecValue::*is)() const, const char* what) const {
        const CodecValue& v = at(i);
        if (!(v.*is)()) fail("argument " + std::to_string(i) + " must be " + what + ", got " + v.typeName());
        return v;
    }
    // The exception is caught in the handler made by install, which sends it to App as the error
    // reply.
    [[noreturn]] void fail(const std::string& why) const {
        throw HostApiError("invalid-argument", std::string(method_) + " " + why);
    }

    // A view, not a copy: it relies on the method names being string literals in setUp, which
    // outlive the handlers.
    std::string_view method_;
    CodecList items_;
};

using Body = std::function<void(AudioPlatformApi& api, const Args& args, AudioPlatformApi::Completion done)>;

// Binds one method to its channel, or clears that channel when there is no api. The body gets
// checked access to the arguments and a completion; it must end in exactly one of two ways, by
// completing or by throwing, because both paths send a reply.
void install(const ChannelEndpoint& messenger, std::string_view method, const std::string& suffix,
             const std::shared_ptr<AudioPlatformApi>& api, Body body) {
    const std::string name = audioPlatformChannel(method, suffix);
    if (!api) {
        messenger.setHandler(name, nullptr);
        return;
    }
    messenger.setHandler(name, [api, body = std::move(body), method](const Bytes& message, ChannelReply reply) {
        const MessageCodec& codec = audioApiMessageCodec();
        // Holds its own copy of the reply function, so a deferred completion can still answer
        // after the handler has returned.
        auto answer = [reply](const CodecValue& value) {
            try {
                reply(audioApiMessageCodec().encode(value));
            } catch (const CodecError&) {
                // Encoding fails before anything is sent, so this is still the first reply: App
                // gets an error rather than waiting for a result that cannot be encoded.
                reply(audioApiMessageCodec().encode(wrapError(std::current_exception())));
            }
        };
        // Covers decoding, argument checks and whatever the api throws before returning. Errors
        // that arise later must come through the completion, since this block has been left by
        // then.
        try {
            const CodecValue request = codec.decode(message);
            Args args(method, request);
            body(*api, args, [answer](CodecValue result, std::exception_ptr error) {
                // Success is a one-item list around the result: true becomes [true], and a method
                // without a result gives [null]. An error takes the form wrapError gives it
                // instead.
                answer(error ? wrapError(error) : CodecValue(CodecList{std::move(result)}));
            });
        } catch (...) {
            answer(wrapError(std::current_exception()));
        }
    });
}

// No value becomes null, so App can tell "nothing selected" from an empty id.
CodecValue optionalText(const std::optional<std::string>& s) { return s ? CodecValue(*s) : CodecValue(); }

}  // namespace

void AudioPlatformApiSetup::setUp(const ChannelEndpoint& m, std::shared_ptr<AudioPlatformApi> api,
                                  const std::string& suffix) {
    using C = AudioPlatformApi::Completion;
    // For methods that finish at once and return nothing. It is called after the api method, so a
    // throw skips it and App receives the error instead of a success.
    const auto ok = [](const C& done) { done(CodecValue(), nullptr); };
    install(m, "getInputDevices", suffix, api, [](AudioPlatformApi& a, const Args&, C done) { a.getInputDevices(done); });
    install(m, "selectDevice", suffix, api, [ok](AudioPlatformApi& a, const Args& args, C done) {
        a.selectDevice(args.text(0));
        ok(done);
    });
    install(m, "startCapture", suffix, api, [](AudioPlatformApi& a, const Args& args, C done) {
        a.startCapture(args.message<CaptureConfig>(0), done);
    });
    install(m, "stopCapture", suffix, api, [](AudioPlatformApi& a, const Args&, C done) { a.stopCapture(done); });
    install(m, "forceStopCapture", suffix, api,
            [](AudioPlatformApi& a, const Args&, C done) { a.forceStopCapture(done); });
    install(m, "isCaptureActive", suffix, api,
            [](AudioPlatformApi& a, const Args&, C done) { done(a.isCaptureActive(), nullptr); });
    install(m, "getSelectedDeviceId", suffix, api,
            [](AudioPlatformApi& a, const Args&, C done) { done(optionalText(a.getSelectedDeviceId()), nullptr); });
    install(m, "getMediaEngineHandle", suffix, api,
            [](AudioPlatformApi& a, const Args&, C done) { done(CodecValue(a.getMediaEngineHandle()), nullptr); });
    install(m, "setMediaEngineHandle", suffix, api, [ok](AudioPlatformApi& a, const Args& args, C done) {
        a.setMediaEngineHandle(args.int64(0));
        ok(done);
    });
    install(m, "configureDefaults", suffix, api, [ok](AudioPlatformApi& a, const Args& args, C done) {
        const auto& config = args.message<VexameDefaultsConfig>(0);
        // The field is wider than the 32 bits accepted here. The test runs before the api call, so
        // a rate such as 2147483648 rejects the whole configuration and none of it is applied.
        if (config.masterBusRate < std::numeric_limits<std::int32_t>::min() ||
            config.masterBusRate > std::numeric_limits<std::int32_t>::max()) {
            throw HostApiError("invalid-argument", "configureDefaults masterBusRate does not fit 32 bits");
        }
        a.configureDefaults(config);
        ok(done);
    });
    install(m, "configureWaveform", suffix, api, [ok](AudioPlatformApi& a, const Args& args, C done) {
        a.configureWaveform(args.message<WaveformConfig>(0));
        ok(done);
    });
    install(m, "setChannelGain", suffix, api, [ok](AudioPlatformApi& a, const Args& args, C done) {
        a.setChannelGain(args.int32(0), args.real(1));
        ok(done);
    });
    install(m, "stopCaptureDevice", suffix, api,
            [](AudioPlatformApi& a, const Args& args, C done) { a.stopCaptureDevice(args.text(0), done); });
    install(m, "forceStopCaptureDevice", suffix, api,
            [](AudioPlatformApi& a, const Args& args, C done) { a.forceStopCaptureDevice(args.text(0), done); });
    install(m, "isCaptureActiveForDevice", suffix, api, [](AudioPlatformApi& a, const Args& args, C done) {
        done(a.isCaptureActiveForDevice(args.text(0)), nullptr);
    });
    // The device id comes first, so channel and gain sit one position later than in
    // setChannelGain.
    install(m, "setChannelGainForDevice", suffix, api, [ok](AudioPlatformApi& a, const Args& args, C done) {
        a.setChannelGainForDevice(args.text(0), args.int32(1), args.real(2));
        ok(done);
    });
    install(m, "pickAppAudioSource", suffix, api,
            [](AudioPlatformApi& a, const Args&, C done) { a.pickAppAudioSource(done); });
    install(m, "removeAppAudioSource", suffix, api,
            [](AudioPlatformApi& a, const Args& args, C done) { a.removeAppAudioSource(args.text(0), done); });
    install(m, "tryReactivateAppAudioSource", suffix, api,
            [](AudioPlatformApi& a, const Args& args, C done) { a.tryReactivateAppAudioSource(args.text(0), done); });
    install(m, "setHidRecordingState", suffix, api, [ok](AudioPlatformApi& a, const Args& args, C done) {
        a.setHidRecordingState(args.text(0), args.boolean(1));
        ok(done);
    });
    install(m, "preparePlaybackSession", suffix, api, [ok](AudioPlatformApi& a, const Args&, C done) {
        a.preparePlaybackSession();
        ok(done);
    });
    install(m, "endPlaybackSession", suffix, api, [ok](AudioPlatformApi& a, const Args&, C done) {
        a.endPlaybackSession();
        ok(done);
    });
}

// ---------------------------------------------------------------------------------------------
// Callbacks

AudioCallbackApi::AudioCallbackApi(ChannelEndpoint messenger, const std::string& suffix)
    : messenger_(std::move(messenger)), suffix_(suffix) {}

// The completion may run in two places: on the caller's stack before send returns, if encoding
// fails and nothing goes out, or later when the reply arrives. Callers should therefore not hold a
// lock that their completion also takes.
void AudioCallbackApi::send(const char* method, const CodecValue& message, Completion completion) const {
    const std::string name = audioCallbackChannel(method, suffix_);
    Bytes bytes;
    try {
        bytes = audioApiMessageCodec().encode(message);
    } catch (const CodecError& e) {
        if (completion) completion(HostApiError("encoding-error", std::string(e.what())));
        return;
    }
    // The completion is moved only here, after encoding has succeeded, because the failure branch
    // above still needs it. The name is captured by value, as the local one is gone when the reply
    // comes.
    messenger_.send(name, std::move(bytes), [name, completion = std::move(completion)](std::optional<Bytes> reply) {
        auto error = readCallbackReply(name, decodeApiMessage(reply));
        if (completion) completion(std::move(error));
    });
}

// Without arguments the message is null, not an empty list.
void AudioCallbackApi::onDeviceListChanged(Completion c) const { send("onDeviceListChanged", CodecValue(), std::move(c)); }

void AudioCallbackApi::onDeviceDisconnected(const std::string& deviceId, Completion c) const {
    send("onDeviceDisconnected", CodecList{deviceId}, std::move(c));
}

// The error travels as a custom value, the counterpart of what Args::message unpacks on the
// inbound side.
void AudioCallbackApi::onCaptureError(const AudioError& error, Completion c) const {
    send("onCaptureError", CodecList{CodecValue::custom(error)}, std::move(c));
}

void AudioCallbackApi::onWaveformBucketReady(const std::string& deviceId, std::int64_t channelIndex,
                                             std::int64_t writeIndex, std::int64_t totalBuckets, Completion c) const {
    // App receives these by position without names, so the order is part of the protocol; swapping
    // two of the integers would still encode without an error.
    send("onWaveformBucketReady", CodecList{deviceId, channelIndex, writeIndex, totalBuckets}, std::move(c));
}

void AudioCallbackApi::onOggPageReady(const std::string& deviceId, std::int64_t channelIndex, Bytes pageBytes,
                                      Completion c) const {
    send("onOggPageReady", CodecList{deviceId, channelIndex, CodecValue(std::move(pageBytes))}, std::move(c));
}

void AudioCallbackApi::onHidButtonsChanged(const HidButtonsEvent& event, Completion c) const {
    send("onHidButtonsChanged", CodecList{CodecValue::custom(event)}, std::move(c));
}

}  // namespace lintra
