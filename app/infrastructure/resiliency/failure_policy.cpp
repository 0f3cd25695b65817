/*
 * Decides what a failure means for its caller: retry or give up, how long to wait, whether to show
 * it, and whether the pass was refused. The readers probe the exception for capability interfaces,
 * the decisions build on those readers, and the exception_ptr overloads unwrap through withFailure
 * before calling the same logic. The only state is the constant code lists, each built on first
 * use. A null pointer or a thrown value that is no std::exception takes the fallback each overload
 * passes: fatal, loud, or nothing known.
 */
#include "app/infrastructure/resiliency/failure_policy.h"

#include "platform/toolkit/async.h"
#include "platform/toolkit/channels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace lintra {

QString retryDecisionName(RetryDecision d) {
    return d == RetryDecision::retry ? QStringLiteral("retry") : QStringLiteral("fatal");
}

const QStringList& passLevelGatewayCodes() {
    static const QStringList codes{
        "pass_not_found",  "pass_revoked",    "pass_inactive",   "pass_suspended",
        "pass_expired",    "device_unknown",  "device_revoked",  "refresh_expired",
        "refresh_invalid", "refresh_replayed", "device_cap_exceeded",
    };
    return codes;
}

// A subset of the pass-level codes: the device and refresh codes are left out, so they refuse the
// pass without counting as a lapse.
const QStringList& passLapsedGatewayCodes() {
    static const QStringList codes{"pass_not_found", "pass_revoked", "pass_inactive", "pass_suspended", "pass_expired"};
    return codes;
}

const QStringList& allowanceGatewayCodes() {
    static const QStringList codes{"msg_hourly", "msg_daily", "msg_total", "token_budget"};
    return codes;
}

// Builds on a copy of the pass-level list, so appending leaves that list unchanged. A code added
// to the pass-level or allowance list joins this one too.
const QStringList& entitlementRefusalGatewayCodes() {
    static const QStringList codes = [] {
        QStringList all = passLevelGatewayCodes();
        all += allowanceGatewayCodes();
        all += QStringList{"action_not_allowed", "persona_not_allowed", "not_entitled", "budget_exceeded"};
        return all;
    }();
    return codes;
}

namespace {
constexpr std::int64_t kRetryHoldMs = 45'000;
constexpr std::int64_t kRetryAfterCapMs = 30'000;

// The capability interfaces do not derive from std::exception, so this is a cross-cast at run
// time. It finds only public bases and gives null when the failure lacks the capability.
template <typename T>
const T* as(const std::exception& e) {
    return dynamic_cast<const T*>(&e);
}

// Walks down through nested channel failures until it meets a transport failure or something else.
// The capability check runs at each level, so a channel wrapping an HTTP failure is not a network
// failure.
bool networkFailure(const std::exception& e, std::set<const void*>& seen) {
    // The application's own failures never count as plain network failures.
    if (as<HttpStatusCarrier>(e) || as<GatewayCodeCarrier>(e) || as<GatewayMetaCarrier>(e) || as<RetriableHint>(e) ||
        as<CancellationHint>(e)) {
        return false;
    }
    if (isTransportFailure(e)) return true;
    if (const auto* channel = as<WebSocketChannelFailure>(e)) {
        // setInner can link channels into a loop; meeting the same object address again ends the
        // walk with false.
        if (!channel->inner() || !seen.insert(&e).second) return false;
        return withFailure<bool>(channel->inner(), false,
                                 [&](const std::exception& inner) { return networkFailure(inner, seen); });
    }
    return false;
}
}  // namespace

std::optional<QString> gatewayCodeOf(const std::exception& e) {
    if (const auto* c = as<GatewayCodeCarrier>(e)) return c->gatewayCode();
    return std::nullopt;
}

std::optional<QString> gatewayCodeOf(const std::exception_ptr& e) {
    return withFailure<std::optional<QString>>(e, std::nullopt, [](const std::exception& x) { return gatewayCodeOf(x); });
}

// An absent code compares unequal to the text, so failures without a code give false.
bool isUpgradeRequired(const std::exception& e) { return gatewayCodeOf(e) == QStringLiteral("upgrade_required"); }

bool isUpgradeRequired(const std::exception_ptr& e) {
    return withFailure<bool>(e, false, [](const std::exception& x) { return isUpgradeRequired(x); });
}

std::optional<std::int64_t> gatewayMetaInt(const std::exception& e, const char* key) {
    const auto* carrier = as<GatewayMetaCarrier>(e);
    if (!carrier) return std::nullopt;
    const std::optional<GatewayMeta> meta = carrier->gatewayMeta();
    if (!meta || !meta->is_object()) return std::nullopt;
    auto it = meta->find(key);
    if (it == meta->end()) return std::nullopt;
    std::int64_t v = 0;
    // The library's is_number_integer is also true for unsigned values, so this branch must come
    // first; otherwise a number above the int64 maximum would be converted without the range
    // check.
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        v = static_cast<std::int64_t>(u);
    } else if (it->is_number_integer()) {
        v = it->get<std::int64_t>();
    } else if (it->is_number_float()) {
        const double d = it->get<double>();
        // Casting a double outside the int64 range is undefined behaviour, so the bounds sit just
        // inside 2^63, about 9.22e18. A value such as 1500.9 passes and becomes 1500.
        if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return std::nullopt;
        v = static_cast<std::int64_t>(d);  // towards zero
    } else {
        return std::nullopt;
    }
    if (v < 0) return std::nullopt;
    return v;
}

std::optional<std::int64_t> gatewayMetaInt(const std::exception_ptr& e, const char* key) {
    return withFailure<std::optional<std::int64_t>>(e, std::nullopt,
                                                    [key](const std::exception& x) { return gatewayMetaInt(x, key); });
}

std::optional<std::chrono::milliseconds> retryAfterHint(const std::exception& e) {
    if (const auto* c = as<RetryAfterCarrier>(e)) return c->retryAfter();
    return std::nullopt;
}

// Reads the meta only, so a long "retry-after" header does not count here. Exactly 45,000 ms is
// still within the hold.
bool outlastsRetryHold(const std::exception& e) {
    return gatewayMetaInt(e, "retry_after_ms").value_or(0) > kRetryHoldMs;
}

bool isAllowanceRefusal(const std::exception& e) {
    const auto code = gatewayCodeOf(e);
    return code && allowanceGatewayCodes().contains(*code);
}

bool isAllowanceRefusal(const std::exception_ptr& e) {
    return withFailure<bool>(e, false, [](const std::exception& x) { return isAllowanceRefusal(x); });
}

bool isTimeoutFailure(const std::exception& e) { return as<TimeoutError>(e) != nullptr; }

bool isTransportFailure(const std::exception& e) { return as<TransportFailure>(e) != nullptr; }

bool isNotImplementedFailure(const std::exception& e) {
    return as<UnimplementedOperationError>(e) != nullptr || as<NotImplementedException>(e) != nullptr;
}

bool isPassAuthFailure(const std::exception& e) {
    if (isNotImplementedFailure(e)) return true;
    // When there is a code it decides alone: a sign-in failure with status 401 and code
    // "msg_daily" is not a pass failure. The status is consulted only without a code.
    if (const auto code = gatewayCodeOf(e)) return passLevelGatewayCodes().contains(*code);
    if (!as<SignInFailureHint>(e)) return false;
    const auto* http = as<HttpStatusCarrier>(e);
    const std::optional<int> status = http ? http->statusCode() : std::nullopt;
    return status == 401 || status == 403;
}

bool isPassAuthFailure(const std::exception_ptr& e) {
    return withFailure<bool>(e, false, [](const std::exception& x) { return isPassAuthFailure(x); });
}

// Allowance and upgrade refusals stay quiet in both cases. Otherwise, while a retry is possible,
// only a fatal failure is loud: a 503 stays quiet and a 404 shows at once. With no retry left,
// both show.
bool failureIsLoud(const std::exception& e, bool retryStillPossible) {
    if (isAllowanceRefusal(e) || isUpgradeRequired(e)) return false;
    return retryStillPossible ? !isRetryable(e) : true;
}

bool failureIsLoud(const std::exception_ptr& e, bool retryStillPossible) {
    return withFailure<bool>(e, true,
                             [retryStillPossible](const std::exception& x) { return failureIsLoud(x, retryStillPossible); });
}

// The order of the checks matters. The named wait comes first, so a 429 whose meta asks for 60,000
// ms is fatal although 429 alone is retried. A status carrier is settled by its status, and one
// without a status is fatal, so a RetriableHint on the same failure is not consulted.
RetryDecision classifyError(const std::exception& e) {
    if (outlastsRetryHold(e)) return RetryDecision::fatal;
    if (isTimeoutFailure(e)) return RetryDecision::retry;
    if (isTransportFailure(e)) return RetryDecision::retry;
    if (const auto* http = as<HttpStatusCarrier>(e)) {
        const std::optional<int> s = http->statusCode();
        if (!s) return RetryDecision::fatal;
        if (*s == 408 || *s == 425 || *s == 429) return RetryDecision::retry;
        if (*s >= 500 && *s <= 599) return RetryDecision::retry;
        return RetryDecision::fatal;
    }
    if (const auto* hint = as<RetriableHint>(e)) return hint->retriable() ? RetryDecision::retry : RetryDecision::fatal;
    // Direct transport failures have returned above, so this catches those wrapped in channel
    // failures.
    return isNetworkFailure(e) ? RetryDecision::retry : RetryDecision::fatal;
}

RetryDecision classifyError(const std::exception_ptr& e) {
    return withFailure<RetryDecision>(e, RetryDecision::fatal, [](const std::exception& x) { return classifyError(x); });
}

bool isRetryable(const std::exception& e) { return classifyError(e) == RetryDecision::retry; }
bool isRetryable(const std::exception_ptr& e) { return classifyError(e) == RetryDecision::retry; }

bool isNetworkFailure(const std::exception& e) {
    std::set<const void*> seen;
    return networkFailure(e, seen);
}

bool isNetworkFailure(const std::exception_ptr& e) {
    return withFailure<bool>(e, false, [](const std::exception& x) { return isNetworkFailure(x); });
}

// A positive meta value wins and is not capped; zero or none falls through to the header. A header
// of 120 s becomes 30 s.
std::optional<std::chrono::milliseconds> namedWait(const std::exception& e) {
    if (const auto m = gatewayMetaInt(e, "retry_after_ms"); m && *m > 0) return std::chrono::milliseconds(*m);
    const auto h = retryAfterHint(e);
    if (!h || h->count() <= 0) return std::nullopt;
    return std::chrono::milliseconds(std::min<std::int64_t>(h->count(), kRetryAfterCapMs));
}

std::optional<std::chrono::milliseconds> namedWait(const std::exception_ptr& e) {
    return withFailure<std::optional<std::chrono::milliseconds>>(e, std::nullopt,
                                                                 [](const std::exception& x) { return namedWait(x); });
}

std::chrono::milliseconds retryBackoff(int attempt, RandomSource& random) {
    // The clamp treats attempt 0 like attempt 1 and keeps the shift small. The base runs 800,
    // 1600, 3200, 6400, then stays at 8000 because 12,800 exceeds the limit.
    const int n = std::clamp(attempt - 1, 0, 16);
    const std::int64_t base = std::min<std::int64_t>(800LL << n, 8'000);
    return std::chrono::milliseconds(base + random.nextInt(0, 800));
}

}  // namespace lintra
