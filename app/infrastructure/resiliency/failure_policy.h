#pragma once

#include "app/infrastructure/resiliency/failure_capabilities.h"
#include "app/infrastructure/resiliency/random_source.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>

namespace lintra {

// Whether a failure is worth another attempt. Every part that talks to the gateway, the network or
// the object store decides with these functions; they read only the capability interfaces (and the
// transport, time-out and not-implemented failures), so a new failure type joins by implementing
// them. Each takes the failure as a std::exception or as the std::exception_ptr a task carries; a
// thrown value that is no std::exception counts as an unknown failure.
enum class RetryDecision { retry, fatal };

QString retryDecisionName(RetryDecision d);  // "retry", "fatal"

// The 11 pass-level codes, the 4 allowance codes, and the 19 entitlement refusals, in their order.
const QStringList& passLevelGatewayCodes();
const QStringList& allowanceGatewayCodes();
const QStringList& entitlementRefusalGatewayCodes();
// Gateway codes that mean the pass itself lapsed; only its issuer can restore it.
const QStringList& passLapsedGatewayCodes();

// Reading failures.
std::optional<QString> gatewayCodeOf(const std::exception& e);
std::optional<QString> gatewayCodeOf(const std::exception_ptr& e);
bool isUpgradeRequired(const std::exception& e);
bool isUpgradeRequired(const std::exception_ptr& e);
// A number under `key` of the gateway meta, as an integer; none when absent, not a number or negative.
std::optional<std::int64_t> gatewayMetaInt(const std::exception& e, const char* key);
std::optional<std::int64_t> gatewayMetaInt(const std::exception_ptr& e, const char* key);
std::optional<std::chrono::milliseconds> retryAfterHint(const std::exception& e);
// The server asked for a wait of more than 45 s.
bool outlastsRetryHold(const std::exception& e);
bool isAllowanceRefusal(const std::exception& e);
bool isAllowanceRefusal(const std::exception_ptr& e);
// The pass itself was refused: an unimplemented operation, a pass-level code, or, without a code, a
// sign-in failure with status 401 or 403.
bool isPassAuthFailure(const std::exception& e);
bool isPassAuthFailure(const std::exception_ptr& e);
// Whether the user is shown the failure.
bool failureIsLoud(const std::exception& e, bool retryStillPossible);
bool failureIsLoud(const std::exception_ptr& e, bool retryStillPossible);

// Kinds the policy knows without capabilities.
bool isTimeoutFailure(const std::exception& e);
bool isTransportFailure(const std::exception& e);  // socket, TLS or HTTP client
bool isNotImplementedFailure(const std::exception& e);

// Deciding and waiting.
RetryDecision classifyError(const std::exception& e);
RetryDecision classifyError(const std::exception_ptr& e);
bool isRetryable(const std::exception& e);
bool isRetryable(const std::exception_ptr& e);
// A plain transport failure, possibly wrapped by WebSocket channel failures.
bool isNetworkFailure(const std::exception& e);
bool isNetworkFailure(const std::exception_ptr& e);
// The wait the server named: the meta's "retry_after_ms", else the "retry-after" hint capped at 30 s.
std::optional<std::chrono::milliseconds> namedWait(const std::exception& e);
std::optional<std::chrono::milliseconds> namedWait(const std::exception_ptr& e);
// The jittered wait before retry number `attempt` (1-based): 800 ms doubling up to 8 s, plus 0..800 ms.
std::chrono::milliseconds retryBackoff(int attempt, RandomSource& random);

// Calls f with the failure behind p, or returns `otherwise` for a value that is no std::exception.
template <typename R, typename F>
R withFailure(const std::exception_ptr& p, R otherwise, F&& f) {
    if (!p) return otherwise;
    try {
        std::rethrow_exception(p);
    } catch (const std::exception& e) {
        return f(e);
    } catch (...) {
        return otherwise;
    }
}

}  // namespace lintra
