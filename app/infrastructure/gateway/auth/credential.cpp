/*
 * Drives one access token through idle, refreshing, held, barred and closed, as pure functions of
 * state, event, clocks and jitter. stepCredential() gives the next state, replyTo() reads from a
 * state whether a caller gets the token, waits for a numbered refresh or fails, and timerOf()
 * tells when a wake is due. Starting a refresh raises seq, and a result counts only while the
 * state still carries its number, so a result overtaken by a new sign-in is dropped. Holds are
 * measured on the monotonic clock, token times on the wall clock.
 */
#include "app/infrastructure/gateway/auth/credential.h"
#include "platform/toolkit/overloaded.h"

#include "app/infrastructure/gateway/auth/jwt_payload.h"

#include <limits>

namespace lintra {

namespace {
constexpr std::int64_t kRefreshLeadMs = 60'000;
constexpr std::int64_t kWithheldMs = 20'000;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

std::int64_t satAdd(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    // A sum overflows only when both operands have the same sign, so the sign of b alone tells the
    // direction.
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
    return r;
}

std::int64_t satSub(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    // Subtracting a negative number can only overflow upwards: 0 - kMin gives kMax.
    if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kMax : kMin;
    return r;
}

std::int64_t satMul(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? kMin : kMax;
    return r;
}

std::optional<Tok> tokenOf(const CredState& s) {
    return std::visit(overloaded{[](const CredIdle& x) { return x.token; }, [](const CredRefreshing& x) { return x.token; },
                                 [](const CredHeld& x) { return x.token; },
                                 [](const CredBarred&) { return std::optional<Tok>(); },
                                 [](const CredClosed&) { return std::optional<Tok>(); }},
                      s);
}

// The state's number and seq move together: with seq 4 the new refresh is number 5, and callers
// wait for 5. The old token goes along so that it can still be served meanwhile.
Credential startRefresh(const Credential& c, std::optional<Tok> token) {
    Credential next = c;
    next.seq = c.seq + 1;
    next.state = CredRefreshing{std::move(token), false, next.seq};
    return next;
}

Credential holdAfter(const Credential& c, const Failure& f, std::exception_ptr error, std::optional<Tok> token,
                     ClockPair clock, double jitter) {
    if (f.untilSignIn()) {
        // Asking again cannot succeed: no hold ends it, only a new sign-in.
        Credential next = c;
        next.state = CredBarred{f, std::move(error)};
        return next;
    }
    // Without an answer the gateway is unreachable: the waits grow as between any call's retries
    // and no caller shortens them, so an outage is not hammered by every caller that wants a token;
    // the gateway reported back (gatewayBack) still retries at once.
    const bool unreachable = !f.refused && !f.status;
    // For example, noReply(503) takes the ordinary profile, because something answered, while
    // noReply(-) takes the unreachable one.
    const BackoffProfile profile = f.refused ? BackoffProfile::refusal()
                                   : unreachable ? BackoffProfile::unreachable()
                                                 : BackoffProfile::ordinary();
    const auto [episode, delay] = c.episode.fail(profile, clock.monoMs, jitter);
    Hold hold;
    hold.untilMs = clock.monoMs + delay;
    hold.sinceMs = clock.monoMs;
    hold.minMs = unreachable ? delay : 5000;
    // A wanted hold starts a refresh by itself on wake; the others go idle and leave it to the
    // next caller.
    hold.wanted = unreachable;
    Credential next = c;
    next.episode = episode;
    next.state = CredHeld{std::move(token), hold, f, std::move(error)};
    return next;
}

Credential pullHold(const Credential& c, const CredHeld& held, ClockPair clock) {
    CredHeld h = held;
    h.hold = held.hold.pull(clock.monoMs);
    // Once the pulled end has come, the refresh starts in this same step instead of waiting for a
    // wake.
    if (clock.monoMs >= h.hold.untilMs) return startRefresh(c, h.token);
    Credential next = c;
    next.state = h;
    return next;
}

bool unusable(const Tok& t, ClockPair clock) { return t.unusableAtMs && clock.wallMs >= *t.unusableAtMs; }

Credential onWant(const Credential& c, const Want& want, ClockPair clock) {
    std::optional<Tok> candidate = tokenOf(c.state);
    // Only the very token that was refused is dropped. A late complaint about an older token
    // leaves the newer one in place and costs no refresh.
    if (const auto* rejected = std::get_if<WantRejected>(&want); rejected && candidate && candidate->jwt == rejected->jwt) {
        candidate.reset();
    }
    if (const auto* idle = std::get_if<CredIdle>(&c.state)) {
        (void)idle;
        if (candidate && clock.wallMs < candidate->refreshAtMs && satisfies(want, *candidate)) {
            Credential next = c;
            next.state = CredIdle{candidate};
            return next;
        }
        // The token is missing or due. A due one is carried into the refresh, so replyTo() can
        // serve it until it becomes unusable.
        return startRefresh(c, candidate);
    }
    if (const auto* held = std::get_if<CredHeld>(&c.state)) {
        CredHeld h = *held;
        h.token = candidate;
        // Only a hold that got no answer at all is looked at again for a caller. After a refusal
        // or an HTTP status, callers leave the end of the hold as it is.
        if (!h.failure.refused && !h.failure.status) return pullHold(c, h, clock);
        Credential next = c;
        next.state = h;
        return next;
    }
    // A refresh is already running, so the caller joins it. Only a refused token is taken out, so
    // that nobody is served it in the meantime.
    if (const auto* refreshing = std::get_if<CredRefreshing>(&c.state)) {
        CredRefreshing r = *refreshing;
        r.token = candidate;
        Credential next = c;
        next.state = r;
        return next;
    }
    return c;
}

Credential onDone(const Credential& c, std::int64_t number, const RefreshOk* ok, const RefreshFailed* failed,
                  ClockPair clock, double jitter) {
    const auto* refreshing = std::get_if<CredRefreshing>(&c.state);
    if (!refreshing || refreshing->number != number) return c;  // superseded
    if (ok) {
        // Going idle with a token that is already due would make the next caller refresh at once,
        // and so on without a pause. It is held like a refusal instead, with the token kept for as
        // long as it is usable. A token without "exp" ends here too, as it is due on receipt.
        if (clock.wallMs >= ok->token.refreshAtMs) {
            return holdAfter(c, Failure::refusedWith(200), std::make_exception_ptr(BornStaleToken()), ok->token, clock,
                             jitter);
        }
        Credential next = c;
        next.state = CredIdle{ok->token};
        next.episode = Episode{};
        return next;
    }
    if (refreshing->gatewayBack && !failed->failure.refused && !c.episode.opened) {
        // One immediate retry per episode when the gateway is reported back.
        Credential next = c;
        // The failed attempt is still counted in the episode; only the delay that fail() returns
        // with it is discarded.
        next.episode = c.episode.fail(BackoffProfile::ordinary(), clock.monoMs, jitter).first.open();
        return startRefresh(next, refreshing->token);
    }
    return holdAfter(c, failed->failure, failed->error, refreshing->token, clock, jitter);
}

Credential onSignal(const Credential& c, CredSignal s, ClockPair clock) {
    const auto* held = std::get_if<CredHeld>(&c.state);
    switch (s) {
        case CredSignal::close:
        case CredSignal::gatewayBack:
            return c;  // handled before
        case CredSignal::wake:
            // A wake that comes before the current end, such as one set for an earlier hold,
            // changes nothing.
            if (!held || clock.monoMs < held->hold.untilMs) return c;
            if (held->hold.wanted) return startRefresh(c, held->token);
            {
                // Nobody is known to want a token, so no refresh starts. The episode is kept, so a
                // further failure carries on from the earlier ones.
                Credential next = c;
                next.state = CredIdle{held->token};
                return next;
            }
        case CredSignal::foreground:
            return held ? pullHold(c, *held, clock) : c;
        case CredSignal::linkBack:
            // A restored link says nothing about a refusal, so such a hold stays; coming to the
            // foreground pulls either kind.
            return held && !held->failure.refused ? pullHold(c, *held, clock) : c;
    }
    return c;
}

}  // namespace

// With both claims the lifetime is their difference, so an offset between the gateway's clock and
// this device's cancels out. For iat 1000, exp 4600 and receipt at W, the lifetime is 3,600,000
// ms, the refresh is due at W + 3,540,000 and the token is unusable from W + 3,580,000.
Tok Tok::received(QString jwt, std::optional<std::int64_t> exp, std::optional<std::int64_t> iat, std::int64_t wallMs) {
    Tok t;
    t.jwt = std::move(jwt);
    if (!exp) {
        t.refreshAtMs = wallMs;
        return t;
    }
    // Claims come from outside: every step saturates, so an "exp" near the end of the 64-bit range
    // gives a token that lasts, not one born stale.
    const std::int64_t lifetime = iat ? satMul(satSub(*exp, *iat), 1000) : satSub(satMul(*exp, 1000), wallMs);
    const std::int64_t end = satAdd(wallMs, lifetime);
    t.refreshAtMs = satSub(end, kRefreshLeadMs);
    // A short token is usable to its end: with a lifetime of 15 s, withholding the last 20 s would
    // make it unusable from the start.
    t.unusableAtMs = lifetime <= kRefreshLeadMs ? end : satSub(end, kWithheldMs);
    return t;
}

Tok tokAt(const QString& jwt, std::int64_t wallMs) {
    // A payload that cannot be read counts as one without claims, which gives a token that is due
    // at once.
    const auto payload = jwtPayload(jwt).value_or(nlohmann::ordered_json::object());
    return Tok::received(jwt, integerClaim(payload, "exp"), integerClaim(payload, "iat"), wallMs);
}

QString Failure::text() const {
    // The two special cases are tested first because their factories set `refused` as well.
    return (lapsed      ? QStringLiteral("lapsed(")
            : deviceCap ? QStringLiteral("deviceCap(")
            : refused   ? QStringLiteral("refused(")
                        : QStringLiteral("noReply(")) +
           (status ? QString::number(*status) : QStringLiteral("-")) + QLatin1Char(')');
}

bool satisfies(const Want& want, const Tok& tok) {
    if (const auto* rejected = std::get_if<WantRejected>(&want)) return tok.jwt != rejected->jwt;
    return true;
}

Credential stepCredential(const Credential& c, const CredEvent& event, ClockPair clock, double jitter) {
    // Closed is final: not even a new sign-in leads out of it.
    if (std::holds_alternative<CredClosed>(c.state)) return c;
    const auto* signal = std::get_if<CredSignal>(&event);
    if (signal && *signal == CredSignal::close) {
        Credential next = c;
        next.state = CredClosed{};
        return next;
    }
    if (signal && *signal == CredSignal::gatewayBack) {
        if (const auto* held = std::get_if<CredHeld>(&c.state); held && !held->failure.refused && !c.episode.opened) {
            Credential next = c;
            next.episode = c.episode.open();
            return startRefresh(next, held->token);
        }
        if (const auto* r = std::get_if<CredRefreshing>(&c.state)) {
            Credential next = c;
            CredRefreshing flagged = *r;
            // The running refresh may have been sent before the gateway returned, so the news is
            // only noted here; onDone() uses it if that refresh fails.
            flagged.gatewayBack = true;
            next.state = flagged;
            return next;
        }
        return c;
    }
    if (const auto* adopted = std::get_if<Adopted>(&event)) {
        Credential next;
        next.state = CredIdle{adopted->token};
        next.episode = Episode{};
        // `next` starts from defaults, so seq has to be carried on, or numbers would repeat. With
        // refresh 5 in flight, seq becomes 6 and the next refresh is 7, so result 5 matches
        // nothing.
        next.seq = c.seq + 1;
        return next;
    }
    if (const auto* w = std::get_if<WantToken>(&event)) return onWant(c, *w, clock);
    if (const auto* w = std::get_if<WantRejected>(&event)) return onWant(c, *w, clock);
    if (const auto* ok = std::get_if<RefreshOk>(&event)) return onDone(c, ok->number, ok, nullptr, clock, jitter);
    if (const auto* f = std::get_if<RefreshFailed>(&event)) return onDone(c, f->number, nullptr, f, clock, jitter);
    // Every other kind of event has returned by now, so `signal` is not null.
    return onSignal(c, *signal, clock);
}

Reply replyTo(const Credential& c, const Want& want, ClockPair clock) {
    const std::optional<Tok> token = tokenOf(c.state);
    const bool satisfied = token && satisfies(want, *token);
    return std::visit(
        overloaded{
            [&](const CredIdle&) -> Reply {
                if (!satisfied || clock.wallMs >= token->refreshAtMs) return Await{c.seq};
                return Serve{token->jwt};
            },
            [&](const CredRefreshing& r) -> Reply {
                // A token that is due but still usable is served while its successor is fetched. A
                // caller whose token was refused waits for the result in any case.
                if (!satisfied || unusable(*token, clock) || std::holds_alternative<WantRejected>(want)) {
                    return Await{r.number};
                }
                return Serve{token->jwt};
            },
            [&](const CredHeld& h) -> Reply {
                // No refresh is running that could be waited for, so the caller gets the stored
                // error at once. Being due does not matter here, only being unusable.
                if (!satisfied || unusable(*token, clock)) return Throw{h.error};
                return Serve{token->jwt};
            },
            [](const CredBarred& b) -> Reply { return Throw{b.error}; },
            [](const CredClosed&) -> Reply { return Shut{}; },
        },
        c.state);
}

std::optional<std::int64_t> timerOf(const Credential& c) {
    // This is monotonic time and must not be compared with wallMs.
    if (const auto* h = std::get_if<CredHeld>(&c.state)) return h->hold.untilMs;
    return std::nullopt;
}

}  // namespace lintra
