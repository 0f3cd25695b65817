#pragma once
// The network verdict as a pure machine: five states, eight events and one table of transitions.

#include <QString>

#include <variant>

namespace lintra {

namespace net {
struct Offline { bool operator==(const Offline&) const = default; };
struct CaptivePortal { bool operator==(const CaptivePortal&) const = default; };
struct ServerDown { bool operator==(const ServerDown&) const = default; };
struct Probing { bool operator==(const Probing&) const = default; };
struct Online { bool operator==(const Online&) const = default; };
}  // namespace net

// Compared by kind only; the states carry nothing.
using Net = std::variant<net::Offline, net::CaptivePortal, net::ServerDown, net::Probing, net::Online>;

namespace ev {
struct LinkLost { bool operator==(const LinkLost&) const = default; };
struct LinkBack { bool operator==(const LinkBack&) const = default; };
struct RetryTick { bool operator==(const RetryTick&) const = default; };
struct ProbeDead { bool operator==(const ProbeDead&) const = default; };
struct ProbePortal { bool operator==(const ProbePortal&) const = default; };
struct ProbeReachable { bool operator==(const ProbeReachable&) const = default; };
struct HealthFailed { bool operator==(const HealthFailed&) const = default; };
struct HealthOk { bool operator==(const HealthOk&) const = default; };
}  // namespace ev

using Ev = std::variant<ev::LinkLost, ev::LinkBack, ev::RetryTick, ev::ProbeDead, ev::ProbePortal, ev::ProbeReachable,
                        ev::HealthFailed, ev::HealthOk>;

enum class ProbeOutcome { reachable, portal, dead };

template <typename S>
bool is(const Net& n) {
    return std::holds_alternative<S>(n);
}
template <typename E>
bool is(const Ev& e) {
    return std::holds_alternative<E>(e);
}

// "Offline", "CaptivePortal", ... and "LinkLost", "HealthOk", ...: the plain names of the kinds.
QString netName(const Net& n);
QString evName(const Ev& e);
QString probeOutcomeName(ProbeOutcome o);

// The first matching row of the table gives the new state; no match keeps the state.
Net transition(const Net& state, const Ev& event);

}  // namespace lintra
