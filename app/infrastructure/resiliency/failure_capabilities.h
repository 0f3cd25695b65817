#pragma once

#include "app/infrastructure/resiliency/gateway_error_category.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>

namespace lintra {

// The gateway's "meta" object of an error body: text keys to any JSON value.
using GatewayMeta = nlohmann::ordered_json;

// What a failure can tell about itself. A failure type of App inherits the ones that apply, next to
// std::exception; the failure policy asks for these, never for concrete types, so a new failure
// joins the policy by implementing them.

class HttpStatusCarrier {
public:
    virtual ~HttpStatusCarrier() = default;
    virtual std::optional<int> statusCode() const = 0;
};

class GatewayCodeCarrier {
public:
    virtual ~GatewayCodeCarrier() = default;
    virtual std::optional<QString> gatewayCode() const = 0;
    virtual std::optional<GatewayErrorCategory> gatewayCategory() const = 0;
};

class GatewayMetaCarrier {
public:
    virtual ~GatewayMetaCarrier() = default;
    // An object, or none.
    virtual std::optional<GatewayMeta> gatewayMeta() const = 0;
};

class RetryAfterCarrier {
public:
    virtual ~RetryAfterCarrier() = default;
    // The hint of the "retry-after" header.
    virtual std::optional<std::chrono::milliseconds> retryAfter() const = 0;
};

class RetriableHint {
public:
    virtual ~RetriableHint() = default;
    virtual bool retriable() const = 0;
};

// Marks work that was called off; never shown, never a plain network failure.
class CancellationHint {
public:
    virtual ~CancellationHint() = default;
};

// Marks the gateway socket's failure to connect at all: shown as being offline.
class NetworkConnectHint {
public:
    virtual ~NetworkConnectHint() = default;
};

// Marks a failure of sign-in or of a token refresh: a bare 401 or 403 of it means the pass itself
// was refused.
class SignInFailureHint {
public:
    virtual ~SignInFailureHint() = default;
};

// A transport failure below HTTP: the socket, TLS, or the HTTP client itself.
class TransportFailure : public std::runtime_error {
public:
    enum class Kind { socket, tls, httpClient };
    TransportFailure(Kind kind, const std::string& message, bool hostAnswered = false)
        : std::runtime_error(message), kind_(kind), hostAnswered_(hostAnswered) {}
    Kind kind() const { return kind_; }
    // The far host itself answered (it refused the connection or closed it): the network up to it
    // works and only the service there does not.
    bool hostAnswered() const { return hostAnswered_; }

private:
    Kind kind_;
    bool hostAnswered_;
};

// A failure of a WebSocket channel; it may wrap the failure underneath.
class WebSocketChannelFailure : public std::runtime_error {
public:
    explicit WebSocketChannelFailure(const std::string& message, std::exception_ptr inner = {})
        : std::runtime_error(message), inner_(std::move(inner)) {}
    const std::exception_ptr& inner() const { return inner_; }
    void setInner(std::exception_ptr inner) { inner_ = std::move(inner); }

private:
    std::exception_ptr inner_;
};

// An operation that the current implementation does not offer (an AI call on a caller without it).
class UnimplementedOperationError : public std::logic_error {
public:
    explicit UnimplementedOperationError(const std::string& operation)
        : std::logic_error("not implemented: " + operation) {}
};

}  // namespace lintra
