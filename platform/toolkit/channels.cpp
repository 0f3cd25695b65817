/*
 * Moves byte messages between the host and App sides of a hub and builds method calls and event
 * streams on top of them. While the hub lives, a send is posted to its scheduler, looks up the
 * other side's handler when it runs, and the answer is posted back as a further task. The replies
 * share one convention: none means no handler, empty bytes mean an unknown method, and anything
 * else is an envelope to decode. The hub owns the handler table and endpoints refer to it weakly,
 * so they can outlive it.
 */
#include "platform/toolkit/channels.h"

#include <coroutine>
#include <unordered_map>

namespace lintra {

// ---------------------------------------------------------------------------------------------
// Exceptions

PlatformException::PlatformException(std::string code, std::string message, CodecValue details)
    : std::runtime_error("PlatformException(" + code + ", " + message +
                         (details.isNull() ? std::string() : ", " + details.debugString()) + ")"),
      code_(std::move(code)),
      message_(std::move(message)),
      details_(std::move(details)) {}

// The base is built before the members, so the text is composed while both strings are still
// intact. The short text appears only when both are empty, as after a bare notImplemented().
NotImplementedException::NotImplementedException(std::string method, std::string channel)
    : std::runtime_error(method.empty() && channel.empty()
                             ? std::string("not implemented")
                             : "method " + method + " not implemented on channel " + channel),
      method_(std::move(method)),
      channel_(std::move(channel)) {}

MissingHandlerException::MissingHandlerException(std::string method, std::string channel)
    : std::runtime_error("No implementation found for method " + method + " on channel " + channel),
      method_(std::move(method)),
      channel_(std::move(channel)) {}

// ---------------------------------------------------------------------------------------------
// Hub

namespace detail {

// Owned by the hub through a shared pointer. Endpoints and replies hold it weakly and lock it for
// one operation at a time, so a failed lock is how they learn that the hub is gone.
struct HubCore {
    explicit HubCore(Scheduler& s) : scheduler(s) {}
    struct Entry {
        ChannelEndpoint::HandlerId id;
        BinaryHandler handler;
    };
    Scheduler& scheduler;
    std::unordered_map<std::string, Entry> handlers[2];  // by the side that handles
    // Incremented before use: the first registration gets 1, which leaves 0 free to mean that
    // nothing was registered.
    ChannelEndpoint::HandlerId nextId = 0;
};

// Shared by the copies of one ChannelReply. The last copy to go runs the destructor, which turns a
// missing answer into "no reply", so a handler that wants to answer later must keep a copy.
struct ReplyState {
    ReplyState(std::weak_ptr<HubCore> c, BinaryReplyCallback cb) : core(std::move(c)), onReply(std::move(cb)) {}
    ~ReplyState() {
        if (!answered) deliver(std::nullopt);
    }
    // Both callers check answered first, so this runs once per message. The flag is set before
    // anything else, so the message counts as answered even without a callback or a hub.
    void deliver(std::optional<Bytes> reply) {
        answered = true;
        if (!onReply) return;
        // With the hub gone the engine is shutting down; nothing is left to run the reply on.
        auto c = core.lock();
        if (!c) return;
        // Posted rather than called, so the sender's callback does not run inside the handler that
        // is answering.
        c->scheduler.post([cb = std::move(onReply), r = std::move(reply)]() mutable { cb(std::move(r)); });
        // A moved-from std::function has an unspecified value, so it is emptied explicitly.
        onReply = nullptr;
    }

    std::weak_ptr<HubCore> core;
    BinaryReplyCallback onReply;
    bool answered = false;
};

}  // namespace detail

void ChannelReply::operator()(std::optional<Bytes> reply) const {
    if (!state_ || state_->answered) return;
    state_->deliver(std::move(reply));
}

// A handle whose state was moved away counts as answered, in line with operator(), which ignores
// calls on it.
bool ChannelReply::answered() const { return !state_ || state_->answered; }

ChannelHub::ChannelHub(Scheduler& scheduler) : core_(std::make_shared<detail::HubCore>(scheduler)) {}

// Handlers may hold unanswered replies; they see the core as gone and post nothing.
ChannelHub::~ChannelHub() = default;

Scheduler& ChannelHub::scheduler() const { return core_->scheduler; }

ChannelEndpoint::HandlerId ChannelEndpoint::setHandler(const std::string& name, BinaryHandler handler) const {
    auto core = core_.lock();
    if (!core) return 0;
    auto& map = core->handlers[static_cast<int>(side_)];
    if (!handler) {
        map.erase(name);
        return 0;
    }
    const auto id = ++core->nextId;
    map.insert_or_assign(name, detail::HubCore::Entry{id, std::move(handler)});
    return id;
}

void ChannelEndpoint::clearHandler(const std::string& name) const {
    if (auto core = core_.lock()) core->handlers[static_cast<int>(side_)].erase(name);
}

void ChannelEndpoint::clearHandler(const std::string& name, HandlerId onlyIf) const {
    auto core = core_.lock();
    if (!core) return;
    auto& map = core->handlers[static_cast<int>(side_)];
    auto it = map.find(name);
    // If one owner registers and gets id 1, and another then replaces it with id 2, a clear with
    // id 1 finds 2 here and leaves the newer handler in place.
    if (it != map.end() && it->second.id == onlyIf) map.erase(it);
}

bool ChannelEndpoint::hasHandler(const std::string& name) const {
    auto core = core_.lock();
    return core && core->handlers[static_cast<int>(side_)].count(name) != 0;
}

void ChannelEndpoint::send(std::string name, Bytes message, BinaryReplyCallback onReply) const {
    auto core = core_.lock();
    // With no hub there is no scheduler to post on, so the callback runs before send returns.
    // Callers must have their state ready by then.
    if (!core) {
        if (onReply) onReply(std::nullopt);
        return;
    }
    // Messages cross over: a send from Host (0) looks in handlers[1], one from App (1) in
    // handlers[0].
    const int target = side_ == Side::Host ? static_cast<int>(Side::App) : static_cast<int>(Side::Host);
    core->scheduler.post([weak = core_, target, name = std::move(name), message = std::move(message),
                          onReply = std::move(onReply)]() mutable {
        auto core = weak.lock();
        if (!core) {
            if (onReply) onReply(std::nullopt);
            return;
        }
        // The lookup happens at delivery, not at sending, so a handler installed between the two
        // still receives the message, and one cleared in between does not.
        auto it = core->handlers[target].find(name);
        if (it == core->handlers[target].end()) {
            if (onReply) onReply(std::nullopt);
            return;
        }
        // A copy, so the handler may replace or clear itself while it runs.
        BinaryHandler handler = it->second.handler;
        // Drops the strong reference before foreign code runs; otherwise this delivery would keep
        // the core alive even if the handler destroyed the hub.
        core.reset();
        handler(message, ChannelReply(std::make_shared<detail::ReplyState>(weak, std::move(onReply))));
    });
}

// ---------------------------------------------------------------------------------------------
// Method channels

Bytes errorEnvelope(const MessageCodec& codec, MethodError error) {
    try {
        return codec.encodeErrorEnvelope(error);
    } catch (const CodecError&) {
        // The error is this function's own copy, so clearing its details for the second attempt
        // leaves the caller's value alone.
        error.details = {};
        return codec.encodeErrorEnvelope(error);
    }
}

namespace {

// The outer optional says whether an answer has come, the inner one whether it holds bytes. With a
// single layer, "still waiting" and "no reply" would look the same.
struct ReplyWait {
    std::optional<std::optional<Bytes>> result;
    std::coroutine_handle<> waiter;
};

struct ReplyAwaitable {
    std::shared_ptr<ReplyWait> st;
    // Already true when send answered on the spot because the hub was gone. The coroutine must
    // then go on without suspending, as no later callback would resume it.
    bool await_ready() const noexcept { return st->result.has_value(); }
    void await_suspend(std::coroutine_handle<> h) { st->waiter = h; }
    std::optional<Bytes> await_resume() { return std::move(*st->result); }
};

ReplyAwaitable sendAndWait(const ChannelEndpoint& ep, std::string name, Bytes message) {
    auto st = std::make_shared<ReplyWait>();
    ep.send(std::move(name), std::move(message), [st](std::optional<Bytes> reply) {
        st->result.emplace(std::move(reply));
        // Empty when the answer came before the co_await. The handle is cleared before resuming
        // because the coroutine may run to its end and destroy its frame, leaving the handle
        // dangling.
        if (auto w = st->waiter) {
            st->waiter = {};
            w.resume();
        }
    });
    return ReplyAwaitable{st};
}

// Parameters by value: the call must not depend on the channel object after it suspends.
QCoro::Task<CodecValue> invokeOn(ChannelEndpoint ep, std::string channel, MessageCodec codec, std::string method,
                                 CodecValue arguments) {
    Bytes message = codec.encodeMethodCall(MethodCall{method, std::move(arguments)});
    std::optional<Bytes> reply = co_await sendAndWait(ep, channel, std::move(message));
    // An absent reply and an empty one are sorted out before decoding, since neither contains an
    // envelope.
    if (!reply) throw MissingHandlerException(method, channel);
    if (reply->empty()) throw NotImplementedException(method, channel);
    MethodEnvelope envelope = codec.decodeEnvelope(*reply);
    if (auto* error = std::get_if<MethodError>(&envelope)) {
        throw PlatformException(error->code, error->message, error->details);
    }
    co_return std::get<CodecValue>(std::move(envelope));
}

// The parameters are by value because the channel's handler returns at the first suspension while
// this goes on. Sharing the method handler keeps its captures alive if it is replaced or cleared
// while a call is still running.
QCoro::Task<> answerCall(std::shared_ptr<MethodCallHandler> handler, MessageCodec codec, Bytes message,
                         ChannelReply reply) {
    // Kept in this frame for the whole call: the handler takes it by reference and its coroutine
    // may read it after suspending.
    MethodCall call;
    try {
        call = codec.decodeMethodCall(message);
    } catch (const CodecError& e) {
        reply(errorEnvelope(codec, {"error", std::string("malformed method call: ") + e.what(), {}}));
        co_return;
    }
    std::optional<Bytes> answer;
    try {
        CodecValue result = co_await (*handler)(call);
        // Encoded inside the try, so a result that the codec refuses is answered as an error
        // rather than leaving the call without an envelope.
        answer = codec.encodeSuccessEnvelope(result);
    } catch (const NotImplementedException&) {
        // This clause and the next must stay ahead of std::exception, from which both types
        // derive; otherwise an unknown method would be answered with code "error".
        answer = Bytes{};
    } catch (const PlatformException& e) {
        answer = errorEnvelope(codec, {e.code(), e.message(), e.details()});
    } catch (const std::exception& e) {
        answer = errorEnvelope(codec, {"error", e.what(), {}});
    } catch (...) {
        answer = errorEnvelope(codec, {"error", "unknown error", {}});
    }
    reply(std::move(answer));
}

}  // namespace

MethodChannel::MethodChannel(ChannelEndpoint endpoint, std::string name, MessageCodec codec)
    : endpoint_(std::move(endpoint)), name_(std::move(name)), codec_(std::move(codec)) {}

QCoro::Task<CodecValue> MethodChannel::invokeMethod(std::string method, CodecValue arguments) const {
    return invokeOn(endpoint_, name_, codec_, std::move(method), std::move(arguments));
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const {
    if (!handler) {
        endpoint_.clearHandler(name_);
        return;
    }
    // Each delivery copies the binary handler. Sharing the method handler makes those copies refer
    // to one object, so state it holds carries over from call to call.
    auto shared = std::make_shared<MethodCallHandler>(std::move(handler));
    endpoint_.setHandler(name_, [shared, codec = codec_](const Bytes& message, ChannelReply reply) {
        // The returned task is dropped on purpose: a QCoro task starts at once and runs to its end
        // without an owner.
        answerCall(shared, codec, message, std::move(reply));
    });
}

// ---------------------------------------------------------------------------------------------
// Event channels

struct EventSink::State {
    ChannelEndpoint endpoint;
    std::string name;
    MessageCodec codec;
    // Shared by the copies of a sink and by the stream handler, so clearing it in one place
    // silences them all.
    bool active = true;
};

void EventSink::success(const CodecValue& event) const {
    if (!state_ || !state_->active) return;
    state_->endpoint.send(state_->name, state_->codec.encodeSuccessEnvelope(event));
}

void EventSink::error(std::string code, std::string message, CodecValue details) const {
    if (!state_ || !state_->active) return;
    state_->endpoint.send(state_->name,
                          errorEnvelope(state_->codec, {std::move(code), std::move(message), std::move(details)}));
}

void EventSink::endOfStream() const {
    if (!state_ || !state_->active) return;
    // A later "cancel" from App then finds no active stream, so onCancel is not called for a
    // stream that the host ended itself.
    state_->active = false;
    state_->endpoint.send(state_->name, Bytes{});
}

bool EventSink::active() const { return state_ && state_->active; }

struct EventSubscription::State {
    ChannelEndpoint endpoint;
    std::string name;
    MessageCodec codec;
    CodecValue arguments;
    std::function<void(const CodecValue&)> onEvent;
    std::function<void(std::exception_ptr)> onError;
    std::function<void()> onDone;
    ChannelEndpoint::HandlerId handlerId = 0;
    bool active = true;

    // Only reports: the subscription stays active, so events can still arrive after an error.
    void fail(std::exception_ptr e) const {
        if (onError) onError(std::move(e));
    }
};

void EventSubscription::cancel() {
    if (!state_ || !state_->active) return;
    // Taken out of the member first, so this object is already inactive if anything below calls
    // back into it. The state is freed on return unless a running handler has it locked.
    auto st = std::move(state_);
    st->active = false;
    st->endpoint.clearHandler(st->name, st->handlerId);
    // The listen arguments are sent again, so that the host's onCancel receives the same value its
    // onListen did.
    st->endpoint.send(st->name, st->codec.encodeMethodCall(MethodCall{"cancel", st->arguments}));
}

bool EventSubscription::active() const { return state_ && state_->active; }

EventChannel::EventChannel(ChannelEndpoint endpoint, std::string name, MessageCodec codec)
    : endpoint_(std::move(endpoint)), name_(std::move(name)), codec_(std::move(codec)) {}

namespace {

// One per installed stream handler, kept across messages so that a "cancel" or a second "listen"
// can find the sink handed out earlier.
struct StreamState {
    StreamHandler handler;
    std::shared_ptr<EventSink::State> current;
};

}  // namespace

void EventChannel::setStreamHandler(StreamHandler handler) const {
    if (!handler.onListen) {
        clearStreamHandler();
        return;
    }
    auto stream = std::make_shared<StreamState>();
    stream->handler = std::move(handler);
    endpoint_.setHandler(name_, [stream, endpoint = endpoint_, name = name_, codec = codec_](
                                    const Bytes& message, ChannelReply reply) {
        MethodCall call;
        try {
            call = codec.decodeMethodCall(message);
        } catch (const CodecError& e) {
            reply(errorEnvelope(codec, {"error", std::string("malformed method call: ") + e.what(), {}}));
            return;
        }
        auto stopCurrent = [&](const CodecValue& args) {
            if (!stream->current || !stream->current->active) return false;
            // Switched off before onCancel runs, so anything the host still sends from there is
            // dropped. The result tells the "cancel" branch whether there was a stream to stop.
            stream->current->active = false;
            stream->current.reset();
            if (stream->handler.onCancel) stream->handler.onCancel(args);
            return true;
        };
        try {
            if (call.method == "listen") {
                // A second listen replaces the first, as a new subscriber does.
                stopCurrent(CodecValue{});
                // The sink is active before onListen gets it, so the host may send events from
                // inside that call. Those are posted ahead of the reply to "listen".
                stream->current = std::make_shared<EventSink::State>(EventSink::State{endpoint, name, codec});
                try {
                    stream->handler.onListen(call.arguments, EventSink(stream->current));
                } catch (...) {
                    // A host that stored the sink before throwing must not go on sending to a
                    // listen that failed. The rethrow lets the outer clauses turn the exception
                    // into the reply.
                    stream->current->active = false;
                    stream->current.reset();
                    throw;
                }
                reply(codec.encodeSuccessEnvelope({}));
            } else if (call.method == "cancel") {
                if (stopCurrent(call.arguments)) {
                    reply(codec.encodeSuccessEnvelope({}));
                } else {
                    reply(errorEnvelope(codec, {"error", "No active stream to cancel", {}}));
                }
            } else {
                reply(Bytes{});
            }
        } catch (const PlatformException& e) {
            reply(errorEnvelope(codec, {e.code(), e.message(), e.details()}));
        } catch (const std::exception& e) {
            reply(errorEnvelope(codec, {"error", e.what(), {}}));
        }
    });
}

void EventChannel::clearStreamHandler() const { endpoint_.clearHandler(name_); }

EventSubscription EventChannel::listen(std::function<void(const CodecValue&)> onEvent,
                                       std::function<void(std::exception_ptr)> onError, std::function<void()> onDone,
                                       CodecValue arguments) const {
    auto st = std::make_shared<EventSubscription::State>();
    st->endpoint = endpoint_;
    st->name = name_;
    st->codec = codec_;
    st->arguments = std::move(arguments);
    st->onEvent = std::move(onEvent);
    st->onError = std::move(onError);
    st->onDone = std::move(onDone);

    // The handler holds the state weakly: a subscription that is gone receives nothing.
    std::weak_ptr<EventSubscription::State> weak = st;
    // Installed before "listen" is sent, so that even the first event finds a handler.
    st->handlerId = endpoint_.setHandler(name_, [weak](const Bytes& message, ChannelReply) {
        auto st = weak.lock();
        if (!st || !st->active) return;
        if (message.empty()) {
            // Marked inactive and unregistered before onDone, so onDone can listen on this channel
            // again without the new handler being removed. Destroying the subscription later sends
            // no "cancel".
            st->active = false;
            st->endpoint.clearHandler(st->name, st->handlerId);
            if (st->onDone) st->onDone();
            return;
        }
        MethodEnvelope envelope;
        try {
            envelope = st->codec.decodeEnvelope(message);
        } catch (const CodecError&) {
            // A message that cannot be decoded is reported and skipped; the following ones are
            // still delivered.
            st->fail(std::current_exception());
            return;
        }
        if (auto* error = std::get_if<MethodError>(&envelope)) {
            st->fail(std::make_exception_ptr(PlatformException(error->code, error->message, error->details)));
        } else if (st->onEvent) {
            // Called outside the try, so an exception from the listener's own code is not mistaken
            // for a decoding failure.
            st->onEvent(std::get<CodecValue>(envelope));
        }
    });

    // Only failures matter in this reply; a success envelope is ignored because events arrive
    // through the handler above. If the hub is already gone, onError is called before listen
    // returns.
    endpoint_.send(name_, codec_.encodeMethodCall(MethodCall{"listen", st->arguments}),
                   [weak](std::optional<Bytes> reply) {
                       auto st = weak.lock();
                       if (!st || !st->active) return;
                       if (!reply) {
                           st->fail(std::make_exception_ptr(MissingHandlerException("listen", st->name)));
                           return;
                       }
                       if (reply->empty()) {
                           st->fail(std::make_exception_ptr(NotImplementedException("listen", st->name)));
                           return;
                       }
                       try {
                           auto envelope = st->codec.decodeEnvelope(*reply);
                           if (auto* error = std::get_if<MethodError>(&envelope)) {
                               st->fail(std::make_exception_ptr(
                                   PlatformException(error->code, error->message, error->details)));
                           }
                       } catch (const CodecError&) {
                           st->fail(std::current_exception());
                       }
                   });
    // The caller now holds the one lasting strong reference, so discarding the result cancels the
    // stream at once.
    return EventSubscription(std::move(st));
}

}  // namespace lintra
