/*
 * Finds the next network verdict by scanning a fixed table for the first row that fits the current
 * state and the event. States and events are matched by their variant index, which the table takes
 * from the types and the naming functions use as an array position.
 */
#include "app/features/network_status/net_status.h"

#include <array>

namespace lintra {

QString netName(const Net& n) {
    // Names stand in the order of the alternatives of Net, so index 3 is Probing; reordering the
    // variant needs the same change here.
    static const std::array<const char*, std::variant_size_v<Net>> names{"Offline", "CaptivePortal", "ServerDown",
                                                                          "Probing", "Online"};
    return QString::fromLatin1(names[n.index()]);
}

QString evName(const Ev& e) {
    static const std::array<const char*, std::variant_size_v<Ev>> names{
        "LinkLost", "LinkBack", "RetryTick", "ProbeDead", "ProbePortal", "ProbeReachable", "HealthFailed", "HealthOk"};
    return QString::fromLatin1(names[e.index()]);
}

QString probeOutcomeName(ProbeOutcome o) {
    switch (o) {
    case ProbeOutcome::reachable: return QStringLiteral("reachable");
    case ProbeOutcome::portal: return QStringLiteral("portal");
    case ProbeOutcome::dead: return QStringLiteral("dead");
    }
    return {};
}

namespace {

// One row: a state kind (or any) and an event kind give a new state.
struct Row {
    int state;  // index into Net, or -1 for any
    std::size_t event;
    Net next;
};


// The index comes from a default-built value, so the rows survive a reordering of the variant.
template <typename S>
int st() {
    return static_cast<int>(Net(S{}).index());
}
template <typename E>
std::size_t evi() {
    return Ev(E{}).index();
}

// No state and event pair fits two rows, so their order is free. A new row for one state must
// stand above a -1 row for the same event, or it is never reached.
const std::array<Row, 11>& table() {
    static const std::array<Row, 11> rows{{
        {-1, evi<ev::LinkLost>(), net::Offline{}},
        {st<net::Online>(), evi<ev::HealthFailed>(), net::Probing{}},
        {st<net::Probing>(), evi<ev::ProbeReachable>(), net::ServerDown{}},
        {st<net::Probing>(), evi<ev::ProbePortal>(), net::CaptivePortal{}},
        {st<net::Probing>(), evi<ev::ProbeDead>(), net::Offline{}},
        {st<net::ServerDown>(), evi<ev::RetryTick>(), net::Probing{}},
        {st<net::CaptivePortal>(), evi<ev::RetryTick>(), net::Probing{}},
        {st<net::CaptivePortal>(), evi<ev::LinkBack>(), net::Probing{}},
        {st<net::Offline>(), evi<ev::LinkBack>(), net::Probing{}},
        // Offline after failed probes is probed again on the retry timer.
        {st<net::Offline>(), evi<ev::RetryTick>(), net::Probing{}},
        {-1, evi<ev::HealthOk>(), net::Online{}},
    }};
    return rows;
}

}  // namespace

Net transition(const Net& state, const Ev& event) {
    for (const Row& row : table()) {
        if (row.event != event.index()) continue;
        if (row.state >= 0 && static_cast<std::size_t>(row.state) != state.index()) continue;
        return row.next;
    }
    // ServerDown with LinkBack, for example, has no row and stays ServerDown.
    return state;
}

}  // namespace lintra
