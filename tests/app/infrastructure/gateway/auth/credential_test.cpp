/*
 * Exercises the access credential as a set of pure functions: stepCredential turns a credential,
 * an event, a clock pair and a jitter fraction into the next credential, replyTo tells what a
 * caller gets from a given state, and timerOf gives the monotonic time at which a hold ends. Time
 * is only the ClockPair passed in, so an hour costs nothing. Token deadlines are compared with the
 * wall clock and holds with the monotonic one, so a case can move either clock alone. The last
 * tests cover the source of those deadlines: the JWT payload is decoded, its integer claims are
 * read, and the times are computed from them.
 */
#include "app/infrastructure/gateway/auth/credential.h"
#include "app/infrastructure/gateway/auth/jwt_payload.h"
#include "tests/support/fake_gateway/fake_jwt.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace lintra;
using json = nlohmann::ordered_json;

namespace lintra {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of Credential. Outside it, a failed comparison would fall back to GoogleTest's generic output
// instead of these fields.
void PrintTo(const Credential& c, std::ostream* os) {
    // Indexed by the position of the active alternative in the state variant, so the order here
    // must follow the order of the variant's alternatives. Reordering or adding one there needs
    // the same change here.
    static const char* names[] = {"Idle", "Refreshing", "Held", "Barred", "Closed"};
    *os << names[c.state.index()] << " seq=" << c.seq << " failures=" << c.episode.failures
        << " opened=" << c.episode.opened;
    if (const auto* h = std::get_if<CredHeld>(&c.state)) {
        *os << " hold=[" << h->hold.sinceMs << "," << h->hold.untilMs << " min " << h->hold.minMs
            << " wanted=" << h->hold.wanted << "] " << h->failure.text().toStdString();
    }
    if (const auto* r = std::get_if<CredRefreshing>(&c.state)) *os << " n=" << r->number << " back=" << r->gatewayBack;
}
}  // namespace lintra

namespace {

// The two bases lie more than a trillion milliseconds apart, so a deadline computed from the wrong
// clock misses its expected value by far.
constexpr std::int64_t W = 1'700'000'000'000;  // wall ms
constexpr std::int64_t M = 100'000;            // mono ms

// Both arguments are offsets, not absolute times. The wall clock stays at W unless the second one
// is given, so at(60) ages a hold by 60 ms while every token keeps its age.
ClockPair at(std::int64_t dMono, std::int64_t dWall = 0) { return {M + dMono, W + dWall}; }

// Deadlines are wall times counted from W. With the defaults the token is due for refresh after 60
// s but can be served until 80 s, and the reply cases probe that window in between. Passing
// std::nullopt last gives a token that never becomes unusable.
Tok tok(const char* jwt, std::int64_t refreshIn = 60'000, std::optional<std::int64_t> unusableIn = 80'000) {
    Tok t;
    t.jwt = jwt;
    t.refreshAtMs = W + refreshIn;
    if (unusableIn) t.unusableAtMs = W + *unusableIn;
    return t;
}

// Two exception_ptr values are equal only if they refer to the same exception object. Expected and
// actual states must therefore share this one; a second make_exception_ptr with the same text
// would compare unequal.
const std::exception_ptr kErr = std::make_exception_ptr(std::runtime_error("refresh failed"));

// The default seq of 3 is what the expected values count from: a refresh started from such a
// credential carries number 4 and leaves seq at 4.
Credential cred(CredState s, std::int64_t seq = 3, Episode e = {}) { return Credential{std::move(s), e, seq}; }

// The hold starts at M and ends at M + untilIn. minMs, counted from the start, is how far a
// foreground or link-back signal can pull the end forward: a hold until M + 8000 with the default
// minimum moves to M + 5000, not to the moment of the signal.
CredHeld held(std::optional<Tok> t, Failure f, std::int64_t untilIn = 50, bool wanted = false, std::int64_t minMs = 5000) {
    return CredHeld{std::move(t), Hold{M + untilIn, M, minMs, wanted}, f, kErr};
}

// One failure, at M. The opened flag marks that the episode's single immediate retry after
// gatewayBack is spent. It belongs to the episode and not to the state, so it survives the retry
// itself and denies another one when that fails too.
Episode oneFailure(bool opened = false) { return Episode{1, M, M + 50, false, opened}; }

// The whole credential is compared, not just its state, so a row also pins what must stay
// untouched, such as the seq or the episode.
struct StepCase {
    const char* name;
    Credential before;
    CredEvent event;
    ClockPair clock;
    Credential after;
};

// Rows are independent single steps. Starting a refresh or adopting a sign-in raises seq by one,
// and a refresh result counts only if its number equals that of the running refresh: with refresh
// 3 under way, RefreshOk{2} and RefreshFailed{4} are both dropped. This is how a result that
// arrives after an adoption is kept from overwriting the new token.
TEST(CredentialStepTest, TransitionsInTheirOrder) {
    const Tok a = tok("a");
    const Tok b = tok("b");
    // Its refresh time is W itself, so it is already due at at(0): the deadline is inclusive.
    const Tok due = tok("a", 0);
    // The kind of failure shapes the hold. Without any reply, the hold is wanted and its minimum
    // equals its length, so nothing can pull it forward. A refusal or a reply with an error status
    // gives an unwanted hold with a 5000 ms minimum. At its end a wanted hold turns into a refresh
    // by itself, while an unwanted one falls back to idle and waits for the next want.
    const Failure noReply = Failure::noReply();
    const Failure refused = Failure::refusedWith(403);
    const Failure status500 = Failure::noReply(500);
    const Credential idleA = cred(CredIdle{a});
    // The refresh number matches the seq of 3, as it does after a real start, so results numbered
    // 3 are the ones this state accepts.
    const Credential refreshingA = cred(CredRefreshing{a, false, 3});

    // Two rows worth tracing: a wake at M + 49 leaves a hold until M + 50 alone and a wake at M +
    // 50 ends it, so the end is inclusive. In the row where the retry is already spent, the second
    // failure comes at M + 20 and the delay has doubled from 800 to 1600, so the hold ends at M +
    // 1620 while the episode still counts from M.
    const std::vector<StepCase> cases = {
        {"closed ignores wants", cred(CredClosed{}), WantToken{}, at(0), cred(CredClosed{})},
        {"closed ignores adoption", cred(CredClosed{}), Adopted{a}, at(0), cred(CredClosed{})},
        {"close keeps episode and seq", cred(CredIdle{a}, 7, oneFailure()), CredSignal::close, at(0),
         cred(CredClosed{}, 7, oneFailure())},
        {"gateway back retries a no-reply hold at once", cred(held(a, noReply, 50, true, 1000), 3, oneFailure()),
         CredSignal::gatewayBack, at(10), cred(CredRefreshing{a, false, 4}, 4, oneFailure(true))},
        {"gateway back retries once per episode", cred(held(a, noReply, 50, true, 1000), 3, oneFailure(true)),
         CredSignal::gatewayBack, at(10), cred(held(a, noReply, 50, true, 1000), 3, oneFailure(true))},
        {"gateway back leaves a refusal hold", cred(held(a, refused)), CredSignal::gatewayBack, at(10),
         cred(held(a, refused))},
        {"gateway back flags a running refresh", refreshingA, CredSignal::gatewayBack, at(0),
         cred(CredRefreshing{a, true, 3})},
        {"gateway back leaves idle", idleA, CredSignal::gatewayBack, at(0), idleA},
        {"adoption supersedes a running refresh", cred(CredRefreshing{a, true, 3}, 3, oneFailure()), Adopted{b},
         at(0), cred(CredIdle{b}, 4)},
        {"adoption without a token", cred(held(a, refused), 5, oneFailure()), Adopted{}, at(0), cred(CredIdle{}, 6)},
        {"fresh token: nothing to do", idleA, WantToken{}, at(0), idleA},
        {"rejecting the current token refreshes even when fresh", idleA, WantRejected{"a"}, at(0),
         cred(CredRefreshing{std::nullopt, false, 4}, 4)},
        {"rejecting an older token is served the current one", idleA, WantRejected{"old"}, at(0), idleA},
        {"a due token refreshes", cred(CredIdle{due}), WantToken{}, at(0), cred(CredRefreshing{due, false, 4}, 4)},
        {"no token refreshes", cred(CredIdle{}), WantToken{}, at(0), cred(CredRefreshing{std::nullopt, false, 4}, 4)},
        {"a want cannot shorten a no-reply hold", cred(held(a, noReply, 8000, false, 8000)), WantToken{}, at(10),
         cred(held(a, noReply, 8000, true, 8000))},
        {"a want after the hold's end starts the refresh", cred(held(a, noReply, 50, false, 1000)), WantToken{},
         at(60), cred(CredRefreshing{a, false, 4}, 4)},
        {"during a refusal hold a want only swaps the token", cred(held(a, refused)), WantRejected{"a"}, at(60),
         cred(held(std::nullopt, refused))},
        {"during a status hold a want only swaps the token", cred(held(a, status500)), WantToken{}, at(60),
         cred(held(a, status500))},
        {"a refresh continues with the candidate", refreshingA, WantRejected{"a"}, at(0),
         cred(CredRefreshing{std::nullopt, false, 3})},
        {"success clears the episode", cred(CredRefreshing{a, false, 3}, 3, oneFailure(true)), RefreshOk{3, b}, at(0),
         cred(CredIdle{b}, 3)},
        {"a superseded success changes nothing", refreshingA, RefreshOk{2, b}, at(0), refreshingA},
        {"a superseded failure changes nothing", refreshingA, RefreshFailed{4, noReply, kErr}, at(0), refreshingA},
        {"a no-reply failure holds, wanted, as long as any call's first retry", refreshingA,
         RefreshFailed{3, noReply, kErr}, at(0), cred(held(a, noReply, 800, true, 800), 3, Episode{1, M, M + 800, false, false})},
        {"a refusal holds, unwanted", refreshingA, RefreshFailed{3, refused, kErr}, at(0),
         Credential{held(a, refused), Episode{1, M, M + 50, true, false}, 3}},
        {"a failure with status holds five seconds at least", refreshingA, RefreshFailed{3, status500, kErr}, at(0),
         cred(held(a, status500, 50, false, 5000), 3, oneFailure())},
        {"gateway back during the refresh earns one retry", cred(CredRefreshing{a, true, 3}),
         RefreshFailed{3, noReply, kErr}, at(0), cred(CredRefreshing{a, false, 4}, 4, oneFailure(true))},
        {"the retry is once per episode", cred(CredRefreshing{a, true, 3}, 3, oneFailure(true)),
         RefreshFailed{3, noReply, kErr}, at(20),
         cred(CredHeld{a, Hold{M + 20 + 1600, M + 20, 1600, true}, noReply, kErr}, 3, Episode{2, M, M + 1620, false, true})},
        {"a refusal gets no retry", cred(CredRefreshing{a, true, 3}), RefreshFailed{3, refused, kErr}, at(0),
         Credential{held(a, refused), Episode{1, M, M + 50, true, false}, 3}},
        {"wake before the hold's end changes nothing", cred(held(a, noReply, 50, true, 1000)), CredSignal::wake,
         at(49), cred(held(a, noReply, 50, true, 1000))},
        {"a wanted hold ends in a refresh", cred(held(a, noReply, 50, true, 1000)), CredSignal::wake, at(50),
         cred(CredRefreshing{a, false, 4}, 4)},
        {"an unwanted hold ends idle with its token", cred(held(a, refused), 3, oneFailure()), CredSignal::wake, at(50),
         cred(CredIdle{a}, 3, oneFailure())},
        {"wake leaves idle", idleA, CredSignal::wake, at(50), idleA},
        {"wake leaves a refresh", refreshingA, CredSignal::wake, at(50), refreshingA},
        {"foreground pulls a refusal hold", cred(held(a, refused, 8000)), CredSignal::foreground, at(100),
         cred(held(a, refused, 5000, true))},
        {"foreground after the minimum starts the refresh", cred(held(a, refused, 8000)), CredSignal::foreground,
         at(6000), cred(CredRefreshing{a, false, 4}, 4)},
        {"link back pulls a no-reply hold", cred(held(a, status500, 8000)), CredSignal::linkBack, at(100),
         cred(held(a, status500, 5000, true))},
        {"link back leaves a refusal hold", cred(held(a, refused, 8000)), CredSignal::linkBack, at(100),
         cred(held(a, refused, 8000))},
        {"foreground leaves idle", idleA, CredSignal::foreground, at(0), idleA},
        {"link back leaves a refresh", refreshingA, CredSignal::linkBack, at(0), refreshingA},
    };
    for (const auto& c : cases) {
        // A jitter fraction of 0.0 gives the shortest waits: 800 ms after a first failure without
        // a reply and 50 ms after a first refusal. The expected holds above rely on it.
        EXPECT_EQ(stepCredential(c.before, c.event, c.clock, 0.0), c.after) << c.name;
    }
}

// Going idle with a token that is already due would make the very next want refresh again, in a
// tight loop for as long as the gateway issues such tokens. The success is therefore treated like
// a refusal and goes through the same back-off.
TEST(CredentialStepTest, ATokenThatIsDueOnArrivalIsHeldAsBornStale) {
    const Credential refreshing = cred(CredRefreshing{std::nullopt, false, 3});
    // Refresh time W and unusable from W + 60 s: due on arrival at W, yet still usable for a
    // minute.
    const Tok stale = tok("s", 0, 60'000);
    const Credential after = stepCredential(refreshing, RefreshOk{3, stale}, at(0), 0.0);
    const auto* h = std::get_if<CredHeld>(&after.state);
    ASSERT_NE(h, nullptr);
    // The status is 200 because the gateway did answer with success; the failure lies in the token
    // it issued.
    EXPECT_EQ(h->failure, Failure::refusedWith(200));
    // The token is kept in the hold, so callers can still be served while it remains usable.
    EXPECT_EQ(h->token, stale);
    EXPECT_FALSE(h->hold.wanted);
    EXPECT_EQ(h->hold.minMs, 5000);
    // The stored error is what waiting callers would get, so its type matters as well as its text.
    // An exception of another type passes this handler and fails the test.
    try {
        std::rethrow_exception(h->error);
    } catch (const BornStaleToken& e) {
        EXPECT_STREQ(e.what(), "BornStaleToken: the gateway issued a token that expires within 60 s");
    }
}

// Repeated failures in virtual time: each hold is woken at its end and the next refresh fails
// again; the waits grow with the back-off and cap, and the cap widens after a minute.
TEST(CredentialStepTest, HoldsGrowWithTheEpisodeInVirtualTime) {
    // waits[i] is the length of the hold that follows failure i + 1.
    struct Run {
        Failure failure;
        std::vector<std::int64_t> waits;
    };
    // With jitter near its maximum each wait is about twice its base. For no reply, the base 800
    // gives 800 + 799.92, rounded to 1600, then 3200 and 6400; the fourth would be 12800 and is
    // cut to 8000. For refusals the base is 50, so 100 up to 3200, and then 5000 instead of 6400.
    const std::vector<Run> runs = {
        // Unreachable: as between any call's retries, 0.8 s doubling to 8 s plus as much jitter.
        {Failure::noReply(), {1600, 3200, 6400, 8000, 8000, 8000}},
        {Failure::refusedWith(403), {100, 200, 400, 800, 1600, 3200, 5000, 5000}},
    };
    for (const auto& run : runs) {
        // A default credential has no token, so the first want starts a refresh and the loop below
        // finds one running.
        Credential c = stepCredential(Credential{}, WantToken{}, at(0), 0.9999);
        std::int64_t now = 0;
        for (std::size_t i = 0; i < run.waits.size(); ++i) {
            // Points into c.state, so it must not be used after c is assigned below. The call
            // there reads r->number before the assignment takes place.
            const auto* r = std::get_if<CredRefreshing>(&c.state);
            ASSERT_NE(r, nullptr) << i;
            c = stepCredential(c, RefreshFailed{r->number, run.failure, kErr}, at(now), 0.9999);
            const auto until = timerOf(c);
            ASSERT_TRUE(until) << i;
            EXPECT_EQ(*until - (M + now), run.waits[i]) << run.failure.text().toStdString() << " failure " << i + 1;
            // Jumps straight to the end of the hold, where a wake is just late enough to end it.
            now = *until - M;
            c = stepCredential(c, CredSignal::wake, at(now), 0.9999);
            // A refusal's hold is unwanted, so the wake only leads to idle and a new want has to
            // start the next refresh. After a failure without a reply the wake has already started
            // it.
            if (run.failure.refused) {
                EXPECT_TRUE(std::holds_alternative<CredIdle>(c.state)) << "an unwanted hold ends idle";
                c = stepCredential(c, WantToken{}, at(now), 0.9999);
            }
        }
        // The failure count survives the passage through idle. If it were reset there, the
        // refusals' waits would never grow beyond the first one.
        EXPECT_EQ(c.episode.failures, static_cast<int>(run.waits.size()));
    }

    // Past a minute of failing, refusals wait up to 30 s.
    Credential c = Credential{CredRefreshing{std::nullopt, false, 1}, Episode{10, M, M + 5000, true, false}, 1};
    c = stepCredential(c, RefreshFailed{1, Failure::refusedWith(403), kErr}, at(61'000), 0.99999);
    // The episode began at M, so at M + 61,000 it has lasted more than 60 s and the cap for
    // refusals is 30,000 instead of 5000. Ten earlier failures put the doubled delay well above
    // either cap.
    EXPECT_EQ(*timerOf(c) - (M + 61'000), 30'000);
}

// The gateway said no in a way asking again cannot change (the pass no longer works, or it has no
// free device slot, which the holder frees on the pass's page and a new sign-in then takes):
// whatever happens next, nothing is asked of it again (no refresh starts, no hold ends in one)
// until a new sign-in is adopted.
TEST(CredentialStepTest, ARefusalOnlyASignInCanChangeAsksNothingUntilOne) {
    const Tok a = tok("a");
    // Both kinds have to behave alike in every row, so the whole table runs once for each.
    for (const Failure& barring : {Failure::passLapsed(403), Failure::deviceCapReached(409)}) {
        SCOPED_TRACE(barring.text().toStdString());
        // The expected end state has an empty episode: a barring refusal is not counted as a
        // failure, since no back-off will follow it. Its seq stays at 3, and only an adoption
        // raises it, to 4.
        const Credential gone = cred(CredBarred{barring, kErr});
        const std::vector<StepCase> cases = {
            {"the refusal is not held but kept", cred(CredRefreshing{a, false, 3}), RefreshFailed{3, barring, kErr},
             at(0), gone},
            {"the gateway reported back earns it no retry", cred(CredRefreshing{a, true, 3}),
             RefreshFailed{3, barring, kErr}, at(0), gone},
            {"a want asks nothing", gone, WantToken{}, at(0), gone},
            {"a want much later asks nothing", gone, WantToken{}, at(3'600'000, 3'600'000), gone},
            {"a rejected token asks nothing", gone, WantRejected{"a"}, at(0), gone},
            {"a late refresh result changes nothing", gone, RefreshOk{3, a}, at(0), gone},
            {"wake", gone, CredSignal::wake, at(60'000), gone},
            {"foreground", gone, CredSignal::foreground, at(60'000), gone},
            {"link back", gone, CredSignal::linkBack, at(60'000), gone},
            {"gateway back", gone, CredSignal::gatewayBack, at(60'000), gone},
            {"a new sign-in starts again", gone, Adopted{a}, at(0), cred(CredIdle{a}, 4)},
            {"a new sign-in under way starts again", gone, Adopted{}, at(0), cred(CredIdle{}, 4)},
            {"close", gone, CredSignal::close, at(0), cred(CredClosed{})},
        };
        for (const auto& c : cases) EXPECT_EQ(stepCredential(c.before, c.event, c.clock, 0.0), c.after) << c.name;
        EXPECT_EQ(timerOf(gone), std::nullopt) << "no hold to wake from";
        // Unlike a hold, this state keeps no token to serve, so a plain want gets the error just
        // as a rejection does.
        for (const Want& w : {Want{WantToken{}}, Want{WantRejected{"a"}}})
            EXPECT_EQ(replyTo(gone, w, at(0)), Reply{Throw{kErr}}) << "every caller gets the failure";
    }
    // A refusal of another kind is still held and tried again once its hold ends.
    const Credential refused = stepCredential(cred(CredRefreshing{a, false, 3}), RefreshFailed{3, Failure::refusedWith(409), kErr},
                                              at(0), 0.0);
    // The status is 409 here too, the same as for the device cap above: the kind of failure
    // decides between barring and holding, not the number.
    EXPECT_TRUE(std::holds_alternative<CredHeld>(refused.state));
    EXPECT_EQ(Failure::passLapsed(403).text(), "lapsed(403)");
    EXPECT_EQ(Failure::deviceCapReached(409).text(), "deviceCap(409)");
}

// replyTo is tested on a state as it stands, without a step before it, so a row can describe a
// caller arriving at any moment.
struct ReplyCase {
    const char* name;
    Credential c;
    Want want;
    ClockPair clock;
    Reply reply;
};

// A caller gets the token if it is good enough for the state, waits if a refresh is running or
// needed, and gets the stored error during a hold without a usable token. Idle is stricter than
// the others: it stops serving at the refresh time, while a refresh or a hold serves until the
// unusable time.
TEST(CredentialReplyTest, WhatEachCallerGets) {
    const Tok a = tok("a", 60'000, 80'000);
    // Await carries the number of the running refresh, 4 in those rows although the credential's
    // seq is 3; from idle it carries the seq. The deadlines are exclusive for serving: at 79,999
    // ms the token is still handed out, at 80,000 it is not. Only the wall offset moves, as tokens
    // ignore the monotonic clock.
    const std::vector<ReplyCase> cases = {
        {"idle with a fresh token serves it", cred(CredIdle{a}), WantToken{}, at(0), Serve{"a"}},
        {"idle with a due token waits", cred(CredIdle{a}), WantToken{}, at(0, 60'000), Await{3}},
        {"idle without a token waits", cred(CredIdle{}), WantToken{}, at(0), Await{3}},
        {"idle rejecting the token waits", cred(CredIdle{a}), WantRejected{"a"}, at(0), Await{3}},
        {"a running refresh serves a usable token", cred(CredRefreshing{a, false, 4}), WantToken{}, at(0, 70'000),
         Serve{"a"}},
        {"a running refresh withholds an unusable token", cred(CredRefreshing{a, false, 4}), WantToken{},
         at(0, 80'000), Await{4}},
        {"a rejection waits for the refresh", cred(CredRefreshing{a, false, 4}), WantRejected{"other"}, at(0),
         Await{4}},
        {"a refresh without a token waits", cred(CredRefreshing{std::nullopt, false, 4}), WantToken{}, at(0), Await{4}},
        {"a hold serves a usable token", cred(held(a, Failure::noReply())), WantToken{}, at(0, 79'999), Serve{"a"}},
        {"a hold throws once the token is unusable", cred(held(a, Failure::noReply())), WantToken{}, at(0, 80'000),
         Throw{kErr}},
        {"a hold without a token throws", cred(held(std::nullopt, Failure::noReply())), WantToken{}, at(0),
         Throw{kErr}},
        {"closed is shut", cred(CredClosed{}), WantToken{}, at(0), Shut{}},
    };
    for (const auto& c : cases) EXPECT_EQ(replyTo(c.c, c.want, c.clock), c.reply) << c.name;
    // Only a hold has an end to wake for; idle and a running refresh are moved on by other events.
    EXPECT_EQ(timerOf(cred(held(a, Failure::noReply(), 70))), M + 70);
    EXPECT_EQ(timerOf(cred(CredIdle{a})), std::nullopt);
    EXPECT_EQ(timerOf(cred(CredRefreshing{a, false, 1})), std::nullopt);
}

TEST(TokTest, TimingFromTheClaims) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> exp, iat;
        std::int64_t refreshAt;
        std::optional<std::int64_t> unusableAt;
    };
    // Claims count in seconds and the credential in milliseconds. W is a whole number of seconds,
    // so nothing is lost in the division.
    const std::int64_t s = W / 1000;
    // The lifetime is exp minus iat, laid from the moment of receipt, so a server clock two hours
    // ahead cancels out: 10,800 - 7200 is still one hour. Refresh is due 60 s before the end and
    // use stops 20 s before it, hence 3540 and 3580 s. Tokens of 60 s or 30 s are due at once or
    // overdue but stay usable to their very end, without the 20 s margin.
    const std::vector<Case> cases = {
        {"an hour", s + 3600, s, W + 3'540'000, W + 3'580'000},
        {"a minute exactly", s + 60, s, W, W + 60'000},
        {"thirty seconds", s + 30, s, W - 30'000, W + 30'000},
        {"no exp: due now, never unusable", std::nullopt, s, W, std::nullopt},
        {"no iat: lifetime from the device clock", s + 600, std::nullopt, W + 540'000, W + 580'000},
        {"iat from a skewed server", s + 7200 + 3600, s + 7200, W + 3'540'000, W + 3'580'000},
    };
    for (const auto& c : cases) {
        const Tok t = Tok::received("j", c.exp, c.iat, W);
        EXPECT_EQ(t.refreshAtMs, c.refreshAt) << c.name;
        EXPECT_EQ(t.unusableAtMs, c.unusableAt) << c.name;
    }
}

TEST(TokTest, ClaimsComeFromThePayloadAndCountOnlyAsIntegers) {
    const std::int64_t s = W / 1000;
    const QString signedToken = QString::fromLatin1(test::FakeJwt::sign({{"iat", s}, {"exp", s + 3600}}, "k"));
    EXPECT_EQ(tokAt(signedToken, W).refreshAtMs, W + 3'540'000);
    // 1.7e9 is numerically the same second as W, but JSON reads it as a floating-point number, so
    // the claim counts as missing and the token gets no unusable time.
    const QString floatExp = QString::fromLatin1(test::FakeJwt::withRawPayload(R"({"exp":1.7e9,"iat":1})"));
    EXPECT_EQ(tokAt(floatExp, W).unusableAtMs, std::nullopt);
    // A token whose payload cannot be read is still accepted; like one without exp, it is due at
    // once.
    EXPECT_EQ(tokAt(QStringLiteral("not-a-token"), W).refreshAtMs, W);
}

TEST(JwtPayloadTest, ReadsPaddedUrlSafePayloadsAndRejectsTheRest) {
    // {"a":"~~?"} encodes with both URL-safe characters and needs padding.
    const QByteArray payload = QByteArray(R"({"a":"~~?","n":1})").toBase64(QByteArray::Base64UrlEncoding |
                                                                         QByteArray::OmitTrailingEquals);
    // Guards the test's own input: 17 bytes encode to 23 characters, and 23 % 4 is 3. A length
    // divisible by four would leave the missing padding untested.
    ASSERT_NE(payload.size() % 4, 0);
    const auto p = jwtPayload(QStringLiteral("h.") + QString::fromLatin1(payload) + QStringLiteral(".s"));
    ASSERT_TRUE(p);
    EXPECT_EQ((*p)["a"], "~~?");
    EXPECT_EQ(integerClaim(*p, "n"), 1);
    // Each shape fails at a different stage: no second part, characters outside the alphabet, JSON
    // that is not an object, and text that is not JSON.
    for (const char* bad : {"onepart", "h.!!!.s", "h.WzFd.s" /* [1] */, "h.bm90IGpzb24.s" /* not json */, ""}) {
        EXPECT_FALSE(jwtPayload(QString::fromLatin1(bad))) << bad;
    }
}

}  // namespace
