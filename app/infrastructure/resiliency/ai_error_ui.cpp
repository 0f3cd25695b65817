/*
 * Maps a failure to a cause id and a translated message for the user. planFor weighs the evidence
 * in a fixed order: transport and timeout first, then the gateway code, then the HTTP status, with
 * the category or a retry hint as later resorts. render afterwards words the chosen plan in the
 * given translations. Since causeIdOf uses the same planFor, it gives the id that the message
 * shows, without needing translations.
 */
#include "app/infrastructure/resiliency/ai_error_ui.h"

#include "app/i18n/strings_en.h"
#include "app/infrastructure/resiliency/failure_policy.h"

#include <functional>
#include <optional>

namespace lintra {

namespace {

enum class Contact { none, support, passPage };

using Explain = std::function<QString(const Translations&)>;

// Holds a function instead of finished text, so a plan can be made before any translations are at
// hand. Those functions must capture plain values and never the exception, because the plan
// outlives the callback in which the exception is examined.
struct Plan {
    QString causeId;
    Explain explain;
    Contact contact = Contact::none;
    // The call ran out of time: its explanation offers the row's re-run.
    bool timedOut = false;
};

template <typename T>
const T* as(const std::exception& e) {
    return dynamic_cast<const T*>(&e);
}

// Keeps a pointer to a member function, so the choice of text is made now and applied to whichever
// translations are passed later.
Explain text(QString (strings::Errors::*plain)() const) {
    return [plain](const Translations& t) { return (t.errors.*plain)(); };
}

Explain failedRequest() {
    return [](const Translations& t) { return t.errors.failed({.action = t.errors.action.process()}); };
}

std::optional<std::int64_t> retryAfterMs(const std::exception& e) { return gatewayMetaInt(e, "retry_after_ms"); }

Explain rateLimitText(const std::exception& e) {
    if (auto m = retryAfterMs(e)) {
        return [ms = *m](const Translations& t) { return t.errors.rateLimitedWait({.wait = formatWait(ms, t)}); };
    }
    return text(&strings::Errors::rateLimited);
}

// The plain text, or its wait variant when the meta names both the wait and a non-zero limit.
Explain cappedText(const std::exception& e, bool hourly) {
    const auto ms = retryAfterMs(e);
    const auto limit = gatewayMetaInt(e, "limit");
    // A missing wait, a missing limit or a limit of 0 leads to the plain text. With a limit of 20
    // and a wait of 90'000 ms, the message names 20 and two minutes.
    if (ms && limit && *limit != 0) {
        return [ms = *ms, limit = *limit, hourly](const Translations& t) {
            const QString wait = formatWait(ms, t);
            return hourly ? t.errors.msgHourlyWait({.limit = limit, .wait = wait})
                          : t.errors.msgDailyWait({.limit = limit, .wait = wait});
        };
    }
    return text(hourly ? &strings::Errors::msgHourly : &strings::Errors::msgDaily);
}

// Codes are compared exactly, in lower case, while id is the same code in upper case for display:
// msg_daily is shown as MSG_DAILY. An empty result means the code has no text of its own, and
// planFor goes on to the status or category.
std::optional<Plan> byCode(const std::exception& e, const QString& code, const QString& id) {
    if (code == u"persona_not_allowed") return Plan{id, text(&strings::Errors::personaNotAllowed), Contact::support};
    if (code == u"action_not_allowed" || code == u"not_entitled") {
        return Plan{id, text(&strings::Errors::actionNotAllowed), Contact::support};
    }
    if (code == u"pass_expired") return Plan{id, text(&strings::Errors::passExpired), Contact::support};
    if (code == u"pass_suspended") return Plan{id, text(&strings::Errors::passSuspended), Contact::support};
    if (code == u"device_cap_exceeded") return Plan{id, text(&strings::Errors::deviceCap), Contact::passPage};
    if (code == u"msg_hourly") return Plan{id, cappedText(e, true)};
    if (code == u"msg_daily") return Plan{id, cappedText(e, false)};
    if (code == u"msg_total") return Plan{id, text(&strings::Errors::msgTotal), Contact::support};
    if (code == u"token_budget") {
        if (auto ms = retryAfterMs(e)) {
            return Plan{id, [ms = *ms](const Translations& t) {
                            return t.errors.tokenBudgetWait({.wait = formatWait(ms, t)});
                        }};
        }
        return Plan{id, text(&strings::Errors::tokenBudget)};
    }
    if (code == u"pass_not_found" || code == u"pass_revoked" || code == u"pass_inactive") {
        return Plan{id, text(&strings::Errors::passLapsed), Contact::support};
    }
    // Has to stay last: a code tested above that is also in this set keeps its more precise text.
    if (passLevelGatewayCodes().contains(code)) return Plan{id, text(&strings::Errors::authStale)};
    return std::nullopt;
}

// Only for failures that name a category; keeps the cause id it is given.
std::optional<Plan> byCategory(const std::exception& e, const QString& causeId) {
    const auto* carrier = as<GatewayCodeCarrier>(e);
    const auto category = carrier ? carrier->gatewayCategory() : std::nullopt;
    if (!category) return std::nullopt;
    switch (*category) {
        case GatewayErrorCategory::unavailable:
        case GatewayErrorCategory::internal:
        case GatewayErrorCategory::unknown:
        case GatewayErrorCategory::dataLoss:
        case GatewayErrorCategory::deadlineExceeded:
            return Plan{causeId, text(&strings::Errors::serverError)};
        case GatewayErrorCategory::resourceExhausted:
            return Plan{causeId, rateLimitText(e)};
        case GatewayErrorCategory::unauthenticated:
            return Plan{causeId, text(&strings::Errors::authStale)};
        case GatewayErrorCategory::permissionDenied:
            return Plan{causeId, text(&strings::Errors::actionNotAllowed), Contact::support};
        // The remaining categories say too little for a text of their own, so the caller's
        // fallback applies.
        default:
            return std::nullopt;
    }
}

Plan planFor(const std::exception& e) {
    // Tested before the code and the status, so a failure that counts as a transport one is shown
    // as offline even if it carries those too.
    if (isTransportFailure(e) || as<NetworkConnectHint>(e)) {
        return Plan{QStringLiteral("APP_OFFLINE"), text(&strings::Errors::network)};
    }
    if (isTimeoutFailure(e)) return Plan{QStringLiteral("APP_TIMEOUT"), text(&strings::Errors::timeout), Contact::none, true};

    const std::optional<QString> code = gatewayCodeOf(e);
    const QString id = code ? code->toUpper() : QString();
    if (code) {
        if (auto p = byCode(e, *code, id)) return *p;
    }

    const auto* http = as<HttpStatusCarrier>(e);
    // Without an HTTP status to go by, the order is unimplemented call, category, retry hint,
    // general failure.
    if (!http) {
        if (isNotImplementedFailure(e)) return Plan{QStringLiteral("APP_STALE_ROUTING"), text(&strings::Errors::authStale)};
        // The code is required because it supplies the cause id; a category alone would give a
        // plan with an empty one.
        if (as<GatewayCodeCarrier>(e) && code) {
            if (auto p = byCategory(e, id)) return *p;
        }
        if (const auto* hint = as<RetriableHint>(e)) {
            // A failure that says a retry is pointless gets the general text and loses its code as
            // cause id. One that may be retried is worded as a server error and keeps the code if
            // there is one.
            if (!hint->retriable()) return Plan{QStringLiteral("APP_FAILED"), failedRequest()};
            return Plan{id.isEmpty() ? QStringLiteral("APP_FAILED") : id, text(&strings::Errors::serverError)};
        }
        return Plan{QStringLiteral("APP_FAILED"), failedRequest()};
    }

    const std::optional<int> status = http->statusCode();
    // An HTTP failure without a status is presented as an incomplete setup, not as a server error.
    if (!status) return Plan{QStringLiteral("APP_NOT_SET_UP"), text(&strings::Errors::configIncomplete)};
    // The gateway's code takes precedence over the number: a 503 without a code becomes HTTP_503,
    // one with upstream_error becomes UPSTREAM_ERROR.
    const QString causeId = id.isEmpty() ? QStringLiteral("HTTP_%1").arg(*status) : id;
    const int s = *status;
    if (s == 401 || s == 403) {
        // The status alone does not blame the user's pass; unless isPassAuthFailure confirms it,
        // the refusal is worded as a server error.
        return Plan{causeId, text(isPassAuthFailure(e) ? &strings::Errors::authStale : &strings::Errors::serverError)};
    }
    if (s == 408 || s == 425) return Plan{causeId, text(&strings::Errors::timeout), Contact::none, true};
    if (s == 429) return Plan{causeId, rateLimitText(e)};
    if (s >= 500 && s <= 599) return Plan{causeId, text(&strings::Errors::serverError)};
    // Reached by statuses with no branch above, such as 404. If the category does not help either,
    // the cause id becomes APP_FAILED, and neither HTTP_404 nor the code is shown.
    if (auto p = byCategory(e, causeId)) return *p;
    return Plan{QStringLiteral("APP_FAILED"), failedRequest()};
}

// What a thrown value that is no std::exception gets.
Plan unknownPlan() { return Plan{QStringLiteral("APP_FAILED"), failedRequest()}; }

AiErrorUi render(const Plan& p, const Translations& t, bool rowKept = true) {
    // When the row was not kept there is nothing to run again, so a timeout must not offer that.
    // Other failures read the same either way.
    const QString explanation = p.timedOut && !rowKept ? t.errors.answerTimeout() : p.explain(t);
    QString message = t.errors.identifier({.code = p.causeId}) + u'\n' + explanation;
    if (p.contact == Contact::support) message += u' ' + t.errors.contactSupport();
    if (p.contact == Contact::passPage) message += u' ' + t.errors.managePass();
    return AiErrorUi{p.causeId, message};
}

}  // namespace

AiErrorUi classifyAiError(const std::exception& e, const Translations& t) { return render(planFor(e), t); }

AiErrorUi classifyAiError(const std::exception_ptr& e, const Translations& t) {
    // The plan is made inside the callback, where the exception is at hand, and rendered outside
    // it. A thrown value of another type gets the general failure plan.
    return render(withFailure<Plan>(e, unknownPlan(), [](const std::exception& x) { return planFor(x); }), t);
}

AiErrorUi classifyUnkeptAnswerError(const std::exception_ptr& e, const Translations& t) {
    return render(withFailure<Plan>(e, unknownPlan(), [](const std::exception& x) { return planFor(x); }), t, false);
}

QString causeIdOf(const std::exception& e) { return planFor(e).causeId; }

QString causeIdOf(const std::exception_ptr& e) {
    return withFailure<QString>(e, unknownPlan().causeId, [](const std::exception& x) { return planFor(x).causeId; });
}

// Waits are rounded up, so the user is never told to come back too early. 59'999 ms or less,
// negative values included, is under a minute; 60'000 is one minute and 60'001 is two.
QString formatWait(std::int64_t ms, const Translations& t) {
    if (ms < 60'000) return t.errors.waitUnderMinute();
    const std::int64_t minutes = ms / 60'000 + (ms % 60'000 != 0);
    if (minutes < 60) return minutes > 1 ? t.errors.waitMinutes({.minutes = minutes}) : t.errors.waitOneMinute();
    // Minutes that round up to 60 are already told in hours: 3'540'001 ms makes 60 minutes, which
    // fails the test above and gives one hour. 5'400'000 ms, an hour and a half, gives two.
    const std::int64_t hours = ms / 3'600'000 + (ms % 3'600'000 != 0);
    return hours > 1 ? t.errors.waitHours({.hours = hours}) : t.errors.waitOneHour();
}

}  // namespace lintra
