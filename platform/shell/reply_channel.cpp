/*
 * Wraps a channel's raw byte replies in the codec's success and error envelopes, so that a handler
 * may answer a method call after it has returned. An incoming message is decoded into a call and
 * handed over with a result object that carries the reply; one that fails to decode is answered
 * with an error and does not reach the handler.
 */
#include "platform/shell/reply_channel.h"

namespace lintra {

void MethodResult::success(const CodecValue& value) const {
    if (answered()) return;
    Bytes bytes;
    try {
        // Encoding ends before the reply is used, so a value the codec cannot encode still gets
        // the caller an error answer.
        bytes = codec_.encodeSuccessEnvelope(value);
    } catch (const CodecError& e) {
        bytes = codec_.encodeErrorEnvelope({"error", std::string("unencodable answer: ") + e.what(), {}});
    }
    reply_(std::move(bytes));
}

void MethodResult::error(std::string code, std::string message, CodecValue details) const {
    if (answered()) return;
    reply_(errorEnvelope(codec_, {std::move(code), std::move(message), std::move(details)}));
}

void MethodResult::notImplemented() const { reply_(Bytes{}); }

ChannelEndpoint::HandlerId setMethodReplyHandler(const ChannelEndpoint& endpoint, const std::string& name,
                                                 MethodReplyHandler handler, MessageCodec codec) {
    if (!handler) {
        endpoint.clearHandler(name);
        return 0;
    }
    return endpoint.setHandler(name, [handler = std::move(handler), codec](const Bytes& message, ChannelReply reply) {
        MethodResult result(reply, codec);
        MethodCall call;
        try {
            call = codec.decodeMethodCall(message);
        } catch (const CodecError& e) {
            result.error("error", std::string("malformed method call: ") + e.what());
            return;
        }
        handler(call, result);
    });
}

}  // namespace lintra
