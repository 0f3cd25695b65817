#include "native/host/messages/audio_api_channels.h"

#include "native/host/messages/audio_messages.h"
#include "platform/toolkit/channels.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace lintra {

namespace {

std::string channelName(std::string_view api, std::string_view method, std::string_view suffix) {
    std::string name(kAudioApiChannelPrefix);
    name += "vexa_mediaengine.";
    name += api;
    name += '.';
    name += method;
    if (!suffix.empty()) {
        name += '.';
        name += suffix;
    }
    return name;
}

// The class name as written in code, without its namespaces.
std::string plainTypeName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     std::free);
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    const auto templ = name.find('<');
    const auto cut = name.rfind("::", templ);
    if (cut != std::string::npos && (templ == std::string::npos || cut < templ)) name = name.substr(cut + 2);
    return name;
}

std::string stackText() {
    void* frames[64];
    const int n = ::backtrace(frames, 64);
    std::string out = "[";
    if (char** symbols = ::backtrace_symbols(frames, n)) {
        for (int i = 0; i < n; ++i) {
            if (i) out += ", ";
            out += symbols[i];
        }
        std::free(symbols);
    }
    return out + "]";
}

CodecValue optionalText(const std::optional<std::string>& s) { return s ? CodecValue(*s) : CodecValue(); }

// A failure as the three items of an error reply: the platform's own errors as they are, any other
// as `other` writes it from the exception (null for a throw of no standard kind).
template <typename Other>
CodecValue errorList(std::exception_ptr error, Other other) {
    try {
        std::rethrow_exception(error);
    } catch (const HostApiError& e) {
        return CodecList{e.code(), optionalText(e.message()), e.details()};
    } catch (const PlatformException& e) {
        return CodecList{e.code(), e.message(), e.details()};
    } catch (const std::exception& e) {
        return other(&e);
    } catch (...) {
        return other(nullptr);
    }
}

}  // namespace

std::string audioPlatformChannel(std::string_view method, std::string_view suffix) {
    return channelName("AudioPlatformApi", method, suffix);
}

std::string audioCallbackChannel(std::string_view method, std::string_view suffix) {
    return channelName("AudioCallbackApi", method, suffix);
}

HostApiError::HostApiError(std::string code, std::optional<std::string> message, CodecValue details)
    : PlatformException(std::move(code), message.value_or(std::string()), std::move(details)),
      message_(std::move(message)) {}

std::optional<CodecValue> decodeApiMessage(const std::optional<Bytes>& bytes) {
    if (!bytes) return std::nullopt;
    try {
        return audioApiMessageCodec().decode(*bytes);
    } catch (const CodecError&) {
        return std::nullopt;
    }
}

CodecValue wrapError(std::exception_ptr error) {
    return errorList(error, [](const std::exception* e) -> CodecValue {
        return CodecList{e ? std::string(e->what()) : std::string("unknown error"),
                         e ? plainTypeName(typeid(*e)) : std::string("unknown"), "Stacktrace: " + stackText()};
    });
}

std::optional<HostApiError> readCallbackReply(const std::string& channel, const std::optional<CodecValue>& reply) {
    if (!reply || !reply->isList()) {
        return HostApiError("channel-error", "Unable to establish connection on channel: '" + channel + "'.",
                            std::string());
    }
    const CodecList& items = reply->asList();
    if (items.size() <= 1) return std::nullopt;
    const auto text = [](const CodecValue& v) -> std::optional<std::string> {
        auto present = nilOrValue(v);
        if (!present || !present->isString()) return std::nullopt;
        return present->asString();
    };
    const std::string code = items[0].isString() ? items[0].asString() : items[0].debugString();
    const std::optional<std::string> details = items.size() > 2 ? text(items[2]) : std::nullopt;
    return HostApiError(code, text(items[1]), details ? CodecValue(*details) : CodecValue());
}

CodecValue extractReplyValueOrThrow(const std::string& channel, const std::optional<CodecValue>& reply,
                                    bool resultMayBeNull) {
    if (!reply || !reply->isList()) {
        throw HostApiError("channel-error", "Unable to establish connection on channel: \"" + channel + "\".");
    }
    const CodecList& items = reply->asList();
    if (items.size() > 1) {
        const std::string code = items[0].isString() ? items[0].asString() : items[0].debugString();
        std::optional<std::string> message;
        if (items[1].isString()) message = items[1].asString();
        throw HostApiError(code, message, items.size() > 2 ? items[2] : CodecValue());
    }
    CodecValue result = items.empty() ? CodecValue() : items[0];
    if (result.isNull() && !resultMayBeNull) {
        throw HostApiError("null-error", std::string("Host platform returned null value for non-null return value."));
    }
    return result;
}

CodecValue wrapResponse(std::exception_ptr error) {
    if (!error) return CodecList{};
    return errorList(error, [](const std::exception* e) -> CodecValue {
        return CodecList{std::string("error"), std::string(e ? e->what() : "unknown error"), CodecValue()};
    });
}

}  // namespace lintra
