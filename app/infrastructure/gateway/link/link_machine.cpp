/*
 * Computes the next link state and an ordered list of effects from the current link, one event,
 * the clocks and a random number; it starts no work itself. WsConnection passes each event to
 * stepLink, stores the returned link, arms its timer from timerOf and runs the effects, whose
 * results come back as new events. Those results carry an attempt number, so an answer for a dial,
 * socket or rekey that was replaced changes nothing. The usual path is LinkIdle, Dialling without
 * and then with a token, and Up; failures go through Waiting, and LinkClosed is final.
 */
#include "app/infrastructure/gateway/link/link_machine.h"
#include "platform/toolkit/overloaded.h"

#include <algorithm>
#include <utility>

namespace lintra {

namespace {

using Effects = std::vector<LinkEffect>;

// Token times are wall-clock, while the other deadlines here are monotonic. A token without
// unusableAtMs is never due, whatever refreshAtMs holds.
bool due(const Tok& tok, std::int64_t wallMs) { return tok.unusableAtMs.has_value() && wallMs >= tok.refreshAtMs; }

class Step {
public:
    Step(const Link& link, ClockPair at, double rand) : link_(link), at_(at), rand_(rand), now_(at.monoMs) {}

    LinkStep run(const LinkEvent& event) {
        // Checked before the dispatch, so that no later event, a late DialOk included, can reopen
        // the link.
        if (std::holds_alternative<LinkClosed>(link_.state)) return same();
        return std::visit(
            overloaded{
                [&](LinkCtl c) { return control(c); },
                [&](LinkSignal s) { return signal(s); },
                [&](const TokenOk& e) { return attempt(e.attempt, event); },
                [&](const TokenFailed& e) { return attempt(e.attempt, event); },
                [&](const DialOk& e) { return attempt(e.attempt, event); },
                [&](const DialFailed& e) { return attempt(e.attempt, event); },
                [&](const SocketLost& e) { return socket(e.attempt, event); },
                [&](const IdentityMismatch& e) { return socket(e.attempt, event); },
                [&](const RekeyEnded& e) { return socket(e.attempt, event); },
                [&](const StampRejected& e) { return socket(e.attempt, event); },
                [&](const Answered& e) { return socket(e.attempt, event); },
            },
            event);
    }

private:
    LinkStep same() const { return {link_, {}}; }

    LinkStep to(LinkState state, Effects effects = {}, std::optional<Episode> ep = std::nullopt,
                std::optional<std::int64_t> attempt = std::nullopt) const {
        return {Link{std::move(state), ep.value_or(link_.ep), attempt.value_or(link_.attempt)}, std::move(effects)};
    }

    // Begins a dial under a new number, which makes late results of the former dial stale. The
    // effects in before precede AskToken, so a discard clears the old dial first.
    LinkStep start(std::optional<bool> after401 = std::nullopt, Effects before = {},
                   std::optional<Episode> ep = std::nullopt) const {
        const std::int64_t n = link_.attempt + 1;
        // After more than 30 s idle the 401 mark and the episode start afresh, unless the caller
        // passed its own: 30'000 ms keeps them, 30'001 ms clears them.
        if (const auto* idle = std::get_if<LinkIdle>(&link_.state);
            idle && idle->idleSinceMs && now_ - *idle->idleSinceMs > quietMs) {
            if (!after401) after401 = false;
            if (!ep) ep = Episode{};
        }
        if (!after401) {
            if (const auto* w = std::get_if<Waiting>(&link_.state)) after401 = w->after401;
            else if (const auto* i = std::get_if<LinkIdle>(&link_.state)) after401 = i->after401;
            else after401 = false;
        }
        before.push_back(AskToken{n});
        return to(Dialling{n, std::nullopt, now_, *after401, false}, std::move(before), ep, n);
    }

    LinkStep fail(WaitKind kind, std::exception_ptr error, Effects before = {}, bool after401 = false) const {
        const auto profile = kind == WaitKind::refused ? BackoffProfile::refusal() : BackoffProfile::ordinary();
        auto [ep, waitMs] = link_.ep.fail(profile, now_, rand_);
        // A gatewayBack noted during the dial replaces the wait with an immediate redial, but not
        // after a refusal, nor in an episode already marked opened.
        if (const auto* d = std::get_if<Dialling>(&link_.state);
            d && d->gatewayBack && kind != WaitKind::refused && !ep.opened) {
            return start(std::nullopt, std::move(before), ep.open());
        }
        Hold hold{now_ + waitMs, now_, minHoldMs(kind), false};
        return to(Waiting{hold, kind, std::move(error), after401}, std::move(before), ep);
    }

    // A random delay below one second, so that clients dropped together do not all redial at once:
    // rand 0.25 gives now + 250 ms.
    Hold spread() const { return Hold{now_ + static_cast<std::int64_t>(rand_ * 1000), now_, 0, true}; }

    LinkStep want(const Waiting& w) const {
        Waiting next = w;
        next.hold = w.hold.want();
        return to(next);
    }

    LinkStep pull(const Waiting& w) const {
        const Hold hold = w.hold.pull(now_);
        if (now_ < hold.untilMs) {
            Waiting next = w;
            next.hold = hold;
            return to(next);
        }
        return start();
    }

    LinkStep rekey(const Up& up, bool probe = false, std::optional<QString> rejecting = std::nullopt,
                   std::optional<Episode> ep = std::nullopt) const {
        Effects effects;
        if (probe) effects.push_back(LinkCmd::probe);
        Up next = up;
        // One rekey runs at a time. Requests made meanwhile only set again, and rekeyEnded() then
        // sends a single further one; a rejected token named later replaces the earlier one.
        if (auto* sent = std::get_if<RkSent>(&up.rk)) {
            RkSent again = *sent;
            again.again = true;
            if (rejecting) again.rejecting = rejecting;
            next.rk = again;
            return to(next, std::move(effects), ep);
        }
        // The number comes from the dial counter while up.attempt stays, so events of the socket
        // still match: socket 3 may run rekey 4, and the next dial is then 5.
        const std::int64_t n = link_.attempt + 1;
        next.rk = RkSent{n, now_, false, rejecting};
        effects.push_back(Rekey{n, rejecting});
        return to(next, std::move(effects), ep, n);
    }

    LinkStep rekeyEnded(const Up& up, const RkSent& sent, const std::optional<Tok>& tok) const {
        Up next = up;
        if (tok) next.tok = *tok;
        // rk must leave RkSent before the repeat below, or rekey() would only set again and send
        // nothing.
        next.rk = RkIdle::none;
        if (sent.again) return rekey(next, false, sent.rejecting);
        // A token that is already due counts as a failure too. In the failed state there is no
        // timer and wake() does not rekey, so stale tokens cannot cause a loop; a signal or a
        // rejected stamp can still start the next rekey.
        next.rk = (!tok || due(*tok, at_.wallMs)) ? RkIdle::failed : RkIdle::none;
        return to(next);
    }

    LinkStep control(LinkCtl c) const {
        if (c == LinkCtl::close) {
            Effects effects;
            if (std::holds_alternative<Dialling>(link_.state)) effects.push_back(LinkCmd::discard);
            if (std::holds_alternative<Up>(link_.state)) effects.push_back(DropSocket::closed);
            return to(LinkClosed{}, std::move(effects));
        }
        return wake(c == LinkCtl::wakeWanted);
    }

    // Each state checks its own deadline again, so a wake that comes early or after the state
    // moved on does no harm.
    LinkStep wake(bool wanted) const {
        if (const auto* d = std::get_if<Dialling>(&link_.state)) {
            if (now_ >= d->sinceMs + kDialPhaseMs) return fail(WaitKind::noReply, nullptr, {LinkCmd::discard});
            return same();
        }
        if (const auto* up = std::get_if<Up>(&link_.state)) {
            if (const auto* sent = std::get_if<RkSent>(&up->rk)) {
                if (now_ >= sent->sentAtMs + kRekeyTimeoutMs) return rekeyEnded(*up, *sent, std::nullopt);
                return same();
            }
            if (std::get<RkIdle>(up->rk) == RkIdle::none && due(up->tok, at_.wallMs)) return rekey(*up);
            return same();
        }
        if (const auto* w = std::get_if<Waiting>(&link_.state)) {
            if (now_ < w->hold.untilMs) return same();
            // With nobody waiting for the link it goes idle, and the next demand dials. after401
            // goes along, so a short idle spell does not earn another immediate retry on a 401.
            if (w->hold.wanted || wanted) return start();
            return to(LinkIdle{w->after401, now_});
        }
        return same();
    }

    LinkStep signal(LinkSignal s) const {
        using S = LinkSignal;
        if (std::holds_alternative<LinkIdle>(link_.state)) {
            if (s == S::gatewayBack) return same();
            if (s == S::newCredentials) return start(false);
            return start();
        }
        if (const auto* d = std::get_if<Dialling>(&link_.state)) {
            if (s == S::newCredentials) return start(std::nullopt, {LinkCmd::discard});
            if (s == S::linkBack && now_ - d->sinceMs >= kLinkBackRedialMs) return start(std::nullopt, {LinkCmd::discard});
            if (s == S::gatewayBack) {
                LinkState next = link_.state;
                // Only noted, since the running dial may still succeed; fail() reads the flag if
                // it does not.
                std::get<Dialling>(next).gatewayBack = true;
                return to(std::move(next));
            }
            return same();
        }
        if (const auto* up = std::get_if<Up>(&link_.state)) {
            const bool rekeying = std::holds_alternative<RkSent>(up->rk);
            switch (s) {
            case S::linkBack:
                return to(*up, {LinkCmd::probe});
            case S::foreground:
                if (!due(up->tok, at_.wallMs) || rekeying) return to(*up, {LinkCmd::probe});
                return rekey(*up, true);
            case S::tokenArrived:
                // A failed rekey has no timer to repeat it, so an arriving token retries it even
                // when the current token is not yet due.
                if (due(up->tok, at_.wallMs) || up->rk == Rk{RkIdle::failed}) return rekey(*up);
                return same();
            case S::newCredentials:
                return rekey(*up);
            case S::demand:
            case S::gatewayBack:
                return same();
            }
            return same();
        }
        if (const auto* w = std::get_if<Waiting>(&link_.state)) {
            // After a loss or a missing reply, a demand may bring the dial forward; after the
            // other kinds it is only recorded in the hold.
            const bool lossLike = w->kind == WaitKind::lost || w->kind == WaitKind::noReply;
            switch (s) {
            case S::newCredentials:
                return start(false, {}, Episode{});
            case S::demand:
                return lossLike ? pull(*w) : want(*w);
            case S::gatewayBack:
                if (w->kind == WaitKind::refused || link_.ep.opened) return same();
                return start(std::nullopt, {}, link_.ep.open());
            case S::foreground:
            case S::tokenArrived:
                return pull(*w);
            case S::linkBack:
                return w->kind == WaitKind::refused ? want(*w) : pull(*w);
            }
        }
        return same();
    }

    LinkStep attempt(std::int64_t n, const LinkEvent& event) const {
        const auto* d = std::get_if<Dialling>(&link_.state);
        if (!d || d->attempt != n) return same();
        if (!d->tok) {
            if (const auto* ok = std::get_if<TokenOk>(&event)) {
                Dialling next = *d;
                next.tok = ok->tok;
                // The phase clock restarts, which gives the token and the upgrade 15 s each
                // instead of 15 s together.
                next.sinceMs = now_;
                return to(next, {Dial{n, ok->tok.jwt}});
            }
            if (const auto* failed = std::get_if<TokenFailed>(&event)) {
                // The wait runs to the time that came with the failure; the episode is not charged
                // and no backoff is computed.
                if (failed->retryAtMs) {
                    return to(Waiting{Hold{*failed->retryAtMs, now_, 0, false}, WaitKind::token, failed->error, false});
                }
                return fail(WaitKind::token, failed->error);
            }
            return same();
        }
        // The episode is kept as it is: a socket that opens and is lost within 10 s continues the
        // old count of failures.
        if (std::holds_alternative<DialOk>(event)) return to(Up{n, *d->tok, now_, RkIdle::none, false});
        if (const auto* failed = std::get_if<DialFailed>(&event)) {
            switch (upgradeAnswerOf(failed->status)) {
            case UpgradeAnswer::refused:
                // The first 401 rejects the token and dials again at once. The second in a row
                // waits as a refusal and keeps the mark, so the dial after that wait gets no
                // immediate retry either. status is set here, as refused covers only 400 to 499.
                if (*failed->status == 401 && !d->after401) return start(true, {Reject{d->tok->jwt}});
                if (*failed->status == 401) return fail(WaitKind::refused, failed->error, {Reject{d->tok->jwt}}, true);
                return fail(WaitKind::refused, failed->error);
            case UpgradeAnswer::none:
                return fail(WaitKind::noReply, failed->error);
            case UpgradeAnswer::notGateway:
            case UpgradeAnswer::unavailable:
                return fail(WaitKind::status, failed->error);
            }
        }
        return same();
    }

    LinkStep socket(std::int64_t n, const LinkEvent& event) const {
        const auto* up = std::get_if<Up>(&link_.state);
        if (!up || up->attempt != n) return same();
        const bool young = now_ - up->sinceMs < kYoungSocketMs;
        if (std::holds_alternative<Answered>(event)) {
            LinkState next = link_.state;
            std::get<Up>(next).answered = true;
            // An answer from a socket at least 10 s old ends the episode. A younger one only sets
            // answered, which lost() reads for code 4401.
            if (!young && link_.ep.failures >= 1) return to(std::move(next), {}, Episode{});
            return to(std::move(next));
        }
        if (const auto* lostEv = std::get_if<SocketLost>(&event)) return lost(*up, lostEv->code, lostEv->error, young);
        if (const auto* mismatch = std::get_if<IdentityMismatch>(&event)) {
            // A young socket has to wait, because an immediate redial could meet the same mismatch
            // again and again.
            if (young) return fail(WaitKind::refused, mismatch->error, {DropSocket::lost});
            return start(std::nullopt, {DropSocket::lost});
        }
        if (const auto* ended = std::get_if<RekeyEnded>(&event)) {
            const auto* sent = std::get_if<RkSent>(&up->rk);
            // Both numbers must match, the socket's above and the rekey's here, or the late end of
            // a timed-out rekey would finish a newer one.
            if (sent && sent->attempt == ended->rekeyAttempt) return rekeyEnded(*up, *sent, ended->tok);
            return same();
        }
        if (const auto* stamp = std::get_if<StampRejected>(&event)) {
            return rekey(*up, false, stamp->jwt.value_or(up->tok.jwt));
        }
        return same();
    }

    // The close codes are tested in order, and what remains is split by age. A socket lost after
    // 12 s redials within a second and starts a fresh episode; one lost after 3 s goes through the
    // backoff. Code 4401 is a refusal only before the first answer; afterwards it is handled as an
    // ordinary loss.
    LinkStep lost(const Up& up, std::optional<int> code, std::exception_ptr error, bool young) const {
        const LinkEffect drop = code == 4413 ? DropSocket::tooBig : DropSocket::lost;
        if (code == 4401 && !up.answered) return fail(WaitKind::refused, error, {drop, Reject{up.tok.jwt}});
        if (code == 4403) return fail(WaitKind::refused, error, {drop});
        // An older socket closed with 4409 is not redialled by itself: the link stays idle until a
        // signal asks for it.
        if (code == 4409 && !young) return to(LinkIdle{false, now_}, {drop});
        if (code == 4409) return fail(WaitKind::refused, error, {drop});
        if (!young) return to(Waiting{spread(), WaitKind::lost, nullptr, false}, {drop}, Episode{});
        return fail(WaitKind::status, error, {drop});
    }

    const Link& link_;
    ClockPair at_;
    double rand_;
    std::int64_t now_;
};

}  // namespace

std::int64_t minHoldMs(WaitKind kind) {
    switch (kind) {
    case WaitKind::lost:
    case WaitKind::token:
        return 0;
    case WaitKind::noReply:
        return 1000;
    case WaitKind::status:
    case WaitKind::refused:
        return 5000;
    }
    return 0;
}

QString waitKindName(WaitKind kind) {
    switch (kind) {
    case WaitKind::lost: return QStringLiteral("lost");
    case WaitKind::noReply: return QStringLiteral("noReply");
    case WaitKind::status: return QStringLiteral("status");
    case WaitKind::refused: return QStringLiteral("refused");
    case WaitKind::token: return QStringLiteral("token");
    }
    return {};
}

QString linkStateName(const LinkState& state) {
    return std::visit(overloaded{
                          [](const LinkIdle&) { return QStringLiteral("LinkIdle"); },
                          [](const Dialling&) { return QStringLiteral("Dialling"); },
                          [](const Up&) { return QStringLiteral("Up"); },
                          [](const Waiting& w) { return QStringLiteral("Waiting ") + waitKindName(w.kind); },
                          [](const LinkClosed&) { return QStringLiteral("LinkClosed"); },
                      },
                      state);
}

// For example, 302 is notGateway, 426 refused and 503 unavailable. Callers may read *status for
// every result but none.
UpgradeAnswer upgradeAnswerOf(std::optional<int> status) {
    if (!status) return UpgradeAnswer::none;
    if (*status < 400) return UpgradeAnswer::notGateway;
    if (*status >= 500) return UpgradeAnswer::unavailable;
    return UpgradeAnswer::refused;
}

// The caller must store the returned link before it runs the effects, since an effect may raise an
// event that has to see the new state.
LinkStep stepLink(const Link& link, const LinkEvent& event, ClockPair at, double rand) {
    return Step(link, at, rand).run(event);
}

std::optional<std::int64_t> timerOf(const Link& link, ClockPair at) {
    if (const auto* d = std::get_if<Dialling>(&link.state)) return d->sinceMs + kDialPhaseMs;
    if (const auto* up = std::get_if<Up>(&link.state)) {
        if (const auto* sent = std::get_if<RkSent>(&up->rk)) return sent->sentAtMs + kRekeyTimeoutMs;
        if (std::get<RkIdle>(up->rk) == RkIdle::none && up->tok.unusableAtMs) {
            // Moves a wall-clock time onto the monotonic clock by its distance from now: 5'000 ms
            // ahead gives monoMs + 5'000, an overdue one gives monoMs. The upper bound keeps a
            // far-off time from producing a huge sum.
            return at.monoMs + std::clamp<std::int64_t>(up->tok.refreshAtMs - at.wallMs, 0, std::int64_t{1} << 40);
        }
        return std::nullopt;
    }
    if (const auto* w = std::get_if<Waiting>(&link.state)) return w->hold.untilMs;
    return std::nullopt;
}

// LinkIdle accepts, because the demand made for the send starts a dial. When a wait does not
// accept, ensureConnected() throws its error at once instead of holding the call.
bool acceptsSendIn(const LinkState& state) {
    if (const auto* w = std::get_if<Waiting>(&state)) return w->kind == WaitKind::lost || w->kind == WaitKind::noReply;
    return !std::holds_alternative<LinkClosed>(state);
}

}  // namespace lintra
