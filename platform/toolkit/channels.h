#pragma once

#include "platform/toolkit/codec.h"
#include "platform/toolkit/scheduler.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace lintra {

// ---------------------------------------------------------------------------------------------
// Failures of method calls

// An error answered by the other side: a code, a message and any details.
class PlatformException : public std::runtime_error {
public:
    explicit PlatformException(std::string code, std::string message = {}, CodecValue details = {});
    const std::string& code() const { return code_; }
    const std::string& message() const { return message_; }
    const CodecValue& details() const { return details_; }

private:
    std::string code_;
    std::string message_;
    CodecValue details_;
};

// The handler on the other side does not know the method (it answered with an empty reply).
class NotImplementedException : public std::runtime_error {
public:
    explicit NotImplementedException(std::string method = {}, std::string channel = {});
    const std::string& method() const { return method_; }
    const std::string& channel() const { return channel_; }

private:
    std::string method_;
    std::string channel_;
};

// Nobody handles the channel on the other side.
class MissingHandlerException : public std::runtime_error {
public:
    MissingHandlerException(std::string method, std::string channel);
    const std::string& method() const { return method_; }
    const std::string& channel() const { return channel_; }

private:
    std::string method_;
    std::string channel_;
};

// Thrown from a method call handler: answers "not implemented" to the caller.
[[noreturn]] inline void notImplemented(std::string method = {}) {
    throw NotImplementedException(std::move(method));
}

// ---------------------------------------------------------------------------------------------
// Binary channels

namespace detail {
struct HubCore;
struct ReplyState;
}  // namespace detail

// What comes back for a message: bytes, or none when nobody handled it.
using BinaryReplyCallback = std::function<void(std::optional<Bytes>)>;

// A handler's answer to one message. Copyable; the first call counts, later ones are ignored.
// If every copy is dropped unanswered the sender gets "no reply", so a forgetful handler
// cannot leave a caller waiting for ever.
class ChannelReply {
public:
    void operator()(std::optional<Bytes> reply) const;
    bool answered() const;

private:
    friend class ChannelEndpoint;
    explicit ChannelReply(std::shared_ptr<detail::ReplyState> s) : state_(std::move(s)) {}
    std::shared_ptr<detail::ReplyState> state_;
};

using BinaryHandler = std::function<void(const Bytes& message, ChannelReply reply)>;

// One side (host or App) of a hub. A message sent on one side goes to the handler of that
// name on the other side. A small handle: copies address the same hub, and every operation
// becomes a no-op answering "no reply" once the hub is gone.
class ChannelEndpoint {
public:
    using HandlerId = std::uint64_t;

    ChannelEndpoint() = default;

    // Replaces the handler of that name on this side; a null handler clears it. The id lets
    // an owner clear its own registration without removing a later one.
    HandlerId setHandler(const std::string& name, BinaryHandler handler) const;
    void clearHandler(const std::string& name) const;
    void clearHandler(const std::string& name, HandlerId onlyIf) const;
    bool hasHandler(const std::string& name) const;

    // Delivered later, on the hub's scheduler; the reply comes later again. onReply may be
    // empty for messages that need no answer.
    void send(std::string name, Bytes message, BinaryReplyCallback onReply = {}) const;

    bool attached() const { return !core_.expired(); }

private:
    friend class ChannelHub;
    enum class Side : std::uint8_t { Host = 0, App = 1 };
    ChannelEndpoint(std::weak_ptr<detail::HubCore> core, Side side) : core_(std::move(core)), side_(side) {}

    std::weak_ptr<detail::HubCore> core_;
    Side side_ = Side::App;
};

// The named binary channels of one engine, between its native host and App. Everything is
// delivered asynchronously through the engine's scheduler, in the order sent. The scheduler
// must outlive the hub.
class ChannelHub {
public:
    explicit ChannelHub(Scheduler& scheduler);
    ~ChannelHub();
    ChannelHub(const ChannelHub&) = delete;
    ChannelHub& operator=(const ChannelHub&) = delete;

    ChannelEndpoint host() const { return ChannelEndpoint(core_, ChannelEndpoint::Side::Host); }
    ChannelEndpoint app() const { return ChannelEndpoint(core_, ChannelEndpoint::Side::App); }
    Scheduler& scheduler() const;

private:
    std::shared_ptr<detail::HubCore> core_;
};

// ---------------------------------------------------------------------------------------------
// Method channels

using MethodCallHandler = std::function<QCoro::Task<CodecValue>(const MethodCall& call)>;

// An error envelope that can always be encoded: details that the codec refuses are left out.
Bytes errorEnvelope(const MessageCodec& codec, MethodError error);

// Method calls over a binary channel: the call is the method name then its argument value;
// the reply is a success or error envelope, or empty for "not implemented".
class MethodChannel {
public:
    MethodChannel(ChannelEndpoint endpoint, std::string name, MessageCodec codec = {});

    const std::string& name() const { return name_; }

    // Throws PlatformException, NotImplementedException, MissingHandlerException, or
    // CodecError for a value that cannot be encoded or a reply that cannot be decoded. The
    // task does not depend on this channel object staying alive.
    QCoro::Task<CodecValue> invokeMethod(std::string method, CodecValue arguments = {}) const;

    // The handler answers with its value; by throwing NotImplementedException (notImplemented())
    // it answers "not implemented", by throwing PlatformException an error envelope, and by
    // throwing anything else an error with code "error" and the exception's text. The handler
    // stays installed until replaced or cleared with a null handler.
    void setMethodCallHandler(MethodCallHandler handler) const;

private:
    ChannelEndpoint endpoint_;
    std::string name_;
    MessageCodec codec_;
};

// ---------------------------------------------------------------------------------------------
// Event channels

// The host's way to push events to the one current listener. Copyable; after a cancel, a new
// listen or the end of the stream every call does nothing.
class EventSink {
public:
    void success(const CodecValue& event) const;
    void error(std::string code, std::string message = {}, CodecValue details = {}) const;
    void endOfStream() const;
    bool active() const;

    struct State;

private:
    friend class EventChannel;
    explicit EventSink(std::shared_ptr<State> s) : state_(std::move(s)) {}
    std::shared_ptr<State> state_;
};

struct StreamHandler {
    // A PlatformException (or any exception) thrown here fails the listen call.
    std::function<void(const CodecValue& arguments, EventSink sink)> onListen;
    std::function<void(const CodecValue& arguments)> onCancel;
};

// Keeps a listen alive; destroying it (or cancel()) stops the events and tells the host.
class EventSubscription {
public:
    EventSubscription() = default;
    ~EventSubscription() { cancel(); }
    EventSubscription(EventSubscription&&) noexcept = default;
    EventSubscription& operator=(EventSubscription&& other) noexcept {
        if (this != &other) {
            cancel();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    EventSubscription(const EventSubscription&) = delete;
    EventSubscription& operator=(const EventSubscription&) = delete;

    void cancel();
    // True until cancelled or until the host ended the stream.
    bool active() const;

    struct State;

private:
    friend class EventChannel;
    explicit EventSubscription(std::shared_ptr<State> s) : state_(std::move(s)) {}
    std::shared_ptr<State> state_;
};

// A stream of events from the host to App over a binary channel. App's side sends the
// method call "listen" when it subscribes and "cancel" when it stops; the host sends each
// event as a success or error envelope, and an empty message to end the stream.
class EventChannel {
public:
    EventChannel(ChannelEndpoint endpoint, std::string name, MessageCodec codec = {});

    const std::string& name() const { return name_; }

    // Host side. A handler with no onListen clears it.
    void setStreamHandler(StreamHandler handler) const;
    void clearStreamHandler() const;

    // App side. Events (null ones included) arrive in order on the scheduler. onError gets a
    // PlatformException for an error event or a failed listen, MissingHandlerException when the
    // host has no stream handler, or CodecError for an event that cannot be decoded.
    [[nodiscard]] EventSubscription listen(std::function<void(const CodecValue& event)> onEvent,
                                           std::function<void(std::exception_ptr error)> onError = {},
                                           std::function<void()> onDone = {},
                                           CodecValue arguments = {}) const;

private:
    ChannelEndpoint endpoint_;
    std::string name_;
    MessageCodec codec_;
};

}  // namespace lintra
