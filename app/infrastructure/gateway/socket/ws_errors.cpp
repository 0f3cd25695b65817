/*
 * Turns failures of the session socket into exceptions whose type says how they may be retried,
 * and reads such exceptions back to tell whether an action went unknown to the gateway. Raising
 * goes through wsError, which picks the type from the fields. Reading goes through
 * unsentReasonFor, whose order of tests decides the answer when one exception fits several kinds.
 * The rest prepares text for log lines.
 */
#include "app/infrastructure/gateway/socket/ws_errors.h"

#include "app/infrastructure/gateway/allowance/allowance_spent.h"
#include "app/infrastructure/resiliency/failure_policy.h"
#include "platform/toolkit/async.h"

#include <QRegularExpression>

namespace lintra {

WsConnectionException::WsConnectionException(const QString& message, Fields f)
    : std::runtime_error(("WsConnectionException: " + message).toStdString()), message_(message), f_(std::move(f)) {}

std::exception_ptr wsError(const QString& message, WsConnectionException::Fields f) {
    // Both conditions are needed for the gate-held type: retriable with linkDown gives
    // WsLinkFailure, while retriable with timeout, or linkDown without retriable, gives the plain
    // exception.
    const bool link = f.retriable && (f.reason == UnsentReason::linkDown || f.reason == UnsentReason::connectionLost);
    if (link) return std::make_exception_ptr(WsLinkFailure(message, std::move(f)));
    return std::make_exception_ptr(WsConnectionException(message, std::move(f)));
}

WsCancelledException::WsCancelledException(const QString& message)
    : std::runtime_error(("WsCancelledException: " + message).toStdString()) {}

WsUpgradeRefused::WsUpgradeRefused(int status)
    : std::runtime_error("WsUpgradeRefused: the gateway answered the upgrade " + std::to_string(status)),
      status_(status) {}

std::optional<QString> WsUpgradeRefused::gatewayCode() const {
    if (status_ == 426) return QStringLiteral("upgrade_required");
    return std::nullopt;
}

std::optional<UnsentReason> unsentReasonFor(const std::exception_ptr& error) {
    if (!error) return std::nullopt;
    try {
        // Rethrowing lets the handlers sort by type. The two socket exceptions come first because
        // they carry their own reason, which the general tests below would replace.
        std::rethrow_exception(error);
    } catch (const WsConnectionException& e) {
        return e.reason();
    } catch (const WsCallTimedOut& e) {
        return e.reason();
    } catch (const WsCancelledException&) {
        return std::nullopt;
    } catch (const AllowanceSpent&) {
        return std::nullopt;
    } catch (const std::exception& e) {
        if (dynamic_cast<const CancellationHint*>(&e)) return std::nullopt;
        // A failed upgrade never reached the action, whatever status it got.
        if (dynamic_cast<const WebSocketChannelFailure*>(&e)) return UnsentReason::linkDown;
        // An HTTP status counts as an answer, so a WsUpgradeRefused of 403 gives none. A sign-in
        // failure skips this test: its status does not show that the gateway saw the action.
        if (dynamic_cast<const SignInFailureHint*>(&e) == nullptr) {
            if (const auto* s = dynamic_cast<const HttpStatusCarrier*>(&e); s && s->statusCode()) return std::nullopt;
        }
        if (dynamic_cast<const TimeoutError*>(&e) || isTimeoutFailure(e)) return UnsentReason::timeout;
        if (dynamic_cast<const WebSocketChannelFailure*>(&e) || isTransportFailure(e)) return UnsentReason::linkDown;
        return UnsentReason::sendFailed;
    } catch (...) {
        return UnsentReason::sendFailed;
    }
}

QString describeError(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

QString redactJwt(const QString& text) {
    // The match ends at &, #, white space or a quote, so "jwt=abc&v=1" becomes
    // "jwt=<redacted>&v=1".
    static const QRegularExpression token(QStringLiteral("jwt=[^&#\\s'\"]+"));
    QString out = text;
    out.replace(token, QStringLiteral("jwt=<redacted>"));
    return out;
}

}  // namespace lintra
