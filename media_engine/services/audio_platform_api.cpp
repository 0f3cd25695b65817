/*
 * Carries typed calls to the host over message channels and hands the host's callbacks to an
 * application object. Each outgoing method packs its arguments into a CodecValue and passes them
 * to call, which encodes them, sends them on a channel named after the method, suspends until the
 * reply arrives and unwraps it. In the other direction setUp walks a table of callbacks: a binder
 * turns the decoded message into a bound handler call, and runHandler awaits that and sends back
 * the outcome. Binding comes before running, so bad arguments and failing handlers are answered
 * differently.
 */
#include "media_engine/services/audio_platform_api.h"

#include "media_engine/utils/engine_console.h"

#include <coroutine>
#include <functional>
#include <memory>

namespace lintra::media {

namespace {

// Meeting point of the reply callback and the coroutine that waits for it. Either side may get
// here first: done covers a reply that comes before the wait, waiter a wait that comes before the
// reply. The fields are plain, without lock or atomics, so both sides must run on one thread.
struct ReplyState {
    bool done = false;
    std::optional<Bytes> bytes;
    std::coroutine_handle<> waiter;
};

// Lets a coroutine wait on a ReplyState. If the reply came while send was still running,
// await_ready is true and the coroutine goes on without suspending; otherwise its handle is parked
// in waiter for the callback to resume.
struct ReplyAwaitable {
    std::shared_ptr<ReplyState> st;
    bool await_ready() const noexcept { return st->done; }
    void await_suspend(std::coroutine_handle<> h) { st->waiter = h; }
    // Moves the bytes out of the shared state, so one state serves one await. An empty optional
    // means the reply carried no bytes.
    std::optional<Bytes> await_resume() const { return std::move(st->bytes); }
};

// Builds the positional argument list. The order of the items is the order on the wire, so
// reordering them at a call site changes the message.
CodecValue args(std::initializer_list<CodecValue> items) { return CodecList(items); }

// Checked access to a custom value: another type throws a CodecError that names both what was
// expected and what came. The result is a reference obtained through v, so the callers here copy
// it before v goes away.
template <typename T>
const T& castTo(const CodecValue& v, const char* what) {
    if (!v.isCustom<T>()) throw CodecError(std::string("expected ") + what + ", got " + v.typeName());
    return v.asCustom<T>();
}

// Null means "no device" and becomes nullopt; a value of another type still throws through castTo
// rather than passing as absent.
std::optional<AudioDeviceInfo> optionalDevice(const CodecValue& v) {
    if (v.isNull()) return std::nullopt;
    return castTo<AudioDeviceInfo>(v, "AudioDeviceInfo");
}

// Fetches a required argument. With a two-item list, index 2 throws "missing argument 2", and a
// null at index 1 throws "null argument 1"; a message that is no list at all counts as missing.
// The reference points into list.
const CodecValue& arg(const CodecValue& list, std::size_t i) {
    if (!list.isList() || list.size() <= i) throw CodecError("missing argument " + std::to_string(i));
    const CodecValue& v = list[i];
    if (v.isNull()) throw CodecError("null argument " + std::to_string(i));
    return v;
}

using Bound = std::function<QCoro::Task<>()>;
// Reads the typed arguments (throwing CodecError on a missing or mistyped one) and returns the
// call of the handler with them.
using Binder = Bound (*)(AudioCallbackApi*, const CodecValue&);

// One row per callback. method gives the channel name and is also what setUp compares to find the
// callback whose content is skipped; bind is a plain function pointer, so the lambdas in the table
// can't capture anything.
struct CallbackEntry {
    const char* method;
    Binder bind;
};

// In the order they are installed.
const CallbackEntry kCallbacks[] = {
    {"onDeviceListChanged", [](AudioCallbackApi* api, const CodecValue&) -> Bound {
         // Never touches its arguments, which is why setUp may pass an empty CodecValue here.
         return [api] { return api->onDeviceListChanged(); };
     }},
    {"onCaptureError", [](AudioCallbackApi* api, const CodecValue& a) -> Bound {
         // Copied out of the message, because the decoded value is gone by the time the returned
         // call runs. The other binders keep their own copies for the same reason.
         AudioError e = castTo<AudioError>(arg(a, 0), "AudioError");
         return [api, e] { return api->onCaptureError(e); };
     }},
    {"onDeviceDisconnected", [](AudioCallbackApi* api, const CodecValue& a) -> Bound {
         std::string id = arg(a, 0).asString();
         return [api, id] { return api->onDeviceDisconnected(id); };
     }},
    {"onWaveformBucketReady", [](AudioCallbackApi* api, const CodecValue& a) -> Bound {
         std::string id = arg(a, 0).asString();
         // The list is id, channel, write index, total. With only three items the fetch of index 3
         // throws, so the handler is never called with part of its arguments.
         const std::int64_t ch = arg(a, 1).asInt(), write = arg(a, 2).asInt(), total = arg(a, 3).asInt();
         return [api, id, ch, write, total] { return api->onWaveformBucketReady(id, ch, write, total); };
     }},
    {"onOggPageReady", [](AudioCallbackApi* api, const CodecValue& a) -> Bound {
         std::string id = arg(a, 0).asString();
         const std::int64_t ch = arg(a, 1).asInt();
         Bytes page = arg(a, 2).asBytes();
         // The captures are const inside this lambda, so the page is copied once more into the
         // handler's by-value parameter.
         return [api, id, ch, page] { return api->onOggPageReady(id, ch, page); };
     }},
    {"onHidButtonsChanged", [](AudioCallbackApi* api, const CodecValue& a) -> Bound {
         HidButtonsEvent e = castTo<HidButtonsEvent>(arg(a, 0), "HidButtonsEvent");
         return [api, e] { return api->onHidButtonsChanged(e); };
     }},
};

// Takes both parameters by value, so they live in the coroutine frame: the captures of bound and
// the reply stay valid while the handler is suspended.
QCoro::Task<> runHandler(Bound bound, ChannelReply reply) {
    // co_await is not allowed inside a catch block and the reply must go out on both paths, so the
    // exception is kept here and the reply is sent after the try. It stays null when the handler
    // succeeds.
    std::exception_ptr failure;
    try {
        // Inside the try because the handler may throw before it even returns a task; that is
        // reported like a failure during the await.
        QCoro::Task<> task = bound();
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    reply(audioApiMessageCodec().encode(wrapResponse(failure)));
}

}  // namespace

AudioPlatformApi::AudioPlatformApi(ChannelEndpoint endpoint, std::string suffix)
    : endpoint_(std::move(endpoint)), suffix_(std::move(suffix)) {}

// Common path of all outgoing methods. Pass resultMayBeNull as true where the method returns
// nothing or an optional, and false where a null reply has to count as an error. The members are
// read only before the co_await; after it the coroutine uses its own channel, state and flag.
QCoro::Task<CodecValue> AudioPlatformApi::call(std::string method, CodecValue arguments, bool resultMayBeNull) const {
    const std::string channel = audioPlatformChannel(method, suffix_);
    // Shared between the callback and this coroutine's frame, so it lasts as long as the later of
    // the two needs it.
    auto st = std::make_shared<ReplyState>();
    endpoint_.send(channel, audioApiMessageCodec().encode(arguments), [st](std::optional<Bytes> bytes) {
        st->bytes = std::move(bytes);
        // Set before the resume and also when nobody waits yet: a reply delivered during send
        // finds waiter empty, and done alone then keeps the co_await below from suspending
        // forever.
        st->done = true;
        if (auto w = st->waiter) {
            // Cleared before resuming, since resume may run the coroutine to its end and the
            // handle must not be used again afterwards.
            st->waiter = {};
            w.resume();
        }
    });
    ReplyAwaitable awaitReply{st};
    std::optional<Bytes> bytes = co_await awaitReply;
    // A reply that does not decode is as good as none.
    co_return extractReplyValueOrThrow(channel, decodeApiMessage(bytes), resultMayBeNull);
}

QCoro::Task<std::vector<AudioDeviceInfo>> AudioPlatformApi::getInputDevices() const {
    // A default CodecValue is null, which goes out as "no arguments" rather than as an empty list.
    CodecValue arguments;
    std::string method = "getInputDevices";
    auto pending = call(std::move(method), std::move(arguments), false);
    CodecValue result = co_await std::move(pending);
    std::vector<AudioDeviceInfo> out;
    // An empty list gives an empty vector, while one item of another type fails the whole call
    // instead of being skipped.
    for (const CodecValue& item : result.asList()) out.push_back(castTo<AudioDeviceInfo>(item, "AudioDeviceInfo"));
    co_return out;
}

QCoro::Task<> AudioPlatformApi::selectDevice(std::string deviceId) const {
    CodecValue arguments = args({deviceId});
    std::string method = "selectDevice";
    auto pending = call(std::move(method), std::move(arguments), true);
    // The unwrapped value is dropped; awaiting still matters, as it holds the caller until the
    // host has replied and brings a failure back to it.
    co_await std::move(pending);
}

QCoro::Task<> AudioPlatformApi::startCapture(CaptureConfig config) const {
    // The whole config travels as a single custom value at position 0, not as separate arguments.
    CodecValue arguments = args({CodecValue::custom(std::move(config))});
    std::string method = "startCapture";
    auto pending = call(std::move(method), std::move(arguments), true);
    co_await std::move(pending);
}

QCoro::Task<> AudioPlatformApi::stopCapture() const {
    CodecValue arguments;
    std::string method = "stopCapture";
    auto pending = call(std::move(method), std::move(arguments), true);
    co_await std::move(pending);
}

QCoro::Task<> AudioPlatformApi::forceStopCapture() const {
    CodecValue arguments;
    std::string method = "forceStopCapture";
    auto pending = call(std::move(method), std::move(arguments), true);
    co_await std::move(pending);
}

QCoro::Task<bool> AudioPlatformApi::isCaptureActive() const {
    CodecValue arguments;
    std::string method = "isCaptureActive";
    // Null is refused here, so a host that gives no answer is an error and is not mistaken for
    // "not active".
    auto pending = call(std::move(method), std::move(arguments), false);
    CodecValue v = co_await std::move(pending);
    co_return v.asBool();
}

QCoro::Task<std::optional<std::string>> AudioPlatformApi::getSelectedDeviceId() const {
    CodecValue arguments;
    std::string method = "getSelectedDeviceId";
    // Null is allowed because it is a real answer: nothing is selected, returned as nullopt.
    auto pending = call(std::move(method), std::move(arguments), true);
    CodecValue v = co_await std::move(pending);
    if (v.isNull()) co_return std::nullopt;
    co_return v.asString();
}

QCoro::Task<std::int64_t> AudioPlatformApi::getMediaEngineHandle() const {
    CodecValue arguments;
    std::string method = "getMediaEngineHandle";
    // Null is refused, while a handle of 0 is passed on as an ordinary number.
    auto pending = call(std::move(method), std::move(arguments), false);
    CodecValue v = co_await std::move(pending);
    co_return v.asInt();
}

QCoro::Task<> AudioPlatformApi::setMediaEngineHandle(std::int64_t handle) const {
    CodecValue arguments = args({handle});
    std::string method = "setMediaEngineHandle";
    auto pending = call(std::move(method), std::move(arguments), true);
    co_await std::move(pending);
}

QCoro::Task<> AudioPlatformApi::configureDefaults(VexameDefaultsConfig config) const {
    CodecValue arguments = args({CodecValue::custom(std::move(config))});
    std::string method = "configureDefaults";
    auto pending = call(std::move(method), std::move(arguments), true);
    co_await std::move(pending);
}

QCoro::Task<> AudioPlatformApi::configureWaveform(WaveformConfig config) const {
    CodecValue arguments = args({CodecValue::custom(std::move(config))});
    std::string method = "configureWaveform";
    auto pending = call(std::move(method), std::move(arguments), true);
    co_await std::move(pending);
}

QCoro::Task<> AudioPlatformApi::setChannelGain(std::int64_t channelIndex, double gainDb) const {
    CodecValue arguments = args({channelIndex, gainDb});
    std::string method = "setChannelGain";
    auto pending = call(std::move(method), std::move(arguments), true);
    co_await std::move(pending);
}

QCoro::Task<> AudioPlatformApi::stopCaptureDevice(std::string deviceId) const {
    CodecValue arguments = args({deviceId});
    std::string method = "stopCaptureDevice";
    auto pending = call(std::move(method), std::move(arguments), true);
    co_await std::move(pending);
}

QCoro::Task<> AudioPlatformApi::forceStopCaptureDevice(std::string deviceId) const {
    CodecValue arguments = args({deviceId});
    std::string method = "forceStopCaptureDevice";
    auto pending = call(std::move(method), std::move(arguments), true);
    co_await std::move(pending);
}

QCoro::Task<bool> AudioPlatformApi::isCaptureActiveForDevice(std::string deviceId) const {
    CodecValue arguments = args({deviceId});
    std::string method = "isCaptureActiveForDevice";
    auto pending = call(std::move(method), std::move(arguments), false);
    CodecValue v = co_await std::move(pending);
    co_return v.asBool();
}

QCoro::Task<> AudioPlatformApi::setChannelGainForDevice(std::string deviceId, std::int64_t channelIndex,
                                                        double gainDb) const {
    // The device id comes first and shifts the rest: setChannelGain sends [2, -6.0] for channel 2,
    // this sends [id, 2, -6.0].
    CodecValue arguments = args({deviceId, channelIndex, gainDb});
    std::string method = "setChannelGainForDevice";
    auto pending = call(std::move(method), std::move(arguments), true);
    co_await std::move(pending);
}

QCoro::Task<std::optional<AudioDeviceInfo>> AudioPlatformApi::pickAppAudioSource() const {
    CodecValue arguments;
    std::string method = "pickAppAudioSource";
    // Null must get through call so that optionalDevice can turn it into nullopt.
    auto pending = call(std::move(method), std::move(arguments), true);
    CodecValue v = co_await std::move(pending);
    co_return optionalDevice(v);
}

QCoro::Task<> AudioPlatformApi::removeAppAudioSource(std::string deviceId) const {
    CodecValue arguments = args({deviceId});
    std::string method = "removeAppAudioSource";
    auto pending = call(std::move(method), std::move(arguments), true);
    co_await std::move(pending);
}

QCoro::Task<std::optional<AudioDeviceInfo>> AudioPlatformApi::tryReactivateAppAudioSource(std::string bundleId) const {
    CodecValue arguments = args({bundleId});
    std::string method = "tryReactivateAppAudioSource";
    auto pending = call(std::move(method), std::move(arguments), true);
    CodecValue v = co_await std::move(pending);
    co_return optionalDevice(v);
}

QCoro::Task<> AudioPlatformApi::setHidRecordingState(std::string deviceId, bool recording) const {
    CodecValue arguments = args({deviceId, recording});
    std::string method = "setHidRecordingState";
    auto pending = call(std::move(method), std::move(arguments), true);
    co_await std::move(pending);
}

QCoro::Task<> AudioPlatformApi::preparePlaybackSession() const {
    CodecValue arguments;
    std::string method = "preparePlaybackSession";
    auto pending = call(std::move(method), std::move(arguments), true);
    co_await std::move(pending);
}

QCoro::Task<> AudioPlatformApi::endPlaybackSession() const {
    CodecValue arguments;
    std::string method = "endPlaybackSession";
    auto pending = call(std::move(method), std::move(arguments), true);
    co_await std::move(pending);
}

// Installing and removing walk the same table, so a callback added there is covered by both.
void AudioCallbackApi::setUp(ChannelEndpoint endpoint, AudioCallbackApi* api) {
    for (const CallbackEntry& entry : kCallbacks) {
        const std::string channel = audioCallbackChannel(entry.method);
        if (!api) {
            endpoint.clearHandler(channel);
            continue;
        }
        // entry and channel are captured by value, as the handler outlives this loop; api stays a
        // raw pointer.
        endpoint.setHandler(channel, [api, entry, channel](const Bytes& message, ChannelReply reply) {
            Bound bound;
            try {
                // The device-list notice carries nothing the application reads.
                const bool ignoresContent = std::string_view(entry.method) == "onDeviceListChanged";
                // For the device-list callback the message is not even decoded, so unreadable
                // content can't suppress the notice. For the others, decode and bind errors both
                // land in the catch below.
                bound = entry.bind(api, ignoresContent ? CodecValue() : audioApiMessageCodec().decode(message));
            } catch (const std::exception& e) {
                // Arguments that do not decode get no envelope: the host sees no reply.
                printLine("[vexa] undecodable callback on " + channel + ": " + e.what());
                reply(std::nullopt);
                return;
            }
            // Outside the try, since runHandler reports handler failures itself. The task is not
            // awaited: a QCoro task starts at once, so the handler runs up to its first suspension
            // within this call and finishes later.
            runHandler(std::move(bound), reply);
        });
    }
}

}  // namespace lintra::media
