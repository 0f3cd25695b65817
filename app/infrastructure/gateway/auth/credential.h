#pragma once

#include "app/infrastructure/resiliency/backoff.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <variant>

namespace lintra {

// One access token with its timing, in wall-clock ms.
struct Tok {
    QString jwt;
    std::int64_t refreshAtMs = 0;              // a refresh is due from here on
    std::optional<std::int64_t> unusableAtMs;  // no longer handed out from here on; none: never

    bool operator==(const Tok&) const = default;

    // From the token's "exp" and "iat" claims (seconds): due 60 s before expiry, withheld in the
    // last 20 s of a lifetime longer than a minute; without "exp" due at once and never unusable.
    static Tok received(QString jwt, std::optional<std::int64_t> exp, std::optional<std::int64_t> iat, std::int64_t wallMs);
};

// The token's claims read from its payload, then Tok::received.
Tok tokAt(const QString& jwt, std::int64_t wallMs);

// How a refresh failed: whether the gateway answered and said no, and its HTTP status; `lapsed`
// when it said the pass itself no longer works, so that no sign-in with it can succeed;
// `deviceCap` when the pass has no free device slot, which only the holder can free, on the
// pass's page, and which this device learns of only from a new sign-in.
struct Failure {
    bool refused = false;
    std::optional<int> status;
    bool lapsed = false;
    bool deviceCap = false;
    bool operator==(const Failure&) const = default;

    static Failure refusedWith(std::optional<int> status) { return {true, status}; }
    static Failure noReply(std::optional<int> status = std::nullopt) { return {false, status}; }
    static Failure passLapsed(std::optional<int> status) { return {true, status, true}; }
    static Failure deviceCapReached(std::optional<int> status) { return {true, status, false, true}; }
    // Asking again before a new sign-in cannot change the answer.
    bool untilSignIn() const { return lapsed || deviceCap; }
    // "refused(401)", "noReply(-)", "lapsed(403)", "deviceCap(409)"
    QString text() const;
};

// The two clocks of every step: monotonic ms since start (holds, back-off) and wall-clock ms that
// never step back (token times).
struct ClockPair {
    std::int64_t monoMs = 0;
    std::int64_t wallMs = 0;
};

struct CredIdle {
    std::optional<Tok> token;
    bool operator==(const CredIdle&) const = default;
};
struct CredRefreshing {
    std::optional<Tok> token;
    bool gatewayBack = false;  // the gateway came back while this refresh ran
    std::int64_t number = 0;
    bool operator==(const CredRefreshing&) const = default;
};
struct CredHeld {
    std::optional<Tok> token;
    Hold hold;
    Failure failure;
    std::exception_ptr error;
    bool operator==(const CredHeld&) const = default;
};
// The gateway said no in a way that asking again cannot change (the pass no longer works, or it
// has no free device slot): every caller gets that failure and nothing is asked of the gateway
// again until a new sign-in is adopted.
struct CredBarred {
    Failure failure;
    std::exception_ptr error;
    bool operator==(const CredBarred&) const = default;
};
struct CredClosed {
    bool operator==(const CredClosed&) const = default;
};
using CredState = std::variant<CredIdle, CredRefreshing, CredHeld, CredBarred, CredClosed>;

// The whole state of the sign-in manager's token.
struct Credential {
    CredState state = CredIdle{};
    Episode episode;
    std::int64_t seq = 0;  // number of the most recently started refresh
    bool operator==(const Credential&) const = default;
};

struct WantToken {
    bool operator==(const WantToken&) const = default;
};
struct WantRejected {
    QString jwt;  // refused by the gateway; a different one is wanted
    bool operator==(const WantRejected&) const = default;
};
using Want = std::variant<WantToken, WantRejected>;

struct RefreshOk {
    std::int64_t number = 0;
    Tok token;
};
struct RefreshFailed {
    std::int64_t number = 0;
    Failure failure;
    std::exception_ptr error;
};
// A sign-in outside the refresh loop: once without a token when it starts, once with the new one.
struct Adopted {
    std::optional<Tok> token;
};
enum class CredSignal { close, gatewayBack, linkBack, foreground, wake };

using CredEvent = std::variant<WantToken, WantRejected, RefreshOk, RefreshFailed, Adopted, CredSignal>;

struct Serve {
    QString jwt;
    bool operator==(const Serve&) const = default;
};
struct Await {
    std::int64_t number = 0;
    bool operator==(const Await&) const = default;
};
struct Throw {
    std::exception_ptr error;
    bool operator==(const Throw&) const = default;
};
struct Shut {
    bool operator==(const Shut&) const = default;
};
using Reply = std::variant<Serve, Await, Throw, Shut>;

// A refresh produced a token whose refresh time has already come.
class BornStaleToken : public std::runtime_error {
public:
    BornStaleToken() : std::runtime_error("BornStaleToken: the gateway issued a token that expires within 60 s") {}
};

bool satisfies(const Want& want, const Tok& tok);

// The machine: no clock, no randomness, no input or output of its own.
Credential stepCredential(const Credential& c, const CredEvent& event, ClockPair clock, double jitter);
Reply replyTo(const Credential& c, const Want& want, ClockPair clock);
// When the manager must send `wake`: the hold's end while held.
std::optional<std::int64_t> timerOf(const Credential& c);

}  // namespace lintra
