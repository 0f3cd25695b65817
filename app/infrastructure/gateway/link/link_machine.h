/*
 * Defines the values the gateway link's state machine works on: the states, the events that move
 * them and the effects they ask for, with stepLink and timerOf as entry points. States can be
 * copied and compared, so a step returns a new Link and leaves the old one untouched. A Link also
 * carries the failure episode and one counter; results quote a number from it, which is how stale
 * ones are told apart.
 */
#pragma once

#include "app/infrastructure/gateway/auth/credential.h"
#include "app/infrastructure/resiliency/backoff.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <optional>
#include <variant>
#include <vector>

namespace lintra {

// Rekey status of an open socket.
enum class RkIdle { none, failed };
struct RkSent {
    std::int64_t attempt = 0;
    std::int64_t sentAtMs = 0;
    bool again = false;                  // another rekey was asked for while this one ran
    std::optional<QString> rejecting;    // the token the gateway rejected
    bool operator==(const RkSent&) const = default;
};
using Rk = std::variant<RkIdle, RkSent>;

enum class WaitKind { lost, noReply, status, refused, token };
std::int64_t minHoldMs(WaitKind kind);
QString waitKindName(WaitKind kind);

struct LinkIdle {
    bool after401 = false;
    // Set when a wait ran out or a socket closed with 4409. A new link has none, and the
    // quiet-time reset then does not apply.
    std::optional<std::int64_t> idleSinceMs;
    bool operator==(const LinkIdle&) const = default;
};
struct Dialling {
    std::int64_t attempt = 0;
    std::optional<Tok> tok;  // none while the token is being fetched
    // Start of the current phase; set again when the token arrives.
    std::int64_t sinceMs = 0;
    // True when the dial follows a 401, so that another 401 waits instead of redialling at once.
    bool after401 = false;
    bool gatewayBack = false;
    bool operator==(const Dialling&) const = default;
};
struct Up {
    std::int64_t attempt = 0;  // identifies the socket
    Tok tok;
    std::int64_t sinceMs = 0;
    Rk rk = RkIdle::none;
    bool answered = false;
    bool operator==(const Up&) const = default;
};
struct Waiting {
    Hold hold;
    WaitKind kind = WaitKind::lost;
    // Null after a timed-out dial or the loss of an older socket, so readers must supply their own
    // error. Equality compares the exception object, not its text.
    std::exception_ptr error;
    bool after401 = false;
    bool operator==(const Waiting&) const = default;
};
struct LinkClosed {
    bool operator==(const LinkClosed&) const = default;
};
using LinkState = std::variant<LinkIdle, Dialling, Up, Waiting, LinkClosed>;

// "Waiting refused", "Up", ...
QString linkStateName(const LinkState& state);

struct Link {
    LinkState state = LinkIdle{};
    Episode ep;
    std::int64_t attempt = 0;  // dials and rekeys draw their numbers from this one counter
    bool operator==(const Link&) const = default;
};

enum class UpgradeAnswer { none, notGateway, unavailable, refused };
UpgradeAnswer upgradeAnswerOf(std::optional<int> status);

enum class LinkCtl { close, wake, wakeWanted };
enum class LinkSignal { demand, foreground, gatewayBack, linkBack, newCredentials, tokenArrived };

struct TokenOk {
    std::int64_t attempt = 0;
    Tok tok;
};
struct TokenFailed {
    std::int64_t attempt = 0;
    std::exception_ptr error;
    // Monotonic ms, as the hold is compared with the monotonic clock; when set, it replaces the
    // backoff.
    std::optional<std::int64_t> retryAtMs;
};
struct DialOk {
    std::int64_t attempt = 0;
};
struct DialFailed {
    std::int64_t attempt = 0;
    std::optional<int> status;
    std::exception_ptr error;
};
struct SocketLost {
    std::int64_t attempt = 0;
    // None when no close frame came or the client gave the socket up.
    std::optional<int> code;
    std::exception_ptr error;
};
struct IdentityMismatch {
    std::int64_t attempt = 0;
    std::exception_ptr error;
};
// attempt names the socket and rekeyAttempt the rekey on it; without tok the rekey failed.
struct RekeyEnded {
    std::int64_t attempt = 0;
    std::int64_t rekeyAttempt = 0;
    std::optional<Tok> tok;
};
struct StampRejected {
    std::int64_t attempt = 0;
    std::optional<QString> jwt;
};
struct Answered {
    std::int64_t attempt = 0;
};
using LinkEvent = std::variant<LinkCtl, LinkSignal, TokenOk, TokenFailed, DialOk, DialFailed, SocketLost,
                               IdentityMismatch, RekeyEnded, StampRejected, Answered>;

struct AskToken {
    std::int64_t attempt = 0;
    bool operator==(const AskToken&) const = default;
};
struct Dial {
    std::int64_t attempt = 0;
    QString jwt;
    bool operator==(const Dial&) const = default;
};
struct Reject {
    QString jwt;
    bool operator==(const Reject&) const = default;
};
struct Rekey {
    std::int64_t attempt = 0;
    std::optional<QString> rejecting;
    bool operator==(const Rekey&) const = default;
};
enum class DropSocket { lost, tooBig, closed };
enum class LinkCmd { discard, probe };
using LinkEffect = std::variant<AskToken, Dial, Reject, Rekey, DropSocket, LinkCmd>;

struct LinkStep {
    Link link;
    // Order matters: a discard or drop stands before the AskToken of the next dial.
    std::vector<LinkEffect> effects;
};

inline constexpr std::int64_t quietMs = 30'000;
inline constexpr std::int64_t kDialPhaseMs = 15'000;
inline constexpr std::int64_t kRekeyTimeoutMs = 15'000;
// A socket lost below this age goes through the backoff; at exactly 10'000 ms it no longer counts
// as young.
inline constexpr std::int64_t kYoungSocketMs = 10'000;
inline constexpr std::int64_t kLinkBackRedialMs = 1'000;

// The machine: no clock, no randomness, no input or output of its own; `rand` in [0, 1).
LinkStep stepLink(const Link& link, const LinkEvent& event, ClockPair at, double rand);
// When the connection must wake the machine, monotonic ms.
std::optional<std::int64_t> timerOf(const Link& link, ClockPair at);
bool acceptsSendIn(const LinkState& state);

}  // namespace lintra
