#pragma once

#include "app/infrastructure/gateway/allowance/retry_link_gate.h"
#include "app/infrastructure/gateway/unsent/unsent_queue.h"
#include "app/infrastructure/resiliency/failure_capabilities.h"
#include "platform/toolkit/async.h"

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>

namespace lintra {

// A failure of the session socket or of an action on it.
class WsConnectionException : public std::runtime_error,
                              public GatewayCodeCarrier,
                              public GatewayMetaCarrier,
                              public RetriableHint {
public:
    struct Fields {
        std::optional<QString> gatewayCode;
        std::optional<GatewayErrorCategory> gatewayCategory;
        bool retriable = false;
        std::optional<GatewayMeta> gatewayMeta;
        std::optional<UnsentReason> reason;
    };
    WsConnectionException(const QString& message, Fields f);

    QString message() const { return message_; }
    std::optional<QString> gatewayCode() const override { return f_.gatewayCode; }
    std::optional<GatewayErrorCategory> gatewayCategory() const override { return f_.gatewayCategory; }
    std::optional<GatewayMeta> gatewayMeta() const override { return f_.gatewayMeta; }
    bool retriable() const override { return f_.retriable; }
    std::optional<UnsentReason> reason() const { return f_.reason; }

private:
    QString message_;
    Fields f_;
};

// The link itself failed (not connected, connection lost): retries park at the link gate.
class WsLinkFailure : public WsConnectionException, public GateHeldFailure {
public:
    using WsConnectionException::WsConnectionException;
};

// Builds the exception of a failure; a retriable link failure gets the gate-held kind.
std::exception_ptr wsError(const QString& message, WsConnectionException::Fields f);

// An action on the socket got no answer within its limit: a time-out like any other call's, told
// and run again as one, that also says whether the gateway never had the action.
class WsCallTimedOut : public TimeoutError {
public:
    WsCallTimedOut(std::int64_t ms, std::optional<UnsentReason> reason) : TimeoutError(ms), reason_(reason) {}
    std::optional<UnsentReason> reason() const { return reason_; }

private:
    std::optional<UnsentReason> reason_;
};

class WsCancelledException : public std::runtime_error, public CancellationHint {
public:
    explicit WsCancelledException(const QString& message);
};

// The gateway answered the upgrade with a refusal (400 to 499).
class WsUpgradeRefused : public std::runtime_error, public GatewayCodeCarrier, public HttpStatusCarrier {
public:
    explicit WsUpgradeRefused(int status);
    std::optional<QString> gatewayCode() const override;
    std::optional<GatewayErrorCategory> gatewayCategory() const override { return std::nullopt; }
    std::optional<int> statusCode() const override { return status_; }

private:
    int status_;
};

// The upgrade was answered with 500 or above.
class UpgradeUnavailable : public WebSocketChannelFailure, public HttpStatusCarrier {
public:
    explicit UpgradeUnavailable(int status)
        : WebSocketChannelFailure("upgrade answered " + std::to_string(status)), status_(status) {}
    // Lets the shared failure policy treat it as the passing 5xx it is.
    std::optional<int> statusCode() const override { return status_; }

private:
    int status_;
};

// No connection, no HTTP answer, an answer below 400 or none within the time limit. Worth trying
// again once the link is back: a final transcription that met a socket just recycled for its
// silence was failed for good on it, its row left with its preview or thrown away.
class NetworkConnectException : public WebSocketChannelFailure, public NetworkConnectHint, public RetriableHint {
public:
    using WebSocketChannelFailure::WebSocketChannelFailure;
    bool retriable() const override { return true; }
};

// Why an action failed without the gateway knowing of it; none when the gateway answered.
std::optional<UnsentReason> unsentReasonFor(const std::exception_ptr& error);

// The failure's text for a log line ("unknown error" when it has none).
QString describeError(const std::exception_ptr& error);

// Every "jwt=<token>" in `text` with the token replaced by "<redacted>".
QString redactJwt(const QString& text);

}  // namespace lintra
