#pragma once
// Method calls answered through a reply callback, for handlers whose answer comes later than the
// call returns (a speech that is still sounding, a window that is not listening yet).

#include "platform/toolkit/channels.h"
#include "platform/toolkit/codec.h"

#include <functional>
#include <string>

namespace lintra {

// The answer to one call. Copyable; the first answer counts and later ones are ignored. When
// every copy is dropped unanswered the caller is told that nobody handled it.
class MethodResult {
public:
    MethodResult(ChannelReply reply, MessageCodec codec) : reply_(std::move(reply)), codec_(std::move(codec)) {}

    void success(const CodecValue& value = {}) const;
    void error(std::string code, std::string message = {}, CodecValue details = {}) const;
    void notImplemented() const;
    bool answered() const { return reply_.answered(); }

private:
    ChannelReply reply_;
    MessageCodec codec_;
};

using MethodReplyHandler = std::function<void(const MethodCall& call, MethodResult result)>;

// Installs the handler for `name` on this side of the endpoint; a null handler clears it.
ChannelEndpoint::HandlerId setMethodReplyHandler(const ChannelEndpoint& endpoint, const std::string& name,
                                                 MethodReplyHandler handler, MessageCodec codec = {});

}  // namespace lintra
